// Start-up: the command line, the single interactive copy and the notice a
// second copy sends, command-line mode next to an interactive copy, and the
// orderly end. The program runs as a real process with its data and runtime
// folders in a temporary folder.
#include "BaseProj.h"
#include "ZelApp.h"

#include "FFProbe.h"
#include "GifWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 60000; // generous bound for slow machines; never a timing assertion

struct ParseCase {
    std::vector<std::string> Args; // "<in>" is replaced by an existing file
    bool Mode;
    std::string Output;
    std::string Format;
    int Quality;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        DataHome = Dir.path() + QStringLiteral("/data");
        Runtime = Dir.path() + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(DataHome));
        ASSERT_TRUE(QDir().mkpath(Runtime));
        QFile::setPermissions(Runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        Input = Dir.path() + QStringLiteral("/input.gif");
        QFile f(Input);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no picture");
    }

    QProcessEnvironment Environment(bool WithPlatform = true) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), DataHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), Dir.path() + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
        env.remove(QStringLiteral("PELOVA_PARTNER_URL"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (WithPlatform)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    std::unique_ptr<QProcess> Start(const QStringList& Args, bool WithPlatform = true) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(Environment(WithPlatform));
        p->setWorkingDirectory(Dir.path());
        p->start(QStringLiteral(PELOVA_BIN_DIR "/pelova"), Args);
        return p;
    }

    QString NoticeSocket() const { return Runtime + QLatin1Char('/') + QString::fromStdString(AppTitle()) + QStringLiteral(".notice"); }
    QString DataFolder() const { return DataHome + QStringLiteral("/Zelvano/Pelova/"); }
    QString ConfigFolder() const { return Dir.path() + QStringLiteral("/config/Zelvano/Pelova/"); }
    QString LogText() const
    {
        QFile f(Dir.path() + QStringLiteral("/state/Zelvano/Pelova/Log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Starts the interactive copy and waits until it listens for notices.
    std::unique_ptr<QProcess> StartFirst() const
    {
        auto first = Start({});
        const bool ready = QTest::qWaitFor([&]() {
            return QFileInfo::exists(NoticeSocket()) || first->state() == QProcess::NotRunning;
        }, WaitMs);
        EXPECT_TRUE(ready);
        EXPECT_EQ(first->state(), QProcess::Running) << first->readAllStandardError().toStdString();
        return first;
    }

    void StopGracefully(QProcess& P) const
    {
        P.terminate(); // SIGTERM: the program ends through its normal shut-down
        ASSERT_TRUE(P.waitForFinished(WaitMs));
        EXPECT_EQ(P.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(P.exitCode(), 0);
    }

    QTemporaryDir Dir;
    QString DataHome;
    QString Runtime;
    QString Input;
};

} // namespace

TEST_F(StartupTest, CommandLineValues)
{
    const std::vector<ParseCase> cases = {
        // Any argument asks for a conversion without a window; an input that
        // cannot be read is refused by the entry routine, not ignored.
        {{}, false, "", "", 0},
        {{"no-such-file.gif", "out.mp4"}, true, "out.mp4", "", 0},
        {{"<dir>"}, true, "", "", 0},
        {{"--", "-platform"}, true, "", "", 0},
        {{"<in>"}, true, "", "", 0},
        {{"<in>", "out.mp4"}, true, "out.mp4", "", 0},
        {{"<in>", "/frames", "PNG", "80"}, true, "/frames", "PNG", 80},
        {{"<in>", "PNG", "80"}, true, "", "PNG", 80},
        {{"<in>", "png"}, true, "", "png", 90},
        {{"<in>", "out.avi", "JPEG", "70"}, true, "out.avi", "JPEG", 70},
        {{"<in>", "JPEG", "x"}, true, "", "JPEG", 90},
        {{"<in>", "JPEG", "0"}, true, "", "JPEG", 90},
        {{"<in>", "out.avi", "x"}, true, "out.avi", "", 0},
        {{"<in>", "out.avi", "x", "70"}, true, "out.avi", "", 70},
        {{"<in>", "Bitmap", "PNG"}, true, "", "Bitmap", 90},
        {{"<in>", "/frames", "jpeg", "x"}, true, "/frames", "jpeg", 90},
    };
    for (const ParseCase& c : cases) {
        std::vector<std::string> args = c.Args;
        for (std::string& a : args) {
            if (a == "<in>")
                a = Input.toStdString();
            else if (a == "<dir>")
                a = Dir.path().toStdString();
        }
        TApp app(args);
        std::string label;
        for (const std::string& a : c.Args)
            label += a + " ";
        // Names are made absolute against the current folder.
        auto absolute = [](const std::string& Name) {
            return Name.empty() ? Name : QDir::current().absoluteFilePath(QString::fromStdString(Name)).toStdString();
        };
        EXPECT_EQ(app.CommandLineMode, c.Mode) << label;
        EXPECT_EQ(app.CmdInputFile, c.Mode ? absolute(args[0] == "--" ? args[1] : args[0]) : "") << label;
        EXPECT_EQ(app.CmdOutputPath, absolute(c.Output)) << label;
        EXPECT_EQ(app.CmdImageFormat, c.Format) << label;
        EXPECT_EQ(app.CmdImageQuality, c.Quality) << label;
    }
}

// "--add FILE...": a normal start with files to add, never a conversion;
// the names become absolute (a running copy has another working folder),
// written as given otherwise.
TEST_F(StartupTest, AddOptionTakesFilesToAdd)
{
    const std::string cwd = QDir::currentPath().toStdString();
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::string> Files;
    };
    const Case cases[] = {
        {{"--add"}, {}},
        {{"--add", "<in>"}, {"<in>"}},
        {{"--add", "a.gif", "/x/b c.png", "sub/../d.jpg", "", "./e.bmp"},
         {cwd + "/a.gif", "/x/b c.png", cwd + "/d.jpg", cwd + "/e.bmp"}},
        {{"--add", "--", "--add", "no-such.gif"}, {cwd + "/--add", cwd + "/no-such.gif"}},
        {{"a.gif", "--add", "b.gif"}, {cwd + "/a.gif", cwd + "/b.gif"}},
    };
    auto fill = [&](std::vector<std::string> v) {
        for (std::string& a : v)
            if (a == "<in>")
                a = Input.toStdString();
        return v;
    };
    for (const Case& c : cases) {
        TApp app(fill(c.Args));
        EXPECT_TRUE(app.CmdAddMode);
        EXPECT_FALSE(app.CommandLineMode) << "an existing file after --add is added, not converted";
        EXPECT_TRUE(app.CmdInputFile.empty());
        EXPECT_EQ(app.CmdAddFiles, fill(c.Files));
    }
    // Without the option everything keeps its meaning.
    TApp plain({Input.toStdString()});
    EXPECT_FALSE(plain.CmdAddMode);
    EXPECT_TRUE(plain.CmdAddFiles.empty());
    EXPECT_TRUE(plain.CommandLineMode);
}

// The files a later copy hands over reach the running copy whole, any bytes
// in their names, after its notice handler; files that come before the
// window connects its adding routine wait for it.
TEST_F(StartupTest, FilesGoToTheRunningCopy)
{
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", Runtime.toUtf8());
    {
        TApp running;
        std::vector<std::string> order;
        std::vector<std::vector<std::string>> added;
        ASSERT_TRUE(running.ListenForNotices([&](uint32_t Msg) { order.push_back("notice " + std::to_string(Msg)); }));

        const std::vector<std::string> files = {
            "/tmp/plain.gif", "/tmp/with space.png", "/tmp/new\nline.gif", "/tmp/\xC3\xBCml\xC3\xA4ut.jpg",
            "/tmp/100%25 %41.bmp", "/tmp/not-utf8-\xFF\xFE.gif", "/" + std::string(4000, 'x') + ".gif",
        };
        TApp second;
        ASSERT_TRUE(second.NotifyRunningInstance(WM_INSTANCE_NOTICE, files));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !order.empty(); }, WaitMs));
        EXPECT_EQ(order, (std::vector<std::string>{"notice 1125"}));
        // The window was not connected yet: the files waited.
        running.SetAddFilesHandler([&](const std::vector<std::string>& Files) {
            order.push_back("files");
            added.push_back(Files);
        });
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0], files);

        // Connected now: a plain notice brings no files, the next files come at once.
        ASSERT_TRUE(second.NotifyRunningInstance(WM_INSTANCE_NOTICE));
        ASSERT_TRUE(second.NotifyRunningInstance(WM_INSTANCE_NOTICE, {"/tmp/next.gif"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return added.size() == 2; }, WaitMs));
        EXPECT_EQ(added[1], (std::vector<std::string>{"/tmp/next.gif"}));
        EXPECT_EQ(order, (std::vector<std::string>{"notice 1125", "files", "notice 1125", "notice 1125", "files"}));

        // A line longer than any of ours ends that connection and delivers nothing.
        QLocalSocket rogue;
        rogue.connectToServer(QString::fromStdString(TApp::NoticeServerName()));
        ASSERT_TRUE(rogue.waitForConnected(WaitMs));
        rogue.write("file " + QByteArray(20000, 'a') + "\n1125 0 0\n");
        rogue.waitForBytesWritten(WaitMs);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rogue.state() == QLocalSocket::UnconnectedState; }, WaitMs));
        EXPECT_EQ(added.size(), 2u);
    }
    if (oldRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

// A second "pelova --add" hands its files to the running copy and ends.
TEST_F(StartupTest, SecondCopyWithFilesHandsThemOver)
{
    auto first = StartFirst();
    ASSERT_EQ(first->state(), QProcess::Running);
    auto second = Start({QStringLiteral("--add"), Input, QStringLiteral("other.png")});
    ASSERT_TRUE(second->waitForFinished(WaitMs));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&]() { return LogText().contains(QStringLiteral("Files to add: 2")); }, WaitMs))
        << LogText().toStdString();
    EXPECT_EQ(LogText().count(QStringLiteral("Another copy was started")), 1);
    StopGracefully(*first);
}

