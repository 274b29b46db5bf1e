// The application object: folders, addresses, the choice of the log file, the
// log's header and start lines, and lines of several writers.
#include "Language.h"
#include "Qelfunction.h"
#include "Qellog.h"
#include "ZelApp.h"
#include "ZelProj.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <thread>

namespace {

// Each test gets its own temporary folder as XDG_DATA_HOME, with XDG_STATE_HOME pointing at its
// "state" subfolder, so that settings, logs and temporary files of the code under test stay away
// from the user's real folders. SetUp changes the environment before the test body runs; a TApp,
// which takes its paths from there, must therefore be made in the body and not earlier. TearDown
// puts the environment back for the tests that follow in the same process.
class ZelAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        OldDataHome = qgetenv("XDG_DATA_HOME");
        OldStateHome = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_DATA_HOME", Dir.path().toUtf8());
        qputenv("XDG_STATE_HOME", Dir.filePath(QStringLiteral("state")).toUtf8());
        // Data and Logs spell out the expected folders by hand instead of asking the application
        // for them, so that the tests compare against an independent value. Both end with a slash,
        // because the helpers append file names directly.
        Data = Dir.path() + QStringLiteral("/Zelvano/Pelova/");
        Logs = Dir.path() + QStringLiteral("/state/Zelvano/Pelova/");
        ASSERT_TRUE(QDir().mkpath(Data));
    }
    void TearDown() override
    {
        for (const auto& [name, old] : {std::pair{"XDG_DATA_HOME", OldDataHome}, std::pair{"XDG_STATE_HOME", OldStateHome}}) {
            // A null QByteArray means the variable was not set before, while an empty one means it
            // was set to nothing. The two are restored differently, so that the environment ends
            // exactly as it was.
            if (old.isNull())
                qunsetenv(name);
            else
                qputenv(name, old);
        }
    }
    // A file of Size bytes (sparse: made by resizing) in Folder.
    void MakeFile(const QString& Folder, const QString& Name, qint64 Size) const
    {
        // ASSERT macros need a function returning void. A failure here leaves just this helper,
        // and the calling test goes on after it.
        ASSERT_TRUE(QDir().mkpath(Folder));
        QFile f(Folder + Name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(f.resize(Size));
    }
    // The lines of the file Name in the data folder, or of the log file Name.
    QStringList ReadLines(const QString& Name) const { return ReadLinesOf(Data + Name); }
    QStringList LogLines(const QString& Name = QStringLiteral("Log.txt")) const { return ReadLinesOf(Logs + Name); }
    static QStringList ReadLinesOf(const QString& File)
    {
        // A file that cannot be opened gives an empty list, the same as an empty file, so callers
        // check the number of lines before they index into the result.
        QFile f(File);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        // Splitting "a\nb\n" gives "a", "b" and an empty piece after the last line break. That
        // piece is dropped, so the size of the list is the number of finished lines; an empty file
        // gives no lines.
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        return lines;
    }

    QTemporaryDir Dir;
    QByteArray OldDataHome;
    QByteArray OldStateHome;
    QString Data;
    QString Logs;
};

// A time-stamped line: "yyyy-MM-dd hh:mm:ss.zzz Text".
bool IsTimeLine(const QString& Line, const QString& Text)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    // The stamp takes 24 characters: 10 for the date, a space, 12 for the time with milliseconds,
    // and a space. The rest of the line from index 24 must equal Text exactly, so additions at its
    // end fail as well.
    return stamp.match(Line).hasMatch() && Line.mid(24) == Text;
}

} // namespace

TEST_F(ZelAppTest, FoldersFollowTheDataHome)
{
    TApp app;
    EXPECT_EQ(app.DataPath(), Data.toStdString());
    // The free function and the method must agree, since code without an application object at
    // hand uses the free one.
    EXPECT_EQ(DataPath(), Data.toStdString());
    EXPECT_EQ(app.TempPath, Data.toStdString() + "Temp/");
    EXPECT_EQ(app.AppPath, QCoreApplication::applicationDirPath().toStdString() + "/");
    EXPECT_EQ(app.SkinPath(), app.AppPath + "Skin/tarvo/");
    EXPECT_EQ(app.AppTitle(), std::string(MakerName) + " " + ProductName);
}

