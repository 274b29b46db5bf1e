// The main window's task list: its toolbar, adding by dialog and by drop,
// removing, moving, checking, and the rows themselves.
#include "MainFrm.h"

#include "Anchors.h"
#include "DefaultSkin.h"
#include "Platform.h"
#include "QelButton.h"
#include "QelImage.h"
#include "TaskListView.h"
#include "ZelProj.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QSplitter>

namespace {

// Height of the strip under the list (check box, progress bar and label).
constexpr int StripHeight = 27;

// The icons are loaded once, on the first call, and kept for the rest of the run. The result is a
// reference into static storage, and an index outside the list, such as -1, gives the empty icon.
const QIcon& TaskIcon(int Index)
{
    static const QList<QIcon> icons = [] {
        QList<QIcon> list;
        for (int i = 0; i < tiIconCount; ++i)
            list << QIcon(QPixmap::fromImage(DefaultSkinImage(QStringLiteral("TMainForm.ImageList1.%1").arg(i))));
        return list;
    }();
    static const QIcon none;
    return Index >= 0 && Index < icons.size() ? icons[Index] : none;
}

} // namespace

// The size is in points, so the width of a text in pixels varies with the screen; LayoutTaskPane
// therefore measures the texts instead of relying on the designed widths.
void SetStripFont(QWidget* Control)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    Control->setFont(font);
}

void SetLightText(QWidget* Control)
{
    // The text only: the box and its tick keep the style's colours.
    QPalette p = Control->palette();
    // This call sets the colour for all the states of the control, so the disabled colour has to
    // be set after it or it would be overwritten.
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 162, 184));
    Control->setPalette(p);
}

// Splitter1 must exist before this runs. The controls inside pnlLeft get no geometry here;
// LayoutTaskPane places them.
void TMainForm::CreateTaskPane()
{
    // Toolbar.
    struct TToolButton {
        // Address of the window's field that receives the button, so that one loop can fill all
        // the fields of the table.
        TqelButton** Button;
        const char* Name;
        int Left;
        const char* Hint;
    };
    const TToolButton tools[] = {
        {&btnAdd, "btnAdd", 22, "Add"},          {&btnRemove, "btnRemove", 70, "Remove"},
        {&btnRemoveAll, "btnRemoveAll", 118, "Remove all"}, {&btnUp, "btnUp", 166, "Move up"},
        {&btnDown, "btnDown", 214, "Move down"}, {&btnOption, "btnOption", 270, "Options"},
    };
    for (const TToolButton& t : tools) {
        auto* button = new TqelButton(this);
        button->setObjectName(QLatin1String(t.Name));
        SetDesignGeometry(button, t.Left, 31, 40, 35);
        button->setToolTip(QLatin1String(t.Hint));
        *t.Button = button;
    }
    // The button passes itself as the sender, which makes acAddExecute ask for files; DropFiles
    // passes null to skip that question.
    connect(btnAdd, &QAbstractButton::clicked, this, [this] { acAddExecute(btnAdd); });
    connect(btnRemove, &QAbstractButton::clicked, this, &TMainForm::acRemoveExecute);
    connect(btnRemoveAll, &QAbstractButton::clicked, this, &TMainForm::acRemoveAllExecute);
    connect(btnUp, &QAbstractButton::clicked, this, &TMainForm::btnUpClick);
    connect(btnDown, &QAbstractButton::clicked, this, &TMainForm::acMoveDownExecute);
    connect(btnOption, &QAbstractButton::clicked, this, &TMainForm::acOptionExecute);
    imgToolSeparator = new TImage(this);
    imgToolSeparator->setObjectName(QStringLiteral("imgToolSeparator"));
    SetDesignGeometry(imgToolSeparator, 262, 28, 2, 40);

    // The task pane, left of the splitter.
    pnlLeft = new QWidget(Splitter1);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    pnlLeft->setMinimumWidth(DesignPixels(200));
    Splitter1->addWidget(pnlLeft);

    lvTask = new TTaskListView(pnlLeft);
    lvTask->setObjectName(QStringLiteral("lvTask"));
    lvTask->setAttribute(Qt::WA_OpaquePaintEvent);
    lvTask->installEventFilter(this);
    connect(lvTask, &TTaskListView::FilesDropped, this, &TMainForm::DropFiles);
    // Both signals are needed, since either can change without the other: a Ctrl+click on the
    // current row changes only the selection.
    connect(lvTask, &QTreeWidget::currentItemChanged, this, [this] { lvTaskCurrentChanged(); });
    connect(lvTask, &QTreeWidget::itemSelectionChanged, this, [this] { lvTaskCurrentChanged(); });
    connect(lvTask, &QTreeWidget::itemChanged, this, &TMainForm::lvTaskItemChanged);
    connect(lvTask, &QTreeWidget::itemDoubleClicked, this, [this] { lvTaskDblClick(); });

    auto piece = [this](const char* Name) {
        auto* image = new TImage(pnlLeft);
        image->setObjectName(QLatin1String(Name));
        image->SetStretch(true);
        return image;
    };
    imgListTop = piece("imgListTop");
    imgListTopRight = piece("imgListTopRight");
    imgListRight = piece("imgListRight");
    imgListBottomRight = piece("imgListBottomRight");
    imgListBottom = piece("imgListBottom");

    cbxCheck = new QCheckBox(QStringLiteral("Check / Uncheck all"), pnlLeft);
    cbxCheck->setObjectName(QStringLiteral("cbxCheck"));
    SetStripFont(cbxCheck);
    SetLightText(cbxCheck);
    cbxCheck->setChecked(true);
    // The signal is clicked, not toggled, so setting the box from code does not change the ticks
    // of the rows.
    connect(cbxCheck, &QCheckBox::clicked, this, &TMainForm::cbxCheckClick);

    ProgressBar1 = new QProgressBar(pnlLeft);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setStyleSheet(QStringLiteral(
        "QProgressBar { background: rgb(16, 49, 104); border: 1px solid rgb(96, 128, 180); border-radius: 4px; }"
        "QProgressBar::chunk { background: white; border-radius: 3px; margin: 1px; }"));
    ProgressBar1->hide();

    lblProgress = new QLabel(pnlLeft);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    SetStripFont(lblProgress);
    lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblProgress->setAutoFillBackground(true);
    lblProgress->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgb(16, 49, 104); }"));
    lblProgress->hide();

    // Installed last, so the filter sees no event of pnlLeft while its children are still being
    // made.
    pnlLeft->installEventFilter(this);
}