TEST_F(StartupTest, SecondCopyNotifiesTheFirstAndEnds)
{
    auto first = StartFirst();
    ASSERT_EQ(first->state(), QProcess::Running);

    // A plain second start tells the first copy and ends at once.
    int notices = 0;
    for (const QStringList& args : {QStringList{}, QStringList{}}) {
        auto second = Start(args);
        ASSERT_TRUE(second->waitForFinished(WaitMs));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        ++notices;
        EXPECT_TRUE(QTest::qWaitFor([&]() { return LogText().count(QStringLiteral("Another copy was started")) == notices; }, WaitMs))
            << LogText().toStdString();
        EXPECT_EQ(first->state(), QProcess::Running);
    }
    // A second copy neither loads nor writes the configuration.
    EXPECT_FALSE(QFileInfo::exists(ConfigFolder() + QStringLiteral("ConfigSet.zelset")));

    StopGracefully(*first);
    const QString log = LogText();
    EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral(" over"))) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Start program")), 3);
    EXPECT_EQ(log.count(QStringLiteral("Another copy was started")), 2);
    // The first copy's window saved the configuration on its way out.
    EXPECT_TRUE(QFileInfo::exists(ConfigFolder() + QStringLiteral("ConfigSet.zelset")));
    EXPECT_FALSE(QFileInfo::exists(NoticeSocket()));

    // With the first copy gone, a new interactive copy runs again.
    auto again = StartFirst();
    StopGracefully(*again);
}

