#include "MainFrm.h"

#include "InstallTrack.h"
#include "Qelfunction.h"
#include "Qellog.h"
#include "ZelApp.h"
#include "ZelProj.h"

#include <QGuiApplication>
#include <QLabel>

TMainForm::TMainForm(QWidget* Parent) : QMainWindow(Parent)
{
    setWindowTitle(QString::fromStdString(AppTitle()));
    setMinimumSize(824, 400);
    resize(880, 480);
    auto* label = new QLabel(QString::fromStdString(AppTitle()), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
}

TMainForm::~TMainForm()
{
    // The configuration is saved first; then the partner-status thread is
    // freed, which waits for it (a status arriving now is stored next run).
    if (AppConfig)
        AppConfig->Save(true);
    FTrackThread.reset();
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
    const std::string text = "Command-line conversion is not available in this version: " + App->CmdInputFile
                             + " was not converted.";
    MsgOut(text);
    MsgBox(text, MB_BUTTONS_OK, MB_KIND_ERROR);
    return false;
}
