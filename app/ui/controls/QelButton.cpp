/*
 * Paints a button from a set of images and a caption, both chosen by its state. The setters and
 * the enter and leave handlers only store a value and call update(); paintEvent then reads it all,
 * asking CurrentPicture for the image. Pressing, clicking and the down state come from
 * QAbstractButton, while hot and stay-down are kept here.
 */
#include "QelButton.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

TqelButton::TqelButton(QWidget* Parent) : QAbstractButton(Parent)
{
    setAttribute(Qt::WA_Hover, true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

void TqelButton::SetFocusColor(const QColor& Color)
{
    FFocusColor = Color;
    update();
}

void TqelButton::keyPressEvent(QKeyEvent* Event)
{
    // Enter presses the focused button as Space does.
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) &&
        !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // The event is accepted even when nothing is pressed, so a plain Enter does not travel on
        // to the dialog and its default button. With Ctrl or Alt held, the base class decides.
        if (isEnabled())
            animateClick();
        Event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(Event);
}

void TqelButton::SetStayDown(bool StayDown)
{
    if (FStayDown == StayDown)
        return;
    FStayDown = StayDown;
    update();
}

void TqelButton::SetStretchPicture(bool Stretch)
{
    FStretchPicture = Stretch;
    update();
}

void TqelButton::SetTextOffset(int Offset)
{
    FTextOffset = Offset;
    update();
}

void TqelButton::SetTextColor(const QColor& Color, const QColor& Disabled)
{
    FTextColor = Color;
    FDisabledTextColor = Disabled;
    update();
}

// The order of the tests is the priority: disabled, stay-down, pressed, hot, then up. A missing
// picture falls back to Up, which may itself be null. The reference points into FBitmaps, so it
// shows later changes made through Bitmaps().
const QImage& TqelButton::CurrentPicture() const
{
    auto pick = [this](const QImage& Wanted) -> const QImage& { return Wanted.isNull() ? FBitmaps.Up : Wanted; };
    if (!isEnabled())
        return pick(FBitmaps.Disabled);
    if (FStayDown)
        return pick(FBitmaps.StayDown.isNull() ? FBitmaps.Down : FBitmaps.StayDown);
    if (isDown())
        return pick(FBitmaps.Down);
    if (FHot)
        return pick(FBitmaps.Hot);
    return FBitmaps.Up;
}

QSize TqelButton::sizeHint() const
{
    return FBitmaps.Up.isNull() ? QSize(71, 23) : FBitmaps.Up.deviceIndependentSize().toSize();
}

void TqelButton::enterEvent(QEnterEvent* Event)
{
    FHot = true;
    update();
    QAbstractButton::enterEvent(Event);
}

void TqelButton::leaveEvent(QEvent* Event)
{
    FHot = false;
    update();
    QAbstractButton::leaveEvent(Event);
}

void DrawStretchedPicture(QPainter& Painter, const QRect& Target, const QImage& Picture, int Ends)
{
    // The ends are Ends pixels of the window; the picture holds them at its
    // own pixel ratio.
    const int pw = Picture.width(), ph = Picture.height();
    const int source = static_cast<int>(std::lround(Ends * Picture.devicePixelRatio()));
    // Without a middle part left to stretch, the whole picture is scaled. At a pixel ratio of 2,
    // Ends of 16 are 32 picture pixels: a picture 64 wide is scaled whole, while one 200 wide
    // drawn into 100 puts its middle 136 pixels into 68.
    if (pw <= 2 * source || Target.width() <= 2 * Ends) {
        Painter.drawImage(Target, Picture);
        return;
    }
    const int tx = Target.x(), ty = Target.y(), tw = Target.width(), th = Target.height();
    Painter.drawImage(QRect(tx, ty, Ends, th), Picture, QRect(0, 0, source, ph));
    Painter.drawImage(QRect(tx + Ends, ty, tw - 2 * Ends, th), Picture, QRect(source, 0, pw - 2 * source, ph));
    Painter.drawImage(QRect(tx + tw - Ends, ty, Ends, th), Picture, QRect(pw - source, 0, source, ph));
}

void TqelButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QImage& picture = CurrentPicture();
    if (!picture.isNull()) {
        if (FStretchPicture)
            DrawStretchedPicture(painter, rect(), picture);
        else if (picture.deviceIndependentSize().toSize() == size())
            painter.drawImage(0, 0, picture);
        else
            painter.drawImage(rect(), picture);
    }
    if (hasFocus()) {
        // A dotted ring inside the edge, where the pictures leave room.
        QPen pen(FFocusColor.isValid() ? FFocusColor : palette().color(QPalette::Highlight), 1, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // An outline drawn with a pen one pixel wide reaches one pixel past the rectangle's size,
        // so -3 on the right and bottom leaves the same two-pixel gap as 2 on the left and top.
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
    if (text().isEmpty())
        return;
    QColor color = FTextColor.isValid() ? FTextColor : palette().color(QPalette::ButtonText);
    if (!isEnabled())
        color = FDisabledTextColor.isValid() ? FDisabledTextColor : palette().color(QPalette::Disabled, QPalette::ButtonText);
    painter.setPen(color);
    painter.setFont(font());
    // Both edges move together, so the centred caption shifts by the full offset.
    QRect r = rect().adjusted(FTextOffset, 0, FTextOffset, 0);
    // The caption sinks one pixel with the pressed look.
    if (isDown() || FStayDown)
        r.translate(0, 1);
    painter.drawText(r, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}
