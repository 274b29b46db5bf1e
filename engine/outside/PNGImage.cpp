/*
 * Writes pictures as PNG files without an image plugin. EncodePng lays out filtered rows,
 * compresses them and wraps the result in three chunks; the other writers all end in it.
 * TPNGObject holds an RGB32 picture and a separate alpha plane, which is either empty or exactly
 * one byte per pixel; Assign drops the plane, CreateAlpha makes it, and saving hands both to
 * EncodePng.
 */
#include "PNGImage.h"

#include "Qelfunction.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// CRC-32 of PNG chunks (ISO 3309, as zlib's crc32).
const uint32_t* CrcTable()
{
    // Built on the first call and kept for the program's life; the language makes this
    // initialisation happen once even with several threads.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table.data();
}

// PNG numbers are big-endian: 13 is appended as 00 00 00 0D.
void PutBE32(QByteArray& Out, uint32_t V)
{
    const char b[4] = {char(V >> 24), char(V >> 16), char(V >> 8), char(V)};
    Out.append(b, 4);
}

void AppendChunk(QByteArray& Out, const char* Type, const char* Data, qsizetype Size)
{
    PutBE32(Out, static_cast<uint32_t>(Size));
    // The checksum covers the type and the data but not the length, so it starts behind the length
    // just written.
    const qsizetype start = Out.size();
    Out.append(Type, 4);
    Out.append(Data, Size);
    const uint32_t* table = CrcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (qsizetype i = start; i < Out.size(); ++i)
        c = table[(c ^ static_cast<uint8_t>(Out[i])) & 0xFF] ^ (c >> 8);
    PutBE32(Out, c ^ 0xFFFFFFFFu);
}

} // namespace

QByteArray EncodePng(const QImage& Image, const uint8_t* Alpha, int CompressionLevel)
{
    // 8-bit RGB, or RGBA with the alpha from Alpha (one byte per pixel, row
    // by row) or from the image itself; every row with the "Sub" filter,
    // which suits flat and photographic pictures alike and costs little.
    if (Image.isNull())
        return QByteArray();
    // A given plane wins over the image's own alpha. Without either, the file gets three bytes per
    // pixel instead of four.
    const bool hasAlpha = Alpha || Image.hasAlphaChannel();
    // PNG stores colours not multiplied by alpha, so premultiplied images are converted to plain
    // ARGB32 here; the two accepted formats are read without a copy.
    const QImage src = Image.format() == QImage::Format_RGB32 || Image.format() == QImage::Format_ARGB32
                           ? Image
                           : Image.convertToFormat(hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int w = src.width(), h = src.height();
    const int bpp = hasAlpha ? 4 : 3;
    const qsizetype rowBytes = qsizetype(w) * bpp;
    // Each row has one extra byte in front for its filter type: 2x2 RGB pixels need 2 * (6 + 1) =
    // 14 bytes.
    QByteArray raw(qsizetype(h) * (rowBytes + 1), Qt::Uninitialized);
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    uint8_t* d = reinterpret_cast<uint8_t*>(raw.data());
    for (int y = 0; y < h; ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        const uint8_t* a = Alpha ? Alpha + size_t(y) * size_t(w) : nullptr;
        uint8_t* r = row.data();
        for (int x = 0; x < w; ++x) {
            *r++ = uint8_t(qRed(s[x]));
            *r++ = uint8_t(qGreen(s[x]));
            *r++ = uint8_t(qBlue(s[x]));
            if (hasAlpha)
                *r++ = a ? a[x] : uint8_t(qAlpha(s[x]));
        }
        *d++ = 1;   // filter type Sub
        // The first pixel has no left neighbour, so its bytes are stored as they are.
        for (int i = 0; i < bpp && i < rowBytes; ++i)
            d[i] = row[size_t(i)];
        // Each byte is stored as the difference, modulo 256, from the same channel one pixel to
        // the left: pixels (10,20,30) and (12,19,30) give 10 20 30 2 255 0.
        for (qsizetype i = bpp; i < rowBytes; ++i)
            d[i] = uint8_t(row[size_t(i)] - row[size_t(i - bpp)]);
        d += rowBytes;
    }
    // qCompress gives a zlib stream behind a 4-byte length: the stream is IDAT's content.
    const QByteArray z = qCompress(raw, std::clamp(CompressionLevel, 0, 9));
    // Nothing behind the length prefix means the compression failed; callers take the empty array
    // as an error.
    if (z.size() <= 4)
        return QByteArray();

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    char ihdr[13];
    const uint32_t dims[2] = {uint32_t(w), uint32_t(h)};
    // Width fills bytes 0-3 and height bytes 4-7, high byte first: 300 becomes 00 00 01 2C.
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k)
            ihdr[i * 4 + k] = char(dims[i] >> (24 - 8 * k));
    ihdr[8] = 8;                    // bits per sample
    ihdr[9] = hasAlpha ? 6 : 2;     // RGBA or RGB
    // Deflate compression, the standard filter set and no interlacing, the last matching the plain
    // top-to-bottom rows above.
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    AppendChunk(out, "IHDR", ihdr, 13);
    AppendChunk(out, "IDAT", z.constData() + 4, z.size() - 4);
    AppendChunk(out, "IEND", nullptr, 0);
    return out;
}

// False also covers an empty image and a device that took fewer bytes than offered.
bool WritePngImage(const QImage& Image, QIODevice* Device, int CompressionLevel)
{
    if (!Device)
        return false;
    const QByteArray png = EncodePng(Image, nullptr, CompressionLevel);
    return !png.isEmpty() && Device->write(png) == png.size();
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
    // RGB32 has no alpha channel, so the bitmap's own transparency is not written; a file gets
    // alpha only after CreateAlpha.
    FImage = Bmp->Image().convertToFormat(QImage::Format_RGB32);
    if (FImage.isNull())
        RaiseError("Out of memory making a PNG picture");
}

void TPNGObject::CreateAlpha()
{
    if (FImage.isNull())
        return;
    // Starts fully opaque; calling it again resets the plane and may move it, so earlier
    // AlphaScanline pointers no longer count.
    FAlpha.assign(size_t(FImage.width()) * size_t(FImage.height()), 255);
}

uint8_t* TPNGObject::AlphaScanline(int Y)
{
    if (FAlpha.empty() || Y < 0 || Y >= FImage.height())
        return nullptr;
    // Rows follow each other without padding, the layout EncodePng expects of its Alpha argument.
    return FAlpha.data() + size_t(Y) * size_t(FImage.width());
}

QImage TPNGObject::ToImage() const
{
    // Without a plane the result shares FImage's pixels instead of copying them.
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
        // The plane replaces the top byte: 0xFF102030 with alpha 0x80 gives 0x80102030.
        for (int x = 0; x < w; ++x)
            dst[x] = (src[x] & 0x00FFFFFFu) | (QRgb(a[x]) << 24);
    }
    return out;
}

void TPNGObject::SaveToStream(QIODevice* Stream) const
{
    if (FImage.isNull())
        RaiseError("TPNGObject: no picture to write");
    const QByteArray png = EncodePng(FImage, FAlpha.empty() ? nullptr : FAlpha.data(), CompressionLevel);
    if (png.isEmpty() || !Stream || Stream->write(png) != png.size())
        RaiseError("Cannot write the PNG picture");
}

void TPNGObject::SaveToStream(QByteArray& Stream) const
{
    QBuffer buffer(&Stream);
    // Append keeps what the array already holds; the picture goes behind it.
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
