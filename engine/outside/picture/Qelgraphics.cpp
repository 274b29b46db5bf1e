/*
 * Pixel loops that fill, copy, combine and draw bitmaps and masks in memory. The public functions
 * share one pattern: reject unsuitable bitmaps, cut the block down to what both sides have, then
 * run over rows through ScanLine pointers without further bounds checks. Colour pixels are handled
 * as 32-bit words although the format is called 24-bit, and mask pixels as whole bytes holding 0
 * or 1. In masks 1 means transparent, so a masked copy keeps the destination there and drawing
 * writes 0. Null, empty or wrongly formatted destinations are mostly ignored silently, while an
 * unsupported raster operation or a failed conversion raises.
 */
#include "Qelgraphics.h"

#include "Qelfunction.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Clips a Width x Height block copied from (SX, SY) of a source of size
// SW x SH to (X, Y) of a destination of size DW x DH; false when nothing is
// left.
bool ClipBlock(int& X, int& Y, int& Width, int& Height, int& SX, int& SY, int DW, int DH, int SW, int SH)
{
    // Cutting the left or top moves the start on the other side by the same amount, so pixels stay
    // paired. With X = -3, SX = 0 and Width = 10 this gives X = 0, SX = 3 and Width = 7. The later
    // SX and SY steps only increase X and Y, so these cannot become negative again.
    if (X < 0) { Width += X; SX -= X; X = 0; }
    if (Y < 0) { Height += Y; SY -= Y; Y = 0; }
    if (SX < 0) { Width += SX; X -= SX; SX = 0; }
    if (SY < 0) { Height += SY; Y -= SY; SY = 0; }
    // The right and bottom limits need the final start positions, so they come last; the result
    // may be zero or negative.
    Width = std::min({Width, DW - X, SW - SX});
    Height = std::min({Height, DH - Y, SH - SY});
    return Width > 0 && Height > 0;
}

TRect ClipRect(const TRect& R, int W, int H)
{
    // A rectangle wholly outside comes out inverted, so callers test IsEmpty before using it.
    return TRect{std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, W), std::min(R.Bottom, H)};
}

bool Is24(const TBitmap* B) { return B && !B->Empty() && B->PixelFormat() == pf24bit; }
bool Is1(const TBitmap* B) { return B && !B->Empty() && B->PixelFormat() == pf1bit; }

// The source as RGB32 pixels: itself when it already is, else a converted copy.
const QImage& AsRgb32(const TBitmap* Src, QImage& Holder)
{
    // The result refers either to the source's own image or to Holder, so the caller must keep
    // both alive while reading pixels.
    if (Src->PixelFormat() == pf24bit)
        return Src->Image();
    Holder = Src->Image().convertToFormat(QImage::Format_RGB32);   // other formats: rare, slower
    if (Holder.isNull())
        RaiseError("Out of memory converting a bitmap");
    return Holder;
}

} // namespace

void ScanLineFillBmpBit24(TBitmap* Bmp, TColor Color)
{
    // The size is read before the overload makes its own checks, so null has to be caught here.
    if (Bmp)
        ScanLineFillBmpBit24(Bmp, TRect{0, 0, Bmp->Width(), Bmp->Height()}, Color);
}

void ScanLineFillBmpBit24(TBitmap* Bmp, const TRect& R, TColor Color)
{
    if (!Is24(Bmp))
        return;
    TRect c = ClipRect(R, Bmp->Width(), Bmp->Height());
    if (c.IsEmpty())
        return;
    const uint32_t px = ColorToRgb(Color);
    for (int y = c.Top; y < c.Bottom; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(Bmp->ScanLine(y));
        // Right and Bottom are exclusive: Left 2 and Right 5 fill columns 2, 3 and 4.
        std::fill(row + c.Left, row + c.Right, px);
    }
}

void ScanLineFillBmpBit1(TBitmap* Bmp, bool Bit)
{
    if (Bmp)
        ScanLineFillBmpBit1(Bmp, TRect{0, 0, Bmp->Width(), Bmp->Height()}, Bit);
}