TEST_F(StartupTest, CopyThatDiedLeavesNoObstacle)
{
    auto first = StartFirst();
    ASSERT_EQ(first->state(), QProcess::Running);
    first->kill(); // no shut-down: lock file and socket stay behind
    ASSERT_TRUE(first->waitForFinished(WaitMs));
    EXPECT_TRUE(QFileInfo::exists(NoticeSocket()));

    // The next start sees that the lock's owner is gone and becomes the
    // interactive copy; later copies reach it.
    auto next = Start({});
    ASSERT_TRUE(QTest::qWaitFor([&]() { return LogText().count(QStringLiteral("Start program")) == 2 || next->state() == QProcess::NotRunning; }, WaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&]() {
        auto probe = Start({});
        probe->waitForFinished(WaitMs);
        return LogText().count(QStringLiteral("Another copy was started")) >= 1 || next->state() == QProcess::NotRunning;
    }, WaitMs));
    EXPECT_EQ(next->state(), QProcess::Running) << next->readAllStandardError().toStdString();
    EXPECT_GE(LogText().count(QStringLiteral("Another copy was started")), 1);
    StopGracefully(*next);
}

TEST_F(StartupTest, CommandLineModeRunsBesideAnInteractiveCopy)
{
    auto first = StartFirst();
    ASSERT_EQ(first->state(), QProcess::Running);

    // No display and no platform named: the program picks the offscreen
    // platform by itself and reports on standard error. The input is no
    // picture, so the run fails, and says so by its exit code.
    auto cli = Start({Input, Dir.path() + QStringLiteral("/out.mp4")}, false);
    ASSERT_TRUE(cli->waitForFinished(WaitMs));
    EXPECT_EQ(cli->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(cli->exitCode(), 0);
    const QString err = QString::fromUtf8(cli->readAllStandardError());
    EXPECT_TRUE(err.contains(Input)) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Dir.path() + QStringLiteral("/out.mp4")));

    // It was no second interactive copy: the first one heard nothing.
    EXPECT_EQ(LogText().count(QStringLiteral("Another copy was started")), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    StopGracefully(*first);
}

