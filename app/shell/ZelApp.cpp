/*
 * Reads the command line into fields the rest of the program acts on, and keeps the process-wide
 * services: the single-instance lock, the notice socket between two copies, the log and the
 * temporary folder. ParseProgramArguments is pure parsing; main calls it first for errors, help
 * and version, and TApp calls it again to fill its Cmd fields. A second interactive copy fails
 * CheckSingleInstance and sends its files through NotifyRunningInstance; ListenForNotices in the
 * first copy passes them to RequestAddFiles, which queues them until SetAddFilesHandler has
 * supplied a receiver. StartLog has to follow construction, because the constructor sets the
 * temporary folder it sweeps.
 */
#include "ZelApp.h"

#include "BaseProj.h"
#include "Language.h"
#include "Movrel.h"
#include "ZelProj.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QLockFile>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

// Null until main has built the object and again after shut-down, so code that can run outside
// that span, such as the quit signal handler, tests it first.
TApp* App = nullptr;

namespace {

// Support addresses: standard and alternate (partner) values.
const char* const HelpPageStandard = "https://www.zelvano.example/pelova/help/?from=app";
const char* const HelpPageAlternate = "https://partner.zelvano.example/pelova/help/?from=app";
const char* const SupportPageStandard = "https://www.zelvano.example/support/?product=pelova";
const char* const SupportPageAlternate = "https://partner.zelvano.example/support/?product=pelova";

const char* const LogMutexName = "MX_PELOVA_Log";
// A notice line that hands over a file to add: the tag, then the name.
const char* const NoticeFileTag = "file ";
// Longest notice line (a file name of PATH_MAX bytes, each percent-encoded,
// fits) and most files one notice may bring.
constexpr qint64 MaxNoticeLine = 16384;
// Names beyond this count are dropped one by one; the notice itself is still delivered with those
// already taken.
constexpr size_t MaxNoticeFiles = 100000;
const char* const InstanceMutexName = "MX_PELOVA_EXE";

// Decimal integer; Default for anything else.
int StrToIntDef(const std::string& Text, int Default)
{
    // Leading blanks are cut by hand, so a text of blanks only is seen as empty and gives Default.
    std::string s = Text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.erase(0, 1);
    if (s.empty())
        return Default;
    // strtol sets errno only on overflow and never clears it, so a value left by an earlier call
    // would look like a range error.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // The whole text must be a number: "85" gives 85, while "85%" stops at the percent sign and
    // gives Default. The INT limits matter where long is wider than int.
    if (errno == ERANGE || end == s.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return Default;
    return static_cast<int>(v);
}

// Decides in ParseCommandLine whether an argument is a picture format or an output path, so an
// output folder with such a bare name is taken as the format.
bool IsImageFormatWord(const std::string& Text)
{
    const QString t = QString::fromStdString(Text);
    return t.compare(QLatin1String("PNG"), Qt::CaseInsensitive) == 0
        || t.compare(QLatin1String("JPEG"), Qt::CaseInsensitive) == 0
        || t.compare(QLatin1String("BITMAP"), Qt::CaseInsensitive) == 0;
}

// The name's bytes as they are (any encoding), made absolute.
std::string AbsolutePath(const std::string& Path)
{
    return AbsoluteFileName(Path);
}

// A temporary file of ours: a GUID name ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}")
// with any extension.
bool IsOurTempFileName(const QString& Name)
{
    // Compiled once and kept. The anchors make the whole name match, which matters because
    // SweepTempFolder deletes what passes here.
    static const QRegularExpression pattern(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}(\\.[A-Za-z0-9]+)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(Name).hasMatch();
}

// Both the lock file and the notice socket are placed here, so two copies find each other only if
// they get the same folder. Qt takes it from XDG_RUNTIME_DIR, which main fills in before the
// application object is made.
std::string RuntimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return IncludeTrailingPathDelimiter(dir.toStdString());
}

} // namespace

// ============================================================ language ===

