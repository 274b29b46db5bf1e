// The program's entry routine: start-up order, single instance, command-line
// mode and shut-down.
//
//   pelova [--exact-timing] [InputFile [Arg2 [Arg3 [Arg4]]]]
//   pelova --add [FILE...]
//   pelova -h | --help | -V | --version
//
// With an InputFile the program converts that one file without a window and
// ends; otherwise it starts its main window, unless another interactive copy
// of this user runs already: then it tells that copy (which comes to the
// front) and ends. The files after --add are added to the window as tasks,
// to the running copy's when there is one. A window needs a display: without
// one the program says so and ends with 1; a conversion needs none.
#include "MainFrm.h"
#include "MessageFrm.h"
#include "Movrel.h"
#include "MsgBox.h"
#include "ZelApp.h"
#include "ZelProj.h"
#include "ZelUIApp.h"
#include "Screenshots.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// The exit code a quit signal asked for; -1 while none came. A signal heard
// before the main event loop runs (while a message box of the start-up runs
// its own loop) ends that box's loop only: the request is kept here, and the
// main loop is then not entered.
int QuitRequest = -1;

// SIGTERM, SIGINT and SIGHUP end the program through its normal shut-down
// (configuration saved, log closed) instead of killing it on the spot. A
// command-line conversion so stopped is cancelled (its unfinished output
// removed) and ends with 128 + the signal's number, as shells report it.
void InstallQuitSignals(QCoreApplication& Application)
{
    HandleQuitSignals(
        {SIGTERM, SIGINT, SIGHUP},
        [](int Signal) {
            MsgOut("Terminated by signal " + std::to_string(Signal));
            if (App && App->CommandLineMode) {
                std::fprintf(stderr, "Stopped by signal %d (%s): the conversion of %s was cancelled\n", Signal,
                             strsignal(Signal), App->CmdInputFile.c_str());
                QuitRequest = 128 + Signal;
            } else {
                QuitRequest = 0;
            }
            QCoreApplication::exit(QuitRequest);
        },
        &Application);
}

// The main event loop, unless a quit signal came before it.
int ExecUnlessQuit(QApplication& Application)
{
    if (QuitRequest >= 0)
        return QuitRequest;
    return Application.exec();
}

// Qt warns on every start when XDG_RUNTIME_DIR is not set; a private folder
// of ours serves instead (the single-instance lock lives there).
void EnsureRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const std::string dir = DataPath() + "run";
    if (!ForceDirectories(dir))
        return;
    ::chmod(dir.c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir));
}

// Whether a program can connect to the local socket Path (Abstract: in the
// abstract name space, as X servers also listen).
bool CanConnect(const std::string& Path, bool Abstract = false)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const size_t offset = Abstract ? 1 : 0;
    if (Path.empty() || Path.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, Path.data(), Path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + Path.size());
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

// Why the window cannot be shown: "" when a display is there (or the Qt
// platform named needs none), else a sentence naming what is missing.
std::string MissingDisplay()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")) && !platform.startsWith(QLatin1String("wayland")))
        return std::string(); // offscreen, vnc, ... need no display of the desktop's
    const std::string x11 = qEnvironmentVariable("DISPLAY").toStdString();
    const std::string wayland = qEnvironmentVariable("WAYLAND_DISPLAY").toStdString();
    if (x11.empty() && wayland.empty())
        return "no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set. Start pelova in a "
               "desktop session, or convert a file without a window: pelova IN [OUT]";
    if (!wayland.empty()) {
        const std::string socket = wayland[0] == '/' ? wayland
                                                     : qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString() + "/" + wayland;
        if (CanConnect(socket))
            return std::string();
    }
    if (!x11.empty()) {
        // A local display (":0", ":1.0", "unix:0") is a socket of the X server;
        // a display on another host is taken as it is.
        const size_t colon = x11.rfind(':');
        const std::string host = colon == std::string::npos ? x11 : x11.substr(0, colon);
        if (colon == std::string::npos || !(host.empty() || host == "unix"))
            return std::string();
        const std::string number = x11.substr(colon + 1, x11.find('.', colon) - colon - 1);
        const std::string socket = "/tmp/.X11-unix/X" + number;
        if (CanConnect(socket) || CanConnect(socket, true))
            return std::string();
    }
    std::string names;
    if (!x11.empty())
        names = "DISPLAY=" + x11;
    if (!wayland.empty())
        names += (names.empty() ? "" : ", ") + std::string("WAYLAND_DISPLAY=") + wayland;
    return "the display cannot be reached (" + names + "): no window can be shown. Start pelova in a desktop "
           "session, or convert a file without a window: pelova IN [OUT]";
}

// While the application object is made: a platform that cannot start ends
// the program with a sentence instead of Qt's abort; Qt's own notes about it
// are held back and given on when the start succeeds.
QtMessageHandler PreviousMessageHandler = nullptr;
QStringList* HeldMessages = nullptr;

void StartMessageHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    if (Type == QtFatalMsg) {
        std::fprintf(stderr, "pelova: the window system could not be started: no window can be shown. Start pelova "
                             "in a desktop session, or convert a file without a window: pelova IN [OUT]\n");
        std::_Exit(1);
    }
    if (HeldMessages && Context.category && std::strncmp(Context.category, "qt.qpa", 6) == 0) {
        HeldMessages->append(qFormatLogMessage(Type, Context, Message));
        return;
    }
    if (PreviousMessageHandler)
        PreviousMessageHandler(Type, Context, Message);
}