// The one-file conversion without a window: the output's extension picks the
// format, a folder and a picture word make an image sequence, and the exit
// code tells how it went.
TEST_F(StartupTest, CommandLineConversion)
{
    GifSpec spec;
    spec.width = 50;
    spec.height = 30;
    spec.palette = BasicPalette();
    for (int i = 0; i < 3; ++i)
        spec.frames.push_back(SolidFrame(0, 0, 50, 30, uint8_t(2 + i), 10));
    const QString gif = Dir.path() + QStringLiteral("/anim.gif");
    std::string error;
    ASSERT_TRUE(WriteGif(gif.toStdString(), spec, &error)) << error;
    const QString out = Dir.path() + QStringLiteral("/out");

    struct Case {
        QStringList args;       // after the input file
        int exitCode;
        QString expected;       // file that must exist afterwards, "" none
        const char* codec;      // video codec ffprobe reports, nullptr for pictures
    };
    const Case cases[] = {
        {{out + "/clip.mkv"}, 0, out + "/clip.mkv", "h264"},
        {{out + "/clip.wmv"}, 0, out + "/clip.wmv", "wmv2"},
        {{out + "/clip.xyz"}, 1, "", nullptr},                 // no offered format: nothing converted
        {{out + "/seq", "png"}, 0, out + "/seq/anim_1.png", nullptr},
        {{out + "/jpg", "JPEG", "300"}, 0, out + "/jpg/anim_3.jpg", nullptr},
    };
    for (const Case& c : cases) {
        const QString label = c.args.join(' ');
        auto p = Start(QStringList{gif} + c.args, false);
        ASSERT_TRUE(p->waitForFinished(WaitMs)) << label.toStdString();
        EXPECT_EQ(p->exitCode(), c.exitCode) << label.toStdString() << ": " << p->readAllStandardError().toStdString();
        if (!c.expected.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(c.expected)) << label.toStdString();
        }
        if (c.codec) {
            ProbeResult probe = ProbeVideo(c.expected.toStdString());
            ASSERT_TRUE(probe.Ok) << probe.Error;
            ASSERT_NE(probe.Video(), nullptr);
            EXPECT_EQ(probe.Video()->CodecName, c.codec) << label.toStdString();
            EXPECT_EQ(probe.Video()->Width, 52);
            EXPECT_EQ(probe.Video()->Frames, 8);   // 0.3 s of GIF at 25 fps, its own timing
        }
    }
    EXPECT_FALSE(QFileInfo::exists(out + "/clip.xyz"));
    EXPECT_FALSE(QFileInfo::exists(out + "/clip.avi"));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Command-line conversion: ")));
}

namespace {

// A small animated GIF for command-line runs.
bool WriteSmallGif(const QString& Path, int Width = 50, int Height = 30, int Delay = 10, int Frames = 3)
{
    GifSpec spec;
    spec.width = Width;
    spec.height = Height;
    spec.palette = BasicPalette();
    for (int i = 0; i < Frames; ++i)
        spec.frames.push_back(SolidFrame(0, 0, Width, Height, uint8_t(2 + i % 6), Delay));
    std::string error;
    return WriteGif(Path.toStdString(), spec, &error);
}

QByteArray FileBytes(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The command line as a user meets it: inputs it cannot read, names relative
// to the current folder, a file named like a Qt option, help, an unknown
// extension, the output named as the input. Every run ends on its own with
// the exit code and text the row gives; none opens a window.
TEST_F(StartupTest, CommandLineFaultsAndHelp)
{
    const QString gif = Dir.path() + QStringLiteral("/anim.gif");
    ASSERT_TRUE(WriteSmallGif(gif));
    ASSERT_TRUE(WriteSmallGif(Dir.path() + QStringLiteral("/-platform")));
    ASSERT_TRUE(WriteSmallGif(Dir.path() + QStringLiteral("/same.mp4")));
    const QByteArray sameBefore = FileBytes(Dir.path() + QStringLiteral("/same.mp4"));
    const QString fifo = Dir.path() + QStringLiteral("/pipe.gif");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("folder.gif")));

