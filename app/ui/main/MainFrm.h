// The program's main window: the task list, the settings of the current task,
// the conversion control with its progress, the preview pane, the frame and
// the help menu. The preview pane (TPreviewPane) and the settings panel
// (TTaskSettingsPanel) are widgets of their own that the window creates and
// wires. Its source is split by concern:
//   MainFrm.cpp           life cycle, frame, title bar, help menu, command line,
//                         the preview pane's wiring
//   MainFrm_TaskList.cpp  the task list and its toolbar
//   MainFrm_Panel.cpp     the settings panel's wiring: its edits reach the
//                         tasks, the project and the list
//   MainFrm_Convert.cpp   starting, following and cancelling a conversion
#pragma once

#include "BaseFrm.h"
#include "Movrel.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QTreeWidgetItem;
class TConvertMessages;
class TImage;
class TInstallTrackThread;
class TLogoOverlay;
class TPreviewPane;
class TTaskListView;
class TTaskSettingsPanel;
class TZelProj;
class TZelTask;
class TqelButton;

// What the window asks of the desktop, replaceable so tests can answer
// without a person (every box returns at once).
struct TMainFormHooks {
    // A message box: Buttons 1 OK, 3 Yes/No; Kind 1 information,
    // 2 question, 3 error, 4 warning; returns 1 (OK), 6 (Yes) or 7 (No).
    std::function<int(const QString& Text, int Buttons, int Kind)> MessageBox;
    // The open dialog of pictures: the chosen files, empty when cancelled.
    std::function<QStringList()> ChooseFiles;
    // A folder chooser starting at Start: the folder, empty when cancelled.
    std::function<QString(const QString& Start)> SelectFolder;
    // The file manager on a folder / with a file selected.
    std::function<bool(const QString& Folder)> OpenFolder;
    std::function<bool(const QString& File)> ShowInFileManager;
    // The output settings of a task and the default options; true on OK.
    std::function<bool(TZelProj* Proj, TZelTask* Task)> EditOutputSettings;
    std::function<bool()> EditDefaultOptions;
    // The web browser.
    std::function<bool(const QString& Address)> OpenUrl;
    // The About dialog.
    std::function<void()> ShowAbout;
    // The overwrite question for an existing output file.
    std::function<TOverwriteFlag(const QString& FileName)> ConfirmOverwrite;
    // Closes the message box MessageBox has open, as No (the window's
    // question no longer applies).
    std::function<void()> CloseMessageBox;
};

// White text on the dark window (labels, check boxes), grey when disabled.
void SetLightText(QWidget* Control);
// The small type of the window's strips and captions: 8 point Arial.
void SetStripFont(QWidget* Control);

class TMainForm : public TBaseForm {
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

    // tools/screenshots.sh: a main window in State ("main-empty",
    // "main-tasks", "main-converting", "main-done", "main-help") with Inputs
    // as its tasks and its outputs going to OutputDir; the screen around it
    // is saved as File. False when the picture was not saved.
    static bool TakeScreenshot(const QString& State, const QString& File, const QStringList& Inputs,
                               const QString& OutputDir);

    // The user guide "Help Content" opens: docs/user-guide.html of the
    // program folder.
    static QString UserGuideFile();

    TZelProj* Project() const { return FProj.get(); }
    TMainFormHooks& Hooks() { return FHooks; }
    bool Converting() const { return FConverting; }

    // --- task list (MainFrm_TaskList.cpp)
    // Adds files as tasks in order (files already listed are skipped); stops
    // at the first file that cannot be added and shows its error.
    void AddFiles(const QStringList& Files, bool Checked = true);
    // Files dropped onto the list: those the open dialog's filter takes.
    void DropFiles(const QStringList& Files);
    // Files another copy of the program sent ("pelova --add"): added as a
    // drop adds them, and during a conversion at once but unticked (the
    // batch under way is not changed); while the cancel question is open,
    // once it has been answered.
    void AddSentFiles(const QStringList& Files);
    TZelTask* GetCurrTask() const;
    QTreeWidgetItem* FindTaskItem(const TZelTask* Task) const;

