// The frame compositor: disposal, transparency and the canvas mask, frames
// beyond the screen, the preview picture, and the public GIF test suite.
#include "Gif2Video.h"
#include "GifWriter.h"
#include "ImageCompare.h"
#include "Qelgraphics.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace {

// Writes small GIFs with known pixels, lets the engine draw them frame by frame and compares the
// canvas and its mask with values worked out by hand. The engine keeps the canvas in Backup and
// the transparency in BackupMask, where 1 means still transparent and 0 means opaque. Frames have
// to be drawn in order, since each one builds on what the frame before left behind. Previews take
// a second path that starts at an earlier full frame and must reach the same picture. The last
// test does the same with a folder of GIFs and their reference pictures.
constexpr uint32_t kBack = 0x00808080;   // task background colour (grey)
// Red is in the lowest byte and blue in the third, the reverse of QRgb, so these values cannot be
// compared directly with pixels of a QImage.
constexpr uint32_t kRed = 0x000000FF, kGreen = 0x0000FF00, kBlue = 0x00FF0000, kBlack = 0, kWhite = 0x00FFFFFF;

class CompositorTest : public ::testing::Test {
protected:
    std::string Write(const GifSpec& spec)
    {
        // The counter gives each GIF of a test its own name, so a later Write never replaces a
        // file an engine was opened on.
        std::string path = dir.filePath(QString("c%1.gif").arg(++files)).toStdString();
        std::string error;
        // A failed write is recorded, but the path is still returned, so the load that follows may
        // fail as well; the first message shows the cause.
        EXPECT_TRUE(WriteGif(path, spec, &error)) << error;
        return path;
    }

    // An engine with the GIF loaded and the canvas cleared, not yet drawn.
    std::unique_ptr<TGif2Video> Engine(const std::string& path, bool autoBackground = false)
    {
        TConvertFlagV task;
        task.SourceFile = path;
        task.VideoConfig.FrameRate = 25;
        task.AutoBackground = autoBackground;
        task.BackgroundColor = kBack;
        TConfigFlagV config;
        auto e = std::make_unique<TGif2Video>(&task, &config);
        // The order matters: the canvas takes its size from the loaded GIF, and the frame counts
        // are worked out from its images.
        e->CreateGifObj();
        e->InitGifBackup();
        e->CalSubFrameNums();
        // Stands before the first image, so the first DrawNextSubImage draws frame 0.
        e->CurIndex = -1;
        return e;
    }

    // Draws frames up to and including Index.
    static void DrawTo(TGif2Video* e, int Index)
    {
        // Moves forwards only: an Index at or below the current one draws nothing. Calls with
        // rising indexes continue on the same canvas.
        while (e->CurIndex < Index)
            e->DrawNextSubImage();
    }

    QTemporaryDir dir;
    int files = 0;
};

TEST_F(CompositorTest, DisposalOfTheFrameBefore)
{
    // Frame 0 paints a red 2x2 block opaquely; frame 1 is a transparent frame
    // elsewhere. What frame 0 leaves behind depends on its disposal only;
    // restore-to-previous (3) keeps it like "keep" (1).
    struct Case { int disposal; bool cleared; };
    // Only disposal 2 clears. Value 3 is expected to behave like 1, so the earlier picture is not
    // brought back.
    const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, false}};
    for (const Case& c : cases) {
        GifSpec spec = Screen(6, 6);
        spec.frames.push_back(SolidFrame(1, 1, 2, 2, 2, 10, c.disposal));
        // Its transparent index 7 keeps this frame from making the whole mask opaque, and its
        // place away from frame 0 leaves the red block untouched. What is found there comes from
        // the disposal alone.
        GifFrameSpec second = SolidFrame(4, 4, 2, 2, 3, 10, 1, 7);
        second.pixels = {3, 7, 7, 3};   // green on the diagonal, the rest transparent
        spec.frames.push_back(second);
        auto e = Engine(Write(spec));
        // Frame 0's disposal is carried out when frame 1 is drawn, so it cannot be seen any
        // earlier.
        DrawTo(e.get(), 1);
        std::string where;
        EXPECT_TRUE(RegionIs(e->Backup, 1, 1, 2, 2, c.cleared ? kBack : kRed, &where)) << c.disposal << where;
        // Frame 0 was opaque: the whole mask went 0; disposal 2 sets its rectangle back to 1.
        EXPECT_TRUE(MaskRegionIs(e->BackupMask, 1, 1, 2, 2, c.cleared ? 1 : 0, &where)) << c.disposal << where;
        // The top row lies outside frame 0's rectangle, so it stays opaque even when disposal 2
        // resets the rectangle.
        EXPECT_TRUE(MaskRegionIs(e->BackupMask, 0, 0, 6, 1, 0, &where)) << c.disposal << where;
        EXPECT_EQ(BmpPixel(e->Backup, 4, 4), kGreen);
        EXPECT_EQ(BmpPixel(e->Backup, 5, 4), kBack) << "transparent pixel keeps the canvas";
        EXPECT_EQ(BmpPixel(e->BackupMask, 5, 4), 0u) << "a transparent pixel keeps the mask state";
    }
}

