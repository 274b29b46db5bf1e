// The dialog frame: title strip, edges and corners from pictures, the title
// icon and caption, the title buttons and the OK and Cancel buttons. Every
// dialog derives from it. Modal results: 1 OK, 2 Cancel (also for Escape,
// the close button and the window manager's close). From the keyboard: Tab
// runs through the controls and then the buttons along the bottom; Enter
// presses the focused button, or else the default button (OK); Space the
// focused button; Escape closes.
#pragma once

#include "BaseFrm.h"

class QLabel;
class QMouseEvent;
class TImage;
class TqelButton;

class TBaseUIForm : public TBaseForm {
    Q_OBJECT
public:
    explicit TBaseUIForm(QWidget* Parent = nullptr);

    // The title as the frame shows it and as the window manager and task
    // switchers list it.
    void SetCaption(const QString& Caption);
    QString Caption() const;

    // The creation sequence of a dialog: the base's, then the rounded shape.
    void FormCreate();

    // Every close without a choice is Cancel.
    void reject() override;

    // The button Enter presses when no button has the focus (btnOkMe unless
    // set otherwise; none when null).
    void SetDefaultButton(TqelButton* Button);
    TqelButton* DefaultButton() const;

protected:
    void ApplyLanguage() override;
    void LoadSkin() override;
    void AdjustLayoutForDpi() override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

    // Sets the client size in design pixels; anchored controls follow.
    void SetDesignClientSize(int Width, int Height);
    // Minimum client size in design pixels.
    void SetDesignMinimumSize(int Width, int Height);

    virtual void btnOkMeClick();
    virtual void btnCancelMeClick();
    void btnCloseMeClick();
    void btnMinClick();
    void btnMaxClick();
    void btnRestoreClick();
    void imgTopMouseMove(QWidget* Sender, QMouseEvent* Event);
    void lblCaptionMouseMove(QMouseEvent* Event);
    void imgTopDblClick(QWidget* Sender, QMouseEvent* Event);

    TImage* imgTop;
    TImage* imgLeft;
    TImage* imgRight;
    TImage* imgBottom;
    TImage* imgTopLeft;
    TImage* imgTopRight;
    TImage* imgBottomLeft;
    TImage* imgBottomRight;
    TImage* imgIco;
    QLabel* lblCaption;
    TqelButton* btnMin;
    TqelButton* btnMax;
    TqelButton* btnRestore;
    TqelButton* btnCloseMe;
    TqelButton* btnOkMe;
    TqelButton* btnCancelMe;

private:
    TqelButton* FDefaultButton = nullptr;
};

// The common dialog push button (71 x 23 design pixels, the OK button's
// pictures and font), for dialogs with buttons of their own.
TqelButton* NewDialogButton(QWidget* Parent, const QString& Name, const QString& Caption);
