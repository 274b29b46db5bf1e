/*
 * Keeps a bitmap's pixels in a QImage whose format follows from FFormat. Allocate makes cleared
 * pixels, SetPixelFormat converts existing ones, and Assign takes over a ready image if its format
 * fits. An empty bitmap is a null image that still remembers its pixel format for a later SetSize.
 */
#include "Graphics.h"

#include "Qelfunction.h"

#include <cstdio>

// A mask takes a whole byte per pixel and pf24bit takes four, so row sizes do not follow from the
// bit count in the name.
QImage::Format TBitmap::QtFormat(TPixelFormat Format)
{
    switch (Format) {
    case pf1bit: return QImage::Format_Grayscale8;
    case pf8bit: return QImage::Format_Indexed8;
    case pf24bit: return QImage::Format_RGB32;
    case pf32bit: return QImage::Format_ARGB32_Premultiplied;
    }
    return QImage::Format_RGB32;
}

TBitmap::TBitmap(int Width, int Height, TPixelFormat Format)
{
    Allocate(Width, Height, Format);
}

void TBitmap::Allocate(int Width, int Height, TPixelFormat Format)
{
    FFormat = Format;
    if (Width <= 0 || Height <= 0) {
        FImage = QImage();
        return;
    }
    QImage img(Width, Height, QtFormat(Format));
    if (img.isNull()) {
        char text[96];
        std::snprintf(text, sizeof text, "Out of memory for a %dx%d bitmap", Width, Height);
        RaiseError(text);
    }
    switch (Format) {
    case pf1bit: img.fill(0); break;
    case pf8bit: {
        QList<QRgb> table(256, qRgb(0, 0, 0));
        img.setColorTable(table);
        img.fill(0);
        break;
    }
    case pf24bit: img.fill(qRgb(0, 0, 0)); break;
    case pf32bit: img.fill(Qt::transparent); break;
    }
    FImage = std::move(img);
}

// An unchanged size keeps the pixels; any other size replaces them with cleared ones.
void TBitmap::SetSize(int Width, int Height)
{
    if (Width == this->Width() && Height == this->Height() && !FImage.isNull())
        return;
    Allocate(Width, Height, FFormat);
}

void TBitmap::SetPixelFormat(TPixelFormat Format)
{
    if (Format == FFormat)
        return;
    if (FImage.isNull()) {
        FFormat = Format;
        return;
    }
    if (Format == pf1bit || FFormat == pf1bit) {
        // A mask has no colour meaning; start over.
        Allocate(Width(), Height(), Format);
        return;
    }
    // Converted into a temporary first, so a failure leaves both image and format as they were.
    QImage img = Format == pf8bit ? FImage.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
                                  : FImage.convertToFormat(QtFormat(Format));
    if (img.isNull())
        RaiseError("Out of memory converting a bitmap");
    FImage = std::move(img);
    FFormat = Format;
}

bool TBitmap::Assign(QImage Image, TPixelFormat Format)
{
    // A null image passes with any format and makes the bitmap empty.
    if (!Image.isNull() && Image.format() != QtFormat(Format))
        return false;
    FImage = std::move(Image);
    FFormat = Format;
    return true;
}

TColor TBitmap::Pixel(int X, int Y) const
{
    if (X < 0 || Y < 0 || X >= Width() || Y >= Height())
        return 0;
    // Mask pixels come back as the stored byte, not as a colour.
    if (FFormat == pf1bit)
        return FImage.constScanLine(Y)[X];
    return RgbToColor(FImage.pixel(X, Y));
}
