// The base of every window of the program: a frameless top-level window that
// draws its own frame from pictures. It carries the creation sequence
// (layout for the screen's dpi, the system-language font, language texts,
// skin), the skin-file loader, moving by the title and resizing by the edges
// through the window manager, and the rounded window shape.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <cstdint>

class TFocusRing;
class TImage;

struct TResizeMargins {
    int32_t Left, Right, Top, Bottom;
    int32_t TopLeftWidth, TopLeftHeight;
    int32_t BottomLeftWidth, BottomLeftHeight;
    int32_t TopRightWidth, TopRightHeight;
    int32_t BottomRightWidth, BottomRightHeight;
};

// Results of the edge hit test (the Windows hit-test codes).
enum THitZone : int {
    htNone = 0,
    htLeft = 10, htRight = 11, htTop = 12, htTopLeft = 13, htTopRight = 14,
    htBottom = 15, htBottomLeft = 16, htBottomRight = 17
};

class TBaseForm : public QDialog {
    Q_OBJECT
public:
    explicit TBaseForm(QWidget* Parent = nullptr);
    ~TBaseForm() override;

    // The creation sequence; a derived window calls it at the end of its own
    // constructor, once its controls exist.
    void FormCreate();

    // The area a maximised window takes: the work area one pixel wider and
    // taller, pulled in on the side of a self-hiding taskbar.
    QRect GetMaximizedArea() const;

    bool IsLanguageActive() const;
    // The translation of Key; "" without a language.
    QString Translate(const QString& Key) const;

    // Edge zone at a point in window coordinates (htNone when the window
    // can't be resized there, or is maximised).
    int HitTestResize(const QPoint& Pos);

    // Modal results.
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

protected:
    virtual void ApplyLanguage() {}
    virtual void LoadSkin() {}
    virtual void AdjustLayoutForDpi() {}
    virtual bool GetResizeMargins(TResizeMargins& Margins);

    // Loads the skin folder's "*.jpg" and "*.bmp" files named
    // Prefix.component.ext or Prefix.component.state.ext into the window's
    // image controls and image buttons. Prefix: the most derived class's name
    // when empty; compared case-sensitively. Component and state word are
    // compared ignoring case. A file that is not a picture is skipped with a
    // log line.
    void LoadSkinImages(const QString& Prefix = {});
    // Strips take their picture's thickness at their edge, corners their
    // picture's size in their corner; the anchors are taken again.
    void LayoutFrameImages(TImage* Left, TImage* Right, TImage* Top, TImage* Bottom, TImage* TopLeft,
                           TImage* TopRight, TImage* BottomLeft, TImage* BottomRight);
    // Qt paints every window double-buffered; kept for the windows that
    // call it.
    void DoubleBufferImageParents();
    // Moves the window with the mouse (the window manager's move while the
    // button is held; our own when the platform has none).
    void StartMoveByCaption();
    // The rounded shape of the window's full size; it follows every resize.
    void SetRoundShape(int Rounding);

    // The system-language font (Arial for languages other than US English
    // and Simplified Chinese) on the window and its controls.
    void ApplySystemLanguageFont();

    // Grey text and a grey field for the disabled controls of a palette
    // whose colours were set for every state.
    static void SetDisabledLook(QPalette& Palette);

    // The colour of the ring around the list, edit or check box that has
    // the keyboard focus (the styles' own marks are faint).
    virtual QColor FocusRingColor() const;

    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void UpdateResizeCursor(const QPoint& Pos);
    void StopManualMove();
    void FocusChanged(QWidget* Now);

    int FRounding = 0;
    bool FWindowHooked = false;
    int FCursorZone = htNone;
    bool FManualMove = false;
    QPoint FMoveOffset;
    QPointer<TFocusRing> FFocusRing;  // goes with the container it sits in
};
