/*
 * Checks bitmaps and images pixel by pixel and describes the first difference in row order, top to
 * bottom and left to right. The region checks stop at that difference, while CountDifferences goes
 * on to count them all. TYuvPicture supplies planes for code that works on a TYUVBuffer.
 */
#include "ImageCompare.h"

#include "Graphics.h"

#include <cstdio>

uint32_t BmpPixel(const TBitmap* Bmp, int X, int Y)
{
    return Bmp->Pixel(X, Y);
}

namespace {

std::string Describe(int X, int Y, uint32_t Got, uint32_t Want)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%d,%d): got %06X, want %06X", X, Y, Got, Want);
    return text;
}

} // namespace

// An empty region (W or H of 0) counts as matching. Where is written only on failure.
bool RegionIs(const TBitmap* Bmp, int X, int Y, int W, int H, uint32_t Color, std::string* Where)
{
    for (int y = Y; y < Y + H; ++y)
        for (int x = X; x < X + W; ++x)
            if (Bmp->Pixel(x, y) != Color) {
                if (Where)
                    *Where = Describe(x, y, Bmp->Pixel(x, y), Color);
                return false;
            }
    return true;
}

bool MaskRegionIs(const TBitmap* Mask, int X, int Y, int W, int H, int Bit, std::string* Where)
{
    for (int y = Y; y < Y + H; ++y)
        for (int x = X; x < X + W; ++x)
            if (static_cast<int>(Mask->Pixel(x, y)) != Bit) {
                if (Where)
                    *Where = Describe(x, y, Mask->Pixel(x, y), Bit);
                return false;
            }
    return true;
}

int CountDifferences(const QImage& Actual, const QImage& Expected, std::string* First)
{
    if (Actual.size() != Expected.size()) {
        if (First)
            *First = "sizes differ";
        // One more than the number of pixels, so different sizes cannot be mistaken for a pixel
        // count: a 4 x 4 Actual gives 17.
        return Actual.width() * Actual.height() + 1;
    }
    // Both become 32 bits per pixel, so the rows can be read as QRgb whatever the source formats
    // were.
    const QImage a = Actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = Expected.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pe = reinterpret_cast<const QRgb*>(e.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if ((pa[x] & 0xFFFFFF) == (pe[x] & 0xFFFFFF))
                continue;
            if (count == 0 && First)
                *First = Describe(x, y, pa[x] & 0xFFFFFF, pe[x] & 0xFFFFFF);
            ++count;
        }
    }
    return count;
}

TYuvPicture::TYuvPicture(int W, int H, uint8_t Fill)
{
    // Chroma sizes round up so that odd edges are covered: 5 x 3 gets chroma planes of 3 x 2.
    const int cw = (W + 1) / 2, ch = (H + 1) / 2;
    Planes[0].assign(static_cast<size_t>(W) * H, Fill);
    Planes[1].assign(static_cast<size_t>(cw) * ch, Fill);
    Planes[2].assign(static_cast<size_t>(cw) * ch, Fill);
    Buffer.Width = W;
    Buffer.Height = H;
    for (int i = 0; i < 3; ++i) {
        // Buffer points into the vectors, so the planes must not be resized afterwards.
        Buffer.Data[i] = Planes[i].data();
        Buffer.Linesize[i] = i == 0 ? W : cw;
    }
}
