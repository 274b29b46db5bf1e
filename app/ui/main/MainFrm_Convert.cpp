// Starting, following and cancelling a conversion: the Convert and Extract
// buttons, the engine's messages, the progress strip and the final boxes.
#include "MainFrm.h"

#include "Anchors.h"
#include "ConvertMessages.h"
#include "LogoOverlay.h"
#include "Platform.h"
#include "QelButton.h"
#include "Movrel.h"
#include "TaskListView.h"
#include "ZelApp.h"
#include "ZelProj.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cstdint>
#include <cstdio>

void TMainForm::CreateConvertControls()
{
    auto make = [this](const char* Name) {
        auto* button = new TqelButton(this);
        button->setObjectName(QLatin1String(Name));
        SetDesignGeometry(button, 700, 400, 122, 52);
        SetAnchors(button, akRight | akBottom);
        return button;
    };
    btnConvert = make("btnConvert");
    btnCancel = make("btnCancel");
    connect(btnCancel, &QAbstractButton::clicked, this, &TMainForm::btnCancelClick);
    btnConvert->setToolTip(QStringLiteral("Convert"));
    btnCancel->setToolTip(QStringLiteral("Cancel"));
    btnCancel->hide();
    connect(btnConvert, &QAbstractButton::clicked, this, [this] { btnConvertClick(btnConvert); });
    connect(btnExtract, &QAbstractButton::clicked, this, [this] { btnConvertClick(btnExtract); });
    RenewMessages();
}

void TMainForm::RenewMessages()
{
    // Messages still queued for the previous receiver are dropped with it,
    // so a finished or cancelled batch never speaks into the next one.
    delete FMessages;
    FMessages = new TConvertMessages(this);
    connect(FMessages, &TConvertMessages::Progress, this, &TMainForm::ConvertProgress);
    connect(FMessages, &TConvertMessages::TaskDone, this, &TMainForm::ConvertTaskDone);
    connect(FMessages, &TConvertMessages::Error, this, &TMainForm::ConvertError);
    connect(FMessages, &TConvertMessages::Finished, this, &TMainForm::ConvertFinished);
}

// ------------------------------------------------------------- starting ---

void TMainForm::btnConvertClick(QObject* Sender)
{
    if (FConverting)
        return;
    TZelTask* current = GetCurrTask();
    if (current)
        StoreControlValue(current, nullptr);
    const bool imageMode = Sender == btnExtract;
    const bool batch = !imageMode || cbxBatch->isChecked();
    if (batch) {
        bool any = false;
        for (int i = 0; i < lvTask->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = lvTask->topLevelItem(i);
            TZelTask* task = ItemTask(item);
            task->Checked = item->checkState(tcNumber) == Qt::Checked;
            any = any || task->Checked;
            SetItemIcon(item, TaskImageIndex(task));
            SetItemProgress(item, QString());
        }
        if (!any) {
            Ask(lvTask->topLevelItemCount() == 0 ? QStringLiteral("Please add gif files you want to convert.")
                                                 : QStringLiteral("Please select gif files you want to convert."),
                mbOK, mkWarning);
            return;
        }
    } else {
        if (!current)
            return;
        for (int i = 0; i < FProj->Tasks.Count(); ++i)
            FProj->Tasks[i]->Checked = false;
        current->Checked = true;
    }
    // An output folder typed empty would send the files to the working folder.
    if (!FProj->UseInputDir && FProj->OutputDir.empty()) {
        Ask(QStringLiteral("Please choose an output folder."), mbOK, mkWarning);
        return;
    }
    // The logo is read afresh, here on the UI thread; one that cannot be
    // read stops the batch before anything is converted (the outputs would
    // lack it).
    std::string logoError;
    std::shared_ptr<const TLogoOverlay> logo = TLogoOverlay::FromProject(*FProj, &logoError);
    if (!logoError.empty()) {
        MsgOut(logoError);
        Ask(QString::fromStdString(logoError), mbOK, mkError);
        return;
    }
    EnterConverting();
    // The strip shows this batch from its first message on, not the last
    // one's "6 / 6".
    HideProgress();
    int count = 0;
    for (int i = 0; i < FProj->Tasks.Count(); ++i)
        count += FProj->Tasks[i]->Checked ? 1 : 0;
    FBatchPercent.assign(static_cast<size_t>(count), -1);
    FBatchFailures.clear();
    // The previous worker may still be finishing after a cancel and may
    // still draw with the old logo (its own copy): it ends first, then the
    // new logo goes to the new worker.
    FProj->EndConvertThread();
    RenewMessages();
    FLogoImage = std::move(logo);
    FProj->StartConvert(FMessages->Handle(), imageMode, MakeOverlayProc(FLogoImage),
                        [this](const std::string& FileName) { return AskOverwrite(FileName); });
}