    // --- logo overlay (MainFrm_Convert.cpp)
    // The logo as the next conversion will draw it, read on this thread.
    std::shared_ptr<const TLogoOverlay> LogoImage() const { return FLogoImage; }

protected:
    // TBaseForm
    void LoadSkin() override;
    void AdjustLayoutForDpi() override;
    bool GetResizeMargins(TResizeMargins& Margins) override;
    QColor FocusRingColor() const override;

    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // ---------------------------------------------- life cycle, frame (MainFrm.cpp)
    void CreateFrame();
    void CreateHelpMenu();
    void FormResize();
    bool FormCloseQuery();
    void imgTopMouseMove(TImage* Sender, QMouseEvent* Event);
    void imgTopDblClick(TImage* Sender, QMouseEvent* Event);
    void btnMinClick();
    void btnMaxClick();
    void btnRestoreClick();
    void btnCloseMeClick();
    void btnHelpClick();
    void pmHelpPopup();
    void pmiHelpClick();
    void pmiSupportClick();
    void acLocateLogExecute();
    void About1Click();
    void UpdateMaxRestoreButtons();
    int Ask(const QString& Text, int Buttons, int Kind);

    // ------------------------------------------- task list (MainFrm_TaskList.cpp)
    void CreateTaskPane();
    void LayoutTaskPane();
    void acAddExecute(QObject* Sender);
    void acRemoveExecute();
    void acRemoveAllExecute();
    void btnUpClick();
    void acMoveDownExecute();
    void MoveTasks(bool Up);
    void cbxCheckClick();
    void lvTaskCurrentChanged();
    void lvTaskItemChanged(QTreeWidgetItem* Item, int Column);
    void lvTaskDblClick();
    void FillTaskItem(TZelTask* Task, QTreeWidgetItem* Item);
    void SetItemIcon(QTreeWidgetItem* Item, int Index);
    // The row's "Progress" text, and its hint (a failure's text; empty: none).
    void SetItemProgress(QTreeWidgetItem* Item, const QString& Text, const QString& Hint = QString());
    void RebuildTaskList();
    void RenumberTaskItems();
    void SaveListState();
    void ShowCurrentTask();
    void HideProgress();
    TZelTask* ItemTask(const QTreeWidgetItem* Item) const;

    // ------------------------------------- settings panel (MainFrm_Panel.cpp)
    void CreateSettingsPanel();
    // The panel shows Task (the defaults without one), its controls on
    // while there is a task and no conversion.
    void ShowTaskSettings(TZelTask* Task);
    void EnableTaskControls(bool On);
    // The panel's value of Control (nullptr: every value) into Task.
    void StoreControlValue(TZelTask* Task, const QObject* Control);
    void RefreshFormatColumn();
    void cbVFChange(int Format);
    void acSaveCurrTaskExecute(const QObject* Sender);
    void edtTitleChange(const QString& Title);
    void edtOutputChange(const QString& Folder);
    void edtOutputButtonClick();
    void cbxUseInputClick(bool On);
    void btnTargetClick();
    void btnTaskInfoClick();
    void acOptionExecute();
    // Tasks of the rows that are selected or have the focus, in list order.
    QList<TZelTask*> EditedTasks() const;

    // --------------------------------- conversion control (MainFrm_Convert.cpp)
    void CreateConvertControls();
    void RenewMessages();
    void btnConvertClick(QObject* Sender);
    void btnCancelClick();
    void EnterConverting();
    void LeaveConverting();
    void ConvertProgress(int Index, int Count, int Percent);
    void ConvertTaskDone(int Index, int Count);
    void ConvertError(int Index, const QString& Text, bool Cancelled);
    void ConvertFinished(int Converted, int First);
    // Task Index of the batch has been heard of: started, and at Percent
    // (100 once it has ended).
    void NoteBatchTask(int Index, int Percent);
    // The batch bar: the share of all the batch's work done (each task's
    // percent, an ended task whole); the label: the tasks started of all.
    void ShowProgress();
    // The end of a batch with failures: "N of M converted" and the failures.
    void ShowBatchFailures(int Converted, int First);
    // Opens the output folder of checked task First (of the first task
    // when there is no such task).
    void OpenOutputFolder(int First);
    // The question "Cancel conversion now?" closed because the batch ended.
    void CloseQuestion();
    QTreeWidgetItem* CheckedTaskItem(int Index) const;
    TOverwriteFlag AskOverwrite(const std::string& FileName);

