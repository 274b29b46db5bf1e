// The global configuration: defaults, its file, setters and the partner-status
// fetch.
#include "InstallTrack.h"
#include "Qelfunction.h"
#include "Qellog.h"
#include "ZelApp.h"
#include "ZelProj.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <vector>

namespace {

// Points the user's data and settings folders at a temporary folder for one
// test (Dir and Dir/config).
class ZelConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // The old values are taken before the change and restored in TearDown. The configuration
        // builds its file name from these folders, so a TZelConfig has to be made after this point
        // or it would name the user's real settings file.
        OldDataHome = qgetenv("XDG_DATA_HOME");
        OldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_DATA_HOME", Dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toUtf8());
    }
    void TearDown() override
    {
        for (const auto& [name, old] : {std::pair{"XDG_DATA_HOME", OldDataHome}, std::pair{"XDG_CONFIG_HOME", OldConfigHome}}) {
            // Null stands for a variable that was not set, which differs from one set to an empty
            // text, so it is removed and not set to nothing.
            if (old.isNull())
                qunsetenv(name);
            else
                qputenv(name, old);
        }
    }
    QByteArray ReadConfigFile(const TZelConfig& Config) const
    {
        QFile f(QString::fromStdString(Config.FileName));
        // A missing file and an empty one both give an empty result. Tests that need to tell them
        // apart ask FileExists or open the file themselves.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteConfigFile(const TZelConfig& Config, const QByteArray& Bytes) const
    {
        // The configuration folder does not exist in a fresh temporary folder, so it is made
        // first. The bytes are written as given, without any encoding, which lets a test store
        // damaged files as well as good ones.
        ASSERT_TRUE(ForceDirectories(ExtractFilePath(Config.FileName)));
        QFile f(QString::fromStdString(Config.FileName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Bytes);
    }

    QTemporaryDir Dir;
    QByteArray OldDataHome;
    QByteArray OldConfigHome;
};

// Encodes a text the way the settings file is stored: the byte-order mark FF FE, then two bytes
// for each UTF-16 unit, low byte first. The letter é (U+00E9) becomes E9 00. Callers that need the
// text without the mark cut off the first two bytes.
QByteArray Utf16Le(const QString& Text)
{
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : Text) {
        out.append(static_cast<char>(c.unicode() & 0xFF));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

// Answers every HTTP request on 127.0.0.1 with one fixed response.
class TOneShotHttpServer {
public:
    explicit TOneShotHttpServer(QByteArray Response) : FResponse(std::move(Response))
    {
        // The slots run in the thread that made the server, and only while that thread processes
        // events. A test that blocks without an event loop would leave the client waiting. The
        // lambdas hold this, so the object must stay where it is while connections are open.
        QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this]() {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
                    FRequest += socket->readAll();
                    // A request can arrive in several pieces, so they are collected until the
                    // blank line that ends the HTTP header. Answering on the first piece could
                    // close the connection while the client is still sending.
                    if (FRequest.contains("\r\n\r\n")) {
                        ++Requests;
                        socket->write(FResponse);
                        // disconnectFromHost sends what is still waiting to be written before it
                        // closes, so the response is not cut off.
                        socket->disconnectFromHost();
                    }
                });
                // The socket is the sender of this signal and must not be deleted inside its own
                // slot; deleteLater waits until control is back in the event loop.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        // Url asks the server for the chosen number, which means it is useful only once listening
        // has succeeded.
        FListening = FServer.listen(QHostAddress::LocalHost, 0);
    }
    bool Listening() const { return FListening; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(FServer.serverPort()) + "/partner.txt"; }
    int Requests = 0;

private:
    QTcpServer FServer;
    QByteArray FResponse;
    QByteArray FRequest;
    bool FListening = false;
};

QByteArray HttpOk(const QByteArray& Body)
{
    // Content-Length is taken from the body, so an empty body gives a valid response with length 0
    // and the client knows where the text ends.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(Body.size())
           + "\r\nConnection: close\r\n\r\n" + Body;
}

// Runs the partner-status thread to its end while this thread keeps serving.
void RunTrackThread(TZelConfig& Config, const std::string& Url)
{
    TInstallTrackThread thread(&Config, Url);
    thread.Resume();
    // qWaitFor keeps processing events while it waits, which is what lets a TOneShotHttpServer in
    // this same thread answer the request. A plain blocking wait would stop the server and hold up
    // both sides. The limit is 120 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return thread.isFinished(); }, 120000));
}

} // namespace

