/*
 * Works out the program's folders from the environment and the two name constants, and moves an
 * old settings file to its present folder. The path functions only build strings and end them with
 * '/', so a file name can be appended directly. MoveOldSettings is the one that changes the disk,
 * and it gives up the old file only once the new one is in place.
 */
#include "ProgramInfo.h"

#include "Movrel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>

// These two texts are also folder names in DataPath, ConfigPath and LogPath, so changing one makes
// the program look elsewhere for its files.
const char* const MakerName = "Zelvano";
const char* const ProductName = "Pelova";

std::string AppTitle()
{
    return std::string(MakerName) + " " + ProductName;
}

std::string GetAppDataPath()
{
    // XDG_DATA_HOME when it names an absolute folder, else ~/.local/share.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share");
    return IncludeTrailingPathDelimiter(dir.toStdString());
}

std::string DataPath()
{
    return GetAppDataPath() + MakerName + "/" + ProductName + "/";
}

namespace {

// An XDG base folder: the variable when it names an absolute folder, else
// Fallback under the home folder; with a trailing '/'.
std::string XdgFolder(const char* Variable, const char* Fallback)
{
    const QString dir = qEnvironmentVariable(Variable);
    // A relative value would tie the folder to the current directory, so it counts as unset.
    if (!dir.isEmpty() && QDir::isAbsolutePath(dir))
        return IncludeTrailingPathDelimiter(dir.toStdString());
    return IncludeTrailingPathDelimiter((QDir::homePath() + QLatin1Char('/') + QLatin1String(Fallback)).toStdString());
}

} // namespace

std::string ConfigPath()
{
    return XdgFolder("XDG_CONFIG_HOME", ".config") + MakerName + "/" + ProductName + "/";
}

std::string LogPath()
{
    return XdgFolder("XDG_STATE_HOME", ".local/state") + MakerName + "/" + ProductName + "/";
}

std::string MoveOldSettings(const std::string& Name)
{
    const std::string from = DataPath() + Name;
    const std::string to = ConfigPath() + Name;
    // A file already in the new place wins and is not overwritten, which also makes repeated calls
    // harmless.
    if (!FileExists(from) || FileExists(to))
        return std::string();
    if (!ForceDirectories(ConfigPath()))
        return "The settings stay in " + from + ": cannot create " + ConfigPath();
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return "The settings moved from " + from + " to " + to;
    // Another file system: a copy that is complete and reads back the same,
    // then the old file goes.
    QFile source(QString::fromStdString(from));
    if (!source.open(QIODevice::ReadOnly))
        return "The settings stay in " + from + ": " + source.errorString().toStdString();
    const QByteArray bytes = source.readAll();
    source.close();
    // QSaveFile puts the file under its final name only at commit, so a failed write leaves no
    // partial settings that the next run would take for the real ones.
    QSaveFile copy(QString::fromStdString(to));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit())
        return "The settings stay in " + from + ": " + copy.errorString().toStdString();
    QFile check(QString::fromStdString(to));
    if (!check.open(QIODevice::ReadOnly) || check.readAll() != bytes)
        return "The settings stay in " + from + ": the copy in " + to + " does not read back";
    std::remove(from.c_str());
    return "The settings moved from " + from + " to " + to;
}

std::string ProgramFolder()
{
    // Qt knows the folder only once the application object exists; before that the /proc/self/exe
    // link gives it.
    if (QCoreApplication::instance())
        return IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath().toStdString());
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return IncludeTrailingPathDelimiter(QFileInfo(exe.symLinkTarget()).absolutePath().toStdString());
}
