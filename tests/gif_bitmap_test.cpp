// The bitmap layer under the compositor: TBitmap, the row-wise primitives
// (which must clip every block to both bitmaps), and the GDI+ layer.
#include "GDIPlus.h"
#include "Gdiputils.h"
#include "Graphics.h"
#include "ImageCompare.h"
#include "Qelfunction.h"
#include "Qelgraphics.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <random>

namespace {

// Checks the bitmap type, the fill, blit, copy and mask primitives and the GDI+ style wrappers on
// bitmaps whose right result is known beforehand. A test prepares the bitmaps, calls a primitive
// and compares single pixels or whole regions, so a clipping mistake shows up as a wrong or an
// overwritten pixel. TColor values are 0x00BBGGRR, with red in the lowest byte, and ColorToRgb
// turns them into Qt's order. In a mask 1 means transparent and 0 means opaque.
constexpr TColor kRed = 0x000000FF, kGreen = 0x0000FF00, kBlue = 0x00FF0000, kWhite = 0x00FFFFFF;

// A Width x Height 24-bit bitmap whose pixel (x, y) is colour x + 16 y.
std::unique_ptr<TBitmap> Numbered(int Width, int Height)
{
    // A colour names its own position as long as x stays below 16 and the sum below 256: pixel (4,
    // 3) gets 4 + 48 = 52. A copy shifted by a pixel therefore cannot match by chance.
    auto b = std::make_unique<TBitmap>(Width, Height, pf24bit);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            b->Image().setPixel(x, y, ColorToRgb(TColor(x + 16 * y)));
    return b;
}

TEST(Bitmap, FormatsAndRows)
{
    TBitmap rgb(5, 3, pf24bit);
    EXPECT_EQ(rgb.Image().format(), QImage::Format_RGB32);
    EXPECT_EQ(rgb.Pixel(4, 2), 0u) << "starts black";
    TBitmap mask(5, 3, pf1bit);
    // A 1-bit bitmap is kept as one byte per pixel, not as packed bits, so ScanLine(y)[x]
    // addresses pixel x directly. The mask code in these tests relies on it.
    EXPECT_EQ(mask.Image().format(), QImage::Format_Grayscale8);
    EXPECT_EQ(mask.ScanLine(2)[4], 0);
    // A zero width is enough to make a bitmap empty, whatever its height.
    TBitmap empty(0, 7, pf24bit);
    EXPECT_TRUE(empty.Empty());
    // The two orders swap red and blue: 0x00332211 holds red 0x11 in its lowest byte, while QRgb
    // keeps red in bits 16 to 23.
    EXPECT_EQ(ColorToRgb(0x00332211), qRgb(0x11, 0x22, 0x33));
    EXPECT_EQ(RgbToColor(qRgb(0x11, 0x22, 0x33)), 0x00332211u);
}

TEST(Bitmap, LargeBitmapsKeepTheirOwnPixels)
{
    // Larger bitmaps share big memory chunks; none may overlap another, and
    // freeing in any order must leave the others intact.
    std::mt19937 rng(5);
    // The fill colour is kept beside each bitmap, because it is the only record of what the pixels
    // must still hold at the end.
    std::vector<std::pair<std::unique_ptr<TBitmap>, TColor>> live;
    auto add = [&](int i) {
        const int w = 100 + static_cast<int>(rng() % 700), h = 100 + static_cast<int>(rng() % 500);
        // The test for 7 comes first, so i = 77, a multiple of both 7 and 11, becomes a 1-bit
        // bitmap.
        const TPixelFormat f = i % 7 == 0 ? pf1bit : (i % 11 == 0 ? pf8bit : pf24bit);
        // Multiples of 13 take a fixed 2500 x 1200 size among the random ones. Both random numbers
        // are drawn anyway, so the sequence does not depend on this choice.
        auto b = std::make_unique<TBitmap>(i % 13 == 0 ? 2500 : w, i % 13 == 0 ? 1200 : h, f, i % 2 == 0);
        // Each 24-bit bitmap gets a colour of its own, at most 120 * 7919 = 950280, so pixels from
        // a neighbour would be noticed. The byte-per-pixel formats only alternate between 0 and 1.
        const TColor c = f == pf24bit ? TColor(i * 7919) & 0xFFFFFF : TColor(i & 1);
        if (f == pf24bit)
            ScanLineFillBmpBit24(b.get(), c);
        else
            for (int y = 0; y < b->Height(); ++y)
                std::memset(b->ScanLine(y), static_cast<int>(c), static_cast<size_t>(b->Width()));
        live.emplace_back(std::move(b), c);
    };
    for (int i = 1; i <= 120; ++i) {
        add(i);
        // The vector cannot be empty here, since a bitmap was just added, so the modulus is never
        // 0. After 120 additions and 40 random removals 80 bitmaps are left.
        if (i % 3 == 0)
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(rng() % live.size()));
    }
    for (const auto& [bmp, colour] : live) {
        const TBitmap* b = bmp.get();
        // For 8-bit bitmaps the raw byte is read, as that is what memset stored.
        auto at = [&](int x, int y) { return b->PixelFormat() == pf8bit ? TColor(b->ScanLine(y)[x]) : b->Pixel(x, y); };
        EXPECT_EQ(at(0, 0), colour);
        // The first and last pixels are where an overlap with a neighbouring block would show
        // first.
        EXPECT_EQ(at(b->Width() - 1, b->Height() - 1), colour);
        EXPECT_EQ(at(b->Width() / 2, b->Height() / 2), colour);
    }
}