uint32_t WindowsLanguageId(const QLocale& Locale)
{
    // Language and territory to the identifiers Windows gives them; a
    // language met with another territory gets its primary identifier with
    // the default sub-language.
    static const std::map<std::string, uint32_t> byLocale = {
        {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
        {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_IN", 0x4009}, {"de_DE", 0x0407}, {"de_CH", 0x0807},
        {"de_AT", 0x0C07}, {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C},
        {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"es_AR", 0x2C0A}, {"it_IT", 0x0410}, {"it_CH", 0x0810},
        {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"sv_SE", 0x041D},
        {"sv_FI", 0x081D}, {"da_DK", 0x0406}, {"nb_NO", 0x0414}, {"nn_NO", 0x0814}, {"fi_FI", 0x040B},
        {"pl_PL", 0x0415}, {"cs_CZ", 0x0405}, {"sk_SK", 0x041B}, {"hu_HU", 0x040E}, {"ro_RO", 0x0418},
        {"ru_RU", 0x0419}, {"uk_UA", 0x0422}, {"bg_BG", 0x0402}, {"el_GR", 0x0408}, {"tr_TR", 0x041F},
        {"he_IL", 0x040D}, {"ar_SA", 0x0401}, {"ar_EG", 0x0C01}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404},
        {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"th_TH", 0x041E},
        {"vi_VN", 0x042A}, {"id_ID", 0x0421}, {"ms_MY", 0x043E}, {"hi_IN", 0x0439}, {"fa_IR", 0x0429},
        {"hr_HR", 0x041A}, {"sl_SI", 0x0424}, {"sr_RS", 0x241A}, {"lt_LT", 0x0427}, {"lv_LV", 0x0426},
        {"et_EE", 0x0425}, {"ca_ES", 0x0403},
    };
    // Primary language identifiers, used when the exact pair of language and territory is not in
    // the first table.
    static const std::map<std::string, uint32_t> byLanguage = {
        {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
        {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
        {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"pl", 0x15}, {"pt", 0x16},
        {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F},
        {"id", 0x21}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29},
        {"vi", 0x2A}, {"hi", 0x39}, {"ms", 0x3E},
    };
    if (Locale.language() == QLocale::C)
        return 0x0409; // the POSIX locale: US English
    const std::string name = Locale.name().toStdString(); // "de_DE"
    if (auto it = byLocale.find(name); it != byLocale.end())
        return it->second;
    // For example "de_LU" is not listed above, so "de" gives 0x07, and with the default
    // sub-language 0x0400 the result is 0x0407.
    const std::string lang = name.substr(0, name.find('_'));
    if (auto it = byLanguage.find(lang); it != byLanguage.end())
        return 0x0400 | it->second;
    // Zero stands for a language that neither table can place; the log header then shows "$0".
    return 0;
}

// ========================================================= command line ===

TProgramArguments ParseProgramArguments(const std::vector<std::string>& Args)
{
    // Used through parse(), which reports a bad option to the caller; process() would print the
    // message and end the program by itself.
    QCommandLineParser parser;
    // "-platform" is one unknown option, not six letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, QString());
    const QCommandLineOption add(QStringLiteral("add"), QString());
    const QCommandLineOption exact(QStringLiteral("exact-timing"), QString());
    const QCommandLineOption timing(QStringLiteral("timing"), QString(), QStringLiteral("exact|frame"));
    parser.addOptions({help, version, add, exact, timing});
    // The parser skips the first entry as the program's name. Args comes without it, so a name is
    // put in front; otherwise the first real argument would be lost.
    QStringList texts{QStringLiteral("pelova")};
    for (const std::string& a : Args)
        texts << ArgumentText(a);
    TProgramArguments result;
    if (!parser.parse(texts)) {
        // main prints this after "pelova: ", hence the small first letter. A bad option returns
        // here before the help and version flags are read, so the error wins over --help.
        result.Error = ArgumentBytes(parser.errorText());
        if (!result.Error.empty())
            result.Error[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(result.Error[0])));
        return result;
    }
    result.Help = parser.isSet(help);
    result.Version = parser.isSet(version);
    result.AddFiles = parser.isSet(add);
    result.ExactTiming = parser.isSet(exact);
    // --exact-timing and --timing exact set the same flag. The two options do not cancel each
    // other: --exact-timing with --timing frame leaves both ExactTiming and FrameTiming set.
    if (parser.isSet(timing)) {
        const QString value = parser.value(timing);
        if (value != QStringLiteral("exact") && value != QStringLiteral("frame")) {
            result.Error = "bad timing " + ArgumentBytes(value) + " (exact or frame)";
            return result;
        }
        result.ExactTiming = result.ExactTiming || value == QStringLiteral("exact");
        result.FrameTiming = value == QStringLiteral("frame");
    }
    // ArgumentBytes turns the parser's text back into the byte form that ArgumentText was given,
    // as file names are handled as bytes from here on.
    for (const QString& f : parser.positionalArguments())
        result.Files.push_back(ArgumentBytes(f));
    return result;
}

std::string ProgramUsage()
{
    return "Usage:\n"
           "  pelova                              open the window\n"
           "  pelova IN [OUT]                     convert IN (GIF, BMP, JPEG or PNG) into the video OUT\n"
           "  pelova IN [OUT] WORD [QUALITY]      write every frame of IN as numbered pictures into the folder OUT\n"
           "  pelova --add [FILE...]              open the window with the files added as tasks\n"
           "                                      (to the window of the copy already running, if any)\n"
           "  pelova -h | --help                  print this text\n"
           "  pelova -V | --version               print the versions of the program and the libraries in use\n"
           "\n"
           "The extension of OUT picks the video format: "
           + OfferedVideoExtensions()
           + ".\n"
             "Without OUT the video goes next to IN in the default format.\n"
             "WORD is one of PNG, JPEG, BITMAP (any case); QUALITY is the JPEG quality 1-100 (90 when not given).\n"
             "--timing exact (or --exact-timing) keeps the GIF's own timing: the video lasts as long as the GIF\n"
             "plays, the default of new settings; --timing frame rounds each GIF frame to whole video frames.\n"
             "Options may stand anywhere; after -- every argument is a file name (pelova -- -file.gif).\n"
             "The exit code is 0 only when the output was written, 1 when it was not, 2 for a bad command line.\n";
}

std::string ProgramVersionText()
{
    std::string text = AppTitle() + " " + ProgramVersion() + "\n";
    text += "movrel " + MovrelVersion() + "\n";
    for (const auto& [name, version] : LibraryVersions())
        text += name + " " + version + "\n";
    return text;
}

// ================================================================ TApp ===

TApp::TApp(const std::vector<std::string>& Args)
{
#ifdef NDEBUG
    DebugBuild = false;
#else
    DebugBuild = true;
#endif
    AppPath = ProgramFolder();
    TempPath = ::DataPath() + "Temp/";
    // Only fields are filled here. The log does not exist until StartLog, and main has already
    // turned away arguments with errors.
    ParseCommandLine(Args);
}

TApp::~TApp()
{
    // The log is closed only if StartLog ran to its end. The server is then closed before the lock
    // is released: once the lock is free another copy may listen under the same name, and a later
    // close here could remove that copy's socket.
    if (LogStarted)
        StopLog();
    FNoticeServer.reset(); // closes the server and removes its socket
    FInstanceLock.reset(); // unlocks
}

std::string TApp::HelpPageAddress() const
{
    // Without a configuration object the standard address is used, so this may be called before
    // AppConfig is made or after it is gone.
    return AppConfig && AppConfig->IsPartnerBuild() ? HelpPageAlternate : HelpPageStandard;
}

std::string TApp::SupportPageAddress() const
{
    return AppConfig && AppConfig->IsPartnerBuild() ? SupportPageAlternate : SupportPageStandard;
}

std::string TApp::StripQuery(const std::string& Address)
{
    const size_t q = Address.find('?');
    return q == std::string::npos ? Address : Address.substr(0, q);
}

void TApp::ParseCommandLine(const std::vector<std::string>& Args)
{
    // Error, Help and Version are not looked at here, since main has dealt with them before a TApp
    // exists. Each field is reset first, so nothing of an earlier parse remains.
    const TProgramArguments parsed = ParseProgramArguments(Args);
    CmdExactTiming = parsed.ExactTiming;
    CmdFrameTiming = parsed.FrameTiming;
    CommandLineMode = false;
    CmdInputFile.clear();
    CmdOutputPath.clear();
    CmdImageFormat.clear();
    CmdImageQuality = 0;
    CmdAddMode = parsed.AddFiles;
    CmdAddFiles.clear();
    const std::vector<std::string>& files = parsed.Files;
    // Names are made absolute because they may be sent to a running copy whose current folder is a
    // different one. With --add and no names the window simply opens.
    if (CmdAddMode) {
        for (const std::string& f : files)
            if (!f.empty())
                CmdAddFiles.push_back(AbsolutePath(f));
        return;
    }
    if (files.empty())
        return; // a normal start
    // Any file named asks for a conversion without a window: an input that
    // cannot be read fails it (the entry routine checks) rather than opening
    // an empty window. Names are made absolute against the current folder.
    CommandLineMode = true;
    CmdInputFile = AbsolutePath(files[0]);
    // Remembers that the format word took the place of the output path, which moves the quality
    // one place forward: "in.gif PNG 80" has it third, "in.gif out JPEG 75" fourth.
    bool formatInSecond = false;
    if (files.size() > 1) {
        if (IsImageFormatWord(files[1])) {
            CmdImageFormat = files[1];
            formatInSecond = true;
        } else {
            CmdOutputPath = AbsolutePath(files[1]);
        }
    }
    // A third argument is the format if none was found yet, or the quality if the second was the
    // format. After an output path, a word that is no format is ignored.
    if (files.size() > 2) {
        if (CmdImageFormat.empty() && IsImageFormatWord(files[2]))
            CmdImageFormat = files[2];
        else if (formatInSecond)
            CmdImageQuality = StrToIntDef(files[2], 90);
    }
    // A fourth argument replaces a quality taken from the third. Text that is no number gives 90.
    if (files.size() > 3)
        CmdImageQuality = StrToIntDef(files[3], 90);
    // Zero means no quality was given, so a literal 0 on the command line ends up as 90 too.
    // Without a picture format the field keeps its value, as the video path has no format word.
    if (!CmdImageFormat.empty() && CmdImageQuality == 0)
        CmdImageQuality = 90;
}

// ------------------------------------------------------- single instance ---

std::string TApp::InstanceLockFileName()
{
    return RuntimeFolder() + InstanceMutexName + ".lock";
}

std::string TApp::NoticeServerName()
{
    // Listener and sender both build the name here and must agree on it. As an absolute path it is
    // used by Qt as the socket file itself.
    return RuntimeFolder() + ::AppTitle() + ".notice";
}

bool TApp::CheckSingleInstance()
{
    // A lock already held by this object answers at once, without trying the file a second time.
    if (FInstanceLock && FInstanceLock->isLocked())
        return true;
    ForceDirectories(RuntimeFolder());
    auto lock = std::make_unique<QLockFile>(QString::fromStdString(InstanceLockFileName()));
    // Held for the whole run: never stale by age, only when its process is gone.
    lock->setStaleLockTime(0);
    // Zero means no waiting: a second copy learns at once that it is second. The lock object moves
    // into the member because its destructor would release the lock.
    if (lock->tryLock(0)) {
        FInstanceLock = std::move(lock);
        return true;
    }
    // This error means that another process holds the lock; Run then notifies that copy and ends.
    if (lock->error() == QLockFile::LockFailedError)
        return false;
    // The lock cannot be made at all (no writable runtime folder): do not
    // keep the user from working.
    MsgOut("Single-instance lock unavailable: " + InstanceLockFileName());
    // FInstanceLock stays empty here, so a later call tries the lock again.
    return true;
}

bool TApp::NotifyRunningInstance(uint32_t Msg, const std::vector<std::string>& Files)
{
    // The blocking wait calls are needed because this runs before the event loop is entered. An
    // unreachable copy gives false, which Run reports only if there were files to hand over.
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(NoticeServerName()));
    if (!socket.waitForConnected(3000))
        return false;
    // The files first, one line each (the name's bytes percent-encoded, so
    // any name fits on a line), then the notice that delivers them.
    QByteArray lines;
    // "my file.gif" is sent as "file my%20file.gif". A line break inside a name becomes %0A and so
    // cannot end the line early.
    for (const std::string& f : Files)
        lines += NoticeFileTag + QByteArray(f.data(), static_cast<qsizetype>(f.size())).toPercentEncoding() + '\n';
    // The receiver reads only the first field, the message number. This line must come last, as it
    // is what releases the files sent before it.
    lines += QByteArray::number(Msg) + " 0 0\n";
    socket.write(lines);
    // True means that the lines were written to the socket, not that the other copy has added the
    // files.
    bool ok = socket.waitForBytesWritten(3000);
    socket.disconnectFromServer();
    // Lets data still under way leave before the local socket object is destroyed on return.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return ok;
}