// Works upwards from the strip at the bottom. With a pane of 400 x 300 and a scale of 1, the strip
// starts at 273, the list covers 4 to 269 and the bottom frame piece fills 269 to 273.
void TMainForm::LayoutTaskPane()
{
    auto d = [](int Value) { return DesignPixels(Value); };
    const int w = pnlLeft->width(), h = pnlLeft->height(), s = d(StripHeight);
    lvTask->setGeometry(0, d(4), w - d(3), h - s - d(8));
    imgListTop->setGeometry(0, 0, w, d(4));
    imgListTopRight->setGeometry(w - d(3), 0, d(3), d(4));
    imgListRight->setGeometry(w - d(3), 0, d(3), h - s);
    imgListBottomRight->setGeometry(w - d(4), h - s - d(4), d(4), d(4));
    imgListBottom->setGeometry(0, h - s - d(4), w, d(4));
    const int strip = h - s;
    // The box, the bar and the label each as wide as their text needs, at
    // least as designed.
    const int boxWidth = std::max(d(122), cbxCheck->sizeHint().width());
    cbxCheck->setGeometry(d(2), strip + d(5), boxWidth, d(18));
    const int labelWidth = std::max(d(62), lblProgress->fontMetrics().horizontalAdvance(QStringLiteral("000 / 000")) + d(4));
    lblProgress->setGeometry(w - d(4) - labelWidth, strip + d(6), labelWidth, d(18));
    const int barLeft = std::max(d(128), cbxCheck->geometry().right() + d(4));
    // The bar takes what lies between the box and the label. At a scale of 1, a pane 400 wide with
    // a label of 62 puts the label at 334 and gives the bar 334 - 8 - 128 = 198. The lower limit
    // keeps the width positive in a narrow pane.
    ProgressBar1->setGeometry(barLeft, strip + d(7), std::max(d(20), lblProgress->x() - d(8) - barLeft), d(16));
}

// ---------------------------------------------------------------- rows ---