TEST_F(CompositorTest, TransparentFramesCombineTheirMask)
{
    GifSpec spec = Screen(4, 2);
    GifFrameSpec f = SolidFrame(0, 0, 4, 2, 2, 10, 1, 0);
    // Rows of the frame from top to bottom; index 0 is the transparent one, so three of the eight
    // pixels are painted.
    f.pixels = {2, 0, 0, 4,
                0, 0, 2, 0};
    spec.frames.push_back(f);
    // Placed at column 1, so its only painted pixel, at 1,0 in the frame, lands on canvas pixel
    // 2,0.
    GifFrameSpec g = SolidFrame(1, 0, 2, 2, 3, 10, 1, 0);
    g.pixels = {0, 3,
                0, 0};
    spec.frames.push_back(g);
    auto e = Engine(Write(spec));

    DrawTo(e.get(), 0);
    const uint32_t want0[2][4] = {{kRed, kBack, kBack, kBlue}, {kBack, kBack, kRed, kBack}};
    // 0 where frame 0 painted and 1 elsewhere, because a frame with a transparent colour clears
    // the mask only under its own painted pixels.
    const uint32_t mask0[2][4] = {{0, 1, 1, 0}, {1, 1, 0, 1}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(BmpPixel(e->Backup, x, y), want0[y][x]) << x << "," << y;
            EXPECT_EQ(BmpPixel(e->BackupMask, x, y), mask0[y][x]) << x << "," << y;
        }

    DrawTo(e.get(), 1);
    // This pixel was transparent after frame 0; painting it changes both the colour and the mask.
    EXPECT_EQ(BmpPixel(e->Backup, 2, 0), kGreen);
    EXPECT_EQ(BmpPixel(e->BackupMask, 2, 0), 0u);
    EXPECT_EQ(BmpPixel(e->BackupMask, 1, 0), 1u) << "transparent over transparent stays transparent";
    EXPECT_EQ(BmpPixel(e->BackupMask, 1, 1), 1u);
    EXPECT_EQ(BmpPixel(e->BackupMask, 2, 1), 0u) << "transparent over opaque stays opaque";
}

TEST_F(CompositorTest, OpaqueSmallFrameMakesTheWholeCanvasOpaque)
{
    GifSpec spec = Screen(8, 8);
    spec.frames.push_back(SolidFrame(2, 2, 2, 2, 2, 10, 1));   // opaque, no transparent colour
    auto e = Engine(Write(spec));
    EXPECT_TRUE(MaskRegionIs(e->BackupMask, 0, 0, 8, 8, 1)) << "a cleared canvas is transparent";
    DrawTo(e.get(), 0);
    std::string where;
    // Only 4 of the 64 pixels are painted, yet all 64 count as opaque afterwards. The colour of
    // the others stays the background, as the next check shows.
    EXPECT_TRUE(MaskRegionIs(e->BackupMask, 0, 0, 8, 8, 0, &where)) << where;
    EXPECT_TRUE(RegionIs(e->Backup, 0, 0, 8, 2, kBack, &where)) << where;
    EXPECT_TRUE(RegionIs(e->Backup, 2, 2, 2, 2, kRed, &where)) << where;
}

