// The program's entry routine: start-up order, single instance, command-line
// mode and shut-down.
//
//   pelova [InputFile [Arg2 [Arg3 [Arg4]]]]
//
// With an existing InputFile the program converts that one file without a
// window and ends; otherwise it starts its main window, unless another
// interactive copy of this user runs already: then it tells that copy (which
// comes to the front) and ends.
#include "MainFrm.h"
#include "Movrel.h"
#include "ZelApp.h"
#include "ZelProj.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// SIGTERM, SIGINT and SIGHUP end the program through its normal shut-down
// (configuration saved, log closed) instead of killing it on the spot.
int SignalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(SignalPipe[1], &c, 1);
}

void InstallQuitSignals(QCoreApplication& Application)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &Application);
    QObject::connect(notifier, &QSocketNotifier::activated, &Application, [notifier]() {
        notifier->setEnabled(false);
        char c;
        [[maybe_unused]] ssize_t n = ::read(SignalPipe[0], &c, 1);
        MsgOut("Terminated by signal");
        QCoreApplication::exit(0);
    });
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The entry routine's own steps, between start-up and shut-down of the
// global objects. Returns the process's exit code.
int Run(QApplication& Application)
{
    // Several command-line conversions may run side by side and next to an
    // interactive copy; only interactive copies are single.
    if (!App->CommandLineMode && !App->CheckSingleInstance()) {
        App->NotifyRunningInstance(WM_INSTANCE_NOTICE);
        return 0;
    }

    AppConfig->Load();
    QApplication::setApplicationDisplayName(QString::fromStdString(AppTitle()));

    TMainForm form;
    if (App->CommandLineMode) {
        QApplication::setQuitOnLastWindowClosed(false);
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
    }
    return Application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // A command-line conversion shows no window; without a display it runs
    // on the offscreen platform and reports errors on standard error.
    const bool commandLine = argc > 1 && FileExists(argv[1]);
    if (commandLine && !HasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(MakerName));
    QApplication::setApplicationName(QString::fromLatin1(ProductName));
    QApplication::setApplicationVersion(QString::fromStdString(ProgramVersion()));
    InstallQuitSignals(application);

    std::vector<std::string> args;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        args.push_back(arguments[i].toStdString());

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
