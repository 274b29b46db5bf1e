#include "MainFrm.h"

#include "InstallTrack.h"
#include "Movrel.h"
#include "ZelApp.h"
#include "ZelProj.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>

#include <algorithm>
#include <cctype>
#include <cstdio>

TMainForm::TMainForm(QWidget* Parent) : QMainWindow(Parent)
{
    setWindowTitle(QString::fromStdString(AppTitle()));
    setMinimumSize(824, 400);
    resize(880, 480);
    auto* label = new QLabel(QString::fromStdString(AppTitle()), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    FProj = std::make_unique<TZelProj>();
    if (App) {
        FProj->ProgramDir = App->AppPath;
        FProj->TempDir = App->TempPath;
    }
    FHandle = AllocateHWnd([this](uint32_t Msg, WPARAM WParam, LPARAM LParam) { EngineMessage(Msg, WParam, LParam); });
}

TMainForm::~TMainForm()
{
    // The configuration is saved first; then the partner-status thread is
    // freed, which waits for it (a status arriving now is stored next run).
    if (AppConfig)
        AppConfig->Save(true);
    FTrackThread.reset();
    // The project waits for a running worker; the error text of its last
    // message lives as long as that worker object.
    FProj.reset();
    DeallocateHWnd(FHandle);
}

void TMainForm::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    if (!FTrackThread && AppConfig && AppConfig->PartnerCheckNeeded()) {
        FTrackThread = std::make_unique<TInstallTrackThread>(AppConfig);
        FTrackThread->Resume();
    }
}

void TMainForm::InstanceNotice(uint32_t Msg)
{
    if (Msg != WM_INSTANCE_NOTICE)
        return;
    MsgOut("Another copy was started");
    if (isMinimized())
        showNormal();
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return; // nothing to bring forward
    raise();
    activateWindow();
}

bool TMainForm::ConvertCommandLineFile()
{
    TZelTask* task = FProj->AddFile(App->CmdInputFile); // raises for a file it cannot take
    task->Checked = true;
    if (App->CmdExactTiming)
        task->ExactTiming = true;
    const bool imageMode = !App->CmdImageFormat.empty();
    const std::string& output = App->CmdOutputPath;
    if (!output.empty()) {
        if (imageMode) {
            FProj->OutputDir = IncludeTrailingPathDelimiter(output);
        } else {
            task->OutputName = PureFileName(output);
            FProj->OutputDir = ExtractFilePath(output);
        }
        FProj->UseInputDir = false;
        if (!imageMode) {
            const TVideoFormat format = ExtToVideoFormat(ExtractFileExt(output));
            if (!IsOfferedVideoFormat(format)) {
                const std::string text = "The output file names no video format this program writes:\n" + output
                                         + "\nThe extension picks the format; use one of " + OfferedVideoExtensions();
                MsgOut(text);
                MsgBox(text, MB_BUTTONS_OK, MB_KIND_ERROR);
                return false;
            }
            SetVideoFormat(task, format, task->VideoQuality, true);
            UpdateVideoBitrate(task);
        }
    }
    if (imageMode) {
        std::string word = App->CmdImageFormat;
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
        task->ImageFormat = word == "PNG" ? itPNG : word == "JPEG" ? itJPEG : itBMP;
        // A quality outside 1-100 is brought into it rather than cut to its
        // low byte (300 would otherwise become 44); none given keeps the default.
        if (App->CmdImageQuality > 0)
            task->ImageQuality = static_cast<uint8_t>(std::min(App->CmdImageQuality, 100));
    }
    FCommandOutput = imageMode ? FProj->OutputFolder(task) : FProj->OutputFileName(task);
    if (!imageMode && SameFile(task->SourceFile, FCommandOutput)) {
        const std::string text = "The output file is the input file:\n" + FCommandOutput;
        MsgOut(text);
        MsgBox(text, MB_BUTTONS_OK, MB_KIND_ERROR);
        return false;
    }
    FCommandLineRun = true;
    MsgOut("Command-line conversion: " + App->CmdInputFile);
    FProj->StartConvert(FHandle, imageMode, nullptr, nullptr);
    return true;
}

void TMainForm::EngineMessage(uint32_t Msg, WPARAM WParam, LPARAM LParam)
{
    if (!FCommandLineRun)
        return;
    // One task: its end is the end of the program.
    if (Msg == WM_CONVERT_TASKDONE) {
        FCommandLineRun = false;
        std::printf("Written: %s\n", FCommandOutput.c_str());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    } else if (Msg == WM_CONVERT_ERROR) {
        FCommandLineRun = false;
        const std::string text = reinterpret_cast<const char*>(WParam);
        MsgOut("Command-line conversion failed: " + text);
        if (text != "User Cancel")
            MsgBox(text, MB_BUTTONS_OK, MB_KIND_ERROR);
        QCoreApplication::exit(1);
    } else if (Msg == WM_CONVERT_FINISHED) {
        // Finished without a task done: nothing was converted.
        FCommandLineRun = false;
        QCoreApplication::exit(1);
    }
}
