// The settings panel's wiring: the window creates the panel under the list,
// shows the current task in it, and writes what the user changes there into
// the tasks of the selected rows, the current task or the project; the
// Options button and menu entry.
#include "MainFrm.h"

#include "Anchors.h"
#include "Platform.h"
#include "TaskListView.h"
#include "TaskSettingsPanel.h"
#include "UIUtils.h"
#include "ZelApp.h"
#include "ZelProj.h"

#include <QFileInfo>

// Handlers here write straight into FProj and the task objects, then refresh the panel and the
// list from them. CreateSettingsPanel comes before the rest, and also before
// CreateConvertControls, which connects the Extract button that is fetched from the panel here.
// Format and image changes go to every task from EditedTasks, the title to the current task alone,
// and the folder choices to the project. FConverting keeps the task controls off during a batch,
// and FListChangeLock is raised around changes to the format column.
void TMainForm::CreateSettingsPanel()
{
    FPanel = new TTaskSettingsPanel(this);
    SetAnchors(FPanel, akLeft | akBottom);
    btnExtract = FPanel->ExtractButton();
    cbxBatch = FPanel->BatchExtractBox();
    btnTaskInfo = FPanel->TaskInfoButton();

    connect(FPanel, &TTaskSettingsPanel::OutputFolderChanged, this, &TMainForm::edtOutputChange);
    connect(FPanel, &TTaskSettingsPanel::OutputFolderButtonClicked, this, &TMainForm::edtOutputButtonClick);
    connect(FPanel, &TTaskSettingsPanel::FindTargetClicked, this, &TMainForm::btnTargetClick);
    connect(FPanel, &TTaskSettingsPanel::TitleChanged, this, &TMainForm::edtTitleChange);
    connect(FPanel, &TTaskSettingsPanel::UseInputPathClicked, this, &TMainForm::cbxUseInputClick);
    connect(FPanel, &TTaskSettingsPanel::TaskInfoClicked, this, &TMainForm::btnTaskInfoClick);
    connect(FPanel, &TTaskSettingsPanel::VideoFormatChanged, this, &TMainForm::cbVFChange);
    connect(FPanel, &TTaskSettingsPanel::ImageSettingChanged, this, &TMainForm::acSaveCurrTaskExecute);
}

// -------------------------------------------------------------- refresh ---

void TMainForm::ShowTaskSettings(TZelTask* Task)
{
    FPanel->ShowTaskSettings(*FProj, Task);
    // Selecting another row during a batch must not switch the controls back on; LeaveConverting
    // does that when the batch ends.
    EnableTaskControls(Task && !FConverting);
}

void TMainForm::EnableTaskControls(bool On)
{
    FPanel->EnableTaskControls(On);
}

// Control is the control that changed, or null when btnConvertClick stores the current task before
// a batch.
void TMainForm::StoreControlValue(TZelTask* Task, const QObject* Control)
{
    if (Task)
        FPanel->StoreControlValue(*Task, Control);
}

void TMainForm::RefreshFormatColumn()
{
    // QTreeWidget signals itemChanged for setText too; the raised lock marks these changes as the
    // program's own. It is a counter, so holds can nest.
    ++FListChangeLock;
    for (int i = 0; i < lvTask->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvTask->topLevelItem(i);
        if (TZelTask* task = ItemTask(item))
            item->setText(tcOutputFormat, TaskColumnText(task, tcOutputFormat));
    }
    --FListChangeLock;
}

QList<TZelTask*> TMainForm::EditedTasks() const
{
    QList<TZelTask*> tasks;
    QTreeWidgetItem* current = lvTask->currentItem();
    for (int i = 0; i < lvTask->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvTask->topLevelItem(i);
        // The current row counts even when it is not selected: with rows 1 and 3 selected and row
        // 4 current, three tasks come back, each once and in list order.
        if (item->isSelected() || item == current)
            if (TZelTask* task = ItemTask(item))
                tasks << task;
    }
    return tasks;
}

// ---------------------------------------------------------------- edits ---