TEST_F(CompositorTest, FramesBeyondTheScreenAreClipped)
{
    GifSpec spec = Screen(6, 4);
    // Covers columns 4 to 8 and rows 2 to 6 on a 6 x 4 screen, so only the 2 x 2 corner at 4,2 can
    // be seen.
    spec.frames.push_back(SolidFrame(4, 2, 5, 5, 2, 10, 2, 7));    // reaches beyond right and bottom
    spec.frames.push_back(SolidFrame(40, 30, 3, 3, 3, 10, 2, 7));  // wholly outside
    spec.frames.push_back(SolidFrame(0, 0, 0, 0, 4, 10, 2));       // empty
    spec.frames.push_back(SolidFrame(0, 0, 1, 1, 5, 10, 1, 7));
    auto e = Engine(Write(spec));
    ASSERT_EQ(e->Gif->Images.Count(), 4);
    EXPECT_EQ(e->Gif->Images[0]->GetBoundsRect(), Rect(4, 2, 9, 7)) << "the file's own geometry";
    EXPECT_EQ(e->Gif->Images[1]->GetBounds(1), 40);
    // A delay of 10 hundredths of a second at 25 frames per second gives 2.5, which counts as 2.
    // The empty image gets no output frames at all.
    EXPECT_EQ(e->FrameCounts, (std::vector<int>{2, 2, 0, 2})) << "a frame beyond the screen still takes its time";

    std::string where;
    DrawTo(e.get(), 0);
    EXPECT_TRUE(RegionIs(e->Backup, 4, 2, 2, 2, kRed, &where)) << where;
    EXPECT_TRUE(RegionIs(e->Backup, 0, 0, 6, 2, kBack, &where)) << where;
    EXPECT_TRUE(MaskRegionIs(e->BackupMask, 4, 2, 2, 2, 0, &where)) << where;
    DrawTo(e.get(), 1);   // frame 0's disposal clears its on-screen part
    EXPECT_TRUE(RegionIs(e->Backup, 0, 0, 6, 4, kBack, &where)) << where;
    EXPECT_TRUE(MaskRegionIs(e->BackupMask, 0, 0, 6, 4, 1, &where)) << where;
    DrawTo(e.get(), 3);
    // Yellow, from colour index 5: red and green are both full in this byte order.
    EXPECT_EQ(BmpPixel(e->Backup, 0, 0), 0x0000FFFFu);
    EXPECT_TRUE(RegionIs(e->Backup, 1, 0, 5, 4, kBack, &where)) << "the empty frame draws nothing " << where;

    for (int i = 0; i < 4; ++i) {
        // Starts as null and is filled by the call; the caller owns the bitmap, so it goes into a
        // unique_ptr at once.
        TBitmap* preview = nullptr;
        MakeSubImagePreviewBmp(e->Gif, i, kBack, preview);
        std::unique_ptr<TBitmap> owned(preview);
        ASSERT_TRUE(preview);
        // A preview has the size of the screen and not of the frame, even for the frame wholly
        // outside and for the empty one.
        EXPECT_EQ(preview->Width(), 6);
        EXPECT_EQ(preview->Height(), 4);
    }
}