    // ------------------------------------------------- preview pane (MainFrm.cpp)
    void CreatePreviewPane();
    void LoadPreview(TZelTask* Task);
    void ClearPreview();

    // ------------------------------------------------------------- members
    std::unique_ptr<TZelProj> FProj;
    std::shared_ptr<const TLogoOverlay> FLogoImage;
    bool FConverting = false;
    std::unique_ptr<TInstallTrackThread> FTrackThread;
    TConvertMessages* FMessages = nullptr;
    bool FCommandLineRun = false;    // the window converts the command line's one file
    bool FCommandLineEnded = false;  // that conversion ended: later engine messages change nothing
    std::string FCommandOutput;  // the command-line conversion's video file or picture folder
    bool FClosing = false;
    // "Cancel conversion now?" is open: the batch is paused, and what ends
    // the batch meanwhile (its last messages) closes the question and is
    // handled once it has closed, as are files sent meanwhile.
    bool FCancelAsking = false;
    std::vector<std::function<void()>> FHeldMessages;
    QStringList FHeldFiles;
    // The batch under way, several tasks at once: each task's percent (-1
    // before its first message), and its failures in the order they came
    // (task index and text; a cancel is none).
    std::vector<int> FBatchPercent;
    std::vector<std::pair<int, QString>> FBatchFailures;
    int FListChangeLock = 0;      // > 0: row changes do not refresh panel and preview
    QStringList FDialogFiles;     // the open dialog's list of names (also filled by a drop)
    TMainFormHooks FHooks;

    // Frame and title bar.
    TImage* imgTop = nullptr;
    TImage* imgLeft = nullptr;
    TImage* imgRight = nullptr;
    TImage* imgBottom = nullptr;
    TImage* imgLeftTop = nullptr;
    TImage* imgRightTop = nullptr;
    TImage* imgLeftBottom = nullptr;
    TImage* imgRightBottom = nullptr;
    TImage* logoAM = nullptr;
    QLabel* lblTitle = nullptr;
    TqelButton* btnMin = nullptr;
    TqelButton* btnMax = nullptr;
    TqelButton* btnRestore = nullptr;
    TqelButton* btnCloseMe = nullptr;
    TqelButton* btnHelp = nullptr;
    QMenu* pmHelp = nullptr;
    QWidget* pnlClient = nullptr;
    QSplitter* Splitter1 = nullptr;

    // Toolbar.
    TqelButton* btnAdd = nullptr;
    TqelButton* btnRemove = nullptr;
    TqelButton* btnRemoveAll = nullptr;
    TqelButton* btnUp = nullptr;
    TqelButton* btnDown = nullptr;
    TqelButton* btnOption = nullptr;
    TImage* imgToolSeparator = nullptr;

    // Task pane.
    QWidget* pnlLeft = nullptr;
    TTaskListView* lvTask = nullptr;
    TImage* imgListTop = nullptr;
    TImage* imgListTopRight = nullptr;
    TImage* imgListRight = nullptr;
    TImage* imgListBottomRight = nullptr;
    TImage* imgListBottom = nullptr;
    QCheckBox* cbxCheck = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* lblProgress = nullptr;

    // The preview pane, right of the splitter.
    TPreviewPane* FPreview = nullptr;

    // The settings panel, and three of its controls the conversion and the
    // list use: the extraction's button and box, and "More info...", which
    // a double click on the list follows.
    TTaskSettingsPanel* FPanel = nullptr;
    TqelButton* btnExtract = nullptr;
    QCheckBox* cbxBatch = nullptr;
    TqelButton* btnTaskInfo = nullptr;

    // Conversion.
    TqelButton* btnConvert = nullptr;
    TqelButton* btnCancel = nullptr;
};