    struct Case {
        QStringList args;
        int exitCode;
        QString inOutput;   // text standard output must hold ("" none)
        QString inError;    // text standard error must hold ("" none)
        QString written;    // file that must exist afterwards, relative to Dir ("" none)
    };
    const Case cases[] = {
        {{"--help"}, 0, ".mp4", "", ""},
        {{"-h"}, 0, "PNG", "", ""},
        {{"missing.gif"}, 1, "", "Cannot open " + Dir.path() + "/missing.gif: No such file", ""},
        {{"folder.gif", "x.mp4"}, 1, "", "Is a directory", ""},
        {{"pipe.gif", "x.mp4"}, 1, "", "Not a regular file", ""},
        {{"anim.gif", "clip.xyz"}, 1, "", ".avi .mp4 .wmv .mkv .flv .mov .mpg", ""},
        {{"same.mp4", "same.mp4"}, 1, "", "The output file is the input file", ""},
        // Relative input and output: both against the current folder.
        {{"anim.gif", "PNG"}, 0, "Written: " + Dir.path() + "/", "", "anim_1.png"},
        {{"anim.gif", "rel/clip.mkv"}, 0, "Written: " + Dir.path() + "/rel/clip.mkv", "", "rel/clip.mkv"},
        // A file named like an option follows "--"; without it, it is an
        // unknown option (and never one of Qt's).
        {{"--", "-platform", "qt.mkv"}, 0, "Written: ", "", "qt.mkv"},
        {{"-platform", "qt2.mkv"}, 2, "", "unknown option 'platform'", ""},
        {{"--fps=3", "anim.gif"}, 2, "", "unknown option 'fps'", ""},
        {{"--exact-timing=yes", "anim.gif"}, 2, "", "unexpected value after '--exact-timing'", ""},
        // The exact-timing option may stand anywhere and is no input name.
        {{"--exact-timing", "anim.gif", "exact.mkv"}, 0, "Written: " + Dir.path() + "/exact.mkv", "", "exact.mkv"},
        {{"anim.gif", "exact-last.mkv", "--exact-timing"}, 0, "Written: ", "", "exact-last.mkv"},
        // The frame rule stays a choice.
        {{"anim.gif", "frame.mkv", "--timing", "frame"}, 0, "Written: ", "", "frame.mkv"},
        {{"anim.gif", "bad.mkv", "--timing=fast"}, 2, "", "bad timing fast", ""},
        {{"--help"}, 0, "--exact-timing", "", ""},
    };
    for (const Case& c : cases) {
        const std::string label = c.args.join(' ').toStdString();
        auto p = Start(c.args, false);
        ASSERT_TRUE(p->waitForFinished(WaitMs)) << label;
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        const QString err = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << label;
        EXPECT_EQ(p->exitCode(), c.exitCode) << label << ": " << err.toStdString();
        if (!c.inOutput.isEmpty())
            EXPECT_TRUE(out.contains(c.inOutput)) << label << ": " << out.toStdString();
        if (!c.inError.isEmpty())
            EXPECT_TRUE(err.contains(c.inError)) << label << ": " << err.toStdString();
        if (!c.written.isEmpty())
            EXPECT_TRUE(QFileInfo::exists(Dir.path() + "/" + c.written)) << label;
        EXPECT_FALSE(err.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << label;
    }
    EXPECT_EQ(FileBytes(Dir.path() + QStringLiteral("/same.mp4")), sameBefore);
    // Three frames of 10 hundredths at 25 fps: 7.5 (so 8) video frames with
    // the GIF's own timing, the default, which the option also asks for; 2
    // each by the frame rule.
    for (const auto& [name, frames] : {std::pair{"rel/clip.mkv", 8}, std::pair{"exact.mkv", 8},
                                       std::pair{"exact-last.mkv", 8}, std::pair{"frame.mkv", 6}}) {
        const ProbeResult probe = ProbeVideo((Dir.path() + "/" + name).toStdString());
        ASSERT_TRUE(probe.Ok && probe.Video()) << name << " " << probe.Error;
        EXPECT_EQ(probe.Video()->Frames, frames) << name;
    }
    EXPECT_FALSE(LogText().contains(QStringLiteral("Another copy was started")));
}

// The version names the libraries in use; the window without a display (none
// set, or one that cannot be reached) is a sentence and exit code 1, not
// Qt's abort, while the one-file conversion needs no display.
TEST_F(StartupTest, VersionAndAWindowWithoutADisplay)
{
    for (const char* option : {"--version", "-V"}) {
        auto p = Start({QLatin1String(option)}, false);
        ASSERT_TRUE(p->waitForFinished(WaitMs));
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        EXPECT_EQ(p->exitCode(), 0) << option;
        for (const QString& part : {QString::fromStdString(AppTitle() + " " + ProgramVersion()), QStringLiteral("\nFFmpeg "),
                                    QStringLiteral("\ngiflib "), QStringLiteral("\nQt ")})
            EXPECT_TRUE(out.contains(part)) << option << ": " << out.toStdString();
    }

    struct Case {
        QStringList args;
        QString display;     // DISPLAY, "" for none
        QString inError;
    };
    const Case cases[] = {
        {{}, "", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {{"--add", Input}, "", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {{}, ":97", "DISPLAY=:97"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = Environment(false);
        if (!c.display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), c.display);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Dir.path());
        p.start(QStringLiteral(PELOVA_BIN_DIR "/pelova"), c.args);
        ASSERT_TRUE(p.waitForFinished(WaitMs));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith(QStringLiteral("pelova: "))) << err.toStdString();
        EXPECT_TRUE(err.contains(c.inError)) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("plugin"))) << err.toStdString();
    }

    // The one-file conversion with a display that cannot be reached.
    QProcessEnvironment env = Environment(false);
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    const QString gif = Dir.path() + QStringLiteral("/anim.gif");
    GifSpec spec = Screen(16, 16);
    spec.frames.push_back(SolidFrame(0, 0, 16, 16, 2, 10));
    ASSERT_TRUE(WriteGif(gif.toStdString(), spec));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PELOVA_BIN_DIR "/pelova"), {gif, Dir.path() + QStringLiteral("/out.mkv")});
    ASSERT_TRUE(p.waitForFinished(WaitMs));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(Dir.path() + QStringLiteral("/out.mkv")));
}

