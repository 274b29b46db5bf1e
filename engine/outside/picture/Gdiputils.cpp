/*
 * Converts bitmaps to the two 4-byte pixel formats, encodes pictures as BMP, PNG or JPEG, and
 * finds the size of a picture file. Saving first builds the complete file image in memory and then
 * hands it to WriteWholeFile. Conversion and encoding failures raise exceptions, while the size
 * query answers false.
 */
#include "Gdiputils.h"

#include "Qelfunction.h"

#include <cstring>
#include <memory>

TBitmap* ChangeBitmapPixelFormat(const TBitmap* Bmp, TGPPixelFormat Format)
{
    if (!Bmp || Bmp->Empty())
        RaiseError("ChangeBitmapPixelFormat: empty bitmap");
    TPixelFormat target;
    if (Format == PixelFormat24bppRGB)
        target = pf24bit;
    else if (Format == PixelFormat32bppARGB)
        target = pf32bit;
    else
        RaiseError("ChangeBitmapPixelFormat: unsupported pixel format");
    // The pixels start uninitialised because both branches below write every one; the unique_ptr
    // frees the bitmap if a later step raises.
    auto result = std::make_unique<TBitmap>(Bmp->Width(), Bmp->Height(), target, false);
    const QImage& src = Bmp->Image();
    if (Bmp->PixelFormat() == pf8bit) {
        // Palette pictures (decoded GIF frames): one table lookup per pixel.
        QList<QRgb> table = src.colorTable();
        // Pads a short table with black, so that every index from 0 to 255 has an entry.
        table.resize(256, qRgb(0, 0, 0));
        // Colours are prepared once per entry instead of once per pixel. 0x80FF0000 becomes
        // 0xFFFF0000 for pf24bit, whose fourth byte must be 0xFF, and 0x80800000 for pf32bit,
        // which is premultiplied.
        for (QRgb& c : table)
            c = target == pf24bit ? (c | 0xFF000000u) : qPremultiply(c);
        const QRgb* colors = table.constData();
        const int w = Bmp->Width(), h = Bmp->Height();
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = src.constScanLine(y);
            auto* d = reinterpret_cast<uint32_t*>(result->ScanLine(y));
            for (int x = 0; x < w; ++x)
                d[x] = colors[s[x]];
        }
    } else {
        QImage converted = src.convertToFormat(TBitmap::QtFormat(target));
        if (converted.isNull())
            RaiseError("Out of memory converting a bitmap");
        // Both targets use 4 bytes per pixel, so 10 pixels take 40 bytes. Copying row by row lets
        // the two images differ in line length.
        const size_t rowBytes = 4 * static_cast<size_t>(Bmp->Width());
        for (int y = 0; y < Bmp->Height(); ++y)
            std::memcpy(result->ScanLine(y), converted.constScanLine(y), rowBytes);
    }
    return result.release();
}

// ---------------------------------------------------------- picture files ---
#include "JPEGImage.h"
#include "PNGImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

QByteArray EncodeGPImage(const TGPImage* Image, uint8_t ImageType, int Quality)
{
    if (!Image || Image->Image().isNull())
        RaiseError("SaveGPImage: no picture to write");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool ok;
    if (ImageType == 2) {
        // PNG stores alpha unmultiplied, hence ARGB32; level 1 prefers speed to small size.
        ok = WritePngImage(Image->Image().convertToFormat(QImage::Format_ARGB32), &buffer, 1);
    } else if (ImageType == 0) {
        QImageWriter writer(&buffer, "bmp");
        ok = writer.write(Image->Image().convertToFormat(QImage::Format_RGB32));
    } else {
        ok = WriteJpegImage(Image->Image().convertToFormat(QImage::Format_RGB32), &buffer, Quality);
    }
    if (!ok)
        RaiseError("Cannot make the picture");
    return bytes;
}

void SaveGPImage(const TGPImage* Image, const std::string& FileName, uint8_t ImageType, int Quality)
{
    // Written beside the file and renamed over it when complete: a failed
    // write keeps an earlier picture of that name.
    const QByteArray bytes = EncodeGPImage(Image, ImageType, Quality);
    WriteWholeFile(FileName, bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool GPImageSize(const std::string& FileName, int& Width, int& Height)
{
    Width = 0;
    Height = 0;
    QFile file;
    if (!OpenFileBytes(file, FileName))
        return false;
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid()) {
        // Some readers only know the size after decoding.
        QImage image;
        if (!reader.read(&image))
            return false;
        // This size is already upright, since the decoded image had its orientation applied.
        size = image.size();
    } else if (reader.transformation() & QImageIOHandler::TransformationRotate90) {
        // The size read without decoding is the stored one. The tested bit is set in each
        // orientation with a quarter turn, 270 degrees included, so a stored 4000x3000 is reported
        // as 3000x4000.
        size.transpose();
    }
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    Width = size.width();
    Height = size.height();
    return true;
}