TEST(Primitives, FillsClipToTheBitmap)
{
    TBitmap b(4, 3, pf24bit);
    ScanLineFillBmpBit24(&b, kRed);
    EXPECT_TRUE(RegionIs(&b, 0, 0, 4, 3, kRed));
    // Rect takes left, top, right and bottom with the last two exclusive, while RegionIs takes a
    // position and a size. Clipped to 4 x 3, this covers columns 0 to 1 and rows 1 to 2.
    ScanLineFillBmpBit24(&b, Rect(-5, 1, 2, 10), kGreen);
    EXPECT_TRUE(RegionIs(&b, 0, 1, 2, 2, kGreen));
    EXPECT_TRUE(RegionIs(&b, 2, 0, 2, 3, kRed));
    EXPECT_TRUE(RegionIs(&b, 0, 0, 2, 1, kRed));
    ScanLineFillBmpBit24(&b, Rect(10, 10, 20, 20), kBlue);   // wholly outside
    ScanLineFillBmpBit24(&b, Rect(3, 2, 1, 1), kBlue);       // inverted: empty
    // Swapping the corners of the inverted rectangle would paint pixel (2, 1), which lies in this
    // region.
    EXPECT_TRUE(RegionIs(&b, 2, 0, 2, 3, kRed));

    TBitmap m(4, 3, pf1bit);
    ScanLineFillBmpBit1(&m, true);
    EXPECT_TRUE(MaskRegionIs(&m, 0, 0, 4, 3, 1));
    // Only column 3, rows 0 and 1 are left after clipping, so pixel (3, 2) just below must keep
    // its 1.
    ScanLineFillBmpBit1(&m, Rect(3, -1, 9, 2), false);
    EXPECT_TRUE(MaskRegionIs(&m, 3, 0, 1, 2, 0));
    EXPECT_TRUE(MaskRegionIs(&m, 0, 0, 3, 3, 1));
    EXPECT_EQ(m.Pixel(3, 2), 1u);
}

