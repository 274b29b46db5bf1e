// The program-wide defaults new tasks take (video format, quality and bit
// rate, image-sequence format and quality, where outputs go, exact timing),
// the preview-loop switch and the tasks a batch converts at once. Stored into the configuration, and its file
// written, on OK only.
#pragma once

#include "BaseUIFrm.h"
#include "DesignControls.h"

class TVOptionsForm : public TBaseUIForm {
    Q_OBJECT
public:
    explicit TVOptionsForm(QWidget* Parent = nullptr);

    void LoadFromConfig();
    void SaveToConfig();

protected:
    void btnOkMeClick() override;

private:
    void rbInputClick();
    void edtOutputButtonClick();
    void cbVQualityChange();

public:
    QGroupBox* gbDefault;
    QComboBox* cbVF;
    QComboBox* cbVQuality;
    QLabel* lblBitrate;
    TqelEdit* edtBitrate;
    QLabel* lblKbps;
    QComboBox* cbFormat;
    QComboBox* cbQuality;
    QRadioButton* rbInput;
    QRadioButton* rbCustom;
    TButtonEdit* edtOutput;
    QCheckBox* cbxExactTiming;
    QCheckBox* cbxLoop;
    QLabel* lblTasksAtOnce;
    QComboBox* cbTasksAtOnce;
};

// Edits the configuration's defaults; true when the user pressed OK (the
// configuration was then saved).
bool EditDefaultOptions();
