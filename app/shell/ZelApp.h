// The application object: the program's folders and title, the command-line
// values, the single-instance rule and the log.
#pragma once

#include "Movrel.h"
#include "ProgramInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocale;
class QLockFile;
class QLocalServer;

// The notice a second interactive copy sends to the running one.
constexpr uint32_t WM_INSTANCE_NOTICE = WM_USER + 101; // 1125

// The program's command line, parsed the usual way: options may stand
// anywhere among the file names, "--" ends them, "--name=value" is
// "--name value"; names keep their bytes.
//   --add           the files are added to the window as tasks
//   --timing exact|frame  the one-file conversion keeps the GIF's own timing
//                   or rounds each GIF frame to whole video frames (the
//                   settings' choice when not given; --exact-timing is
//                   --timing exact)
//   -h, --help      usage; -V, --version  the versions in use
struct TProgramArguments {
    bool Help = false;
    bool Version = false;
    bool AddFiles = false;
    bool ExactTiming = false;
    bool FrameTiming = false;
    std::vector<std::string> Files;   // the arguments that are no options
    std::string Error;                // why the command line is bad; "" when it is not
};
TProgramArguments ParseProgramArguments(const std::vector<std::string>& Args);
// The text of --help and of --version.
std::string ProgramUsage();
std::string ProgramVersionText();

// Largest log file (1 MiB): beyond it the log goes on in a fresh Log.txt and
// the full one becomes OldLogFileName, replacing the one before.
constexpr int64_t MaxLogFileSize = 1048576;
constexpr const char* LogFileBaseName = "Log.txt";
constexpr const char* OldLogFileName = "Log1.txt";

// The system language as a Windows language identifier (0x409 for en_US),
// 0 when the locale is not known.
uint32_t WindowsLanguageId(const QLocale& Locale);

class TApp {
public:
    // Args: the command-line arguments without the program name.
    explicit TApp(const std::vector<std::string>& Args = {});
    ~TApp();
    TApp(const TApp&) = delete;
    TApp& operator=(const TApp&) = delete;

    std::string AppTitle() const { return ::AppTitle(); }
    std::string DataPath() const { return ::DataPath(); }
    std::string SkinPath() const { return AppPath + "Skin/tarvo/"; }
    // Read each time they are asked for: the alternate addresses apply as
    // soon as the configuration reports a partner build.
    std::string HelpPageAddress() const;
    std::string SupportPageAddress() const;
    // The part of Address before its first '?'.
    static std::string StripQuery(const std::string& Address);

    // Fills the command-line values (ParseProgramArguments): "--add FILE..."
    // opens the window with the files added (CmdAddFiles, made absolute);
    // otherwise command-line mode whenever a file is named (the input file,
    // made absolute), then output path (made absolute), image format word
    // ("PNG", "JPEG", "BITMAP", any case) and image quality. A bad command
    // line is the entry routine's to report; here it names no file.
    void ParseCommandLine(const std::vector<std::string>& Args);

    // True when this is the only interactive copy of the program for this
    // user; the lock is kept until the application object goes.
    bool CheckSingleInstance();
    // A second copy tells the running one (Msg with both parameters 0),
    // handing over files to add as tasks; true when the notice was
    // delivered.
    bool NotifyRunningInstance(uint32_t Msg = WM_INSTANCE_NOTICE, const std::vector<std::string>& Files = {});
    // The running copy receives notices of later copies; Handler runs on
    // the thread that called this, from its event loop. Files that come
    // with a notice go to RequestAddFiles after Handler.
    bool ListenForNotices(std::function<void(uint32_t Msg)> Handler);

    // Files to be added to the window as tasks: those of "--add" and those
    // later copies hand over. The window connects its adding routine with
    // SetAddFilesHandler; files requested before that wait for it.
    using TAddFilesHandler = std::function<void(const std::vector<std::string>& Files)>;
    void SetAddFilesHandler(TAddFilesHandler Handler);
    void RequestAddFiles(const std::vector<std::string>& Files);
    // Where the lock and the notice socket live (per user).
    static std::string InstanceLockFileName();
    static std::string NoticeServerName();

    // The log file: LogPath() + "Log.txt" (the log's own folder, apart from
    // the data folder).
    std::string LogFileName() const;
    // Opens the log (a file over MaxLogFileSize is rotated first, and the
    // log rotates again whenever it grows beyond it), writes the header into
    // a fresh file and the start lines, loads the language texts, creates
    // the temporary folder.
    void StartLog();
    void WriteSystemInfo();
    // Removes our temporary files (GUID names) in TempPath older than
    // MinAgeSeconds: those a copy that was killed left behind. Returns the
    // count removed.
    int SweepTempFolder(int64_t MinAgeSeconds = 24 * 3600);
    void StopLog();

    bool DebugBuild = false;
    std::string AppPath;   // folder of the program file, with trailing '/'
    std::string TempPath;  // DataPath() + "Temp/"
    bool LogStarted = false;

    bool CommandLineMode = false;
    std::string CmdInputFile;
    std::string CmdOutputPath;
    std::string CmdImageFormat;
    int CmdImageQuality = 0;
    // The files after "--add", as absolute paths (the running copy they may
    // go to has another working folder).
    bool CmdAddMode = false;
    std::vector<std::string> CmdAddFiles;
    bool CmdExactTiming = false;   // --exact-timing or --timing exact stood among the arguments
    bool CmdFrameTiming = false;   // --timing frame stood among the arguments

private:
    TAddFilesHandler FAddFilesHandler;
    std::vector<std::string> FPendingAddFiles;
    std::unique_ptr<QLockFile> FInstanceLock;
    std::unique_ptr<QLocalServer> FNoticeServer;
};

// The application object; exists from start-up to the end of the program.
extern TApp* App;
