// The program's entry routine: start-up order, single instance, command-line
// mode and shut-down.
//
//   pelova [InputFile [Arg2 [Arg3 [Arg4]]]]
//   pelova --add [FILE...]
//
// With an existing InputFile the program converts that one file without a
// window and ends; otherwise it starts its main window, unless another
// interactive copy of this user runs already: then it tells that copy (which
// comes to the front) and ends. The files after --add are added to the
// window as tasks, to the running copy's when there is one.
#include "MainFrm.h"
#include "MessageFrm.h"
#include "Movrel.h"
#include "ZelApp.h"
#include "ZelProj.h"
#include "ZelUIApp.h"
#include "Screenshots.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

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
                QCoreApplication::exit(128 + Signal);
            } else {
                QCoreApplication::exit(0);
            }
        },
        &Application);
}

void PrintUsage()
{
    std::printf(
        "Usage:\n"
        "  pelova                              open the window\n"
        "  pelova IN [OUT]                     convert IN (GIF, BMP, JPEG or PNG) into the video OUT\n"
        "  pelova IN [OUT] WORD [QUALITY]      write every frame of IN as numbered pictures into the folder OUT\n"
        "  pelova --add [FILE...]              open the window with the files added as tasks\n"
        "                                      (to the window of the copy already running, if any)\n"
        "  pelova -h | --help                  print this text\n"
        "\n"
        "The extension of OUT picks the video format: %s.\n"
        "Without OUT the video goes next to IN in the default format.\n"
        "WORD is one of PNG, JPEG, BITMAP (any case); QUALITY is the JPEG quality 1-100 (90 when not given).\n"
        "--exact-timing, anywhere on the line, keeps the GIF's own timing: the video lasts as long as the GIF\n"
        "plays (by default each GIF frame is rounded to whole video frames).\n"
        "The exit code is 0 only when the output was written.\n",
        OfferedVideoExtensions().c_str());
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

bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The entry routine's own steps, between start-up and shut-down of the
// global objects. Returns the process's exit code.
int Run(QApplication& Application)
{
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
    return Application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // The arguments are the program's own: none goes to Qt, so a file named
    // like a Qt option ("-platform", "-reverse") is taken as a file.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        PrintUsage();
        return 0;
    }
    // A command-line conversion shows no window; without a display it runs
    // on the offscreen platform and reports errors on standard error.
    const auto first =
        std::find_if(args.begin(), args.end(), [](const std::string& A) { return A != ExactTimingOption; });
    const bool commandLine = first != args.end() && *first != AddFilesOption;
    if (commandLine && !HasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    EnsureRuntimeFolder();

    int qtArgc = 1;
    QApplication application(qtArgc, argv);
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