TEST_F(ZelConfigTest, DefaultsAndFileName)
{
    TZelConfig c;
    EXPECT_EQ(c.ProjectName, "Zel");
    // The file name is set by the constructor from the settings folder, before anything is loaded
    // or saved.
    EXPECT_EQ(c.FileName, Dir.path().toStdString() + "/config/Zelvano/Pelova/ConfigSet.zelset");
    EXPECT_FALSE(c.InstallTracked());
    EXPECT_EQ(c.DefImageFormat(), itPNG);
    EXPECT_EQ(c.DefImageQuality(), 100);
    EXPECT_EQ(c.DefOutputDir(), "");
    EXPECT_TRUE(c.DefUseInputDir());
    EXPECT_EQ(c.DefVersion(), 8);
    EXPECT_EQ(c.DefFPS(), 25);
    EXPECT_FALSE(c.PreviewLoop());
    EXPECT_EQ(c.DefVideoQuality(), vqHigh);
    EXPECT_EQ(c.DefVideoFormat(), 4);
    EXPECT_EQ(c.DefVideoBitrate(), 0);
    EXPECT_EQ(c.DefOutputSuffix(), "");
    EXPECT_EQ(c.DefImageStays(), 0.0);
    EXPECT_EQ(c.PartnerStatus(), 0);
    EXPECT_TRUE(c.DefExactTiming());   // a video lasts as long as its GIF plays
    // A new object has nothing to save and has read nothing: the constructor fills in defaults
    // without marking a change, and Loaded turns true only through a successful Load.
    EXPECT_FALSE(c.Modified);
    EXPECT_FALSE(c.Loaded);
}

// The settings live in the settings folder; settings an earlier version kept
// in the data folder move there once, whole, and a file already in the
// settings folder is never replaced.
TEST_F(ZelConfigTest, SettingsFolderAndTheMoveFromTheDataFolder)
{
    // Both files carry the same name and differ in their folder, so it is the folder alone that
    // decides which of them the program reads.
    const std::string oldFile = DataPath() + ConfigFileName;
    const std::string newFile = ConfigPath() + ConfigFileName;
    EXPECT_EQ(ConfigPath(), Dir.filePath(QStringLiteral("config/Zelvano/Pelova/")).toStdString());
    EXPECT_EQ(MoveOldSettings(ConfigFileName), "") << "nothing to move";

    // An earlier version's settings.
    TZelConfig old;
    // Changing FileName sends the save to the old place, which produces a real settings file
    // there. The values 61 and "_old" differ from the defaults 100 and empty, so a move that lost
    // the contents would be noticed.
    old.FileName = oldFile;
    old.SetDefImageQuality(61);
    old.SetDefOutputSuffix("_old");
    ASSERT_TRUE(ForceDirectories(DataPath()));
    ASSERT_TRUE(old.Save(true));
    const QByteArray bytes = ReadConfigFile(old);
    ASSERT_FALSE(bytes.isEmpty());

    // The returned text reports the move, and an empty one means that nothing was moved. The old
    // file must be gone afterwards, or the next start would find it again.
    EXPECT_NE(MoveOldSettings(ConfigFileName).find("moved"), std::string::npos);
    EXPECT_FALSE(FileExists(oldFile));
    TZelConfig moved;
    // The comparison is by bytes and comes before Load, so it shows that the file itself was moved
    // and not read and written anew.
    EXPECT_EQ(ReadConfigFile(moved), bytes) << "nothing lost";
    moved.Load();
    EXPECT_EQ(moved.DefImageQuality(), 61);
    EXPECT_EQ(moved.DefOutputSuffix(), "_old");

    // A second old file does not replace the settings there are.
    WriteConfigFile(old, "<Config/>");
    // With a file in both folders nothing happens: the result is empty, the old file stays where
    // it is and the newer one keeps its bytes.
    EXPECT_EQ(MoveOldSettings(ConfigFileName), "");
    EXPECT_TRUE(FileExists(oldFile));
    EXPECT_EQ(ReadConfigFile(moved), bytes);
    EXPECT_TRUE(FileExists(newFile));
}