TEST_F(CompositorTest, FindPriorFullImage)
{
    // Covers the whole 8 x 8 screen, with disposal 1 and no transparent colour unless the case
    // says otherwise.
    auto full = [](uint8_t c, int disposal = 1, int transparent = -1) {
        return SolidFrame(0, 0, 8, 8, c, 10, disposal, transparent);
    };
    auto small = [](uint8_t c) { return SolidFrame(2, 2, 3, 3, c, 10, 1); };
    struct Case { std::vector<GifFrameSpec> frames; int index; int answer; const char* why; };
    // A full frame counts if it is opaque, or if the full frame before it was cleared by disposal
    // 2, since nothing older can then show through. In the second case frame 2 is transparent but
    // follows such a clear, so the answer is 2; in the third the frame before is kept, so the
    // search goes on to frame 1. With nothing found, the answer is 0.
    const Case cases[] = {
        {{small(1), full(2), small(3), small(4), small(5), small(6)}, 5, 1, "opaque full frame 1"},
        {{full(1), full(2, 2), full(3, 1, 0), small(4)}, 3, 2, "transparent full frame after a full frame with disposal 2"},
        {{full(1), full(2, 1), full(3, 1, 0), small(4)}, 3, 1, "transparent full frame after a kept frame does not count"},
        {{full(1), full(2, 1, 0), small(3)}, 2, 0, "no usable frame from 1 on"},
        {{full(1), full(2)}, 0, 0, "index 0"},
        {{full(1), full(2)}, 1, 1, "the frame itself"},
        {{full(1), full(2)}, -1, 0, "index below 0"},
    };
    for (const Case& c : cases) {
        GifSpec spec = Screen(8, 8);
        spec.frames = c.frames;
        TGIFImage gif;
        // The search needs only the loaded images, so no engine or canvas is set up.
        gif.LoadFromFile(Write(spec));
        EXPECT_EQ(FindPriorFullImage(&gif, c.index), c.answer) << c.why;
    }
}

TEST_F(CompositorTest, PreviewStartsAtThePriorFullImage)
{
    // Frame 0 paints the corner pixel blue; frame 1 is full and opaque; the
    // corner stays red in the preview of frame 5 because frame 1 covers it,
    // and the preview matches the incrementally drawn canvas at every frame.
    GifSpec spec = Screen(8, 8);
    spec.frames.push_back(SolidFrame(0, 0, 1, 1, 4, 10, 1));
    // Full and opaque, so it hides all that came before and is where the previews of later frames
    // can start.
    spec.frames.push_back(SolidFrame(0, 0, 8, 8, 2, 10, 1));
    spec.frames.push_back(SolidFrame(1, 1, 2, 2, 3, 10, 2));
    spec.frames.push_back(SolidFrame(5, 5, 2, 2, 5, 10, 1, 0));
    spec.frames.push_back(SolidFrame(3, 3, 2, 2, 6, 10, 3));
    spec.frames.push_back(SolidFrame(6, 0, 2, 2, 7, 10, 0));
    auto e = Engine(Write(spec));
    EXPECT_EQ(FindPriorFullImage(e->Gif, 5), 1);
    for (int i = 0; i < 6; ++i) {
        // Adds just one frame per round, so the canvas carries its whole history, while the
        // preview is built anew each time from the prior full image.
        DrawTo(e.get(), i);
        TBitmap* preview = nullptr;
        MakeSubImagePreviewBmp(e->Gif, i, kBack, preview);
        std::unique_ptr<TBitmap> owned(preview);
        std::string first;
        // Both pictures must agree in every pixel; the text in first describes a difference for
        // the message.
        EXPECT_EQ(CountDifferences(preview->Image(), e->Backup->Image(), &first), 0) << "frame " << i << " " << first;
    }
    // Frame 2 covered the red of frame 1 here. Its disposal leaves the background colour and does
    // not bring the red back.
    EXPECT_EQ(BmpPixel(e->Backup, 1, 1), kBack) << "frame 2 restored to background";
    EXPECT_EQ(BmpPixel(e->Backup, 3, 3), 0x00FF00FFu) << "frame 4 (restore to previous) stays";
}