TEST(Primitives, BlocksClipToBothBitmaps)
{
    // The fields follow the argument order of BmpBitBlt24: destination position, block size,
    // source position.
    struct Case { int x, y, w, h, sx, sy; };
    const Case cases[] = {
        {1, 1, 3, 2, 0, 0},      // inside
        {-2, -1, 5, 4, 0, 0},    // beyond the destination's top left
        {4, 3, 9, 9, 1, 1},      // beyond the destination's bottom right
        {0, 0, 9, 9, 3, 2},      // beyond the source
        {1, 0, 3, 3, -2, -1},    // source position before the source
        {9, 9, 2, 2, 0, 0},      // wholly outside
        {0, 0, 0, 5, 0, 0},      // empty block
    };
    auto src = Numbered(5, 4);
    for (const Case& c : cases) {
        TBitmap dst(6, 5, pf24bit);
        // White is no colour of the numbered source, whose values end at 52, so an untouched pixel
        // cannot be taken for a copied one.
        ScanLineFillBmpBit24(&dst, kWhite);
        BmpBitBlt24(&dst, c.x, c.y, c.w, c.h, src.get(), c.sx, c.sy);
        // Every destination pixel is the source pixel it maps to, when that
        // lies in the block and in the source, else untouched.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                // In the case {1, 0, 3, 3, -2, -1}, destination pixel (3, 1) maps to source (-2 +
                // 3 - 1, -1 + 1 - 0) = (0, 0). Columns 1 and 2 map to negative source columns and
                // stay white.
                const int sx = c.sx + x - c.x, sy = c.sy + y - c.y;
                const bool in = x >= c.x && y >= c.y && x < c.x + c.w && y < c.y + c.h && sx >= 0 && sy >= 0
                                && sx < 5 && sy < 4;
                EXPECT_EQ(dst.Pixel(x, y), in ? TColor(sx + 16 * sy) : kWhite)
                    << "case " << c.x << "," << c.y << " pixel " << x << "," << y;
            }
    }
}