TEST_F(ZelConfigTest, DefaultFileHasTheExactLayout)
{
    TZelConfig c;
    // The folder is made here because Save is tested for what it writes and not for making
    // folders.
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(c.FileName)));
    ASSERT_TRUE(c.Save(true));
    // The text fixes the whole format: the order of the elements, two spaces of indentation, CR LF
    // at the line ends, True and False for booleans, enumerations by name, and the video format
    // number behind "vf", as in vf4 for 4. The place holder takes the program version, so a new
    // version does not break the test.
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
        "<Config project=\"Zel\" version=\"%1\">\r\n"
        "  <InstallTracked>False</InstallTracked>\r\n"
        "  <DefImageFormat>itPNG</DefImageFormat>\r\n"
        "  <DefImageQuality>100</DefImageQuality>\r\n"
        "  <DefOutputDir></DefOutputDir>\r\n"
        "  <DefUseInputDir>True</DefUseInputDir>\r\n"
        "  <DefVersion>8</DefVersion>\r\n"
        "  <DefFPS>25</DefFPS>\r\n"
        "  <PreviewLoop>False</PreviewLoop>\r\n"
        "  <DefVideoQuality>vqHigh</DefVideoQuality>\r\n"
        "  <DefVideoFormat>vf4</DefVideoFormat>\r\n"
        "  <DefVideoBitrate>0</DefVideoBitrate>\r\n"
        "  <DefOutputSuffix></DefOutputSuffix>\r\n"
        "  <DefImageStays>0</DefImageStays>\r\n"
        "  <PartnerStatus>0</PartnerStatus>\r\n"
        "  <DefExactTiming>True</DefExactTiming>\r\n"
        "</Config>\r\n").arg(QString::fromStdString(ProgramVersion()));
    // Comparing bytes includes the byte-order mark and the encoding, which a comparison of decoded
    // text would miss.
    EXPECT_EQ(ReadConfigFile(c), Utf16Le(expected));
}

TEST_F(ZelConfigTest, SavedValuesComeBack)
{
    TZelConfig a;
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(a.FileName)));
    // A value lost between saving and loading would come back as its default, for instance 25
    // frames where 30 was set. When a setting is added, a value other than its default belongs
    // here together with its check below.
    a.SetInstallTracked(true);
    a.SetDefImageFormat(itJPEG);
    a.SetDefImageQuality(70);
    // The é lies outside ASCII and so tests the encoding in both directions, not just the markup
    // around it.
    a.SetDefOutputDir("/home/me/Vidéos/out/");
    a.SetDefUseInputDir(false);
    a.SetDefFPS(30);
    a.SetPreviewLoop(true);
    a.SetDefVideoQuality(vqCustom);
    a.SetDefVideoFormat(17);
    a.SetDefVideoBitrate(2500000);
    a.SetDefOutputSuffix("_new");
    // 2.5 has an exact binary form and a short decimal one, so the value read back can be compared
    // with EXPECT_EQ without a tolerance.
    a.SetDefImageStays(2.5);
    a.SetPartnerStatus(3);
    a.SetDefExactTiming(true);
    ASSERT_TRUE(a.Save(true));

    TZelConfig b;
    b.Load();
    ASSERT_TRUE(b.Loaded);
    EXPECT_TRUE(b.InstallTracked());
    EXPECT_EQ(b.DefImageFormat(), itJPEG);
    EXPECT_EQ(b.DefImageQuality(), 70);
    EXPECT_EQ(b.DefOutputDir(), "/home/me/Vidéos/out/");
    EXPECT_FALSE(b.DefUseInputDir());
    EXPECT_EQ(b.DefFPS(), 30);
    EXPECT_TRUE(b.PreviewLoop());
    EXPECT_EQ(b.DefVideoQuality(), vqCustom);
    EXPECT_EQ(b.DefVideoFormat(), 17);
    EXPECT_EQ(b.DefVideoBitrate(), 2500000);
    EXPECT_EQ(b.DefOutputSuffix(), "_new");
    EXPECT_EQ(b.DefImageStays(), 2.5);
    EXPECT_EQ(b.PartnerStatus(), 3);
    // An install that is tracked and has a status other than 0 needs no further check, and both
    // facts came from the file here.
    EXPECT_FALSE(b.PartnerCheckNeeded());
    EXPECT_TRUE(b.DefExactTiming());
}

