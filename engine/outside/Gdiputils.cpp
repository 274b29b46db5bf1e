/*
 * Copies a bitmap into a new one of another pixel format. Palette sources go through a colour
 * table prepared once in the target's form; other sources are converted by Qt and then copied row
 * by row into the result.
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
    auto result = std::make_unique<TBitmap>(Bmp->Width(), Bmp->Height(), target, false);
    const QImage& src = Bmp->Image();
    if (Bmp->PixelFormat() == pf8bit) {
        // Palette pictures (decoded GIF frames): one table lookup per pixel.
        QList<QRgb> table = src.colorTable();
        // A palette may hold fewer than 256 colours; the black padding keeps the lookup in range
        // for every index byte.
        table.resize(256, qRgb(0, 0, 0));
        // 0x80FF0000 becomes 0xFFFF0000 for pf24bit, and 0x80800000 (colour multiplied by alpha)
        // for pf32bit.
        for (QRgb& c : table)
            c = target == pf24bit ? (c | 0xFF000000u) : qPremultiply(c);
        for (int y = 0; y < Bmp->Height(); ++y) {
            const uint8_t* s = src.constScanLine(y);
            auto* d = reinterpret_cast<uint32_t*>(result->ScanLine(y));
            for (int x = 0; x < Bmp->Width(); ++x)
                d[x] = table[s[x]];
        }
    } else {
        QImage converted = src.convertToFormat(TBitmap::QtFormat(target));
        if (converted.isNull())
            RaiseError("Out of memory converting a bitmap");
        // Both targets take four bytes per pixel in memory, pf24bit included.
        const size_t rowBytes = 4 * static_cast<size_t>(Bmp->Width());
        for (int y = 0; y < Bmp->Height(); ++y)
            std::memcpy(result->ScanLine(y), converted.constScanLine(y), rowBytes);
    }
    return result.release();
}