bool TApp::ListenForNotices(std::function<void(uint32_t Msg)> Handler)
{
    // An earlier server is closed first, so that its socket does not stand in the way of the new
    // one.
    FNoticeServer.reset();
    auto server = std::make_unique<QLocalServer>();
    // Has to be set before listen(), which creates the socket with these access rights: only the
    // same user may connect.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QString::fromStdString(NoticeServerName());
    // Only the holder of the instance lock gets here: a socket left by a
    // copy that died is removed.
    QLocalServer::removeServer(name);
    // Failure is logged and the program goes on, only without hearing other copies; FNoticeServer
    // stays empty.
    if (!server->listen(name)) {
        MsgOut("Cannot listen for notices: " + server->errorString().toStdString());
        return false;
    }
    // A plain pointer for the lambdas, as the owning one moves into FNoticeServer below. It is
    // also the context object: when the server is destroyed, connections and queued calls that use
    // this TApp go with it.
    QLocalServer* srv = server.get();
    QObject::connect(srv, &QLocalServer::newConnection, srv, [this, srv, Handler]() {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket* socket = srv->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // The files of this connection until its notice comes.
            auto files = std::make_shared<std::vector<std::string>>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, srv, socket, Handler, files]() {
                // The lines are only read here. What a notice asks for runs
                // from the event loop after this slot: the window may show a
                // message box, whose own event loop can delete this socket
                // (its copy disconnects) and this slot with it.
                while (socket->canReadLine()) {
                    // The extra byte is for the line break: 16384 bytes of text still pass, while
                    // a longer line comes back without its break and is refused below.
                    const QByteArray line = socket->readLine(MaxNoticeLine + 1);
                    if (!line.endsWith('\n')) { // longer than any line of ours
                        // Files collected on this connection but not yet released by a notice are
                        // dropped with it. The socket is deleted later, not inside this slot.
                        socket->abort();
                        return;
                    }
                    if (line.startsWith(NoticeFileTag)) {
                        // Trimming comes before decoding, so it removes the line break but not
                        // blanks at the ends of a name, which are still %20 at that point.
                        const QByteArray name = QByteArray::fromPercentEncoding(
                            line.mid(qsizetype(std::strlen(NoticeFileTag))).trimmed());
                        if (!name.isEmpty() && files->size() < MaxNoticeFiles)
                            files->emplace_back(name.constData(), static_cast<size_t>(name.size()));
                        continue;
                    }
                    bool ok = false;
                    // "1025 0 0" gives 1025. An empty line gives an empty first field, which fails
                    // the conversion and is skipped without losing the files collected so far.
                    const uint32_t msg = line.trimmed().split(' ').value(0).toUInt(&ok);
                    if (!ok)
                        continue;
                    // Swapping empties the shared list, so a second notice on the same connection
                    // does not deliver the same files again.
                    std::vector<std::string> taken;
                    taken.swap(*files);
                    QMetaObject::invokeMethod(
                        srv,
                        [this, Handler, msg, taken = std::move(taken)]() {
                            // The notice is handled before the files are added; with no files the
                            // call below returns at once.
                            if (Handler)
                                Handler(msg);
                            RequestAddFiles(taken);
                        },
                        Qt::QueuedConnection);
                }
                // Catches a sender that never ends its line: canReadLine stays false for it, and
                // the buffer would otherwise keep growing.
                if (socket->bytesAvailable() > MaxNoticeLine) // no line of ours is that long
                    socket->abort();
            });
        }
    });
    FNoticeServer = std::move(server);
    return true;
}