void ScanLineFillBmpBit1(TBitmap* Bmp, const TRect& R, bool Bit)
{
    if (!Is1(Bmp))
        return;
    TRect c = ClipRect(R, Bmp->Width(), Bmp->Height());
    if (c.IsEmpty())
        return;
    // One byte per pixel lets a run of mask pixels be set by memset, starting at byte Left.
    for (int y = c.Top; y < c.Bottom; ++y)
        std::memset(Bmp->ScanLine(y) + c.Left, Bit ? 1 : 0, static_cast<size_t>(c.Width()));
}

void BmpBitBlt24(TBitmap* Dest, int X, int Y, int Width, int Height, const TBitmap* Src, int SX, int SY)
{
    if (!Is24(Dest) || !Src || Src->Empty())
        return;
    if (!ClipBlock(X, Y, Width, Height, SX, SY, Dest->Width(), Dest->Height(), Src->Width(), Src->Height()))
        return;
    QImage holder;
    const QImage& s = AsRgb32(Src, holder);
    for (int j = 0; j < Height; ++j)
        std::memcpy(Dest->ScanLine(Y + j) + 4 * X, s.constScanLine(SY + j) + 4 * SX, 4 * static_cast<size_t>(Width));
}

void TransparentBltBmp24(TBitmap* Dest, int X, int Y, int Width, int Height, const TBitmap* Src, int SX, int SY,
                         const TBitmap* Mask)
{
    if (!Mask) {
        BmpBitBlt24(Dest, X, Y, Width, Height, Src, SX, SY);
        return;
    }
    if (!Is24(Dest) || !Src || Src->Empty() || !Is1(Mask))
        return;
    // The mask is read at the source position; it may be smaller than the source.
    const int sw = std::min(Src->Width(), Mask->Width());
    const int sh = std::min(Src->Height(), Mask->Height());
    // Clipping against the smaller of source and mask keeps both reads in range, since they share
    // SX and SY.
    if (!ClipBlock(X, Y, Width, Height, SX, SY, Dest->Width(), Dest->Height(), sw, sh))
        return;
    QImage holder;
    const QImage& s = AsRgb32(Src, holder);
    for (int j = 0; j < Height; ++j) {
        uint32_t* d = reinterpret_cast<uint32_t*>(Dest->ScanLine(Y + j)) + X;
        const uint32_t* sp = reinterpret_cast<const uint32_t*>(s.constScanLine(SY + j)) + SX;
        const uint8_t* m = Mask->ScanLine(SY + j) + SX;
        for (int i = 0; i < Width; ++i)
            d[i] = m[i] ? d[i] : sp[i];
    }
}

void BmpBitBlt1(TBitmap* Dest, int X, int Y, int Width, int Height, const TBitmap* Src, int SX, int SY, uint32_t Rop)
{
    // Checked before the bitmaps, so an unsupported operation raises even when there is nothing to
    // copy.
    if (Rop != SRCCOPY && Rop != SRCAND && Rop != SRCPAINT && Rop != SRCINVERT)
        RaiseError("BmpBitBlt1: unsupported raster operation");
    if (!Is1(Dest) || !Is1(Src))
        return;
    if (!ClipBlock(X, Y, Width, Height, SX, SY, Dest->Width(), Dest->Height(), Src->Width(), Src->Height()))
        return;
    for (int j = 0; j < Height; ++j) {
        uint8_t* d = Dest->ScanLine(Y + j) + X;
        const uint8_t* s = Src->ScanLine(SY + j) + SX;
        // With bytes of 0 and 1 the bitwise operations yield only 0 or 1 again; SRCINVERT turns 1
        // and 1 into 0.
        switch (Rop) {
        case SRCCOPY: std::memcpy(d, s, static_cast<size_t>(Width)); break;
        case SRCAND: for (int i = 0; i < Width; ++i) d[i] &= s[i]; break;
        case SRCPAINT: for (int i = 0; i < Width; ++i) d[i] |= s[i]; break;
        case SRCINVERT: for (int i = 0; i < Width; ++i) d[i] ^= s[i]; break;
        }
    }
}

TBitmap* ScanLineCopyBmpBit24(const TBitmap* Src)
{
    // Null or empty input gives a new 0 x 0 bitmap, not nullptr, so the caller has an object to
    // free in either case.
    if (!Src || Src->Empty())
        return new TBitmap(0, 0, pf24bit);
    // Held by a unique_ptr because the conversion below can raise; ownership passes to the caller
    // at release.
    auto result = std::make_unique<TBitmap>(Src->Width(), Src->Height(), pf24bit, false);
    QImage holder;
    const QImage& s = AsRgb32(Src, holder);
    const size_t rowBytes = 4 * static_cast<size_t>(Src->Width());
    for (int y = 0; y < Src->Height(); ++y)
        std::memcpy(result->ScanLine(y), s.constScanLine(y), rowBytes);
    return result.release();
}