// A file saved before the exact-timing default existed ends with
// PartnerStatus: it loads every value it holds, the new default stays off,
// and the next save writes the new element after the others and keeps it.
TEST_F(ZelConfigTest, FileWithoutTheExactTimingElementLoadsAndGainsIt)
{
    TZelConfig c;
    WriteConfigFile(c, Utf16Le(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
        "<Config project=\"Zel\" version=\"1.0.0\">\r\n"
        "  <InstallTracked>True</InstallTracked>\r\n"
        "  <DefImageFormat>itJPEG</DefImageFormat>\r\n"
        "  <DefImageQuality>80</DefImageQuality>\r\n"
        "  <DefOutputDir>/srv/clips/</DefOutputDir>\r\n"
        "  <DefUseInputDir>False</DefUseInputDir>\r\n"
        "  <DefVersion>8</DefVersion>\r\n"
        "  <DefFPS>25</DefFPS>\r\n"
        "  <PreviewLoop>True</PreviewLoop>\r\n"
        "  <DefVideoQuality>vqMiddle</DefVideoQuality>\r\n"
        "  <DefVideoFormat>vf9</DefVideoFormat>\r\n"
        "  <DefVideoBitrate>0</DefVideoBitrate>\r\n"
        "  <DefOutputSuffix>_v</DefOutputSuffix>\r\n"
        "  <DefImageStays>0</DefImageStays>\r\n"
        "  <PartnerStatus>1</PartnerStatus>\r\n"
        "</Config>\r\n")));
    c.Load();
    ASSERT_TRUE(c.Loaded);
    EXPECT_TRUE(c.InstallTracked());
    EXPECT_EQ(c.DefImageFormat(), itJPEG);
    EXPECT_EQ(c.DefImageQuality(), 80);
    EXPECT_EQ(c.DefOutputDir(), "/srv/clips/");
    EXPECT_FALSE(c.DefUseInputDir());
    EXPECT_TRUE(c.PreviewLoop());
    EXPECT_EQ(c.DefVideoQuality(), vqMiddle);
    EXPECT_EQ(c.DefVideoFormat(), 9);
    EXPECT_EQ(c.DefOutputSuffix(), "_v");
    EXPECT_EQ(c.PartnerStatus(), 1);
    // A file from before the choice existed keeps the GIF's own timing.
    EXPECT_TRUE(c.DefExactTiming());

    // The loaded value is true, so setting false is a real change that the save has to write.
    c.SetDefExactTiming(false);
    ASSERT_TRUE(c.Save(true));
    const QByteArray bytes = ReadConfigFile(c);
    ASSERT_GE(bytes.size(), 2);
    // The two bytes of the byte-order mark are skipped and the rest is halved, because fromUtf16
    // counts units of two bytes. The units are read in the byte order of the machine, which
    // matches the file on a little-endian one.
    const QString saved = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                             (bytes.size() - 2) / 2);
    // The search text spans three lines, so it checks the place as well as the value: the element
    // comes directly after PartnerStatus and directly before the end tag.
    EXPECT_TRUE(saved.contains("<PartnerStatus>1</PartnerStatus>\r\n  <DefExactTiming>False</DefExactTiming>\r\n</Config>"))
        << saved.toStdString();
    TZelConfig again;
    again.Load();
    ASSERT_TRUE(again.Loaded);
    EXPECT_FALSE(again.DefExactTiming());
    // Values that came from the file and were not touched must survive the save next to the new
    // element.
    EXPECT_EQ(again.DefVideoFormat(), 9);
    EXPECT_EQ(again.DefOutputSuffix(), "_v");
}

TEST_F(ZelConfigTest, BadElementsFallBackToZeroOrDefault)
{
    TZelConfig c;
    // This file is plain single-byte text without a byte-order mark, so it also shows that Load
    // accepts other encodings than the one Save writes. The good DefFPS element stands after the
    // bad ones, and its 12 proves that reading goes on past them.
    WriteConfigFile(c, "<?xml version=\"1.0\"?>\n<Config project=\"Zel\">\n"
                       "  <DefVideoBitrate>fast</DefVideoBitrate>\n"
                       "  <DefUseInputDir>Yes</DefUseInputDir>\n"
                       "  <DefVideoFormat>vfUnknown</DefVideoFormat>\n"
                       "  <DefFPS>12</DefFPS>\n"
                       "  <RemovedSetting>1</RemovedSetting>\n"
                       "</Config>\n");
    c.Load();
    // Bad values and an unknown element do not make the file count as damaged: the XML is well
    // formed, so Loaded is true. A bit rate that is no number gives 0, "Yes" leaves the boolean at
    // its default, and an unknown format name leaves 4.
    EXPECT_TRUE(c.Loaded);
    EXPECT_EQ(c.DefVideoBitrate(), 0);
    EXPECT_TRUE(c.DefUseInputDir());
    EXPECT_EQ(c.DefVideoFormat(), 4);
    EXPECT_EQ(c.DefFPS(), 12);
}