void TApp::SetAddFilesHandler(TAddFilesHandler Handler)
{
    // An empty handler is allowed and makes RequestAddFiles queue again.
    FAddFilesHandler = std::move(Handler);
    if (FAddFilesHandler && !FPendingAddFiles.empty()) {
        // The queue is emptied before the call, so files queued while the handler runs are neither
        // delivered twice nor wiped out afterwards.
        std::vector<std::string> files;
        files.swap(FPendingAddFiles);
        FAddFilesHandler(files);
    }
}

void TApp::RequestAddFiles(const std::vector<std::string>& Files)
{
    if (Files.empty())
        return;
    MsgOut("Files to add: " + std::to_string(Files.size()));
    // Without a handler the files wait in order of arrival, and SetAddFilesHandler hands them over
    // in one call.
    if (FAddFilesHandler)
        FAddFilesHandler(Files);
    else
        FPendingAddFiles.insert(FPendingAddFiles.end(), Files.begin(), Files.end());
}

// ================================================================= log ===

std::string TApp::LogFileName() const
{
    return ::LogPath() + LogFileBaseName;
}

void TApp::StartLog()
{
    // The log file is made with its first line; its folder must exist, as
    // must the settings folder for the first save. A full log is put aside
    // before the header of a fresh one is written.
    ForceDirectories(::LogPath());
    ForceDirectories(::ConfigPath());
    const std::string name = LogFileName();
    const std::string old = ::LogPath() + OldLogFileName;
    // The rename replaces an older file of that name, so one earlier log is kept at most. It also
    // makes WriteSystemInfo below see a missing file and write a header.
    if (GetFileSize(name) > MaxLogFileSize)
        std::rename(name.c_str(), old.c_str());
    delete LogObj;
    LogObj = new TLog(name, LogMutexName);
    LogObj->SetRotation(MaxLogFileSize, old);
    // Must come before the first MsgOut, whose line would create the file and so suppress the
    // header.
    WriteSystemInfo();
    MsgOut(AppTitle());
    MsgOut("Start program");
    delete CurrentLanguage;
    CurrentLanguage = new TLanguage();
    CurrentLanguage->Load("English");
    // A folder made just now has nothing to sweep.
    if (!DirectoryExists(TempPath))
        ForceDirectories(TempPath);
    else
        SweepTempFolder();
    // Set last, since the destructor calls StopLog on the strength of it.
    LogStarted = true;
    MsgOut(DebugBuild ? "Debug Version" : "not Debug Version");
}

