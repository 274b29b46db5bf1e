/*
 * Builds 8-bit RGB and RGBA PNG files, using libdeflate for the compressed data. The two public
 * encoders each supply a callback that fills one row in PNG byte order; EncodeRows calls it from
 * top to bottom, puts a filter byte before each row, compresses all rows in one go and wraps the
 * result in chunks. The encoders report failure as an empty array, whereas TPNGObject, which keeps
 * colour and an optional alpha plane apart, raises an exception. What lasts between calls is the
 * CRC table and each thread's compressors.
 */
#include "PNGImage.h"

#include "Qelfunction.h"

#include <QBuffer>
#include <QFile>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// CRC-32 of PNG chunks (ISO 3309, as zlib's crc32).
const uint32_t* CrcTable()
{
    // Built once, on first use, which C++ makes thread-safe for a local static. Each entry is the
    // CRC of one byte after eight shifts: 128 moves down to 1 in seven steps, and the eighth gives
    // 0xEDB88320.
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

void PutBE32(QByteArray& Out, uint32_t V)
{
    // PNG numbers have the highest byte first: 13 is written as 00 00 00 0D.
    const char b[4] = {char(V >> 24), char(V >> 16), char(V >> 8), char(V)};
    Out.append(b, 4);
}

void AppendChunk(QByteArray& Out, const char* Type, const char* Data, qsizetype Size)
{
    PutBE32(Out, static_cast<uint32_t>(Size));
    // Taken after the length is written, because a chunk's CRC covers its type and data but not
    // its length. For IEND, with no data, it covers just the four letters.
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

namespace {

// The libdeflate compressor of this thread for a level, made once.
libdeflate_compressor* Compressor(int Level)
{
    struct TCompressors {
        libdeflate_compressor* ByLevel[13] = {};
        ~TCompressors()
        {
            for (libdeflate_compressor* c : ByLevel)
                if (c)
                    libdeflate_free_compressor(c);
        }
    };
    // One set per thread, because a libdeflate compressor must not be used by two threads at once;
    // the destructor frees the set when the thread ends.
    thread_local TCompressors compressors;
    // A reference to the slot, so the allocation below is kept for the next call. A failed one
    // leaves null and is tried again next time.
    libdeflate_compressor*& c = compressors.ByLevel[std::clamp(Level, 0, 12)];
    if (!c)
        c = libdeflate_alloc_compressor(std::clamp(Level, 0, 12));
    return c;
}

uint8_t Paeth(int A, int B, int C)
{
    // For A 10, B 20, C 12 the estimate is 18, the distances are 8, 2 and 6, and B is chosen. Ties
    // must go to A, then B, then C, as PNG decoders repeat this choice to undo the filter.
    const int p = A + B - C;
    const int pa = std::abs(p - A), pb = std::abs(p - B), pc = std::abs(p - C);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? A : pb <= pc ? B : C);
}

// Filters Row (Prior: the row above, zeros for the first) into Out (the
// filter type byte, then the row) with the filter whose output has the
// smallest sum of magnitudes, the choice libpng makes.
void FilterRow(const uint8_t* Row, const uint8_t* Prior, size_t Bytes, int Bpp, uint8_t* Out,
               std::vector<uint8_t> (&Trial)[5])
{
    uint64_t best = UINT64_MAX;
    int bestType = 0;
    for (int type = 0; type < 5; ++type) {
        std::vector<uint8_t>& t = Trial[type];
        // Allocates only on the first row; later rows of the same length reuse the buffers.
        t.resize(Bytes);
        uint64_t sum = 0;
        for (size_t i = 0; i < Bytes; ++i) {
            // a is the same byte of the pixel to the left, b the byte above, c the one above left.
            // Beyond the left edge they count as 0, as PNG defines.
            const int a = i >= size_t(Bpp) ? Row[i - size_t(Bpp)] : 0;
            const int b = Prior[i];
            const int c = i >= size_t(Bpp) ? Prior[i - size_t(Bpp)] : 0;
            uint8_t v;
            // Differences wrap modulo 256, which decoding reverses: 5 - 10 is stored as 251.
            switch (type) {
            case 0: v = Row[i]; break;
            case 1: v = uint8_t(Row[i] - a); break;
            case 2: v = uint8_t(Row[i] - b); break;
            case 3: v = uint8_t(Row[i] - ((a + b) >> 1)); break;
            default: v = uint8_t(Row[i] - Paeth(a, b, c)); break;
            }
            t[i] = v;
            // Reads the byte as a signed difference, so 251 counts as 5, not 251.
            sum += v < 128 ? v : 256 - v;
        }
        // A strict comparison keeps the lowest filter type on a tie, so an all-zero first row
        // stays unfiltered.
        if (sum < best) {
            best = sum;
            bestType = type;
        }
    }
    Out[0] = uint8_t(bestType);
    std::memcpy(Out + 1, Trial[bestType].data(), Bytes);
}

// The PNG file image of Height rows given by MakeRow (which fills a row of
// Width pixels, Bpp bytes each, in PNG order), compressed at Level. Rows
// are filtered adaptively, or not at all (Filter false): pictures composed
// of a GIF's palette colours repeat exact pixels, which deflate finds best
// unfiltered.
QByteArray EncodeRows(int Width, int Height, int Bpp, int Level, bool Filter,
                      const std::function<void(int, uint8_t*)>& MakeRow)
{
    const size_t rowBytes = size_t(Width) * size_t(Bpp);
    // Each row takes one extra byte for its filter type: 100 RGBA pixels need 401 bytes.
    std::vector<uint8_t> raw((rowBytes + 1) * size_t(Height));
    // The current and the previous row swap places by the parity of y. For y 0 the previous one is
    // rows[1], still all zeros, which is what PNG requires above the first row.
    std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(rowBytes, 0), std::vector<uint8_t>(rowBytes, 0)};
    std::vector<uint8_t> trial[5];
    for (int y = 0; y < Height; ++y) {
        std::vector<uint8_t>& row = rows[y & 1];
        const std::vector<uint8_t>& prior = rows[(y + 1) & 1];
        uint8_t* out = raw.data() + size_t(y) * (rowBytes + 1);
        if (!Filter) {
            // Filter type 0 means plain bytes, so the row goes straight into its final place.
            out[0] = 0;
            MakeRow(y, out + 1);
            continue;
        }
        MakeRow(y, row.data());
        FilterRow(row.data(), prior.data(), rowBytes, Bpp, out, trial);
    }
    libdeflate_compressor* c = Compressor(Level);
    if (!c)
        return QByteArray();
    const size_t bound = libdeflate_zlib_compress_bound(c, raw.size());
    QByteArray z(qsizetype(bound), Qt::Uninitialized);
    // IDAT needs the zlib wrapping, not bare deflate data.
    const size_t zn = libdeflate_zlib_compress(c, raw.data(), raw.size(), z.data(), bound);
    if (zn == 0)
        return QByteArray();

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    char ihdr[13];
    const uint32_t dims[2] = {uint32_t(Width), uint32_t(Height)};
    // Width and height, highest byte first: 300 becomes 00 00 01 2C.
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k)
            ihdr[i * 4 + k] = char(dims[i] >> (24 - 8 * k));
    ihdr[8] = 8;                    // bits per sample
    ihdr[9] = Bpp == 4 ? 6 : 2;     // RGBA or RGB
    // Deflate compression, the standard filter set, no interlacing.
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    // Signature 8, three chunks with 12 bytes of framing each and 13 bytes of IHDR make 57, so 64
    // extra bytes avoid another allocation.
    out.reserve(qsizetype(zn) + 64);
    AppendChunk(out, "IHDR", ihdr, 13);
    AppendChunk(out, "IDAT", z.constData(), qsizetype(zn));
    AppendChunk(out, "IEND", nullptr, 0);
    return out;
}