// An image quality outside 1-100 in the file (edited by hand) loads as the
// default, not as its low byte (-1 was 255).
TEST_F(ZelConfigTest, ImageQualityOutsideItsRangeLoadsAsTheDefault)
{
    // The rows 0 and 101 lie just outside the range, 1 and 100 just inside. As a byte, -1 would be
    // 255 and -156 would be 100, since -156 + 256 = 100, so the range has to be checked on the
    // full number.
    const std::pair<const char*, int> cases[] = {{"-1", 100}, {"255", 100}, {"0", 100}, {"101", 100},
                                                  {"-156", 100}, {"1", 1}, {"70", 70}, {"100", 100}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // A new object for each row starts from the defaults again, so a value kept from the row
        // before cannot hide a failure.
        TZelConfig c;
        WriteConfigFile(c, QByteArray("<?xml version=\"1.0\"?>\n<Config project=\"Zel\">\n  <DefImageQuality>") + text
                               + "</DefImageQuality>\n</Config>\n");
        c.Load();
        ASSERT_TRUE(c.Loaded);
        EXPECT_EQ(c.DefImageQuality(), expected);
    }
}

// There are two kinds of setters. The comparing ones set Modified and call OnChange when the new
// value differs from the old one. The plain ones, for preview loop, install tracked and partner
// status, store the value without either, even though the rows here do change it.
TEST_F(ZelConfigTest, ComparingSettersAndPlainFields)
{
    struct Case {
        const char* Name;
        std::function<void(TZelConfig&)> Edit;
        bool Modifies;
    };
    const std::vector<Case> cases = {
        {"same format", [](TZelConfig& c) { c.SetDefVideoFormat(4); }, false},
        {"other format", [](TZelConfig& c) { c.SetDefVideoFormat(9); }, true},
        {"same quality", [](TZelConfig& c) { c.SetDefImageQuality(100); }, false},
        {"other output dir", [](TZelConfig& c) { c.SetDefOutputDir("/tmp/"); }, true},
        {"same suffix", [](TZelConfig& c) { c.SetDefOutputSuffix(""); }, false},
        {"other suffix", [](TZelConfig& c) { c.SetDefOutputSuffix("x"); }, true},
        {"other bit rate", [](TZelConfig& c) { c.SetDefVideoBitrate(1); }, true},
        {"same exact timing", [](TZelConfig& c) { c.SetDefExactTiming(true); }, false},
        {"other exact timing", [](TZelConfig& c) { c.SetDefExactTiming(false); }, true},
        {"stays 1e-13", [](TZelConfig& c) { c.SetDefImageStays(1e-13); }, false},
        {"stays 1e-11", [](TZelConfig& c) { c.SetDefImageStays(1e-11); }, true},
        {"preview loop", [](TZelConfig& c) { c.SetPreviewLoop(true); }, false},
        {"install tracked", [](TZelConfig& c) { c.SetInstallTracked(true); }, false},
        {"partner status", [](TZelConfig& c) { c.SetPartnerStatus(2); }, false},
    };
    for (const Case& k : cases) {
        TZelConfig c;
        int calls = 0;
        // Counting the calls shows more than Modified alone: a real change must report exactly
        // once, and setting the same value must not report at all.
        c.OnChange = [&](TProjObj*) { ++calls; };
        k.Edit(c);
        EXPECT_EQ(c.Modified, k.Modifies) << k.Name;
        EXPECT_EQ(calls, k.Modifies ? 1 : 0) << k.Name;
    }
    // The tolerance grows with the size of the numbers. At one million a difference of 1e-7 is a
    // relative 1e-13 and counts as equal, while 1e-5 is a relative 1e-11 and does not. Near zero
    // the rows above show the same limits as absolute differences, 1e-13 and 1e-11.
    EXPECT_TRUE(SameFloatValue(1e6, 1e6 + 1e-7));
    EXPECT_FALSE(SameFloatValue(1e6, 1e6 + 1e-5));
    EXPECT_TRUE(SameFloatValue(-0.0, 0.0));
}

