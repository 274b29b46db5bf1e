// The output settings of one task: format and encoders, frame rate, size,
// bit rate, speed, background, music, image-sequence format, the project's
// logo, looping. Edits live in the controls until OK.
#pragma once

#include "BaseUIFrm.h"
#include "DesignControls.h"

#include <cstdint>

class QTabWidget;
class TColorEdit;
class TMaskEdit;
class TZelProj;
class TZelTask;

class TVOutputInfoForm : public TBaseUIForm {
    Q_OBJECT
public:
    explicit TVOutputInfoForm(QWidget* Parent = nullptr);

    // Fills every control from the task and the project, without running a
    // change handler; the two are kept for SaveToTask.
    void LoadFromTask(TZelProj& Proj, TZelTask& Task);
    // Stores the controls into the task and the project (and, with "Apply to
    // all tasks", into every other task).
    void SaveToTask();

    // The speed the list's text stands for / shows a speed in the list.
    double ReadSpeed() const;
    void ShowSpeed(double Speed);

protected:
    void btnOkMeClick() override;
    void AdjustLayoutForDpi() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildVideoPage(QWidget* Page);
    void BuildAudioPage(QWidget* Page);
    void BuildImagePage(QWidget* Page);
    void BuildLogoPage(QWidget* Page);
    void BuildLoopPage(QWidget* Page);

    void FillCodecLists(int Format);
    // The animated picture formats keep each GIF frame's own delay and have
    // no sound: frame rate, bit rate and music are off for them.
    void EnableFormatOptions(int Format);
    void ApplyFormatDefaults(int Format);
    void UpdateBitrate();
    // The bit rate edit shows the size to fit in (kB) or the rate (kbps).
    void ShowBitrateOrSize();

    void cbVFChange();
    void cbFPSChange();
    void cbSizeChange();
    void edtWExit();
    void edtHExit();
    void cbVQualityChange();
    void cbSpeedExit();
    void rbBKAudoClick();
    void cbxMusicClick();
    void edtMusicButtonClick();
    void cbLogoClick();
    void edtLogoButtonClick();
    void rbNoLoopClick();

    TZelProj* FProj = nullptr;
    TZelTask* FTask = nullptr;

public:
    // The controls, named as the skin files and the tests know them.
    QTabWidget* pcMain;
    QCheckBox* cbxApplyAll;
    // Video
    QComboBox* cbVF;
    QComboBox* cbVCoder;
    QComboBox* cbFPS;
    TqelEdit* edtW;
    TqelEdit* edtH;
    QComboBox* cbSize;
    QComboBox* cbVQuality;
    TqelEdit* edtBitrate;       // kbit/s; with "Fit in file size" the size in kB
    QLabel* lblBitrateUnit;
    QComboBox* cbSpeed;
    QRadioButton* rbBKAudo;
    QRadioButton* rbBKCustom;
    TColorEdit* ceBK;
    // Audio
    QCheckBox* cbxMusic;
    QGroupBox* rbMusic;
    TButtonEdit* edtMusic;
    QCheckBox* cbxLoop;
    QComboBox* cbACoder;
    QComboBox* cbChannel;
    TqelEdit* edtAudioBitrate;
    TqelEdit* edtSampleRate;
    QLabel* lblAudioKbps;
    QLabel* lblChannel;
    QLabel* lblSampleRate;
    // Image
    QComboBox* cbFormat;
    QComboBox* cbQuality;
    // Logo
    QCheckBox* cbLogo;
    QGroupBox* rbLogo;
    TButtonEdit* edtLogo;
    QComboBox* cbLogoPos;
    TqelEdit* edtLogoMarginX;
    TqelEdit* edtLogoMarginY;
    // Loop
    QRadioButton* rbLoopOutput;
    TMaskEdit* edtDuration;
    QRadioButton* rbLoopTimes;
    QComboBox* cbLoopTimes;
    QRadioButton* rbNoLoop;
    QCheckBox* cbxExactTiming;
};

// Edits the task's output settings (and the project's logo) in the dialog;
// true when the user pressed OK, and only then is anything stored.
bool EditOutputSettings(TZelProj& Proj, TZelTask& Task);