TEST_F(ZelAppTest, StripQueryAndSupportAddresses)
{
    EXPECT_EQ(TApp::StripQuery("https://a.example/help"), "https://a.example/help");
    // The cut is at the first question mark: cutting at the last one would leave "help?x=1" here.
    EXPECT_EQ(TApp::StripQuery("https://a.example/help?x=1?y"), "https://a.example/help");
    EXPECT_EQ(TApp::StripQuery("?only"), "");
    EXPECT_EQ(TApp::StripQuery(""), "");

    TApp app;
    TZelConfig config;
    // The addresses depend on the global AppConfig, which points at a local object for the length
    // of this test. The old pointer has to be put back before config goes out of scope, so the
    // checks in between are EXPECT, which carry on after a failure, and not ASSERT, which would
    // return early.
    TZelConfig* saved = AppConfig;
    AppConfig = &config;
    const std::string help = app.HelpPageAddress();
    const std::string support = app.SupportPageAddress();
    // Status 2 switches both addresses to other ones, and status 3 gives the same addresses as the
    // initial status 0.
    config.SetPartnerStatus(2);
    EXPECT_NE(app.HelpPageAddress(), help);
    EXPECT_NE(app.SupportPageAddress(), support);
    EXPECT_NE(app.HelpPageAddress(), app.SupportPageAddress());
    config.SetPartnerStatus(3);
    EXPECT_EQ(app.HelpPageAddress(), help);
    EXPECT_EQ(app.SupportPageAddress(), support);
    AppConfig = saved;
}

TEST_F(ZelAppTest, ExactTimingOptionStandsAnywhere)
{
    // The input is a real file holding just the six-byte GIF signature; the output paths in the
    // table are compared as text and nothing is written to them.
    const std::string in = Dir.filePath("in.gif").toStdString();
    QFile f(QString::fromStdString(in));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("GIF89a");
    f.close();
    // Args is the command line without the program name. The option may come before, between or
    // after the positional arguments, and it must not shift them: in the last row "/frames" is
    // still the output and "PNG" still the format.
    struct Case { std::vector<std::string> Args; bool Exact; std::string Output, Format; };
    const std::vector<Case> cases = {
        {{in, "/v/out.mp4"}, false, "/v/out.mp4", ""},
        {{"--exact-timing", in, "/v/out.mp4"}, true, "/v/out.mp4", ""},
        {{in, "--exact-timing", "/v/out.mp4"}, true, "/v/out.mp4", ""},
        {{in, "/v/out.mp4", "--exact-timing"}, true, "/v/out.mp4", ""},
        {{in, "/frames", "PNG", "80", "--exact-timing"}, true, "/frames", "PNG"},
    };
    for (const Case& c : cases) {
        TApp app(c.Args);
        EXPECT_TRUE(app.CommandLineMode);
        EXPECT_EQ(app.CmdExactTiming, c.Exact);
        EXPECT_EQ(app.CmdInputFile, in);
        EXPECT_EQ(app.CmdOutputPath, c.Output);
        EXPECT_EQ(app.CmdImageFormat, c.Format);
    }
    // Parsing the same object again must start from a clean state. The option is off after the
    // constructor, on after the second parse and off again after the third, so a flag that is
    // merely set and not reset would fail at the end.
    TApp again({in});
    EXPECT_FALSE(again.CmdExactTiming);
    again.ParseCommandLine({"--exact-timing", in});
    EXPECT_TRUE(again.CmdExactTiming);
    again.ParseCommandLine({in});
    EXPECT_FALSE(again.CmdExactTiming) << "parsed again without the option";
}