TEST_F(ZelConfigTest, PartnerTests)
{
    struct Case {
        bool Tracked;
        int Status;
        bool CheckNeeded;
        bool Partner;
    };
    // A check is needed unless the install is tracked and the status is other than 0, so either
    // one alone is not enough. Being a partner build depends on the status 2 and not on the
    // tracking, as the third row shows with tracking off.
    for (const Case& k : {Case{false, 0, true, false}, Case{true, 0, true, false}, Case{false, 2, true, true},
                          Case{true, 2, false, true}, Case{true, 3, false, false}}) {
        TZelConfig c;
        c.SetInstallTracked(k.Tracked);
        c.SetPartnerStatus(k.Status);
        EXPECT_EQ(c.PartnerCheckNeeded(), k.CheckNeeded) << k.Tracked << " " << k.Status;
        EXPECT_EQ(c.IsPartnerBuild(), k.Partner) << k.Tracked << " " << k.Status;
    }
}

TEST_F(ZelConfigTest, PartnerFetchReadsTheStatusNumber)
{
    // The spaces and the line break around the digit must be ignored, since a text file on a
    // server usually ends with a line break.
    TOneShotHttpServer server(HttpOk(" 2 \r\n"));
    ASSERT_TRUE(server.Listening());
    TZelConfig c;
    RunTrackThread(c, server.Url());
    // Exactly one request: a success must not be fetched a second time.
    EXPECT_EQ(server.Requests, 1);
    EXPECT_TRUE(c.InstallTracked());
    EXPECT_EQ(c.PartnerStatus(), 2);
    EXPECT_FALSE(c.Modified); // plain fields: nothing to save is flagged
    EXPECT_FALSE(FileExists(c.FileName)); // the thread never saves
}

TEST_F(ZelConfigTest, PartnerFetchFailuresChangeNothing)
{
    struct Case {
        const char* Name;
        QByteArray Response;
        int Expected;
    };
    // The first row sends a body of "2", which would be a valid status by itself; it is the code
    // 404 that must keep it from being used.
    const std::vector<Case> cases = {
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 1\r\nConnection: close\r\n\r\n2", 0},
        {"not a number", HttpOk("partner"), 0},
        {"empty body", HttpOk(""), 0},
    };
    for (const Case& k : cases) {
        TOneShotHttpServer server(k.Response);
        ASSERT_TRUE(server.Listening());
        TZelConfig c;
        RunTrackThread(c, server.Url());
        // The install counts as tracked even when the fetch fails. The status stays 0, and with it
        // PartnerCheckNeeded stays true, so a failure does not end the search for the status.
        EXPECT_TRUE(c.InstallTracked()) << k.Name;
        EXPECT_EQ(c.PartnerStatus(), k.Expected) << k.Name;
    }

    // Nobody listening, and no address at all.
    quint16 freePort = 0;
    {
        // The system hands out a free port and the probe gives it back at the end of the scope.
        // The address used below then has the right form but nobody is expected to answer there.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    for (const std::string& url : {"http://127.0.0.1:" + std::to_string(freePort) + "/x.txt", std::string("not a url")}) {
        TZelConfig c;
        RunTrackThread(c, url);
        EXPECT_TRUE(c.InstallTracked());
        EXPECT_EQ(c.PartnerStatus(), 0) << url;
    }
    // The text is filled beforehand to show that a failed fetch empties it, so a caller cannot
    // take an older answer for a new one.
    std::string text = "stale";
    EXPECT_FALSE(FetchText("", text));
    EXPECT_EQ(text, "");
}

TEST_F(ZelConfigTest, PartnerThreadFreedWhileTheServerIsSilentEnds)
{
    // The server takes the request and never answers: freeing the thread
    // (the program's end) stops the fetch and waits for the thread.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Nothing here closes or deletes the accepted sockets, so the connection stays open and the
    // client sees neither an answer nor an end. They are children of the server and go with it.
    std::vector<QTcpSocket*> held;
    QByteArray request;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&]() {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            held.push_back(socket);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&request, socket]() { request += socket->readAll(); });
        }
    });
    TZelConfig c;
    auto thread = std::make_unique<TInstallTrackThread>(&c, "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/p.txt");
    thread->Resume();
    // Waiting for the whole request header makes sure that the thread is really in the middle of
    // its fetch. Without this it could be freed before it had connected, and the test would pass
    // without reaching the case it is about.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return request.contains("\r\n\r\n"); }, 120000));
    // The destructor runs in this thread, which processes no events meanwhile, so the fetch has to
    // stop by itself and cannot count on the server. If it did not, the test would hang at this
    // line.
    thread.reset();
    EXPECT_TRUE(c.InstallTracked());
    EXPECT_EQ(c.PartnerStatus(), 0);
}