// libdeflate's level for a zlib level of 0 to 9: about zlib's size, faster.
int DeflateLevel(int ZlibLevel)
{
    // The clamp to 9 means libdeflate's slowest levels, 10 to 12, are not used.
    return std::clamp(ZlibLevel, 0, 9);
}

} // namespace

QByteArray EncodePng(const QImage& Image, const uint8_t* Alpha, int CompressionLevel)
{
    // 8-bit RGB, or RGBA with the alpha from Alpha (one byte per pixel, row
    // by row) or from the image itself; each row with the filter that suits it.
    if (Image.isNull())
        return QByteArray();
    const bool hasAlpha = Alpha || Image.hasAlphaChannel();
    // These two formats can be read directly as unmultiplied QRgb values. Others, such as
    // premultiplied ARGB, are converted first, or half-transparent colours would come out too
    // dark.
    const QImage src = Image.format() == QImage::Format_RGB32 || Image.format() == QImage::Format_ARGB32
                           ? Image
                           : Image.convertToFormat(hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int w = src.width();
    return EncodeRows(w, src.height(), hasAlpha ? 4 : 3, DeflateLevel(CompressionLevel), true, [&](int Y, uint8_t* R) {
        const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(Y));
        // Alpha rows are packed without padding, so Alpha must hold width times height bytes.
        const uint8_t* a = Alpha ? Alpha + size_t(Y) * size_t(w) : nullptr;
        for (int x = 0; x < w; ++x) {
            *R++ = uint8_t(qRed(s[x]));
            *R++ = uint8_t(qGreen(s[x]));
            *R++ = uint8_t(qBlue(s[x]));
            if (hasAlpha)
                *R++ = a ? a[x] : uint8_t(qAlpha(s[x]));
        }
    });
}

