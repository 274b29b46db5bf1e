// The image button: draws one of its pictures by state (up, hot, down,
// disabled, stay-down) and its caption over it. It is reached with Tab (a
// click does not take the focus from the control that has it), shows the
// focus as a dotted ring, and Space or Enter presses it. Its accessible name
// is its caption, or its hint when it has none.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>

struct TqelButtonBitmaps {
    QImage Up, Hot, Down, Disabled, StayDown;
};

class TqelButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TqelButton(QWidget* Parent = nullptr);

    // Change the pictures, then call update().
    TqelButtonBitmaps& Bitmaps() { return FBitmaps; }
    const TqelButtonBitmaps& Bitmaps() const { return FBitmaps; }

    // Latched down: the StayDown picture (else Down) is shown until released.
    void SetStayDown(bool StayDown);
    bool StayDown() const { return FStayDown; }
    // The picture stretches to the button, keeping 16 pixels at each end
    // unscaled; otherwise it is drawn stretched as a whole.
    void SetStretchPicture(bool Stretch);
    bool StretchPicture() const { return FStretchPicture; }
    // Horizontal shift of the caption from the centre.
    void SetTextOffset(int Offset);
    int TextOffset() const { return FTextOffset; }
    void SetTextColor(const QColor& Color, const QColor& Disabled = QColor());
    // The colour of the dotted ring that shows the keyboard focus (the
    // palette's highlight when not set).
    void SetFocusColor(const QColor& Color);

    // The picture the button shows now.
    const QImage& CurrentPicture() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    TqelButtonBitmaps FBitmaps;
    bool FStayDown = false;
    bool FStretchPicture = false;
    bool FHot = false;
    int FTextOffset = 0;
    QColor FTextColor;
    QColor FDisabledTextColor;
    QColor FFocusColor;
};

// Draws Picture into Target keeping Ends pixels at the left and right end
// unscaled and stretching the middle (and the whole height).
void DrawStretchedPicture(QPainter& Painter, const QRect& Target, const QImage& Picture, int Ends = 16);