TBitmap* CopyBitmapMask(const TBitmap* Mask, int Width, int Height)
{
    if (!Mask)
        return nullptr;
    auto* result = new TBitmap(std::max(Width, 0), std::max(Height, 0), pf1bit, false);
    if (result->Empty())
        return result;
    // A mask that is empty or not 1-bit counts as having no pixels, so the result is filled with
    // 1.
    const int w = Is1(Mask) ? std::min(Width, Mask->Width()) : 0;
    const int h = Is1(Mask) ? std::min(Height, Mask->Height()) : 0;
    for (int y = 0; y < Height; ++y) {
        uint8_t* row = result->ScanLine(y);
        // For a 10 x 10 mask and a requested 12 x 11, rows 0 to 9 copy 10 bytes and set 2 to 1,
        // and row 10 sets all 12.
        const int copied = y < h ? w : 0;
        if (copied > 0)
            std::memcpy(row, Mask->ScanLine(y), static_cast<size_t>(copied));
        std::memset(row + copied, 1, static_cast<size_t>(Width - copied));
    }
    return result;
}

void ExtractBmpBit1(const TBitmap* Mask, std::vector<std::vector<uint8_t>>& Rows)
{
    if (!Is1(Mask))
        return;
    const int h = std::min(Mask->Height(), static_cast<int>(Rows.size()));
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t>& row = Rows[y];
        // Each row is limited by its own length, so rows of different lengths are allowed.
        const int w = std::min(Mask->Width(), static_cast<int>(row.size()));
        std::memcpy(row.data(), Mask->ScanLine(y), static_cast<size_t>(std::max(w, 0)));
    }
}

void DrawIndexedBlock(TBitmap* Dest, TBitmap* DestMask, int X, int Y, int Width, int Height, const uint8_t* Indices,
                      int Stride, const uint32_t* Colors, int TransparentIndex)
{
    if (!Is24(Dest) || !Indices || !Colors)
        return;
    // The mask is addressed with Dest's coordinates, so one of another size or format is ignored
    // and only the colours are drawn.
    if (DestMask && (!Is1(DestMask) || DestMask->Width() != Dest->Width() || DestMask->Height() != Dest->Height()))
        DestMask = nullptr;
    int sx = 0, sy = 0;
    // The original Width and Height also serve as the source size; they are passed by value, so
    // clipping does not alter them. X = -2 with Width = 8 leaves sx = 2 and Width = 6.
    if (!ClipBlock(X, Y, Width, Height, sx, sy, Dest->Width(), Dest->Height(), Width, Height))
        return;
    uint32_t table[256];
    // Sets the top byte of each colour once instead of per pixel. All 256 entries are read, even
    // if the block uses fewer.
    for (int i = 0; i < 256; ++i)
        table[i] = Colors[i] | 0xFF000000u;
    for (int j = 0; j < Height; ++j) {
        const uint8_t* s = Indices + static_cast<size_t>(sy + j) * static_cast<size_t>(Stride) + sx;
        uint32_t* d = reinterpret_cast<uint32_t*>(Dest->ScanLine(Y + j)) + X;
        uint8_t* m = DestMask ? DestMask->ScanLine(Y + j) + X : nullptr;
        if (TransparentIndex < 0) {
            for (int i = 0; i < Width; ++i)
                d[i] = table[s[i]];
            if (m)
                std::memset(m, 0, static_cast<size_t>(Width));
            continue;
        }
        // Indexes are compared as bytes, so TransparentIndex has to lie within 0 to 255 here.
        const uint8_t ti = static_cast<uint8_t>(TransparentIndex);
        for (int i = 0; i < Width; ++i) {
            // A transparent pixel leaves the mask untouched too, so what was drawn there earlier
            // stays marked as opaque.
            if (s[i] != ti) {
                d[i] = table[s[i]];
                if (m)
                    m[i] = 0;
            }
        }
    }
}