TZelTask* TMainForm::ItemTask(const QTreeWidgetItem* Item) const
{
    // FillTaskItem stores the task's address as a plain pointer. The row does not own the task, so
    // the pointer is good only as long as the task exists.
    return Item ? static_cast<TZelTask*>(Item->data(tcNumber, TaskRole).value<void*>()) : nullptr;
}

TZelTask* TMainForm::GetCurrTask() const
{
    return ItemTask(lvTask->currentItem());
}

// Compares addresses, not file names, and walks the rows from the top.
QTreeWidgetItem* TMainForm::FindTaskItem(const TZelTask* Task) const
{
    // Without this test a null task would match a row that holds no task.
    if (!Task)
        return nullptr;
    for (int i = 0; i < lvTask->topLevelItemCount(); ++i)
        if (ItemTask(lvTask->topLevelItem(i)) == Task)
            return lvTask->topLevelItem(i);
    return nullptr;
}

// The task must already be in FProj->Tasks, because its number is its index there plus one. The
// lock is a counter rather than a flag, so this can run inside RebuildTaskList, which holds it
// too, without releasing it early.
void TMainForm::FillTaskItem(TZelTask* Task, QTreeWidgetItem* Item)
{
    ++FListChangeLock;
    Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    Item->setText(tcNumber, QString::number(FProj->Tasks.IndexOf(Task) + 1));
    for (int c = tcFileName; c < tcColumnCount; ++c)
        Item->setText(c, TaskColumnText(Task, c));
    Item->setTextAlignment(tcOutputFormat, Qt::AlignCenter);
    Item->setTextAlignment(tcProgress, Qt::AlignCenter);
    Item->setCheckState(tcNumber, Task->Checked ? Qt::Checked : Qt::Unchecked);
    Item->setIcon(tcNumber, TaskIcon(TaskImageIndex(Task)));
    // The index is kept next to the icon because it cannot be read back from a QIcon. SetItemIcon
    // has to keep the two in step.
    Item->setData(tcNumber, TaskIconRole, TaskImageIndex(Task));
    Item->setData(tcNumber, TaskRole, QVariant::fromValue(static_cast<void*>(Task)));
    --FListChangeLock;
}

void TMainForm::SetItemIcon(QTreeWidgetItem* Item, int Index)
{
    ++FListChangeLock;
    Item->setIcon(tcNumber, TaskIcon(Index));
    Item->setData(tcNumber, TaskIconRole, Index);
    --FListChangeLock;
}

// Writing a text makes the list emit itemChanged; the lock keeps lvTaskItemChanged from taking it
// for the user's action.
void TMainForm::SetItemProgress(QTreeWidgetItem* Item, const QString& Text)
{
    ++FListChangeLock;
    Item->setText(tcProgress, Text);
    --FListChangeLock;
}

// Relies on the rows standing in the order of the tasks. After the second of three rows is
// removed, the numbers 1 and 3 become 1 and 2.
void TMainForm::RenumberTaskItems()
{
    ++FListChangeLock;
    for (int i = 0; i < lvTask->topLevelItemCount(); ++i)
        lvTask->topLevelItem(i)->setText(tcNumber, QString::number(i + 1));
    --FListChangeLock;
}

// Copies selection, focus and ticks from the rows to their tasks. cbxCheckClick and
// lvTaskItemChanged do not write Checked themselves, so this has to run before a task's Checked is
// relied on.
void TMainForm::SaveListState()
{
    QTreeWidgetItem* current = lvTask->currentItem();
    for (int i = 0; i < lvTask->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvTask->topLevelItem(i);
        if (TZelTask* task = ItemTask(item)) {
            task->Selected = item->isSelected();
            task->Focused = item == current;
            task->Checked = item->checkState(tcNumber) == Qt::Checked;
        }
    }
}

// The counterpart of SaveListState: the rows are made anew from the tasks. State that was not
// saved before the call is lost with the old rows.
void TMainForm::RebuildTaskList()
{
    ++FListChangeLock;
    lvTask->setUpdatesEnabled(false);
    lvTask->clear();
    QTreeWidgetItem* focused = nullptr;
    for (int i = 0; i < FProj->Tasks.Count(); ++i) {
        TZelTask* task = FProj->Tasks[i];
        // Made directly in the list, since setSelected has no effect on an item that belongs to no
        // tree.
        auto* item = new QTreeWidgetItem(lvTask);
        FillTaskItem(task, item);
        item->setSelected(task->Selected);
        if (task->Focused)
            focused = item;
    }
    if (focused)
        lvTask->setCurrentItem(focused, 0, QItemSelectionModel::NoUpdate);
    lvTask->setUpdatesEnabled(true);
    --FListChangeLock;
}