void TMainForm::EnterConverting()
{
    FConverting = true;
    btnCancel->show();
    btnConvert->hide();
    for (TqelButton* b : {btnAdd, btnRemove, btnRemoveAll, btnUp, btnDown})
        b->setEnabled(false);
    lvTask->SetDropsEnabled(false);
    EnableTaskControls(false);
}

void TMainForm::LeaveConverting()
{
    FConverting = false;
    btnCancel->hide();
    btnConvert->show();
    for (TqelButton* b : {btnAdd, btnRemove, btnRemoveAll, btnUp, btnDown})
        b->setEnabled(true);
    lvTask->SetDropsEnabled(true);
    EnableTaskControls(GetCurrTask() != nullptr);
}

void TMainForm::btnCancelClick()
{
    if (FCancelAsking || !FConverting)
        return;
    // The batch waits while the question is open, so no question of its own
    // comes up over this one (an overwrite question already on its way is
    // asked first).
    if (!FProj->PauseConvert())
        return;
    FCancelAsking = true;
    const int answer = Ask(QStringLiteral("Cancel conversion now?"), mbYesNo, mkQuestion);
    FCancelAsking = false;
    if (!FHeldMessages.empty()) {
        // The batch ended while the question was open and closed it: what
        // ended it is told now.
        const std::vector<std::function<void()>> held = std::move(FHeldMessages);
        FHeldMessages.clear();
        for (const std::function<void()>& message : held)
            message();
    } else if (answer == idYes) {
        FProj->CancelConvert();
        LeaveConverting();
    } else {
        FProj->ResumeConvert();
    }
    if (!FHeldFiles.isEmpty()) {
        const QStringList files = FHeldFiles;
        FHeldFiles.clear();
        AddSentFiles(files);
    }
}

void TMainForm::CloseQuestion()
{
    if (FHooks.CloseMessageBox)
        FHooks.CloseMessageBox();
}

TOverwriteFlag TMainForm::AskOverwrite(const std::string& FileName)
{
    // A batch the user cancelled (or a closing window) asks nobody.
    if (FClosing || !FConverting)
        return owCancel;
    const QString file = ArgumentText(FileName);
    if (FHooks.ConfirmOverwrite)
        return FHooks.ConfirmOverwrite(file);
    return Ask(QStringLiteral("The output file exists already:\n%1\n\nOverwrite it?").arg(file), mbYesNo,
               mkQuestion) == idYes
               ? owOverwrite
               : owNo;
}

// ------------------------------------------------------ engine messages ---

QTreeWidgetItem* TMainForm::CheckedTaskItem(int Index) const
{
    return FindTaskItem(FProj->CheckedTask(Index));
}

void TMainForm::NoteBatchTask(int Index, int Percent)
{
    if (Index < 0 || Index >= static_cast<int>(FBatchPercent.size()))
        return;
    int& percent = FBatchPercent[static_cast<size_t>(Index)];
    if (percent < 0) {
        // Its first message: the row comes into view as its task starts.
        if (QTreeWidgetItem* item = CheckedTaskItem(Index))
            lvTask->scrollToItem(item);
    }
    percent = std::clamp(Percent, 0, 100);
}

void TMainForm::ShowProgress()
{
    // Several tasks run at once: the bar is the share of all their work,
    // the label counts the tasks started (one at a time: the task's number).
    const int count = static_cast<int>(FBatchPercent.size());
    int64_t sum = 0;
    int started = 0;
    for (int p : FBatchPercent) {
        sum += std::max(p, 0);
        started += p >= 0 ? 1 : 0;
    }
    if (count > 0)
        ProgressBar1->setValue(static_cast<int>(std::clamp<int64_t>(sum / count, 0, 100)));
    lblProgress->setText(QStringLiteral("%1 / %2").arg(started).arg(count));
    ProgressBar1->show();
    lblProgress->show();
}

void TMainForm::ConvertProgress(int Index, int, int Percent)
{
    if (FCommandLineEnded)
        return;
    NoteBatchTask(Index, Percent);
    if (QTreeWidgetItem* item = CheckedTaskItem(Index)) {
        SetItemIcon(item, tiConverting);
        SetItemProgress(item, QString::number(Percent) + QLatin1Char('%'));
    }
    ShowProgress();
}

