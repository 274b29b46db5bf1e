// The desktop integration: the menu entry and the AppStream file pass the
// desktop's validators, and "cmake --install" lays out the entry, the
// AppStream file, the icons in every hicolor size and the two commands in
// bin/, which run through their links.
#include "GifWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>

namespace {

constexpr int WaitMs = 120000;   // bound for slow machines, never a timing assertion

struct TRun {
    int ExitCode = -1;
    QString Output;   // standard output and error together
};

TRun RunTool(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Args);
    TRun r;
    if (!p.waitForFinished(WaitMs)) {
        r.Output = QStringLiteral("did not finish: ") + p.errorString();
        return r;
    }
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Output = QString::fromUtf8(p.readAll());
    return r;
}

// The validators pass the file: exit code 0 and no error or warning.
void ExpectValid(const QString& File)
{
    ASSERT_TRUE(QFileInfo::exists(File)) << File.toStdString();
    const bool desktop = File.endsWith(QLatin1String(".desktop"));
    const TRun r = desktop ? RunTool(QStringLiteral("desktop-file-validate"), {File})
                           : RunTool(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), File});
    EXPECT_EQ(r.ExitCode, 0) << File.toStdString() << "\n" << r.Output.toStdString();
    EXPECT_FALSE(r.Output.contains(QLatin1String("error"), Qt::CaseInsensitive)) << r.Output.toStdString();
    EXPECT_FALSE(r.Output.contains(QLatin1String("warning"), Qt::CaseInsensitive)) << r.Output.toStdString();
}

QString ReadText(const QString& File)
{
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(DesktopTest, EntryAndAppStreamFilePassTheValidators)
{
    ExpectValid(QStringLiteral(PELOVA_DESKTOP_FILE));
    ExpectValid(QStringLiteral(PELOVA_METAINFO_FILE));

    // What a file manager and the menu rely on.
    const QStringList lines = ReadText(QStringLiteral(PELOVA_DESKTOP_FILE)).split(QLatin1Char('\n'));
    for (const char* line : {"Exec=pelova --add %F", "Categories=AudioVideo;Video;Graphics;",
                             "MimeType=image/gif;image/png;image/jpeg;image/bmp;", "Icon=" PELOVA_APP_ID})
        EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;
    const QString metainfo = ReadText(QStringLiteral(PELOVA_METAINFO_FILE));
    EXPECT_TRUE(metainfo.contains(QLatin1String("<launchable type=\"desktop-id\">" PELOVA_APP_ID ".desktop</launchable>")));
    EXPECT_FALSE(metainfo.contains(QLatin1Char('@'))) << "every placeholder filled";
}

TEST(DesktopTest, InstallLaysOutTheDesktopPlacesAndCommands)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    const TRun install = RunTool(QStringLiteral(PELOVA_CMAKE_COMMAND),
                             {QStringLiteral("--install"), QStringLiteral(PELOVA_BUILD_DIR), QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(install.ExitCode, 0) << install.Output.toStdString();

    const QString data = prefix + QStringLiteral("/" PELOVA_INSTALL_DATADIR "/");
    ExpectValid(data + QStringLiteral("applications/" PELOVA_APP_ID ".desktop"));
    ExpectValid(data + QStringLiteral("metainfo/" PELOVA_APP_ID ".metainfo.xml"));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString icon = data + QStringLiteral("icons/hicolor/%1x%1/apps/" PELOVA_APP_ID ".png").arg(size);
        const QImage image(icon);
        ASSERT_FALSE(image.isNull()) << icon.toStdString();
        EXPECT_EQ(image.size(), QSize(size, size)) << icon.toStdString();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded tile: transparent corner " << size;
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << "opaque middle " << size;
    }

    // bin/pelova and bin/movrel are relative links to the program folder.
    const QString programDir = QDir(prefix + QStringLiteral("/" PELOVA_INSTALL_LIBDIR "/pelova")).canonicalPath();
    // "Help Content" opens the user guide of the program folder.
    EXPECT_TRUE(QFileInfo(programDir + QStringLiteral("/docs/user-guide.html")).isFile());
    for (const char* name : {"pelova", "movrel"}) {
        const QFileInfo link(prefix + QStringLiteral("/" PELOVA_INSTALL_BINDIR "/") + QLatin1String(name));
        ASSERT_TRUE(link.isSymLink()) << name;
        std::error_code ec;
        EXPECT_TRUE(std::filesystem::read_symlink(QFile::encodeName(link.filePath()).toStdString(), ec).is_relative())
            << name << " (the prefix may move)";
        const QFileInfo target(link.canonicalFilePath());
        EXPECT_EQ(target.absolutePath(), programDir) << name;
        EXPECT_TRUE(target.isExecutable()) << name;
    }

    // The tool runs through its link: it finds its library and the FFmpeg
    // libraries of the installed program folder and writes a video.
    GifSpec spec = Screen(16, 16);
    for (int i = 0; i < 3; ++i)
        spec.frames.push_back(SolidFrame(0, 0, 16, 16, static_cast<uint8_t>(2 + i), 10));
    const QString gif = dir.filePath(QStringLiteral("in.gif"));
    ASSERT_TRUE(WriteGif(gif.toStdString(), spec));
    const QString video = dir.filePath(QStringLiteral("out.mp4"));
    const TRun movrel = RunTool(prefix + QStringLiteral("/" PELOVA_INSTALL_BINDIR "/movrel"),
                            {QStringLiteral("video"), gif, video});
    EXPECT_EQ(movrel.ExitCode, 0) << movrel.Output.toStdString();
    EXPECT_GT(QFileInfo(video).size(), 0);
}