TEST_F(CompositorTest, CopiesOfFramesAndMasks)
{
    GifSpec spec = Screen(4, 4);
    spec.frames.push_back(SolidFrame(1, 1, 3, 2, 2, 10, 1));
    // Index 3 is both green and the transparent colour, so a copy that ignores transparency shows
    // green where the mask is set.
    GifFrameSpec t = SolidFrame(0, 0, 2, 2, 3, 10, 1, 3);
    t.pixels = {3, 1, 1, 3};
    spec.frames.push_back(t);
    TGIFImage gif;
    gif.LoadFromFile(Write(spec));
    // Both ways of copying have to give the same format, size and pixels.
    for (bool viaCanvas : {false, true}) {
        std::unique_ptr<TBitmap> a(MakeCopySubBitmap(gif.Images[0], viaCanvas));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->PixelFormat(), pf24bit);
        EXPECT_EQ(a->Width(), 3);
        EXPECT_EQ(a->Height(), 2);
        EXPECT_TRUE(RegionIs(a.get(), 0, 0, 3, 2, kRed));
        std::unique_ptr<TBitmap> b(MakeCopySubBitmap(gif.Images[1], viaCanvas));
        EXPECT_EQ(BmpPixel(b.get(), 1, 0), kWhite);
        EXPECT_EQ(BmpPixel(b.get(), 0, 0), kGreen) << "the copy has the colour behind the transparent index";
    }
    // Null means opaque here, so callers must test for it before using the mask.
    EXPECT_EQ(MakeCopySubMask(gif.Images[0]), nullptr) << "an opaque frame has no mask";
    std::unique_ptr<TBitmap> m(MakeCopySubMask(gif.Images[1]));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->PixelFormat(), pf1bit);
    EXPECT_NE(m.get(), gif.Images[1]->Mask()) << "a copy, not the frame's own mask";
    // Set bits mark transparent pixels, the same meaning as in the canvas mask.
    EXPECT_EQ(BmpPixel(m.get(), 0, 0), 1u);
    EXPECT_EQ(BmpPixel(m.get(), 1, 0), 0u);
    EXPECT_EQ(BmpPixel(m.get(), 1, 1), 1u);
}

TEST_F(CompositorTest, FrameCacheBudgetChangesNothingButMemory)
{
    // The same GIF drawn with every frame cached and with no cache at all
    // gives the same canvas and mask at every frame, over a replay too.
    GifSpec spec = Screen(9, 7);
    spec.frames.push_back(SolidFrame(0, 0, 9, 7, 1, 4, 1));
    spec.frames.push_back(SolidFrame(1, 1, 4, 4, 2, 4, 2, 0));
    GifFrameSpec t = SolidFrame(3, 2, 5, 4, 3, 4, 3, 6);
    // Makes every third pixel transparent, which mixes painted and open pixels inside one frame.
    for (size_t p = 0; p < t.pixels.size(); p += 3)
        t.pixels[p] = 6;
    spec.frames.push_back(t);
    // Reaches past the right and bottom edges of the 9 x 7 screen, so clipping is compared with
    // and without the cache as well.
    spec.frames.push_back(SolidFrame(6, 5, 6, 6, 4, 4, 0));
    const std::string path = Write(spec);
    auto cached = Engine(path);
    auto uncached = Engine(path);
    // Set before the first draw; a frame cached earlier would make the later checks for null
    // bitmaps fail.
    uncached->FrameCacheBudget = 0;
    TBitmap a(9, 7, pf24bit), b(9, 7, pf24bit);
    // Both engines need the same loop count, or their output frames would not line up by number.
    cached->ConvertFlag.LoopCount = uncached->ConvertFlag.LoopCount = 2;
    ASSERT_EQ(cached->VideoFrameCount(), 12);
    // Output frames are numbered from 1, and 0 is the result of a successful draw.
    for (int n = 1; n <= 12; ++n) {
        ASSERT_EQ(cached->FFDrawFrame(&a, n), 0);
        ASSERT_EQ(uncached->FFDrawFrame(&b, n), 0);
        std::string first;
        EXPECT_EQ(CountDifferences(a.Image(), b.Image(), &first), 0) << n << " " << first;
        // The mask is compared too, because a wrong mask might not show in the colours of the same
        // frame.
        EXPECT_EQ(CountDifferences(cached->BackupMask->Image(), uncached->BackupMask->Image()), 0) << n;
    }
    EXPECT_GT(cached->FrameCacheBytes, 0);
    EXPECT_EQ(uncached->FrameCacheBytes, 0);
    for (size_t i = 0; i < 4; ++i) {
        // All four frames stay cached in one engine and none in the other, so the comparison above
        // really covered both paths.
        EXPECT_NE(cached->FrameBitmaps[i], nullptr);
        EXPECT_EQ(uncached->FrameBitmaps[i], nullptr);
    }
}