// The log lives in the state folder, apart from the data folder, and is
// bounded: beyond MaxLogFileSize it goes on in a fresh file and one old file
// is kept. Every writer, in this process or another, follows to the fresh
// file.
TEST_F(ZelAppTest, LogFileAndItsRotation)
{
    TApp app;
    EXPECT_EQ(app.LogFileName(), Logs.toStdString() + "Log.txt");
    EXPECT_EQ(LogPath(), Logs.toStdString());

    // StartLog is not called in this test, so the folder has to be made by hand before the two
    // TLog objects write into it.
    ASSERT_TRUE(QDir().mkpath(Logs));
    const std::string file = (Logs + QStringLiteral("Small.txt")).toStdString();
    const std::string old = (Logs + QStringLiteral("Small1.txt")).toStdString();
    // Two log objects on one file stand for two independent writers. Both need the same limit and
    // the same name for the old file, because whichever writes the line that passes the limit does
    // the rotation.
    TLog first(file), second(file);
    first.SetRotation(100, old);
    second.SetRotation(100, old);
    const std::string line(39, 'a');   // 40 bytes with its line break
    // The first character is replaced by the number of the line, so the length stays 39 and the 40
    // bytes per line hold for all nine. Two lines make 80 bytes and fit into the limit of 100; a
    // third would make 120.
    first.LogMsg("1" + line.substr(1));
    second.LogMsg("2" + line.substr(1));
    first.LogMsg("3" + line.substr(1));   // 120 bytes: rotates
    second.LogMsg("4" + line.substr(1));  // follows to the fresh file
    for (int i = 5; i <= 9; ++i)
        (i % 2 ? first : second).LogMsg(std::to_string(i) + line.substr(1));
    // Reduces a file to the first characters of its lines, so that "78" tells both which lines it
    // holds and their order.
    const auto firstChars = [](const QStringList& Lines) {
        QString s;
        for (const QString& l : Lines)
            s += l.left(1);
        return s;
    };
    // 1 2 | 3 4 | 5 6 | 7 8 | 9: the two newest files are kept.
    EXPECT_EQ(firstChars(LogLines(QStringLiteral("Small1.txt"))), QStringLiteral("78"));
    EXPECT_EQ(firstChars(LogLines(QStringLiteral("Small.txt"))), QStringLiteral("9"));
    EXPECT_EQ(QDir(Logs).entryList(QDir::Files).size(), 2) << QDir(Logs).entryList(QDir::Files).join(' ').toStdString();
}

TEST_F(ZelAppTest, FreshLogStartsWithTheHeader)
{
    // SetUp made this folder, so it is removed again to check that StartLog creates what it needs
    // by itself.
    QDir(Data).removeRecursively(); // first run: not even the data folder exists
    {
        // The inner scope matters: the last log line is written when the application object is
        // destroyed, so the file can be checked in full only after the closing brace.
        TApp app;
        app.StartLog();
        EXPECT_TRUE(app.LogStarted);
        ASSERT_NE(LogObj, nullptr);
        EXPECT_EQ(LogObj->FileName(), Logs.toStdString() + "Log.txt");
        EXPECT_NE(CurrentLanguage, nullptr);
        EXPECT_TRUE(DirectoryExists(app.TempPath));
        EXPECT_TRUE(DirectoryExists(ConfigPath())) << "made for the first save of the settings";
        MsgOut("a message");
    } // the application object stops the log
    EXPECT_EQ(LogObj, nullptr);
    EXPECT_EQ(CurrentLanguage, nullptr);

    const QStringList lines = LogLines();
    // The count is six header lines, three start lines, the message and the closing line. The
    // ASSERT also protects the indexing below, which would go out of range on a shorter log.
    ASSERT_EQ(lines.size(), 11) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("OS: "))) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Language: \\$[0-9A-F]+$")).match(lines[1]).hasMatch()) << lines[1].toStdString();
    // The first digit must be 1 to 9, so a screen size of 0, as from a screen that was not found,
    // does not pass.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Screen size: [1-9]\\d* x [1-9]\\d*$")).match(lines[2]).hasMatch()) << lines[2].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Screen DPI: [1-9]\\d*$")).match(lines[3]).hasMatch()) << lines[3].toStdString();
    EXPECT_EQ(lines[4].toStdString(), AppTitle() + " " + ProgramVersion());
    EXPECT_EQ(lines[5], QStringLiteral("==============="));
    EXPECT_TRUE(IsTimeLine(lines[6], QString::fromStdString(AppTitle()))) << lines[6].toStdString();
    EXPECT_TRUE(IsTimeLine(lines[7], QStringLiteral("Start program"))) << lines[7].toStdString();
#ifdef NDEBUG
    // The expected text follows the NDEBUG setting of this test file, so the application code must
    // be built with the same setting for the line to match.
    EXPECT_TRUE(IsTimeLine(lines[8], QStringLiteral("not Debug Version"))) << lines[8].toStdString();