// -------------------------------------------------------------- adding ---

void TMainForm::acAddExecute(QObject* Sender)
{
    // A click on the button asks for files; any other sender takes the names already left in
    // FDialogFiles.
    if (Sender == btnAdd) {
        // A missing hook counts as a cancelled dialog: both give an empty list, and FDialogFiles
        // keeps its earlier content.
        const QStringList files = FHooks.ChooseFiles ? FHooks.ChooseFiles() : QStringList();
        if (files.isEmpty())
            return;
        FDialogFiles = files;
        // The area of the closed dialog repaints before the files are read
        // (files a later start hands over meanwhile are added on their own).
        QCoreApplication::processEvents();
        // The local list is passed on purpose: while events are processed, DropFiles may refill
        // FDialogFiles with other names.
        AddFiles(files);
        return;
    }
    AddFiles(FDialogFiles);
}

// Files that already have a task are skipped. The first failure ends the run: if the second of
// three files fails, the first stays in the list and the third is not tried.
void TMainForm::AddFiles(const QStringList& Files, bool Checked)
{
    QString error;
    for (const QString& file : Files) {
        const std::string name = ArgumentBytes(file);
        if (FProj->FindTask(name))
            continue;
        TZelTask* task = nullptr;
        try {
            task = FProj->AddFile(name);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            break;
        }
        task->Checked = Checked;
        // The row is filled before it joins the list, so it appears complete.
        auto* item = new QTreeWidgetItem();
        FillTaskItem(task, item);
        ++FListChangeLock;
        lvTask->addTopLevelItem(item);
        --FListChangeLock;
        // Long additions show their progress row by row.
        lvTask->viewport()->repaint();
    }
    // With no current row, the first one becomes both current and selected. The lock silences the
    // signals of these two steps, and the explicit call then shows the task once.
    if (!lvTask->currentItem() && lvTask->topLevelItemCount() > 0) {
        ++FListChangeLock;
        lvTask->setCurrentItem(lvTask->topLevelItem(0));
        lvTask->topLevelItem(0)->setSelected(true);
        --FListChangeLock;
        ShowCurrentTask();
    }
    // The bar of a conversion under way stays.
    if (!FConverting)
        HideProgress();
    // Reported last, when the rows, the preview and the progress bar are already in their final
    // state.
    if (!error.isEmpty())
        Ask(error, mbOK, mkError);
}

void TMainForm::AddSentFiles(const QStringList& Files)
{
    // Tested before FConverting, so the files are held whether or not a conversion runs.
    if (FCancelAsking) {
        FHeldFiles << Files;
        return;
    }
    if (!FConverting) {
        DropFiles(Files);
        return;
    }
    // The running batch works on its own copies of the ticked tasks of its
    // start; tasks added now, unticked, change nothing in it.
    const QString filter = QString::fromLatin1(TaskFilesFilter);
    QStringList files;
    for (const QString& file : Files)
        if (MatchesFilter(file, filter))
            files << file;
    // Goes straight to AddFiles, as DropFiles ignores everything while a conversion runs.
    if (!files.isEmpty())
        AddFiles(files, false);
}

void TMainForm::DropFiles(const QStringList& Files)
{
    if (FConverting)
        return;
    const QString filter = QString::fromLatin1(TaskFilesFilter);
    FDialogFiles.clear();
    for (const QString& file : Files)
        if (MatchesFilter(file, filter))
            FDialogFiles << file;
    // The null sender makes acAddExecute use the filtered names without opening the dialog.
    if (!FDialogFiles.isEmpty())
        acAddExecute(nullptr);
}

// ------------------------------------------------------------ removing ---

