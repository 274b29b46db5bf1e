// Start-up: the command line, the single interactive copy and the notice a
// second copy sends, command-line mode next to an interactive copy, and the
// orderly end. The program runs as a real process with its data and runtime
// folders in a temporary folder.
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
    QString LogText() const
    {
        QFile f(DataFolder() + QStringLiteral("Log.txt"));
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
        {{}, false, "", "", 0},
        {{"no-such-file.gif", "out.mp4"}, false, "", "", 0},
        {{"<dir>"}, false, "", "", 0},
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
        EXPECT_EQ(app.CommandLineMode, c.Mode) << label;
        EXPECT_EQ(app.CmdInputFile, c.Mode ? Input.toStdString() : "") << label;
        EXPECT_EQ(app.CmdOutputPath, c.Output) << label;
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
        {{"--add", "--add", "no-such.gif"}, {cwd + "/--add", cwd + "/no-such.gif"}},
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

    // A plain second start, and one whose first argument names no file (its
    // arguments are ignored): both tell the first copy and end at once.
    int notices = 0;
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("no-such-file.gif"), QStringLiteral("out.mp4")}}) {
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
    EXPECT_FALSE(QFileInfo::exists(DataFolder() + QStringLiteral("ConfigSet.zelset")));

    StopGracefully(*first);
    const QString log = LogText();
    EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral(" over"))) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Start program")), 3);
    // The first copy's window saved the configuration on its way out.
    EXPECT_TRUE(QFileInfo::exists(DataFolder() + QStringLiteral("ConfigSet.zelset")));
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
            EXPECT_EQ(probe.Video()->Frames, 6);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(out + "/clip.xyz"));
    EXPECT_FALSE(QFileInfo::exists(out + "/clip.avi"));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Command-line conversion: ")));
}