void TMainForm::ConvertTaskDone(int Index, int)
{
    if (FCommandLineRun) {
        // One task: its end is the end of the program. The engine's messages
        // queued behind this one (the batch's end) are handled before the
        // event loop stops, and change nothing more.
        if (!FCommandLineEnded) {
            FCommandLineEnded = true;
            std::printf("Written: %s\n", FCommandOutput.c_str());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
        return;
    }
    NoteBatchTask(Index, 100);
    if (QTreeWidgetItem* item = CheckedTaskItem(Index)) {
        SetItemIcon(item, tiDone);
        SetItemProgress(item, QStringLiteral("100%"));
    }
    ShowProgress();
}

void TMainForm::ConvertError(int Index, const QString& Text, bool Cancelled)
{
    if (FCommandLineRun) {
        if (FCommandLineEnded)
            return;
        FCommandLineEnded = true;
        MsgOut("Command-line conversion failed: " + Text.toStdString());
        if (!Cancelled)
            MsgBox(Text.toStdString(), MB_BUTTONS_OK, MB_KIND_ERROR);
        QCoreApplication::exit(1);
        return;
    }
    // The task has ended; the others go on. Its row shows why, and the
    // batch's end lists it.
    NoteBatchTask(Index, 100);
    if (QTreeWidgetItem* item = CheckedTaskItem(Index)) {
        SetItemIcon(item, tiFailed);
        SetItemProgress(item, Cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Failed"),
                        Cancelled ? QString() : Text);
    }
    if (!Cancelled) {
        FBatchFailures.emplace_back(Index, Text);
        MsgOut("Conversion failed: " + Text.toStdString());
    }
    ShowProgress();
}

void TMainForm::ConvertFinished(int Converted, int First)
{
    if (FCommandLineRun) {
        // Finished without a task done: nothing was converted.
        if (!FCommandLineEnded) {
            FCommandLineEnded = true;
            QCoreApplication::exit(1);
        }
        return;
    }
    if (FCancelAsking) {
        FHeldMessages.push_back([this, Converted, First] { ConvertFinished(Converted, First); });
        CloseQuestion();
        return;
    }
    LeaveConverting();
    if (!FBatchFailures.empty()) {
        ShowBatchFailures(Converted, First);
        return;
    }
    if (Converted <= 0)
        return;
    if (Ask(QStringLiteral("Convert successfully. Click [Yes] to open the folder of the output file."), mbYesNo,
            mkQuestion) != idYes)
        return;
    OpenOutputFolder(First);
}

void TMainForm::OpenOutputFolder(int First)
{
    const TZelTask* task = FProj->CheckedTask(First);
    if (!task && FProj->Tasks.Count() > 0)
        task = FProj->Tasks[0];
    if (FHooks.OpenFolder)
        FHooks.OpenFolder(ArgumentText(FProj->OutputFolder(task)));
}

void TMainForm::ShowBatchFailures(int Converted, int First)
{
    // A batch of one task: its error alone, as the failure of a conversion.
    if (FBatchPercent.size() == 1) {
        Ask(QStringLiteral("Conversion failed!\r\n\r\nError message:\r\n") + FBatchFailures.front().second, mbOK,
            mkError);
        return;
    }
    // "N of M converted", then each failure: the input's name and why (the
    // first ten; the log holds them all).
    constexpr size_t shown = 10;
    QString text = QStringLiteral("%1 of %2 converted.\r\n\r\nFailed:").arg(Converted).arg(FBatchPercent.size());
    for (size_t i = 0; i < FBatchFailures.size() && i < shown; ++i) {
        const auto& [index, error] = FBatchFailures[i];
        const TZelTask* task = FProj->CheckedTask(index);
        const std::string source = task ? task->SourceFile : std::to_string(index + 1);
        const QString name = ArgumentText(source.substr(source.find_last_of('/') + 1));
        text += QStringLiteral("\r\n") + name + QStringLiteral(": ") +
            QString(error).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    if (FBatchFailures.size() > shown)
        text += QStringLiteral("\r\n... and %1 more (see the log)").arg(FBatchFailures.size() - shown);
    if (Converted <= 0) {
        Ask(text, mbOK, mkError);
        return;
    }
    text += QStringLiteral("\r\n\r\nClick [Yes] to open the folder of the output file.");
    if (Ask(text, mbYesNo, mkWarning) != idYes)
        return;
    OpenOutputFolder(First);
}