// The entry routine's own steps, between start-up and shut-down of the
// global objects. Returns the process's exit code.
int Run(QApplication& Application)
{
    // Earlier versions kept the settings in the data folder.
    const std::string moved = MoveOldSettings(ConfigFileName);
    if (!moved.empty())
        MsgOut(moved);

    // tools/screenshots.sh: pictures of the windows, then the end.
    if (qEnvironmentVariableIsSet("PELOVA_SCREENSHOT")) {
        AppConfig->Load();
        return TakeScreenshots(qEnvironmentVariable("PELOVA_SCREENSHOT"));
    }

    // tools/screenshots.sh: the main window in the states named in
    // PELOVA_SCREENSHOT_MAIN ("state:file.png,..."), then the end.
    if (qEnvironmentVariableIsSet("PELOVA_SCREENSHOT_MAIN")) {
        AppConfig->Load();
        const QStringList inputs = qEnvironmentVariable("PELOVA_SCREENSHOT_INPUTS").split(QLatin1Char(';'), Qt::SkipEmptyParts);
        const QString output = qEnvironmentVariable("PELOVA_SCREENSHOT_OUTPUT");
        int failures = 0;
        for (const QString& item : qEnvironmentVariable("PELOVA_SCREENSHOT_MAIN").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const qsizetype colon = item.indexOf(QLatin1Char(':'));
            if (!TMainForm::TakeScreenshot(item.left(colon), item.mid(colon + 1), inputs, output))
                ++failures;
        }
        return failures == 0 ? 0 : 1;
    }
    // Several command-line conversions may run side by side and next to an
    // interactive copy; only interactive copies are single.
    if (!App->CommandLineMode && !App->CheckSingleInstance()) {
        if (!App->NotifyRunningInstance(WM_INSTANCE_NOTICE, App->CmdAddFiles) && !App->CmdAddFiles.empty()) {
            const std::string text = "The running copy of the program could not be reached; the files were not added.";
            MsgOut(text);
            MsgBox(text, MB_BUTTONS_OK, MB_KIND_ERROR);
            return 1;
        }
        return 0;
    }

    AppConfig->Load();
    QApplication::setApplicationDisplayName(QString::fromStdString(AppTitle()));

    TMainForm form;
    if (App->CommandLineMode) {
        QApplication::setQuitOnLastWindowClosed(false);
        const std::string problem = InputFileProblem(App->CmdInputFile);
        if (!problem.empty()) {
            const std::string text = "Cannot open " + App->CmdInputFile + ": " + problem;
            MsgOut(text);
            MsgBox(text, MB_BUTTONS_OK, MB_KIND_ERROR);
            return 1;
        }
        try {
            if (!form.ConvertCommandLineFile())
                return 1;
        } catch (const std::exception& e) {
            MsgOut(e.what());
            MsgBox(e.what(), MB_BUTTONS_OK, MB_KIND_ERROR);
            return 1;
        }
    } else {
        QPointer<TMainForm> target(&form);
        App->ListenForNotices([target](uint32_t Msg) {
            if (target)
                target->InstanceNotice(Msg);
        });
        form.show();
        App->RequestAddFiles(App->CmdAddFiles);
    }
    return ExecUnlessQuit(Application);
}

} // namespace

int main(int argc, char** argv)
{
    // The arguments are the program's own: none goes to Qt, so a file named
    // like a Qt option ("-platform") is no Qt option either.
    std::vector<std::string> args(argv + 1, argv + argc);
    const TProgramArguments parsed = ParseProgramArguments(args);
    if (!parsed.Error.empty()) {
        std::fprintf(stderr, "pelova: %s\nTry 'pelova --help'.\n", parsed.Error.c_str());
        return 2;
    }
    if (parsed.Help) {
        std::fputs(ProgramUsage().c_str(), stdout);
        return 0;
    }
    if (parsed.Version) {
        std::fputs(ProgramVersionText().c_str(), stdout);
        return 0;
    }
    // A command-line conversion shows no window; without a display it runs
    // on the offscreen platform and reports errors on standard error. The
    // window needs a display: without one the program says so and ends.
    const bool commandLine = !parsed.AddFiles && !parsed.Files.empty();
    const std::string missing = MissingDisplay();
    if (!missing.empty()) {
        if (!commandLine) {
            std::fprintf(stderr, "pelova: %s\n", missing.c_str());
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    EnsureRuntimeFolder();

    int qtArgc = 1;
    QStringList held;
    HeldMessages = &held;
    PreviousMessageHandler = qInstallMessageHandler(StartMessageHandler);
    QApplication application(qtArgc, argv);
    qInstallMessageHandler(PreviousMessageHandler);
    HeldMessages = nullptr;
    for (const QString& line : held)
        std::fprintf(stderr, "%s\n", qPrintable(line));
    QApplication::setOrganizationName(QString::fromLatin1(MakerName));
    QApplication::setApplicationName(QString::fromLatin1(ProductName));
    QApplication::setApplicationVersion(QString::fromStdString(ProgramVersion()));
    // The desktop entry the windows belong to (its icon, its name).
    QGuiApplication::setDesktopFileName(QStringLiteral(PELOVA_APP_ID));
    InstallQuitSignals(application);
    UIApp->SetApplicationIcon();
    InstallMessageForm();

    int exitCode = 1;
    try {
        // Start-up order: the configuration with its defaults, then the
        // application object, which starts the log and the language texts.
        AppConfig = new TZelConfig();
        App = new TApp(args);
        App->StartLog();
        exitCode = Run(application);
    } catch (const std::exception& e) {
        MsgOut(e.what());
        MsgBox(e.what(), MB_BUTTONS_OK, MB_KIND_ERROR);
        exitCode = 1;
    }
    // Shut-down: the main window is gone (Run's end); the application
    // object stops the log and releases the single-instance lock; the
    // configuration goes last.
    delete App;
    App = nullptr;
    delete AppConfig;
    AppConfig = nullptr;
    return exitCode;
}