// Qt's warning about an unset XDG_RUNTIME_DIR is not printed: the program
// uses a private folder of its own.
TEST_F(StartupTest, NoRuntimeFolderWarning)
{
    QProcessEnvironment env = Environment(true);
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(Dir.path());
    p.start(QStringLiteral(PELOVA_BIN_DIR "/pelova"), {QStringLiteral("missing.gif")});
    ASSERT_TRUE(p.waitForFinished(WaitMs));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("Cannot open"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << err.toStdString();
}

// SIGTERM and SIGINT during a command-line conversion cancel it: no output,
// no unfinished file, a line on standard error and 128 + the signal's number.
TEST_F(StartupTest, SignalDuringACommandLineConversionFails)
{
    // Two frames of 655 s each: far more video frames than the test waits for.
    const QString gif = Dir.path() + QStringLiteral("/long.gif");
    ASSERT_TRUE(WriteSmallGif(gif, 320, 240, 65500, 2));
    struct Case {
        int signal;
        int exitCode;
    };
    for (const Case& c : {Case{SIGTERM, 143}, Case{SIGINT, 130}}) {
        SCOPED_TRACE(c.signal);
        const QString out = Dir.path() + QStringLiteral("/long_%1.avi").arg(c.signal);
        const int before = LogText().count(QStringLiteral("FIAReadFrameDC Drawed: 4"));
        auto p = Start({gif, out}, false);
        ASSERT_TRUE(QTest::qWaitFor([&]() {
            return LogText().count(QStringLiteral("FIAReadFrameDC Drawed: 4")) > before
                   || p->state() == QProcess::NotRunning;
        }, WaitMs));
        ASSERT_EQ(p->state(), QProcess::Running) << p->readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(p->processId()), c.signal);
        ASSERT_TRUE(p->waitForFinished(WaitMs));
        const QString err = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), c.exitCode) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Stopped by signal"))) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
        const QStringList left = QDir(Dir.path()).entryList({QStringLiteral("*.part*")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    }
}