QByteArray EncodePngMasked(const TBitmap* Bmp, const TBitmap* Mask, int CompressionLevel)
{
    // The row callback reads 4-byte pixels, so a palette or mask bitmap cannot be passed as Bmp.
    if (!Bmp || Bmp->Empty() || Bmp->PixelFormat() != pf24bit)
        return QByteArray();
    const int w = Bmp->Width(), h = Bmp->Height();
    // A missing, empty or wrongly formatted mask is ignored and the picture comes out opaque.
    const bool useMask = Mask && !Mask->Empty() && Mask->PixelFormat() == pf1bit;
    // A smaller mask covers just the top left part: with a 10x10 mask on a 20x20 picture, pixels
    // from column or row 10 on get alpha 255.
    const int mw = useMask ? std::min(Mask->Width(), w) : 0;
    const int mh = useMask ? std::min(Mask->Height(), h) : 0;
    return EncodeRows(w, h, 4, DeflateLevel(CompressionLevel), false, [&](int Y, uint8_t* R) {
        const QRgb* s = reinterpret_cast<const QRgb*>(Bmp->ScanLine(Y));
        const uint8_t* m = Y < mh ? Mask->ScanLine(Y) : nullptr;
        for (int x = 0; x < w; ++x) {
            *R++ = uint8_t(qRed(s[x]));
            *R++ = uint8_t(qGreen(s[x]));
            *R++ = uint8_t(qBlue(s[x]));
            *R++ = m && x < mw && m[x] == 1 ? 0 : 255;
        }
    });
}

bool WritePngImage(const QImage& Image, QIODevice* Device, int CompressionLevel)
{
    if (!Device)
        return false;
    const QByteArray png = EncodePng(Image, nullptr, CompressionLevel);
    // A short write counts as failure too.
    return !png.isEmpty() && Device->write(png) == png.size();
}

void TPNGObject::Assign(const TBitmap* Bmp)
{
    // The old alpha plane was sized for the previous picture, so it must go before the image
    // changes.
    FAlpha.clear();
    if (!Bmp || Bmp->Empty()) {
        FImage = QImage();
        return;
    }
    if (Bmp->PixelFormat() == pf1bit)
        RaiseError("TPNGObject.Assign: a mask is not a colour bitmap");
    // Colour is held as RGB32, the layout that ToImage reads; transparency lives in FAlpha alone.
    FImage = Bmp->Image().convertToFormat(QImage::Format_RGB32);
    if (FImage.isNull())
        RaiseError("Out of memory making a PNG picture");
}

void TPNGObject::CreateAlpha()
{
    if (FImage.isNull())
        return;
    // Starts fully opaque; calling this again discards alpha values already set.
    FAlpha.assign(size_t(FImage.width()) * size_t(FImage.height()), 255);
}

uint8_t* TPNGObject::AlphaScanline(int Y)
{
    // Callers get null for a row outside the picture or when there is no alpha plane.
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
        // Replaces the unused top byte with the alpha: 0xFF102030 with alpha 0x80 becomes
        // 0x80102030.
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
    // Append puts the PNG after whatever Stream already holds; without it, writing would start at
    // the beginning and overwrite those bytes.
    if (!buffer.open(QIODevice::WriteOnly | QIODevice::Append))
        RaiseError("Cannot write the PNG picture");
    SaveToStream(&buffer);
}

void TPNGObject::SaveToFile(const std::string& FileName) const
{
    QByteArray bytes;
    // Encoding comes first, so a failure there raises before FileName is touched.
    SaveToStream(bytes);
    WriteWholeFile(FileName, bytes.constData(), static_cast<size_t>(bytes.size()));
}
