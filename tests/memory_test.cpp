// Peak memory of the commands a user runs, read from the finished process
// (wait4's resource usage, through /usr/bin/time), never from a clock: a small GIF with a logical
// screen too large to compose is refused before anything is decoded, and a
// GIF of the largest screen taken, or of as many decoded pixels as a file
// loaded whole may hold, stays well within 1.5 GB in every command, every
// video format and the window's extraction.
#include "GifWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

constexpr long LimitKiB = 1536L * 1024;   // 1.5 GiB
constexpr long RefusalKiB = 200L * 1024;  // a refusal decodes nothing

struct TRun {
    int ExitCode = -1;
    long PeakKiB = 0;
    std::string Output;   // standard output and error
};

// Runs Program with Args in Folder under /usr/bin/time, which reads the
// peak resident memory of its child from wait4: a process forked from this
// (large) test process would count this one's pages too.
TRun RunMeasured(const std::string& Program, const std::vector<std::string>& Args, const QString& Folder)
{
    TRun run;
    const QString peakFile = QDir(Folder).filePath(QStringLiteral("peak.txt"));
    QFile::remove(peakFile);
    QStringList args{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), peakFile,
                     QString::fromStdString(Program)};
    for (const std::string& a : Args)
        args << QString::fromStdString(a);
    QProcess p;
    p.setWorkingDirectory(Folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/time"), args);
    if (!p.waitForFinished(600000))
        return run;
    run.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.Output = p.readAll().right(2000).toStdString();
    QFile f(peakFile);
    if (f.open(QIODevice::ReadOnly)) {
        // "Command exited with non-zero status 1" may come first.
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        run.PeakKiB = lines.isEmpty() ? 0 : lines.back().trimmed().toLong();
    }
    return run;
}

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // The programs run here keep their settings and log in the test's folder.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            Old.emplace_back(name, qgetenv(name));
            qputenv(name, Dir.filePath(QLatin1String(name)).toUtf8());
        }
    }
    void TearDown() override
    {
        for (const auto& [name, value] : Old) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    std::string Path(const QString& Name) const { return Dir.filePath(Name).toStdString(); }

    // A GIF of W x H with Frames one-pixel frames along the top row.
    std::string TinyFrames(const QString& Name, int W, int H, int Frames)
    {
        GifSpec spec = Screen(W, H);
        for (int i = 0; i < Frames; ++i)
            spec.frames.push_back(SolidFrame(i % W, 0, 1, 1, static_cast<uint8_t>(1 + i % 6), 10));
        EXPECT_TRUE(WriteGif(Path(Name), spec));
        return Path(Name);
    }

    QTemporaryDir Dir;
    std::vector<std::pair<const char*, QByteArray>> Old;
};

// "movrel video v.mp4", "pelova png": the program and what tells the run apart.
std::string Label(const std::vector<std::string>& Command)
{
    auto base = [](const std::string& Path) { return Path.substr(Path.rfind('/') + 1); };
    std::string label = base(Command[0]);
    const bool movrel = label == "movrel";
    if (movrel)
        label += " " + Command[1];
    for (size_t i = movrel ? 3 : 2; i < Command.size(); ++i)
        label += " " + base(Command[i]);
    return label;
}

const std::string Movrel = PELOVA_BIN_DIR "/movrel";
const std::string Pelova = PELOVA_BIN_DIR "/pelova";
const std::string Runner = PELOVA_BIN_DIR "/../tests/pelova_extraction_runner";

} // namespace

// A 700-byte GIF whose screen is 8192 x 8191 (thirty 1 x 1 frames): every
// command refuses it with the reason, having decoded nothing.
TEST_F(MemoryTest, ScreenTooLargeIsRefusedAtOnce)
{
    const std::string gif = TinyFrames(QStringLiteral("huge.gif"), 8192, 8191, 30);
    ASSERT_LT(QFileInfo(QString::fromStdString(gif)).size(), 1000);
    const std::vector<std::vector<std::string>> commands = {
        {Movrel, "frames", gif, "fr"},          {Movrel, "images", gif, "im"},
        {Movrel, "video", gif, "v.wmv"},        {Movrel, "video", gif, "v.flv"},
        {Movrel, "video", gif, "v.mp4"},        {Pelova, gif, Path(QStringLiteral("pics")), "png"},
        {Pelova, gif, Path(QStringLiteral("v.avi"))},
    };
    for (const auto& c : commands) {
        const std::string label = Label(c);
        SCOPED_TRACE(label);
        const TRun r = RunMeasured(c[0], std::vector<std::string>(c.begin() + 1, c.end()), Dir.path());
        EXPECT_EQ(r.ExitCode, 1) << r.Output;
        EXPECT_NE(r.Output.find("too large"), std::string::npos) << r.Output;
        EXPECT_LT(r.PeakKiB, RefusalKiB) << label;
        std::printf("[ peak     ] %-28s %7ld KiB (refused)\n", label.c_str(), r.PeakKiB);
    }
}

