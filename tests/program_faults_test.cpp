// The program run as a user runs it, under faults: a quit signal while a
// start-up error box runs, a one-file conversion that must end without the
// window's questions, a GIF with no picture to write, and file names that
// are not UTF-8. Each run has its data and runtime folders in a temporary
// folder.
#include "GifWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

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
        QFile f(DataHome + QStringLiteral("/Zelvano/Pelova/Log.txt"));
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
