// The About dialog: banner, version, support address and notice.
#pragma once

#include "BaseUIFrm.h"

class TImage;

class TAboutForm : public TBaseUIForm {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* Parent = nullptr);

protected:
    void LoadSkin() override;
    void AdjustLayoutForDpi() override;

private:
    // Banner centred; version right-aligned 13 pixels inside its right edge.
    void CentreBanner();

public:
    TImage* Image1;
    QLabel* lblVersion;
    QLabel* lblSupport;
    QLabel* lblNotice;
};

void ShowAbout();
