// The main window's part of the hidden screenshot switch of
// tools/screenshots.sh: the window brought into one state and the screen
// around it saved.
#include "MainFrm.h"

#include "ConvertMessages.h"
#include "PreviewPane.h"
#include "QelButton.h"
#include "TaskListView.h"
#include "Platform.h"
#include "UIUtils.h"
#include "ZelProj.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

void Pause(int Milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(Milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until Done holds (or Limit milliseconds passed).
template <class F>
bool PauseUntil(F Done, int Limit)
{
    for (int waited = 0; waited < Limit; waited += 50) {
        if (Done())
            return true;
        Pause(50);
    }
    return Done();
}

bool SaveScreen(const QWidget* Window, QRect Area, const QString& File)
{
    Area = Area.adjusted(-12, -12, 12, 12);
    const QPixmap picture = Window->screen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height());
    const bool saved = !picture.isNull() && picture.save(File, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "saved" : "FAILED", qPrintable(File));
    return saved;
}

} // namespace

bool TMainForm::TakeScreenshot(const QString& State, const QString& File, const QStringList& Inputs,
                               const QString& OutputDir)
{
    TMainForm form;
    // Nothing may wait for a person: every box is answered No at once.
    form.FHooks.MessageBox = [](const QString&, int Buttons, int) { return Buttons == mbYesNo ? idNo : idOK; };
    form.FHooks.ConfirmOverwrite = [](const QString&) { return owOverwrite; };
    form.show();
    form.raise();
    form.activateWindow();
    Pause(500);
    if (State != QLatin1String("main-empty") && State != QLatin1String("main-help")) {
        form.AddFiles(Inputs);
        form.FProj->UseInputDir = false;
        form.FProj->OutputDir = AddDirChar(OutputDir).toStdString();
        form.ShowTaskSettings(form.GetCurrTask());
    }
    QRect area = form.frameGeometry();
    if (State == QLatin1String("main-converting") || State == QLatin1String("main-done")) {
        form.btnConvertClick(form.btnConvert);
        if (State == QLatin1String("main-converting")) {
            // Shot while several tasks convert side by side, one of them part
            // way: taken at once from the progress message, before the
            // worker (fast with small inputs) can finish the batch.
            int shot = -1;
            connect(form.FMessages, &TConvertMessages::Progress, &form, [&](int, int, int Percent) {
                int started = 0;
                for (int p : form.FBatchPercent)
                    started += p >= 0 ? 1 : 0;
                const int wanted = std::min<int>(3, static_cast<int>(form.FBatchPercent.size()));
                if (shot < 0 && started >= wanted && Percent >= 30 && Percent <= 90) {
                    form.repaint();
                    shot = SaveScreen(&form, area, File) ? 1 : 0;
                }
            });
            PauseUntil([&] { return shot >= 0 || !form.FConverting; }, 60000);
            if (shot >= 0) {
                form.FProj->CancelConvert();
                form.FProj->EndConvertThread();
                return shot == 1;
            }
        } else {
            PauseUntil([&] { return !form.FConverting; }, 120000);
        }
    } else if (State == QLatin1String("main-help")) {
        form.btnHelpClick();
        Pause(300);
        area = area.united(form.pmHelp->geometry());
    } else if (State == QLatin1String("main-paused")) {
        // The GIF of the most frames paused on its last frame: the widest
        // frame counter.
        int longest = 0;
        for (int i = 1; i < form.lvTask->topLevelItemCount(); ++i)
            if (form.ItemTask(form.lvTask->topLevelItem(i))->FrameCount >
                form.ItemTask(form.lvTask->topLevelItem(longest))->FrameCount)
                longest = i;
        form.lvTask->setCurrentItem(form.lvTask->topLevelItem(longest));
        Pause(300);
        form.FPreview->ShowFrame(form.FPreview->FrameCount() - 1);
    } else if (State == QLatin1String("main-formats")) {
        // The format list open, with every format's icon.
        if (QComboBox* formats = form.findChild<QComboBox*>(QStringLiteral("cbVF"))) {
            formats->showPopup();
            Pause(300);
            area = area.united(formats->view()->window()->frameGeometry());
        }
    } else if (State != QLatin1String("main-empty") && State != QLatin1String("main-tasks")) {
        std::fprintf(stderr, "unknown window state: %s\n", qPrintable(State));
        return false;
    }
    Pause(400);
    const bool saved = SaveScreen(&form, area, File);
    form.pmHelp->hide();
    if (QComboBox* formats = form.findChild<QComboBox*>(QStringLiteral("cbVF")))
        formats->hidePopup();
    if (form.FConverting) {
        form.FProj->CancelConvert();
        form.FProj->EndConvertThread();
    }
    return saved;
}
