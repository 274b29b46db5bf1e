#include "PNGImage.h"

#include "Qelfunction.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <algorithm>
#include <cstring>

bool WritePngImage(const QImage& Image, QIODevice* Device, int CompressionLevel)
{
    QImageWriter writer(Device, "png");
    // Qt's PNG writer takes the zlib level as a quality: level = (100 - q) * 9 / 91.
    const int level = std::clamp(CompressionLevel, 0, 9);
    writer.setQuality(100 - (level * 91 + 8) / 9);
    return writer.write(Image);
}

void TPNGObject::Assign(const TBitmap* Bmp)
{
    FAlpha.clear();
    if (!Bmp || Bmp->Empty()) {
        FImage = QImage();
        return;
    }
    if (Bmp->PixelFormat() == pf1bit)
        RaiseError("TPNGObject.Assign: a mask is not a colour bitmap");
    FImage = Bmp->Image().convertToFormat(QImage::Format_RGB32);
    if (FImage.isNull())
        RaiseError("Out of memory making a PNG picture");
}

void TPNGObject::CreateAlpha()
{
    if (FImage.isNull())
        return;
    FAlpha.assign(size_t(FImage.width()) * size_t(FImage.height()), 255);
}

uint8_t* TPNGObject::AlphaScanline(int Y)
{
    if (FAlpha.empty() || Y < 0 || Y >= FImage.height())
        return nullptr;
    return FAlpha.data() + size_t(Y) * size_t(FImage.width());
}

QImage TPNGObject::ToImage() const
{
    if (FAlpha.empty() || FImage.isNull())
        return FImage;
    QImage out(FImage.width(), FImage.height(), QImage::Format_ARGB32);
    if (out.isNull())
        RaiseError("Out of memory making a PNG picture");
    const int w = FImage.width();
    for (int y = 0; y < FImage.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(FImage.constScanLine(y));
        const uint8_t* a = FAlpha.data() + size_t(y) * size_t(w);
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            dst[x] = (src[x] & 0x00FFFFFFu) | (QRgb(a[x]) << 24);
    }
    return out;
}

void TPNGObject::SaveToStream(QIODevice* Stream) const
{
    if (FImage.isNull())
        RaiseError("TPNGObject: no picture to write");
    if (!Stream || !WritePngImage(ToImage(), Stream, CompressionLevel))
        RaiseError("Cannot write the PNG picture");
}

void TPNGObject::SaveToStream(QByteArray& Stream) const
{
    QBuffer buffer(&Stream);
    if (!buffer.open(QIODevice::WriteOnly | QIODevice::Append))
        RaiseError("Cannot write the PNG picture");
    SaveToStream(&buffer);
}

void TPNGObject::SaveToFile(const std::string& FileName) const
{
    QFile file(QString::fromStdString(FileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseError("Cannot create the file:\n" + FileName);
    SaveToStream(&file);
}