// The largest screen taken (4096 x 4096, three 1 x 1 frames), in every command
// and video format, and in the window's extraction: each stays within the
// limit (a format that cannot take the size refuses it).
TEST_F(MemoryTest, LargestScreenStaysWithinTheLimit)
{
    const std::string gif = TinyFrames(QStringLiteral("large.gif"), 4096, 4096, 3);
    std::vector<std::vector<std::string>> commands = {
        {Movrel, "frames", gif, "fr"},
        {Movrel, "images", gif, "im"},
        {Movrel, "images", gif, "imj", "--format", "jpeg"},
        {Pelova, gif, Path(QStringLiteral("pics")), "png"},
        {Runner, gif, Path(QStringLiteral("window"))},
    };
    for (const char* ext : {".avi", ".mp4", ".wmv", ".mkv", ".flv", ".mov", ".mpg"})
        commands.push_back({Movrel, "video", gif, std::string("v") + ext});
    commands.push_back({Movrel, "video", gif, "psp.mp4", "--format", "10"});
    for (const auto& c : commands) {
        const std::string label = Label(c);
        SCOPED_TRACE(label);
        const TRun r = RunMeasured(c[0], std::vector<std::string>(c.begin() + 1, c.end()), Dir.path());
        EXPECT_TRUE(r.ExitCode == 0 || (r.ExitCode == 1 && r.PeakKiB < RefusalKiB)) << r.ExitCode << "\n" << r.Output;
        EXPECT_LT(r.PeakKiB, LimitKiB) << label;
        std::printf("[ peak     ] %-28s %7ld KiB, exit %d\n", label.c_str(), r.PeakKiB, r.ExitCode);
    }
}

// A file loaded with every frame's pixels at once (the frames command, the
// window's preview) holds at most 256 MiB of them: a GIF of many full
// 4096 x 4096 frames with transparency (a few hundred kB) is refused beyond
// that, and one just within stays within the limit.
TEST_F(MemoryTest, DecodedFramesStayWithinTheLimit)
{
    auto fullFrames = [&](const QString& Name, int Frames) {
        GifSpec spec = Screen(4096, 4096);
        for (int i = 0; i < Frames; ++i)
            spec.frames.push_back(SolidFrame(0, 0, 4096, 4096, static_cast<uint8_t>(1 + i % 6), 10, 0, 0));
        EXPECT_TRUE(WriteGif(Path(Name), spec));
        return Path(Name);
    };
    const std::string within = fullFrames(QStringLiteral("within.gif"), 7);
    const std::string beyond = fullFrames(QStringLiteral("beyond.gif"), 40);
    ASSERT_LT(QFileInfo(QString::fromStdString(beyond)).size(), 10 * 1000 * 1000);
    const TRun refused = RunMeasured(Movrel, {"frames", beyond, "fr"}, Dir.path());
    EXPECT_EQ(refused.ExitCode, 1) << refused.Output;
    EXPECT_NE(refused.Output.find("too large"), std::string::npos) << refused.Output;
    EXPECT_LT(refused.PeakKiB, RefusalKiB);
    std::printf("[ peak     ] %-28s %7ld KiB (refused)\n", "movrel frames beyond", refused.PeakKiB);
    for (const std::vector<std::string>& c : {std::vector<std::string>{Movrel, "frames", within, "fr"},
                                              std::vector<std::string>{Runner, within, Path(QStringLiteral("w"))}}) {
        const std::string label = Label(c);
        const TRun r = RunMeasured(c[0], std::vector<std::string>(c.begin() + 1, c.end()), Dir.path());
        EXPECT_EQ(r.ExitCode, 0) << label << "\n" << r.Output;
        EXPECT_LT(r.PeakKiB, LimitKiB) << label;
        std::printf("[ peak     ] %-28s %7ld KiB\n", label.c_str(), r.PeakKiB);
    }
}