TEST_F(CompositorTest, CanvasIsStretchedToTheOutputSize)
{
    // 250 x 101 becomes 252 x 104 in the encoder; the canvas fills it all.
    GifSpec spec = Screen(250, 101);
    // The left half is red and the next frame adds a green right half, so stretching moves one
    // clear edge.
    spec.frames.push_back(SolidFrame(0, 0, 125, 101, 2, 10, 1));
    spec.frames.push_back(SolidFrame(125, 0, 125, 101, 3, 10, 1));
    auto e = Engine(Write(spec));
    e->OutWidth = 252;
    e->OutHeight = 104;
    TBitmap target(252, 104, pf24bit);
    // Filled with a colour not found in the GIF, so any part the stretched canvas missed would
    // stay black.
    ScanLineFillBmpBit24(&target, kBlack);
    // Each image lasts two output frames, so number 3 is the first one with the second image
    // drawn.
    ASSERT_EQ(e->FFDrawFrame(&target, 3), 0);
    std::string where;
    // The edge moves from column 125 to 126. Columns 120 to 131 are left out, since scaling may
    // mix both colours there.
    EXPECT_TRUE(RegionIs(&target, 0, 0, 120, 104, kRed, &where)) << where;
    EXPECT_TRUE(RegionIs(&target, 132, 0, 120, 104, kGreen, &where)) << where;

    // Equal sizes: a plain copy.
    e->OutWidth = 250;
    e->OutHeight = 101;
    TBitmap same(250, 101, pf24bit);
    ASSERT_EQ(e->FFDrawFrame(&same, 3), 0);
    // With equal sizes nothing may be blended, so the output has to match the canvas exactly, edge
    // included.
    EXPECT_EQ(CountDifferences(same.Image(), e->Backup->Image()), 0);
}

// ------------------------------------------------------ the public suite ---
// Reference pictures follow browser conventions. Where our rules differ the
// expected picture is derived from the references as follows:
//  * unpainted area shows the GIF's background colour, not transparency:
//    a transparent reference pixel is expected to be the background colour;
//  * restore-to-previous (3) is kept like do-not-dispose: a frame's painted
//    pixels stay, so frame k is expected to show every pixel that a frame
//    1..k painted (a pixel whose reference differs from the picture the
//    browser restored to) over frame 0;
//  * an opaque frame smaller than the screen makes the whole canvas mask
//    opaque: the canvas mask is compared with the reference's alpha only
//    while no such frame has been drawn.

QImage Reference(const QString& name, int index, int count)
{
    const QString base = QString(PELOVA_CORPUS_DIR) + "/gifs/frames/" + name;
    // A GIF with one image may have its reference without a number; otherwise the number is the
    // frame index from 0. A missing file gives a null image, which the caller checks.
    QImage img(count == 1 && QFileInfo::exists(base + ".png") ? base + ".png"
                                                              : base + QString("-%1.png").arg(index));
    return img.convertToFormat(QImage::Format_ARGB32);
}

QImage Flatten(const QImage& argb, uint32_t back)
{
    QImage out(argb.size(), QImage::Format_RGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            QRgb p = argb.pixel(x, y);
            // Only fully transparent pixels take the background colour; any other pixel keeps its
            // colour and is made opaque. The colour has to be converted because QRgb has red and
            // blue the other way round.
            out.setPixel(x, y, qAlpha(p) == 0 ? ColorToRgb(back) : (p | 0xFF000000));
        }
    return out;
}

