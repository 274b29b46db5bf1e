/*
 * Decodes pictures into QImages, makes blank bitmaps and paints images stretched onto a bitmap
 * through QPainter. Both decoding constructors end in ReadImage and keep the outcome as a status,
 * which the FromFile and FromMemory factories turn into an exception. The DrawImage overloads all
 * end in DrawStretched. A TGPGraphics paints straight into the pixels of the bitmap it was given,
 * so that bitmap must outlive it and keep its size meanwhile.
 */
#include "GDIPlus.h"

#include "Qelfunction.h"

#include <QImageReader>
#include <QBuffer>
#include <QFile>

namespace {

TGPStatus ReadImage(QImageReader& reader, QImage& out)
{
    // Turns the picture upright as its stored orientation asks; GPImageSize sets the same option,
    // so the sizes agree.
    reader.setAutoTransform(true);
    if (!reader.read(&out)) {
        switch (reader.error()) {
        case QImageReader::FileNotFoundError: return TGPStatus::FileNotFound;
        case QImageReader::UnsupportedFormatError: return TGPStatus::UnknownImageFormat;
        default: return TGPStatus::GenericError;
        }
    }
    return out.isNull() ? TGPStatus::GenericError : TGPStatus::Ok;
}

} // namespace

TGPImage::TGPImage(const std::string& FileName)
{
    QFile file;
    if (!OpenFileBytes(file, FileName)) {
        FStatus = TGPStatus::FileNotFound;
        return;
    }
    QImageReader reader(&file);
    FStatus = ReadImage(reader, FImage);
}

TGPImage::TGPImage(const uint8_t* Data, size_t Size)
{
    // Decoding finishes inside this constructor, so the caller's Data is needed only during the
    // call.
    QByteArray bytes(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    FStatus = ReadImage(reader, FImage);
}

std::unique_ptr<TGPImage> TGPImage::FromFile(const std::string& FileName)
{
    auto img = std::make_unique<TGPImage>(FileName);
    if (img->GetLastStatus() != TGPStatus::Ok)
        RaiseError("Cannot read the picture:\n" + FileName);
    return img;
}

std::unique_ptr<TGPImage> TGPImage::FromMemory(const uint8_t* Data, size_t Size)
{
    auto img = std::make_unique<TGPImage>(Data, Size);
    if (img->GetLastStatus() != TGPStatus::Ok)
        RaiseError("Cannot decode the picture in memory");
    return img;
}

TGPBitmap::TGPBitmap(int Width, int Height, TGPPixelFormat Format)
{
    const bool rgb = Format == PixelFormat24bppRGB;
    // FImage stays null here, so a TGPGraphics made on this bitmap is inactive and its draws
    // return InvalidParameter.
    if (Width <= 0 || Height <= 0) {
        FStatus = TGPStatus::InvalidParameter;
        return;
    }
    FImage = QImage(Width, Height, rgb ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (FImage.isNull()) {
        FStatus = TGPStatus::OutOfMemory;
        return;
    }
    // A new QImage holds uninitialised pixels, hence the fill.
    FImage.fill(rgb ? QColor(Qt::black) : QColor(Qt::transparent));
    FStatus = TGPStatus::Ok;
}

void DrawStretched(QPainter& Painter, const QRect& Rect, const QImage& Image)
{
    if (Image.isNull() || Rect.isEmpty())
        return;
    // Shrinking in one direction is enough to come here: a 200x50 image drawn into 100x100 is
    // scaled as a whole to 100x100, then copied to the corner.
    if (Rect.width() < Image.width() || Rect.height() < Image.height()) {
        // Qt's smooth scaling averages the covered source pixels when it shrinks.
        Painter.drawImage(Rect.topLeft(),
                          Image.scaled(Rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return;
    }
    Painter.drawImage(Rect, Image);
}

TGPGraphics::TGPGraphics(TBitmap* Bmp)
{
    // Any other format leaves the painter inactive; QPainter cannot paint on the indexed images
    // behind pf8bit.
    if (Bmp && !Bmp->Empty() && (Bmp->PixelFormat() == pf24bit || Bmp->PixelFormat() == pf32bit))
        FPainter.begin(&Bmp->Image());
    if (FPainter.isActive())
        FPainter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing | QPainter::TextAntialiasing);
}

TGPGraphics::TGPGraphics(TGPImage* Image)
{
    if (Image && !Image->Image().isNull())
        FPainter.begin(&Image->Image());
    if (FPainter.isActive())
        FPainter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing | QPainter::TextAntialiasing);
}

TGPGraphics::~TGPGraphics()
{
    if (FPainter.isActive())
        FPainter.end();
}

TGPStatus TGPGraphics::DrawImage(const QImage& Image, int X, int Y, int Width, int Height)
{
    if (!FPainter.isActive() || Image.isNull())
        return TGPStatus::InvalidParameter;
    // An empty target, such as Width 0, draws nothing and still gives Ok.
    DrawStretched(FPainter, QRect(X, Y, Width, Height), Image);
    return TGPStatus::Ok;
}

TGPStatus TGPGraphics::DrawImage(const TGPImage* Image, int X, int Y, int Width, int Height)
{
    return Image ? DrawImage(Image->Image(), X, Y, Width, Height) : TGPStatus::InvalidParameter;
}

TGPStatus TGPGraphics::DrawImage(const TGPImage* Image, int X, int Y)
{
    // Passing the image's own size makes DrawStretched copy it unscaled; an image that failed to
    // load is null inside and gives InvalidParameter.
    return Image ? DrawImage(Image->Image(), X, Y, Image->GetWidth(), Image->GetHeight()) : TGPStatus::InvalidParameter;
}