TEST_F(ZelConfigTest, KnownPartnerStatusIsNotFetchedAgain)
{
    TOneShotHttpServer server(HttpOk("2"));
    ASSERT_TRUE(server.Listening());
    TZelConfig c;
    // Install tracked is still false here, so PartnerCheckNeeded would be true. The thread
    // nevertheless sends no request, because a status other than 0 is already known, and it still
    // marks the install as tracked.
    c.SetPartnerStatus(3);
    RunTrackThread(c, server.Url());
    EXPECT_EQ(server.Requests, 0);
    EXPECT_EQ(c.PartnerStatus(), 3);
    EXPECT_TRUE(c.InstallTracked());
}

TEST_F(ZelConfigTest, AddressComesFromTheEnvironment)
{
    const QByteArray old = qgetenv("PELOVA_PARTNER_URL");
    // The address is only read back and not contacted. The previous value is restored by hand,
    // since the fixture looks after the two folder variables alone.
    qputenv("PELOVA_PARTNER_URL", "http://127.0.0.1:1/status.txt");
    EXPECT_EQ(PartnerStatusAddress(), "http://127.0.0.1:1/status.txt");
    if (old.isNull())
        qunsetenv("PELOVA_PARTNER_URL");
    else
        qputenv("PELOVA_PARTNER_URL", old);
}

