// The program's main window.
#pragma once

#include "Movrel.h"

#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <string>

class TInstallTrackThread;
class TZelProj;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* Parent = nullptr);
    ~TMainForm() override;

    // The notice of a second interactive copy (WM_INSTANCE_NOTICE): the
    // window comes to the front.
    void InstanceNotice(uint32_t Msg);

    // Converts the file named on the command line (App's command-line
    // values). Returns false when no conversion was started; the reason has
    // been reported (standard error without a display) and the program
    // should end with a failure code. When it returns true, the window ends
    // the application (QCoreApplication::exit) once the task is done: exit
    // code 0 on success, non-zero on failure.
    bool ConvertCommandLineFile();

    TZelProj* Project() const { return FProj.get(); }

protected:
    // The first showing starts the partner-status thread when the
    // configuration still needs the check.
    void showEvent(QShowEvent* Event) override;

private:
    // The engine's messages (WM_CONVERT_*), on the UI thread.
    void EngineMessage(uint32_t Msg, WPARAM WParam, LPARAM LParam);

    std::unique_ptr<TZelProj> FProj;
    HWND FHandle = 0;
    bool FCommandLineRun = false;
    std::string FCommandOutput;  // the command-line conversion's video file or picture folder
    std::unique_ptr<TInstallTrackThread> FTrackThread;
};
