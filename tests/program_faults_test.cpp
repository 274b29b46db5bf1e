// The program run as a user runs it, under faults: a quit signal while a
// start-up error box runs, a one-file conversion that must end without the
// window's questions, a GIF with no picture to write, and file names that
// are not UTF-8. Each run has its data and runtime folders in a temporary
// folder.
#include "GifWriter.h"
#include "Qelfunction.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int WaitMs = 60000; // generous bound for slow machines; never a timing assertion

class ProgramFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        DataHome = Dir.path() + QStringLiteral("/data");
        Runtime = Dir.path() + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(DataHome));
        ASSERT_TRUE(QDir().mkpath(Runtime));
        QFile::setPermissions(Runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void TearDown() override
    {
        for (auto& p : {Program.get(), Display.get()}) {
            if (p && p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(WaitMs);
            }
        }
    }

    // The program's environment: no display unless X names one.
    QProcessEnvironment Environment(const QString& X = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), DataHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), Dir.path() + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (X.isEmpty()) {
            env.remove(QStringLiteral("DISPLAY"));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("DISPLAY"), X);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        return env;
    }

    // An X server of the test's own; its display name, empty when none started.
    QString StartDisplay()
    {
        Display = std::make_unique<QProcess>();
        Display->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1024x768x24")});
        if (!Display->waitForStarted(WaitMs))
            return QString();
        QByteArray number;
        while (!number.contains('\n') && Display->waitForReadyRead(WaitMs))
            number += Display->readAllStandardOutput();
        number = number.trimmed();
        return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
    }

    void Start(const QStringList& Args, const QString& X = QString())
    {
        Program = std::make_unique<QProcess>();
        Program->setProcessEnvironment(Environment(X));
        Program->setWorkingDirectory(Dir.path());
        Program->start(QStringLiteral(PELOVA_BIN_DIR "/pelova"), Args);
        ASSERT_TRUE(Program->waitForStarted(WaitMs));
    }

    QString LogText() const
    {
        QFile f(Dir.path() + QStringLiteral("/state/Zelvano/Pelova/Log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir Dir;
    QString DataHome;
    QString Runtime;
    std::unique_ptr<QProcess> Display;
    std::unique_ptr<QProcess> Program;
};

} // namespace

// "pelova --add FOLDER.gif" opens the window and shows the folder's error in
// a box before its main event loop runs; a SIGTERM then ends the program
// through its normal shut-down, box and window alike.
TEST_F(ProgramFaults, QuitSignalDuringAStartUpErrorBoxEndsTheProgram)
{
    const QString x = StartDisplay();
    ASSERT_FALSE(x.isEmpty()) << "Xvfb did not start";
    const QString folder = Dir.path() + QStringLiteral("/folder.gif");
    ASSERT_TRUE(QDir().mkpath(folder));
    Start({QStringLiteral("--add"), folder}, x);
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogText().contains(QStringLiteral("Files to add: 1")); }, WaitMs))
        << Program->readAllStandardError().toStdString();
    QTest::qWait(300);   // the box is up (the signal is heard by its loop either way)
    Program->terminate();
    ASSERT_TRUE(Program->waitForFinished(WaitMs)) << "the window stayed after SIGTERM";
    EXPECT_EQ(Program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Program->exitCode(), 0);
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Terminated by signal 15"))) << log.toStdString();
    EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral(" over"))) << log.toStdString();
}

// A one-file conversion of a GIF whose frames have no picture fails, in
// pictures as in a video: a non-zero exit code and the reason.
TEST_F(ProgramFaults, GifWithoutAPictureFailsTheCommandLine)
{
    GifSpec spec = Screen(40, 30);
    spec.frames.push_back(SolidFrame(0, 0, 0, 30, 1));
    const QString gif = Dir.path() + QStringLiteral("/blank.gif");
    ASSERT_TRUE(WriteGif(gif.toStdString(), spec));
    for (const QStringList& args : {QStringList{gif, Dir.path() + QStringLiteral("/pics"), QStringLiteral("png")},
                                    QStringList{gif, Dir.path() + QStringLiteral("/blank.mp4")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        Start(args);
        ASSERT_TRUE(Program->waitForFinished(WaitMs));
        const QString err = QString::fromUtf8(Program->readAllStandardError());
        EXPECT_EQ(Program->exitStatus(), QProcess::NormalExit);
        EXPECT_NE(Program->exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("No frame to convert"))) << err.toStdString();
    }
    EXPECT_TRUE(QDir(Dir.path() + QStringLiteral("/pics")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

namespace {

// Runs the program with arguments that are bytes (QProcess would pass text
// as UTF-8), in Folder, with Env added; the exit code, -1 when it did not end
// normally. Its standard error goes to ErrFile.
int RunWithBytes(const std::vector<std::string>& Args, const std::string& Folder, const std::vector<std::string>& Env,
                 const std::string& ErrFile)
{
    std::vector<std::string> all{PELOVA_BIN_DIR "/pelova"};
    all.insert(all.end(), Args.begin(), Args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), Env.begin(), Env.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0)
            ::dup2(err, 2);
        if (::chdir(Folder.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Names that are not UTF-8, given on the command line: the file is read and
// the output written under exactly those bytes, a video and pictures alike.
TEST_F(ProgramFaults, CommandLineNamesThatAreNotUtf8)
{
    const std::string base = QFile::encodeName(Dir.path()).toStdString() + "/";
    GifSpec spec = Screen(24, 16);
    for (int i = 0; i < 3; ++i)
        spec.frames.push_back(SolidFrame(0, 0, 24, 16, static_cast<uint8_t>(1 + i), 10));
    ASSERT_TRUE(WriteGif(base + "in\xff.gif", spec));
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + DataHome.toStdString(),
                                          "XDG_CONFIG_HOME=" + Dir.path().toStdString() + "/config",
                                          "XDG_STATE_HOME=" + Dir.path().toStdString() + "/state",
                                          "XDG_RUNTIME_DIR=" + Runtime.toStdString(), "QT_QPA_PLATFORM=offscreen"};
    struct Case {
        std::vector<std::string> Args;
        std::string Written;
    };
    const Case cases[] = {
        {{"in\xff.gif", "out\xfe.mp4"}, base + "out\xfe.mp4"},
        {{base + "in\xff.gif", base + "pics\xfe", "png"}, base + "pics\xfe/in\xff_1.png"},
        {{"in\xff.gif"}, ""},   // next to the input in the default format
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.back());
        const std::string err = base + "err.txt";
        const int code = RunWithBytes(c.Args, base, env, err);
        QFile errors(QFile::decodeName(QByteArray::fromStdString(err)));
        EXPECT_EQ(code, 0) << (errors.open(QIODevice::ReadOnly) ? errors.readAll().toStdString() : std::string());
        if (!c.Written.empty()) {
            EXPECT_TRUE(FileExists(c.Written));
            EXPECT_GT(GetFileSize(c.Written), 0);
        }
    }
    // The default output: the input's name with the format's extension.
    bool found = false;
    DIR* d = ::opendir(base.c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        EXPECT_EQ(name.find("\xEF\xBF\xBD"), std::string::npos) << name;
        found = found || (name.rfind("in\xff.", 0) == 0 && name != "in\xff.gif");
    }
    ::closedir(d);
    EXPECT_TRUE(found);
}