#else
    EXPECT_TRUE(IsTimeLine(lines[8], QStringLiteral("Debug Version"))) << lines[8].toStdString();
#endif
    EXPECT_TRUE(IsTimeLine(lines[9], QStringLiteral("a message")));
    EXPECT_TRUE(IsTimeLine(lines[10], QStringLiteral("over")));
}

TEST_F(ZelAppTest, ExistingLogGetsNoHeaderAndFullOneRotates)
{
    {
        // A reused log: only the start lines are appended.
        MakeFile(Logs, QStringLiteral("Log.txt"), 0);
        {
            QFile f(Logs + QStringLiteral("Log.txt"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("earlier line\n");
        }
        TApp app;
        app.StartLog();
    }
    QStringList lines = LogLines();
    // The file already has content, so the start lines follow directly after the earlier line:
    // index 1 holds a time-stamped title where a fresh log would have its header.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("earlier line"));
    EXPECT_TRUE(IsTimeLine(lines[1], QString::fromStdString(AppTitle()))) << lines[1].toStdString();
    EXPECT_TRUE(IsTimeLine(lines.back(), QStringLiteral("over")));

    // A full Log.txt becomes Log1.txt (the older Log1.txt goes), and the
    // program continues in a fresh Log.txt with a header.
    MakeFile(Logs, QStringLiteral("Log1.txt"), 10);
    // One byte above the limit is the smallest size that counts as full. The 10 bytes of Log1.txt
    // differ clearly from it, so the size checked below tells which of the two files survived the
    // rotation.
    MakeFile(Logs, QStringLiteral("Log.txt"), MaxLogFileSize + 1);
    {
        TApp app;
        app.StartLog();
    }
    EXPECT_EQ(QFileInfo(Logs + QStringLiteral("Log1.txt")).size(), MaxLogFileSize + 1);
    EXPECT_EQ(QDir(Logs).entryList(QDir::Files).size(), 2);
    lines = LogLines();
    // Six header lines and at least one start line must be there before lines[5], the separator
    // that closes the header, is read.
    ASSERT_GE(lines.size(), 7);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("OS: ")));
    EXPECT_EQ(lines[5], QStringLiteral("==============="));
}

TEST_F(ZelAppTest, LinesOfSeveralThreadsAndProcessesStayWhole)
{
    const QString file = Data + QStringLiteral("Shared.txt");
    // The helper program has to lie in the same folder as the test program. It gets the file, a
    // tag, the number of lines and their length, and its lines must have the same form as those of
    // the threads below, since one loop checks them all.
    const QString writer = QCoreApplication::applicationDirPath() + QStringLiteral("/pelova_log_writer");
    ASSERT_TRUE(QFileInfo::exists(writer));
    const int count = 400;
    const int length = 20000; // far more than one pipe buffer or page

    std::vector<std::unique_ptr<QProcess>> processes;
    // The processes are started before the threads and waited for after them, so that all four
    // writers can overlap.
    for (const char* tag : {"P1", "P2"}) {
        auto p = std::make_unique<QProcess>();
        p->start(writer, {file, QLatin1String(tag), QString::number(count), QString::number(length)});
        processes.push_back(std::move(p));
    }
    {
        // Two threads of this process write through one log object meanwhile.
        TLog log(file.toStdString(), "MX_PELOVA_Log");
        auto work = [&log, length](const std::string& tag) {
            for (int i = 0; i < count; ++i) {
                std::string line = tag + " " + std::to_string(i) + " ";
                // The line is filled up to exactly 20000 characters: "T1 0 " has 5, so 19995 times
                // x follow. The fixed length lets the check below notice a line that was torn or
                // mixed with another.
                line.append(length - line.size(), 'x');
                log.LogMsg(line);
            }
        };
        std::thread t1(work, "T1");
        std::thread t2(work, "T2");
        // Both threads use log by reference, so they have to end before the scope destroys it.
        t1.join();
        t2.join();
    }
    for (auto& p : processes) {
        // waitForFinished also returns false for a process whose end Qt has already noticed. No
        // event loop runs between the start and this line, so that end is still to be noticed
        // here.
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }

    const QStringList lines = ReadLines(QStringLiteral("Shared.txt"));
    // Four writers with 400 lines make 1600; fewer means that lines were lost or overwritten.
    ASSERT_EQ(lines.size(), 4 * count);
    // The next number expected from each tag. A tag seen for the first time starts at 0 because
    // operator[] creates the entry, and after the loop the value is the number of lines in
    // sequence, compared with count at the end.
    std::map<QString, int> next;
    for (const QString& line : lines) {
        ASSERT_EQ(line.size(), length) << line.left(40).toStdString();
        const QStringList parts = line.split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 3) << line.left(40).toStdString();
        // Each writer's lines arrive in its own order.
        EXPECT_EQ(parts[1].toInt(), next[parts[0]]++);
        EXPECT_EQ(parts[2], QString(parts[2].size(), QLatin1Char('x')));
    }
    for (const char* tag : {"P1", "P2", "T1", "T2"})
        EXPECT_EQ(next[QLatin1String(tag)], count) << tag;
}