int TApp::SweepTempFolder(int64_t MinAgeSeconds)
{
    // A copy that was killed leaves its temporary videos behind. Those of a
    // copy still running are younger than a day: a conversion writes or
    // reads them within minutes.
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-MinAgeSeconds);
    // Only files directly in the folder are listed; subfolders are left alone.
    const QFileInfoList files = QDir(QString::fromStdString(TempPath)).entryInfoList(QDir::Files | QDir::Hidden);
    int removed = 0;
    for (const QFileInfo& f : files) {
        // Both tests must hold for a removal: the name has the program's own pattern, and the file
        // was last changed before the limit. With 86400 seconds, a file changed 23 hours ago
        // stays.
        if (!IsOurTempFileName(f.fileName()) || f.lastModified().toUTC() >= limit)
            continue;
        // A file that cannot be removed is neither counted nor logged; the next start tries it
        // again.
        if (QFile::remove(f.absoluteFilePath())) {
            MsgOut("Removed a temporary file left behind: " + f.absoluteFilePath().toStdString());
            ++removed;
        }
    }
    return removed;
}

void TApp::WriteSystemInfo()
{
    TLog* log = LogObj;
    // This test relies on the log file not being created until its first line is written.
    if (!log || FileExists(log->FileName()))
        return; // the header goes into a fresh file only

    std::string os = "OS: " + QSysInfo::prettyProductName().toStdString() + " ("
                     + QSysInfo::kernelType().toStdString() + " " + QSysInfo::kernelVersion().toStdString() + ")";
    if (QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")))
        os += " 64 bit";
    log->LogMsg(os);

    char line[128];
    // US English, 0x0409, is written as "$409", since leading zeros are not printed.
    std::snprintf(line, sizeof line, "Language: $%X", WindowsLanguageId(QLocale::system()));
    log->LogMsg(line);

    int width = 0;
    int height = 0;
    int dpi = 0;
    // Without a GUI application object there is no screen to ask, and the sizes are logged as
    // zero.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // Qt gives sizes in device-independent pixels. At a ratio of 1.5, a screen of 1280 x
            // 720 at 96 dpi is logged as 1920 x 1080 at 144 dpi.
            const qreal ratio = screen->devicePixelRatio();
            width = static_cast<int>(std::lround(screen->geometry().width() * ratio));
            height = static_cast<int>(std::lround(screen->geometry().height() * ratio));
            dpi = static_cast<int>(std::lround(screen->logicalDotsPerInch() * ratio));
        }
    }
    std::snprintf(line, sizeof line, "Screen size: %d x %d", width, height);
    log->LogMsg(line);
    std::snprintf(line, sizeof line, "Screen DPI: %d", dpi);
    log->LogMsg(line);
    log->LogMsg(AppTitle() + " " + ProgramVersion());
    log->LogMsg("===============");
}

void TApp::StopLog()
{
    delete CurrentLanguage;
    CurrentLanguage = nullptr;
    // The closing line has to be written while LogObj is still set.
    MsgOut("over");
    TLog* log = LogObj;
    // The global is cleared before the object is deleted, so that nothing can reach a
    // half-destroyed log through it.
    LogObj = nullptr;
    delete log;
    LogStarted = false;
}
