#include "QelButton.h"

#include <QEnterEvent>
#include <QPainter>

TqelButton::TqelButton(QWidget* Parent) : QAbstractButton(Parent)
{
    setAttribute(Qt::WA_Hover, true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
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
    return FBitmaps.Up.isNull() ? QSize(71, 23) : FBitmaps.Up.size();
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
    const int pw = Picture.width(), ph = Picture.height();
    if (pw <= 2 * Ends || Target.width() <= 2 * Ends) {
        Painter.drawImage(Target, Picture);
        return;
    }
    const int tx = Target.x(), ty = Target.y(), tw = Target.width(), th = Target.height();
    Painter.drawImage(QRect(tx, ty, Ends, th), Picture, QRect(0, 0, Ends, ph));
    Painter.drawImage(QRect(tx + Ends, ty, tw - 2 * Ends, th), Picture, QRect(Ends, 0, pw - 2 * Ends, ph));
    Painter.drawImage(QRect(tx + tw - Ends, ty, Ends, th), Picture, QRect(pw - Ends, 0, Ends, ph));
}

void TqelButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QImage& picture = CurrentPicture();
    if (!picture.isNull()) {
        if (FStretchPicture)
            DrawStretchedPicture(painter, rect(), picture);
        else if (picture.size() == size())
            painter.drawImage(0, 0, picture);
        else
            painter.drawImage(rect(), picture);
    }
    if (text().isEmpty())
        return;
    QColor color = FTextColor.isValid() ? FTextColor : palette().color(QPalette::ButtonText);
    if (!isEnabled())
        color = FDisabledTextColor.isValid() ? FDisabledTextColor : palette().color(QPalette::Disabled, QPalette::ButtonText);
    painter.setPen(color);
    painter.setFont(font());
    QRect r = rect().adjusted(FTextOffset, 0, FTextOffset, 0);
    if (isDown() || FStayDown)
        r.translate(0, 1);
    painter.drawText(r, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}