TEST(Primitives, TransparentCopyAndMaskCombination)
{
    auto src = Numbered(3, 2);
    TBitmap mask(3, 2, pf1bit);
    // Source pixels (1, 0) and (0, 1) are the transparent ones.
    mask.ScanLine(0)[1] = 1;
    mask.ScanLine(1)[0] = 1;
    TBitmap dst(4, 3, pf24bit);
    ScanLineFillBmpBit24(&dst, kWhite);
    TransparentBltBmp24(&dst, 2, 1, 3, 2, src.get(), 0, 0, &mask);   // clipped at the right
    EXPECT_EQ(dst.Pixel(2, 1), 0u);
    EXPECT_EQ(dst.Pixel(3, 1), kWhite) << "transparent source pixel";
    EXPECT_EQ(dst.Pixel(2, 2), kWhite);
    // The block starts at (2, 1), so this is source pixel (1, 1) with colour 17. Source column 2
    // would land on column 4, outside the bitmap.
    EXPECT_EQ(dst.Pixel(3, 2), TColor(1 + 16));
    EXPECT_TRUE(RegionIs(&dst, 0, 0, 4, 1, kWhite));

    TBitmap canvasMask(4, 3, pf1bit);
    ScanLineFillBmpBit1(&canvasMask, true);
    // The AND clears the canvas mask where the frame is opaque and keeps it elsewhere: (2, 1) and
    // (3, 2) become 0, while the two transparent pixels leave their 1.
    BmpBitBlt1(&canvasMask, 2, 1, 3, 2, &mask, 0, 0, SRCAND);
    const int want[3][4] = {{1, 1, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(canvasMask.Pixel(x, y), TColor(want[y][x])) << x << "," << y;
    // An unknown raster operation raises instead of being ignored.
    EXPECT_THROW(BmpBitBlt1(&canvasMask, 0, 0, 1, 1, &mask, 0, 0, 0x12345678), Exception);
}

TEST(Primitives, CopiesAndExtraction)
{
    auto src = Numbered(3, 2);
    // The caller owns the returned bitmap, hence the unique_ptr.
    std::unique_ptr<TBitmap> copy(ScanLineCopyBmpBit24(src.get()));
    EXPECT_EQ(CountDifferences(copy->Image(), src->Image()), 0);
    copy->Image().setPixel(0, 0, 0xFFFFFFFF);
    EXPECT_EQ(src->Pixel(0, 0), 0u) << "a deep copy";

    TBitmap mask(3, 2, pf1bit);
    mask.ScanLine(1)[2] = 1;
    // No mask in gives no mask out, so callers can pass on the missing mask of an opaque frame.
    EXPECT_EQ(CopyBitmapMask(nullptr, 3, 2), nullptr);
    std::unique_ptr<TBitmap> m(CopyBitmapMask(&mask, 4, 2));
    EXPECT_EQ(m->Width(), 4);
    EXPECT_EQ(m->Pixel(2, 1), 1u);
    EXPECT_EQ(m->Pixel(0, 0), 0u);
    EXPECT_EQ(m->Pixel(3, 0), 1u) << "beyond the mask counts as transparent";

    // The rows are sized by the caller and prefilled with 9, so an entry that is not written would
    // be noticed.
    std::vector<std::vector<uint8_t>> rows(2, std::vector<uint8_t>(3, 9));
    ExtractBmpBit1(&mask, rows);
    EXPECT_EQ(rows[0], (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(rows[1], (std::vector<uint8_t>{0, 0, 1}));
}

TEST(GdiPlus, PixelFormatChangeAndDrawing)
{
    TBitmap indexed(2, 1, pf8bit);
    QList<QRgb> table(256, qRgb(0, 0, 0));
    table[5] = qRgb(10, 20, 30);
    indexed.Image().setColorTable(table);
    indexed.ScanLine(0)[1] = 5;
    std::unique_ptr<TBitmap> rgb(ChangeBitmapPixelFormat(&indexed, PixelFormat24bppRGB));
    EXPECT_EQ(rgb->PixelFormat(), pf24bit);
    // Index 5 resolves through the colour table to (10, 20, 30), which is 0x1E140A with blue in
    // the highest of the three bytes.
    EXPECT_EQ(rgb->Pixel(1, 0), 0x001E140Au);
    EXPECT_THROW(ChangeBitmapPixelFormat(&indexed, 0x1234), Exception);

    // An encoded picture in memory, drawn stretched into a 32-bit bitmap.
    QImage small(2, 2, QImage::Format_RGB32);
    small.fill(qRgb(255, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(small.save(&buffer, "PNG"));
    TGPImage image(reinterpret_cast<const uint8_t*>(png.constData()), static_cast<size_t>(png.size()));
    ASSERT_EQ(image.GetLastStatus(), TGPStatus::Ok);
    TGPBitmap target(8, 4);
    EXPECT_EQ(qAlpha(target.Image().pixel(0, 0)), 0) << "a new ARGB bitmap is transparent";
    {
        // The graphics object has a scope of its own, so it is gone before the target's pixels are
        // read.
        TGPGraphics g(&target);
        EXPECT_EQ(g.DrawImage(&image, 0, 0, 8, 4), TGPStatus::Ok);
    }
    // qRgb has alpha 255, so this checks opacity as well as colour, at both opposite corners of
    // the stretched picture.
    EXPECT_EQ(target.Image().pixel(7, 3), qRgb(255, 0, 0));
    EXPECT_EQ(target.Image().pixel(0, 0), qRgb(255, 0, 0));

    // The constructor reports a failure through its status, whereas FromFile and FromMemory raise.
    EXPECT_NE(TGPImage("/nonexistent/picture.png").GetLastStatus(), TGPStatus::Ok);
    EXPECT_THROW(TGPImage::FromFile("/nonexistent/picture.png"), Exception);
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_THROW(TGPImage::FromMemory(junk, sizeof junk), Exception);
}

} // namespace