TEST_F(ZelAppTest, MessagesStayOnOneLine)
{
    const QString file = Data + QStringLiteral("One.txt");
    {
        TLog log(file.toStdString());
        log.LogMsg("Invalid file type:\r\n/tmp/a.txt");
    }
    const QStringList lines = ReadLines(QStringLiteral("One.txt"));
    ASSERT_EQ(lines.size(), 1);
    // The carriage return and the line feed are replaced one by one, which gives the two spaces.
    // Left as they are, they would split the message and leave a second line without a time stamp.
    EXPECT_EQ(lines[0], QStringLiteral("Invalid file type:  /tmp/a.txt"));
}

TEST(WindowsLanguageIdTest, CommonLocales)
{
    struct Case {
        const char* Locale;
        uint32_t Id;
    };
    // A Windows language id holds the language in its low ten bits and the region above them:
    // 0x809 is language 9, English, with region 2. The table also fixes the special cases: de_LU
    // gets the same id as de_DE, the locale C counts as en_US, and a locale without an entry gives
    // 0.
    for (const Case& c : {Case{"en_US", 0x409}, Case{"en_GB", 0x809}, Case{"de_DE", 0x407}, Case{"de_LU", 0x407},
                          Case{"fr_CA", 0xC0C}, Case{"zh_CN", 0x804}, Case{"ja_JP", 0x411}, Case{"pt_BR", 0x416},
                          Case{"C", 0x409}, Case{"sw_KE", 0}}) {
        EXPECT_EQ(WindowsLanguageId(QLocale(QLatin1String(c.Locale))), c.Id) << c.Locale;
    }
}

// Temporary videos a killed copy left in the temporary folder are removed at
// the next start: files of ours (GUID names) older than a day; younger ones
// (a copy that runs) and files of other names stay.
TEST_F(ZelAppTest, StartRemovesOldTemporaryFilesOfOurs)
{
    const QString temp = Data + QStringLiteral("Temp/");
    ASSERT_TRUE(QDir().mkpath(temp));
    struct Case {
        QString name;
        int ageHours;
        bool removed;
    };
    // The ages lie on both sides of one day: 25 hours is removed and 2 hours stays. The last two
    // rows are old enough at 48 hours, so it is their names alone that keep them, and braces
    // without a proper GUID inside are not enough.
    const Case cases[] = {
        {QStringLiteral("{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}.mp4"), 30, true},
        {QStringLiteral("{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5E}.png"), 25, true},
        {QStringLiteral("{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5F}.mpg"), 2, false},  // a running copy's
        {QStringLiteral("notes.txt"), 48, false},                                  // not ours
        {QStringLiteral("{not-a-guid}.mp4"), 48, false},
    };
    for (const Case& c : cases) {
        QFile f(temp + c.name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        // setFileTime needs an open file. The file is closed first and opened again without
        // truncation, so that the written byte has reached the disk and cannot move the
        // modification time forward after it was set back.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600LL * c.ageHours),
                                  QFileDevice::FileModificationTime));
    }
    {
        TApp app;
        app.StartLog();
    }
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(temp + c.name), !c.removed) << c.name.toStdString();
    const QString log = LogLines().join(QLatin1Char('\n'));
    // One log line for each removed file, matching the two rows marked as removed.
    EXPECT_EQ(log.count(QStringLiteral("Removed a temporary file left behind")), 2) << log.toStdString();
}