namespace {

// A configuration file with values other than the defaults, as bytes.
QByteArray UserFile(ZelConfigTest*, TZelConfig& Config)
{
    // These values differ from the defaults 100, 25 and empty, so a test can tell whether a
    // configuration came from the file or fell back. The passed object stays usable as the source
    // of the file name.
    Config.SetDefImageQuality(55);
    Config.SetDefFPS(12);
    Config.SetDefOutputDir("/home/me/clips/");
    // The function returns a value, so the checks are EXPECT; ASSERT works only in functions
    // returning void. On a failure the result may be empty, and callers that depend on the
    // contents check it.
    EXPECT_TRUE(ForceDirectories(ExtractFilePath(Config.FileName)));
    EXPECT_TRUE(Config.Save(true));
    QFile f(QString::fromStdString(Config.FileName));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList FolderEntries(const std::string& Folder)
{
    // Hidden files are included so that a leftover temporary file shows even when its name starts
    // with a dot. Sorting by name makes two lists of the same folder comparable.
    return QDir(QString::fromStdString(Folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// A settings file that cannot be read is kept under another name before
// anything writes a new one; the user's values are never silently replaced.
TEST_F(ZelConfigTest, ADamagedFileIsKeptBesideTheNewOne)
{
    TZelConfig writer;
    const QByteArray good = UserFile(this, writer);
    // The rows below cut pieces from this file, so it has to be long enough for half of it to be a
    // real fragment.
    ASSERT_GT(good.size(), 100);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The text has 11 characters, which makes 22 bytes and 2 more for the byte-order mark. The
    // first row therefore cuts 24 bytes: the closing tag with its line break and the line feed
    // before it.
    const QByteArray closing = Utf16Le(QStringLiteral("</Config>\r\n"));
    // Rows that end too early, break the nesting, hold no XML or hold too much must all count as
    // unreadable. For the misspelt tag, mid(2) removes the byte-order mark from both texts,
    // because inside the file the tag stands without one and the replacement would find nothing.
    const Case cases[] = {
        {"closing tag missing", good.left(good.size() - closing.size())},
        {"cut in the middle", good.left(good.size() / 2)},
        {"misspelt end tag", QByteArray(good).replace(Utf16Le(QStringLiteral("</DefFPS>")).mid(2),
                                                      Utf16Le(QStringLiteral("</DefFP>")).mid(2))},
        {"empty", QByteArray()},
        {"byte-order mark only", QByteArray("\xFF\xFE", 2)},
        {"not XML", QByteArray("this is no settings file\n")},
        {"two roots", good + Utf16Le(QStringLiteral("<Config></Config>"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bad = writer.FileName + ".bad";
        // The name has to be free for each row. With a file from the row before still there, the
        // next one would be kept under another name, as the end of this test shows, and the
        // comparison below would read the wrong file.
        QFile::remove(QString::fromStdString(bad));
        WriteConfigFile(writer, c.bytes);

        TZelConfig config;
        // Load itself moves the damaged file away; there is no save in between that could have
        // done it.
        config.Load();
        EXPECT_FALSE(config.Loaded);
        EXPECT_EQ(config.DefImageQuality(), 100);  // the defaults are used
        // The damaged file is kept as it was, under its new name, before any save.
        EXPECT_FALSE(FileExists(config.FileName));
        // The kept file is opened directly, since ReadConfigFile follows the name in the
        // configuration. The bytes must be the same, so that the user can still repair the file by
        // hand.
        QFile kept(QString::fromStdString(bad));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes);
        // The exit save writes a fresh file and leaves the kept one alone.
        EXPECT_TRUE(config.Save(true));
        EXPECT_TRUE(FileExists(config.FileName));
        EXPECT_TRUE(FileExists(bad));
    }
    // A second damaged file does not replace the first one kept.
    WriteConfigFile(writer, "<Config>");
    TZelConfig again;
    again.Load();
    EXPECT_TRUE(FileExists(writer.FileName + ".bad"));
    EXPECT_TRUE(FileExists(writer.FileName + ".bad2"));
}

// Values that were not changed are not written back: a copy that only read
// the file at start does not overwrite what another copy saved meanwhile.
TEST_F(ZelConfigTest, UnchangedValuesAreNotWrittenBack)
{
    TZelConfig first;
    // The file starts with the quality 55 and 12 frames, and both objects below load these same
    // values.
    UserFile(this, first);

    TZelConfig commandLine;  // reads at start, changes nothing
    commandLine.Load();
    ASSERT_TRUE(commandLine.Loaded);
    TZelConfig other;        // another copy saves new values meanwhile
    other.Load();
    // After this save the file says 50, while commandLine still holds the 12 it read earlier.
    other.SetDefFPS(50);
    ASSERT_TRUE(other.Save(true));

    // The save reports success although there was nothing to change. Writing all its values would
    // have put the 12 back over the 50.
    EXPECT_TRUE(commandLine.Save(true));  // its exit save
    TZelConfig check;
    check.Load();
    EXPECT_EQ(check.DefFPS(), 50);

    // A real change is written.
    commandLine.SetDefImageQuality(77);
    EXPECT_TRUE(commandLine.Save(true));
    TZelConfig check2;
    check2.Load();
    EXPECT_EQ(check2.DefImageQuality(), 77);
}

// A save that cannot write every byte (the file size limit of a full disk,
// in a child process) fails and keeps the old file whole.
TEST_F(ZelConfigTest, AFailedWriteKeepsTheOldFile)
{
    TZelConfig writer;
    const QByteArray good = UserFile(this, writer);
    // The list is taken before the attempt, so that a temporary file left by the failed save would
    // show up as an additional entry.
    const QStringList before = FolderEntries(ExtractFilePath(writer.FileName));

    // The child gets a copy of the unwritten output buffers. Emptying them first keeps the same
    // text from being printed by both processes.
    fflush(nullptr);
    // The limit applies to a whole process and, with the hard limit lowered too, cannot be raised
    // again without special rights. Setting it in a child leaves the test program and its later
    // tests unaffected.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // writes beyond the limit fail with EFBIG
        // Both limits are 200 bytes. The output folder set below is 400 characters long, which
        // takes 800 bytes in UTF-16 by itself, so the file cannot fit.
        struct rlimit limit = {200, 200};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TZelConfig config;
        config.Load();
        // The change is needed as well as the length, because a configuration without changes does
        // not write its values back and the save could then succeed.
        config.SetDefOutputDir(std::string(400, 'x'));
        // The child reports through its exit code: 3 for the expected failure and 0 for a save
        // that claims success. It leaves with _exit, which skips destructors and exit handlers;
        // otherwise its copy of the fixture could delete the temporary folder that the parent
        // still checks.
        const bool saved = config.Save(true);
        ::_exit(saved ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to read, so a normal end is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "the save reported success";
    EXPECT_EQ(ReadConfigFile(writer), good);
    EXPECT_EQ(FolderEntries(ExtractFilePath(writer.FileName)), before);  // no temporary file left
}
