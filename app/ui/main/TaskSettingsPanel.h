// The settings of the current task, under the task list: output folder,
// title, video format (a list with the formats' icons), the format and
// quality of image sequences, and the extraction's box and button. The panel
// shows a task and the project's output folder and tells what the user
// changes by its signals; the window writes the changes into the tasks and
// the project.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TButtonEdit;
class TZelProj;
class TZelTask;
class TqelButton;

class TTaskSettingsPanel : public QWidget {
    Q_OBJECT
public:
    // The panel as the window's bottom band left of the conversion button
    // (object name "pnlTaskSettings"): its controls stand at their design
    // places in the window.
    explicit TTaskSettingsPanel(QWidget* Parent);

    // Places the controls at another resolution: each keeps its distance in
    // design pixels to the window's bottom edge, which is the panel's.
    void AdjustLayoutForDpi();
    // Shows the format list: the offered video formats with their icons,
    // Current's selected (the first without a task).
    void SetupVideoPanel(const TZelTask* Current);

    // Shows Task's settings and Proj's output folder, or the defaults
    // without a task; no change signal is sent.
    void ShowTaskSettings(const TZelProj& Proj, const TZelTask* Task);
    // Switches the task's controls on or off ("Find target" stays on).
    void EnableTaskControls(bool On);
    // The extension label: Task's output extension.
    void ShowExtension(const TZelTask& Task);
    // The output folder and "Use input path", set without a change signal.
    void SetOutputFolder(const QString& Folder);
    void SetUseInputPath(bool On);

    // Copies the value of Control (the image format or quality box) into
    // Task; without a control the image format, quality and title.
    void StoreControlValue(TZelTask& Task, const QObject* Control = nullptr) const;

    QString OutputFolder() const;
    QString Title() const;

    // The extraction's controls, which the conversion reads and starts from,
    // and "More info...", which the list's double click follows.
    TqelButton* ExtractButton() const { return btnExtract; }
    QCheckBox* BatchExtractBox() const { return cbxBatch; }
    TqelButton* TaskInfoButton() const { return btnTaskInfo; }

    // The controls that take the keyboard, in their tab order.
    QList<QWidget*> TabChain() const;

signals:
    // The user's changes: the video format chosen (its code; vfNone for none),
    // the image format or quality changed (Control: the box, for
    // StoreControlValue), the title and the output folder typed, the folder
    // button, "Use input path" clicked, "Find target" and "More info..."
    // pressed.
    void VideoFormatChanged(int Format);
    void ImageSettingChanged(const QObject* Control);
    void TitleChanged(const QString& Title);
    void OutputFolderChanged(const QString& Folder);
    void OutputFolderButtonClicked();
    void UseInputPathClicked(bool On);
    void FindTargetClicked();
    void TaskInfoClicked();

private:
    void FitToControls();

    QLabel* lblOutput = nullptr;
    TButtonEdit* edtOutput = nullptr;
    TqelButton* btnTarget = nullptr;
    QLabel* lblSWFTitle = nullptr;
    QLineEdit* edtTitle = nullptr;
    QLabel* lblExt = nullptr;
    QCheckBox* cbxUseInput = nullptr;
    TqelButton* btnTaskInfo = nullptr;
    QLabel* lblSWFSize = nullptr;
    QComboBox* cbVF = nullptr;
    QLabel* lblImageFormat = nullptr;
    QComboBox* cbFormat = nullptr;
    QLabel* lblQuality = nullptr;
    QComboBox* cbQuality = nullptr;
    QCheckBox* cbxBatch = nullptr;
    TqelButton* btnExtract = nullptr;
};
