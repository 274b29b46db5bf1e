#include "MainFrm.h"

#include "Qelfunction.h"
#include "Qellog.h"
#include "ZelApp.h"
#include "ZelProj.h"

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
    if (AppConfig)
        AppConfig->Save(true);
}

void TMainForm::InstanceNotice(uint32_t Msg)
{
    if (Msg != WM_INSTANCE_NOTICE)
        return;
    MsgOut("Another copy was started");
    if (isMinimized())
        showNormal();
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