void TMainForm::cbVFChange(int Format)
{
    // Checked before the cast below, so no number outside the known formats becomes a
    // TVideoFormat.
    if (!IsVideoFormat(Format))
        return;
    for (TZelTask* task : EditedTasks()) {
        // Each task keeps its own quality; only the format is shared out.
        SetVideoFormat(task, static_cast<TVideoFormat>(Format), task->VideoQuality, true);
        UpdateVideoBitrate(task);
        if (QTreeWidgetItem* item = FindTaskItem(task)) {
            ++FListChangeLock;
            item->setText(tcOutputFormat, TaskColumnText(task, tcOutputFormat));
            --FListChangeLock;
        }
    }
    if (TZelTask* task = GetCurrTask())
        FPanel->ShowExtension(*task);
}

void TMainForm::acSaveCurrTaskExecute(const QObject* Sender)
{
    for (TZelTask* task : EditedTasks())
        StoreControlValue(task, Sender);
}

void TMainForm::edtTitleChange(const QString& Title)
{
    if (TZelTask* task = GetCurrTask())
        task->OutputName = ArgumentBytes(Title);
}

void TMainForm::edtOutputChange(const QString& Folder)
{
    FProj->UseInputDir = false;
    FProj->OutputDir = ArgumentBytes(AddDirChar(Folder));
    FPanel->SetUseInputPath(false);
}

void TMainForm::edtOutputButtonClick()
{
    // A missing hook and a cancelled dialog both give an empty folder, which leaves the project as
    // it was.
    const QString folder = FHooks.SelectFolder ? FHooks.SelectFolder(FPanel->OutputFolder()) : QString();
    if (folder.isEmpty())
        return;
    FProj->OutputDir = ArgumentBytes(AddDirChar(folder));
    FProj->UseInputDir = false;
    FPanel->SetOutputFolder(folder);
    FPanel->SetUseInputPath(false);
}

void TMainForm::cbxUseInputClick(bool On)
{
    // OutputDir is not touched, so the folder chosen earlier is still in the project when the box
    // is unticked.
    FProj->UseInputDir = On;
    FPanel->SetOutputFolder(ArgumentText(FProj->OutputFolder(GetCurrTask())));
}

void TMainForm::btnTargetClick()
{
    const TZelTask* task = GetCurrTask();
    const QString ext = task ? QString::fromStdString(VideoFormatExt(task->VideoFormat)) : QString();
    const QString folder = FPanel->OutputFolder();
    const QString path = AddDirChar(folder) + FPanel->Title() + ext;
    // Without the folder check, an empty field would make the path relative to the working folder.
    // If the file does not exist yet, its folder is opened instead.
    if (!folder.isEmpty() && QFileInfo(path).isFile()) {
        if (FHooks.ShowInFileManager)
            FHooks.ShowInFileManager(path);
    } else if (!folder.isEmpty() && FHooks.OpenFolder) {
        FHooks.OpenFolder(folder);
    }
}

void TMainForm::btnTaskInfoClick()
{
    TZelTask* task = GetCurrTask();
    if (!task || !FHooks.EditOutputSettings)
        return;
    if (FHooks.EditOutputSettings(FProj.get(), task)) {
        ShowTaskSettings(GetCurrTask());
        // The dialog was given the whole project, so every row is renewed, not just this task's.
        RefreshFormatColumn();
    }
}

void TMainForm::acOptionExecute()
{
    if (!AppConfig || !FHooks.EditDefaultOptions)
        return;
    // Read before the dialog can change it, for the comparison passed to ApplyDefaults.
    const std::string suffix = AppConfig->DefOutputSuffix();
    // Cleared first, so that afterwards it tells only of changes made in this dialog.
    AppConfig->Modified = false;
    if (!FHooks.EditDefaultOptions() || !AppConfig->Modified || FProj->Tasks.Count() == 0 || FConverting)
        return;
    if (Ask(QStringLiteral("Apply default setting to current output setting?"), mbYesNo, mkInfo) != idYes)
        return;
    FProj->ApplyDefaults(AppConfig->DefOutputSuffix() != suffix);
    ShowTaskSettings(GetCurrTask());
    RefreshFormatColumn();
}
