/*
 * Builds the dialog frame on top of TBaseForm: picture strips and corners, title, OK and Cancel,
 * placed for a 500 x 400 design and anchored to follow the window's size. A derived dialog adds
 * its controls and then calls FormCreate, which runs the inherited steps, shapes the window and
 * sets the first focus. Mouse moves on the title lead to StartMoveByCaption. OK ends the dialog
 * with mrOk, while Cancel, Escape and the close button all end it with mrCancel.
 */
#include "BaseUIFrm.h"

#include "Anchors.h"
#include "DefaultSkin.h"
#include "QelButton.h"
#include "QelImage.h"
#include "SkinPalette.h"
#include "UIUtils.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

namespace {

// The pointer's height over which the title strip and its corners move the
// window.
constexpr int TitleZone = 28;

// Strips stretch over the geometry they are given; corners and the icon take their picture's size
// instead. The object name also ties the control to its skin file, since LoadSkinImages looks
// controls up by it.
TImage* NewFrameImage(QWidget* Parent, const char* Name, bool Stretch)
{
    auto* image = new TImage(Parent);
    image->setObjectName(QLatin1String(Name));
    image->SetStretch(Stretch);
    image->SetAutoSize(!Stretch);
    SetDefaultImage(image, QLatin1String("TBaseUIForm.") + QLatin1String(Name));
    return image;
}

TqelButton* NewTitleButton(QWidget* Parent, const char* Name, int Left)
{
    auto* button = new TqelButton(Parent);
    button->setObjectName(QLatin1String(Name));
    SetDefaultButtonBitmaps(button, QLatin1String("TBaseUIForm.") + QLatin1String(Name));
    SetDesignGeometry(button, Left, 8, 17, 17);
    // The frame's buttons: Escape closes the dialog from the keyboard.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// The button starts with the OK button's pictures; one with its own, like Cancel, replaces them
// afterwards. Position and anchors are left to the caller.
TqelButton* NewDialogButton(QWidget* Parent, const QString& Name, const QString& Caption)
{
    auto* button = new TqelButton(Parent);
    button->setObjectName(Name);
    button->setText(Caption);
    button->SetStretchPicture(true);
    button->SetTextColor(QColor(0x20, 0x28, 0x36), TSkinPalette::Color(TSkinPalette::DisabledText));
    SetDefaultButtonBitmaps(button, QStringLiteral("TBaseUIForm.btnOkMe"));
    button->resize(DesignPixels(71), DesignPixels(23));
    return button;
}

TBaseUIForm::TBaseUIForm(QWidget* Parent) : TBaseForm(Parent)
{
    // White window, black text; the base design is 500 x 400.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    SetDisabledLook(pal);
    setPalette(pal);
    resize(DesignPixels(500), DesignPixels(400));
    SetDesignMinimumSize(164, 333);

    // The strips run the full length of the window and the corners, made after them, lie on top,
    // since a later child is stacked above earlier ones.
    const int w = 500, h = 400;
    imgTop = NewFrameImage(this, "imgTop", true);
    SetDesignGeometry(imgTop, 0, 0, w, 32);
    imgLeft = NewFrameImage(this, "imgLeft", true);
    SetDesignGeometry(imgLeft, 0, 0, 11, h);
    imgRight = NewFrameImage(this, "imgRight", true);
    SetDesignGeometry(imgRight, w - 11, 0, 11, h);
    imgBottom = NewFrameImage(this, "imgBottom", true);
    SetDesignGeometry(imgBottom, 0, h - 12, w, 12);
    imgTopLeft = NewFrameImage(this, "imgTopLeft", false);
    imgTopLeft->move(0, 0);
    imgTopRight = NewFrameImage(this, "imgTopRight", false);
    imgTopRight->move(width() - imgTopRight->width(), 0);
    imgBottomLeft = NewFrameImage(this, "imgBottomLeft", false);
    imgBottomLeft->move(0, height() - imgBottomLeft->height());
    imgBottomRight = NewFrameImage(this, "imgBottomRight", false);
    imgBottomRight->move(width() - imgBottomRight->width(), height() - imgBottomRight->height());
    imgIco = NewFrameImage(this, "imgIco", false);
    imgIco->move(DesignPixels(15), DesignPixels(8));

    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setTextFormat(Qt::PlainText);
    QFont captionFont(QStringLiteral("Arial"));
    captionFont.setPointSizeF(9.75); // 13 pixels at 96 dpi
    captionFont.setBold(true);
    lblCaption->setFont(captionFont);
    lblCaption->move(DesignPixels(41), DesignPixels(8));
    lblCaption->installEventFilter(this);

    btnMin = NewTitleButton(this, "btnMin", 427);
    btnMax = NewTitleButton(this, "btnMax", 447);
    // Same place as btnMax: of the two, the one raised last is seen. Both start hidden, so a
    // window that can be maximised has to show them.
    btnRestore = NewTitleButton(this, "btnRestore", 447);
    btnCloseMe = NewTitleButton(this, "btnCloseMe", 467);
    btnMin->hide();
    btnMax->hide();
    btnRestore->hide();

    btnOkMe = NewDialogButton(this, QStringLiteral("btnOkMe"), QStringLiteral("OK"));
    btnOkMe->move(DesignPixels(318), DesignPixels(356));
    btnCancelMe = NewDialogButton(this, QStringLiteral("btnCancelMe"), QStringLiteral("Cancel"));
    SetDefaultButtonBitmaps(btnCancelMe, QStringLiteral("TBaseUIForm.btnCancelMe"));
    btnCancelMe->move(DesignPixels(406), DesignPixels(356));

    // Anchors are set once each control has its place in the base size, so that a later resize, as
    // by SetDesignClientSize, can keep the distances to the anchored edges.
    SetAnchors(imgTop, akLeft | akTop | akRight);
    SetAnchors(imgLeft, akLeft | akTop | akBottom);
    SetAnchors(imgRight, akTop | akRight | akBottom);
    SetAnchors(imgBottom, akLeft | akRight | akBottom);
    SetAnchors(imgTopLeft, akLeft | akTop);
    SetAnchors(imgTopRight, akTop | akRight);
    SetAnchors(imgBottomLeft, akLeft | akBottom);
    SetAnchors(imgBottomRight, akRight | akBottom);
    for (TqelButton* b : {btnMin, btnMax, btnRestore, btnCloseMe})
        SetAnchors(b, akTop | akRight);
    SetAnchors(btnOkMe, akRight | akBottom);
    SetAnchors(btnCancelMe, akRight | akBottom);

    for (TImage* i : {imgTop, imgTopLeft, imgTopRight}) {
        connect(i, &TImage::MouseMove, this, [this, i](QMouseEvent* e) { imgTopMouseMove(i, e); });
        connect(i, &TImage::DblClick, this, [this, i](QMouseEvent* e) { imgTopDblClick(i, e); });
    }
    connect(btnMin, &TqelButton::clicked, this, &TBaseUIForm::btnMinClick);
    connect(btnMax, &TqelButton::clicked, this, &TBaseUIForm::btnMaxClick);
    connect(btnRestore, &TqelButton::clicked, this, &TBaseUIForm::btnRestoreClick);
    connect(btnCloseMe, &TqelButton::clicked, this, &TBaseUIForm::btnCloseMeClick);
    FDefaultButton = btnOkMe;
    connect(btnOkMe, &TqelButton::clicked, this, [this]() { btnOkMeClick(); });
    connect(btnCancelMe, &TqelButton::clicked, this, [this]() { btnCancelMeClick(); });
}

void TBaseUIForm::SetCaption(const QString& Caption)
{
    lblCaption->setText(Caption);
    lblCaption->adjustSize();
    setWindowTitle(Caption);
}

QString TBaseUIForm::Caption() const
{
    return lblCaption->text();
}

void TBaseUIForm::SetDesignClientSize(int Width, int Height)
{
    // The size is held at the minimum: with the constructor's 164 x 333, a design height of 300
    // still gives 333. A lower dialog needs SetDesignMinimumSize first.
    const QSize least = minimumSize();
    ResizeControl(this, std::max(DesignPixels(Width), least.width()), std::max(DesignPixels(Height), least.height()));
}

void TBaseUIForm::SetDesignMinimumSize(int Width, int Height)
{
    setMinimumSize(DesignPixels(Width), DesignPixels(Height));
    // Grows a window that is below the new minimum, but doesn't shrink a larger one.
    ResizeControl(this, std::max(width(), minimumWidth()), std::max(height(), minimumHeight()));
}

void TBaseUIForm::FormCreate()
{
    TBaseForm::FormCreate();
    SetRoundShape(DesignPixels(37));
    DoubleBufferImageParents();
    // Tab runs through the controls in the order they were made, then on
    // round to the OK and Cancel buttons, which the frame made first (the
    // title bar's buttons take no focus). The focus starts on the first
    // control, or on the default button in a dialog of buttons only.
    QWidget* first = nullptr;
    // The focus chain is a ring that leads back to this window, which ends the search when nothing
    // fits. Image buttons are passed over; otherwise OK, made before the dialog's own controls,
    // could take the first focus.
    for (QWidget* w = nextInFocusChain(); w && w != this && !first; w = w->nextInFocusChain())
        if (!w->isWindow() && (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<TqelButton*>(w))
            first = w;
    if (first)
        first->setFocus(Qt::TabFocusReason);
    else if (FDefaultButton)
        FDefaultButton->setFocus(Qt::TabFocusReason);
    NameControlsByLabels(this);
}

// Null is allowed: Enter then presses nothing. Set before FormCreate, the button also takes the
// first focus in a dialog of buttons only.
void TBaseUIForm::SetDefaultButton(TqelButton* Button)
{
    FDefaultButton = Button;
}

TqelButton* TBaseUIForm::DefaultButton() const
{
    return FDefaultButton;
}

// An override has to call this as well, or OK and Cancel keep their built-in English captions.
void TBaseUIForm::ApplyLanguage()
{
    if (!IsLanguageActive())
        return;
    btnOkMe->setText(Translate(QStringLiteral("CUI_TBaseUI3Form_btnOkMe")));
    btnCancelMe->setText(Translate(QStringLiteral("CUI_TBaseUI3Form_btnCancelMe")));
}

void TBaseUIForm::LoadSkin()
{
    // The prefix is given because the default would be the derived window's class name, while the
    // frame's files are shared by the dialogs.
    LoadSkinImages(QStringLiteral("TBaseUIForm"));
    // Skin pictures of another size than the built-in ones still sit flush
    // at their edges.
    LayoutFrameImages(imgLeft, imgRight, imgTop, imgBottom, imgTopLeft, imgTopRight, imgBottomLeft, imgBottomRight);
}

// Runs from FormCreate only when the screen isn't at 96 dpi, and before LoadSkin, which fits the
// frame once more to the skin's pictures.
void TBaseUIForm::AdjustLayoutForDpi()
{
    // The frame's pictures are drawn at the resolution's scale (DefaultSkin):
    // the strips take their thickness, the title's controls the design's
    // places in design pixels.
    LayoutFrameImages(imgLeft, imgRight, imgTop, imgBottom, imgTopLeft, imgTopRight, imgBottomLeft, imgBottomRight);
    imgIco->move(DesignPixels(15), imgIco->y());
    for (QWidget* w : {static_cast<QWidget*>(imgIco), static_cast<QWidget*>(lblCaption), static_cast<QWidget*>(btnMin),
                       static_cast<QWidget*>(btnMax), static_cast<QWidget*>(btnCloseMe)}) {
        w->move(w->x(), DesignPixels(8));
        ResetAnchors(w);
    }
}

// QDialog's own reject would give 0. Here a cancel is 2, so a caller must compare the result of
// exec() with mrOk: a test for non-zero would take a cancel for OK.
void TBaseUIForm::reject()
{
    done(mrCancel);
}

void TBaseUIForm::keyPressEvent(QKeyEvent* Event)
{
    // Escape alone closes the dialog with Cancel.
    if (Event->key() == Qt::Key_Escape) {
        // close() goes through QDialog's close event to reject(), so the result is mrCancel. With
        // a modifier held, the key is swallowed without effect.
        if (!(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
            close();
        Event->accept();
        return;
    }
    // Enter that no control took (a focused button takes it itself) presses
    // the default button, so a dialog can be confirmed from the keyboard.
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        // Shift+Enter counts as Enter. A hidden or disabled default button isn't pressed, but the
        // key is still taken, so QDialog's own handling of Enter doesn't run.
        if (!(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && FDefaultButton &&
            FDefaultButton->isVisible() && FDefaultButton->isEnabled())
            FDefaultButton->animateClick();
        Event->accept();
        return;
    }
    TBaseForm::keyPressEvent(Event);
}

bool TBaseUIForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == lblCaption) {
        if (Event->type() == QEvent::MouseMove)
            lblCaptionMouseMove(static_cast<QMouseEvent*>(Event));
        else if (Event->type() == QEvent::MouseButtonDblClick)
            imgTopDblClick(lblCaption, static_cast<QMouseEvent*>(Event));
        else if (Event->type() == QEvent::MouseButtonPress)
            return true; // the label keeps the mouse for the move
    }
    return TBaseForm::eventFilter(Watched, Event);
}

// Positions count from the picture's top, which is the window's top. Of the strip's 32 design
// pixels, rows 0 to 28 move the window and rows 29 to 31 don't.
void TBaseUIForm::imgTopMouseMove(QWidget*, QMouseEvent* Event)
{
    // The window manager moves the window only while the button is held.
    if ((Event->buttons() & Qt::LeftButton) && Event->position().y() <= DesignPixels(TitleZone))
        StartMoveByCaption();
}

void TBaseUIForm::lblCaptionMouseMove(QMouseEvent* Event)
{
    if (Event->buttons() & Qt::LeftButton)
        StartMoveByCaption();
}

void TBaseUIForm::imgTopDblClick(QWidget*, QMouseEvent* Event)
{
    // A hidden btnMax means a window that isn't to be maximised, so the double click does nothing.
    // isHidden() tells of an explicit hide, so lying under btnRestore doesn't count.
    if (btnMax->isHidden() || Event->position().y() > DesignPixels(TitleZone))
        return;
    if (isMaximized()) {
        showNormal();
        btnMax->raise();
    } else {
        showMaximized();
        btnRestore->raise();
    }
}

// A dialog with work to do on OK overrides this, as TVOutputInfoForm does; done(mrOk) is what
// closes the dialog with that result.
void TBaseUIForm::btnOkMeClick()
{
    done(mrOk);
}

void TBaseUIForm::btnCancelMeClick()
{
    done(mrCancel);
}

void TBaseUIForm::btnCloseMeClick()
{
    close();
}

void TBaseUIForm::btnMinClick()
{
    showMinimized();
}

void TBaseUIForm::btnMaxClick()
{
    showMaximized();
    // Raising btnRestore over btnMax is what swaps the two; imgTopDblClick does the same and must
    // stay in step.
    btnRestore->raise();
}

void TBaseUIForm::btnRestoreClick()
{
    showNormal();
    // The way back: btnMax is on top again, ready for the next maximise.
    btnMax->raise();
}