void TMainForm::acRemoveExecute()
{
    if (lvTask->topLevelItemCount() == 0)
        return;
    if (Ask(QStringLiteral("Remove selected tasks now?"), mbYesNo, mkQuestion) != idYes)
        return;
    // Remembered before the loop, because deleting rows can move the list's current row.
    TZelTask* focused = GetCurrTask();
    ++FListChangeLock;
    // Runs from the last row to the first, so a deletion does not shift the rows still to be
    // visited.
    for (int i = lvTask->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = lvTask->topLevelItem(i);
        if (!item->isSelected())
            continue;
        // Read before the row is deleted, since the pointer is stored in the row. Once the focused
        // task is among those removed, its address must not be used to look for a row.
        TZelTask* task = ItemTask(item);
        if (task == focused)
            focused = nullptr;
        delete item;
        FProj->Tasks.Remove(task);
    }
    --FListChangeLock;
    RenumberTaskItems();
    if (lvTask->topLevelItemCount() > 0) {
        // The row that had the focus keeps it; if it went, the first row takes it.
        QTreeWidgetItem* current = focused ? FindTaskItem(focused) : lvTask->topLevelItem(0);
        ++FListChangeLock;
        // NoUpdate leaves the selection alone, so the row is selected separately on the next line;
        // the signals are locked out, and ShowCurrentTask is called directly afterwards.
        lvTask->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
        current->setSelected(true);
        --FListChangeLock;
        lvTask->scrollToItem(current);
        ShowCurrentTask();
    } else {
        ShowTaskSettings(nullptr);
        ClearPreview();
    }
    HideProgress();
}

void TMainForm::acRemoveAllExecute()
{
    if (lvTask->topLevelItemCount() == 0)
        return;
    if (Ask(QStringLiteral("Remove all tasks now?"), mbYesNo, mkQuestion) != idYes)
        return;
    ++FListChangeLock;
    // The rows go before the tasks, so no row is left pointing at a task that has been taken out.
    lvTask->clear();
    FProj->Tasks.Clear();
    --FListChangeLock;
    ShowTaskSettings(nullptr);
    ClearPreview();
    HideProgress();
}

// -------------------------------------------------------------- moving ---

void TMainForm::btnUpClick()
{
    MoveTasks(true);
}

void TMainForm::acMoveDownExecute()
{
    MoveTasks(false);
}

// The task list moves by its own Selected flags, not by the rows, so the state of the rows must be
// saved before the move. The rebuild then brings back selection, focus and ticks in the new order.
void TMainForm::MoveTasks(bool Up)
{
    FProj->Tasks.ClearSelection();
    SaveListState();
    if (Up)
        FProj->Tasks.MoveSelectedUp();
    else
        FProj->Tasks.MoveSelectedDown();
    RebuildTaskList();
}

// ------------------------------------------------------------ checking ---

void TMainForm::cbxCheckClick()
{
    // The clicked signal comes after the box has changed, so this is already the new state.
    const Qt::CheckState state = cbxCheck->isChecked() ? Qt::Checked : Qt::Unchecked;
    // Without the lock, the tick of the current row would load its preview again.
    ++FListChangeLock;
    for (int i = 0; i < lvTask->topLevelItemCount(); ++i)
        lvTask->topLevelItem(i)->setCheckState(tcNumber, state);
    --FListChangeLock;
}

// ------------------------------------------------------ list's changes ---

void TMainForm::lvTaskCurrentChanged()
{
    if (FListChangeLock > 0)
        return;
    QTreeWidgetItem* current = lvTask->currentItem();
    // Current and selected may change one after the other; a current row that is not selected
    // leaves the settings and the preview as they are.
    if (current && current->isSelected())
        ShowCurrentTask();
}

void TMainForm::lvTaskItemChanged(QTreeWidgetItem* Item, int Column)
{
    // Texts and icons are written with the lock held; what remains is the
    // user's tick in a check box.
    if (FListChangeLock > 0 || Column != tcNumber)
        return;
    // A tick in another row does not change what is shown.
    if (Item == lvTask->currentItem() && Item->isSelected())
        ShowCurrentTask();
}

// Also valid with no current row: the settings then get a null task and the preview is emptied.
void TMainForm::ShowCurrentTask()
{
    TZelTask* task = GetCurrTask();
    ShowTaskSettings(task);
    if (task)
        LoadPreview(task);
    else
        ClearPreview();
}

void TMainForm::lvTaskDblClick()
{
    // A double click obeys the same condition as the button: while btnTaskInfo is disabled,
    // nothing opens.
    if (!lvTask->selectedItems().isEmpty() && btnTaskInfo->isEnabled())
        btnTaskInfoClick();
}

void TMainForm::HideProgress()
{
    ProgressBar1->hide();
    lblProgress->hide();
}
