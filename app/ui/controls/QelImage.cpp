/*
 * Shows one image and turns mouse events into signals. SetPicture is the way in for each new
 * image, also from LoadFromFile, and it fits the control to the image when auto-size is on. A
 * click is pieced together from press and release through FPressed.
 */
#include "QelImage.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

TImage::TImage(QWidget* Parent) : QWidget(Parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TImage::SetPicture(const QImage& Picture)
{
    FPicture = Picture;
    FitToPicture();
    update();
}

bool TImage::LoadFromFile(const QString& FileName)
{
    QImageReader reader(FileName);
    // The content decides, so a picture with the wrong file extension still loads.
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    SetPicture(image);
    return true;
}

void TImage::SetStretch(bool Stretch)
{
    FStretch = Stretch;
    update();
}

void TImage::SetAutoSize(bool AutoSize)
{
    FAutoSize = AutoSize;
    FitToPicture();
}

void TImage::SetCenter(bool Center)
{
    FCenter = Center;
    update();
}

QSize TImage::sizeHint() const
{
    return FPicture.isNull() ? QSize(16, 16) : PictureSize();
}

QSize TImage::PictureSize() const
{
    return FPicture.deviceIndependentSize().toSize();
}

void TImage::FitToPicture()
{
    if (FAutoSize && !FPicture.isNull())
        resize(PictureSize());
}

void TImage::paintEvent(QPaintEvent*)
{
    if (FPicture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Stretching wins over centring. A centred picture larger than the control gets a negative
    // offset: 100 wide in 60 starts at -20, cut equally on both sides.
    if (FStretch)
        painter.drawImage(rect(), FPicture);
    else if (FCenter)
        painter.drawImage((width() - PictureSize().width()) / 2, (height() - PictureSize().height()) / 2, FPicture);
    else
        painter.drawImage(0, 0, FPicture);
}

void TImage::mouseMoveEvent(QMouseEvent* Event)
{
    emit MouseMove(Event);
    Event->accept();
}

void TImage::mousePressEvent(QMouseEvent* Event)
{
    FPressed = Event->button() == Qt::LeftButton;
    Event->accept(); // the image keeps the mouse until the button is released
}

void TImage::mouseReleaseEvent(QMouseEvent* Event)
{
    // A release outside the control cancels the click.
    const bool click = FPressed && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint());
    FPressed = false;
    if (click)
        emit Click();
    Event->accept();
}

// FPressed stays false here, so the release that ends a double-click emits no second Click.
void TImage::mouseDoubleClickEvent(QMouseEvent* Event)
{
    emit DblClick(Event);
    Event->accept();
}