TEST(GifTestSuite, EveryFrameMatchesItsReference)
{
    const QDir gifs(QString(PELOVA_CORPUS_DIR) + "/gifs");
    const QStringList names = gifs.entryList({"*.gif"}, QDir::Files, QDir::Name);
    // Keeps the test from passing without a single comparison when the folder is missing or empty.
    ASSERT_GE(names.size(), 10) << "corpus not found in " << PELOVA_CORPUS_DIR;
    int restorePreviousFiles = 0;
    for (const QString& file : names) {
        const QString name = QFileInfo(file).completeBaseName();
        SCOPED_TRACE(name.toStdString());
        const std::string path = gifs.filePath(file).toStdString();
        TConvertFlagV task;
        task.SourceFile = path;
        // The canvas uses the GIF's own background colour, so the expected pictures are flattened
        // onto that same colour.
        task.AutoBackground = true;
        task.VideoConfig.FrameRate = 25;
        TConfigFlagV config;
        TGif2Video e(&task, &config);
        e.CreateGifObj();
        e.InitGifBackup();
        TGIFImage* gif = e.Gif;
        const int count = gif->Images.Count();
        const uint32_t back = gif->GetBackgroundColorEx();

        bool keepsRestorePrevious = false;
        for (int i = 0; i < count; ++i)
            keepsRestorePrevious |= gif->Images[i]->DisposalEx() == 3;
        restorePreviousFiles += keepsRestorePrevious;

        std::vector<QImage> refs;
        for (int k = 0; k < count; ++k) {
            refs.push_back(Reference(name, k, count));
            ASSERT_FALSE(refs.back().isNull()) << "reference " << k;
        }
        // The picture a browser goes back to after a restore-to-previous frame: frame 0, or an
        // empty canvas if frame 0 itself has disposal 3.
        QImage restoredTo = refs[0];
        if (gif->Images[0]->DisposalEx() == 3)
            restoredTo.fill(Qt::transparent);
        // Collects painted pixels from frame to frame, so it lives outside the loop and is only
        // ever added to.
        QImage kept = refs[0];

        bool opaquePartialSeen = false;
        bool differsFromBrowser = false;
        for (int k = 0; k < count; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            TGIFSubImage* s = gif->Images[k];
            // Once set it stays set, since one such frame turns the whole mask opaque and the
            // references' alpha no longer matches it.
            if (!s->Transparent() && !s->Empty() && s->GetBoundsRect() != Rect(0, 0, gif->Width(), gif->Height()))
                opaquePartialSeen = true;
            QImage expectedArgb = refs[k];
            if (keepsRestorePrevious && k > 0) {
                // A reference pixel that is visible and differs from the restored picture must
                // have been painted by frame k. If frame 1 paints a dot and frame 2 another, the
                // expected picture for frame 2 shows both, where the browser shows only the
                // second.
                for (int y = 0; y < kept.height(); ++y)
                    for (int x = 0; x < kept.width(); ++x)
                        if (qAlpha(refs[k].pixel(x, y)) != 0 && refs[k].pixel(x, y) != restoredTo.pixel(x, y))
                            kept.setPixel(x, y, refs[k].pixel(x, y));
                expectedArgb = kept;
                differsFromBrowser |= Flatten(kept, back) != Flatten(refs[k], back);
            }
            const QImage expected = Flatten(expectedArgb, back);

            // One draw per round keeps the canvas in step with k.
            e.DrawNextSubImage();
            std::string first;
            EXPECT_EQ(CountDifferences(e.Backup->Image(), expected, &first), 0) << "canvas " << first;

            TBitmap* preview = nullptr;
            MakeSubImagePreviewBmp(gif, k, back, preview);
            std::unique_ptr<TBitmap> owned(preview);
            EXPECT_EQ(CountDifferences(preview->Image(), expected, &first), 0) << "preview " << first;

            if (!opaquePartialSeen) {
                // Counts mismatches and checks the total once, so a wrong mask gives one message
                // per frame and not one per pixel.
                int wrong = 0;
                for (int y = 0; y < expectedArgb.height(); ++y)
                    for (int x = 0; x < expectedArgb.width(); ++x)
                        wrong += (qAlpha(expectedArgb.pixel(x, y)) == 0) != (e.BackupMask->Pixel(x, y) == 1);
                EXPECT_EQ(wrong, 0) << "canvas mask against the reference's transparency";
            }
        }
        if (keepsRestorePrevious) {
            // If the two never differed, this file would not show which of the two disposal rules
            // is in use.
            EXPECT_TRUE(differsFromBrowser) << "restore-to-previous is expected to differ from the browser here";
        }
    }
    // Makes sure the special handling of disposal 3 was really used; a changed set of GIFs needs
    // this number adjusted.
    EXPECT_EQ(restorePreviousFiles, 3);
}

} // namespace
