#include "ProgramInfo.h"

#include "Movrel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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

std::string ProgramFolder()
{
    if (QCoreApplication::instance())
        return IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath().toStdString());
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return IncludeTrailingPathDelimiter(QFileInfo(exe.symLinkTarget()).absolutePath().toStdString());
}
