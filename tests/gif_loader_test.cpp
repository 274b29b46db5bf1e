// The GIF reader: what it reads from good files, and that unreadable, foreign,
// cut-off or oversized files raise an exception with a clear text instead of
// crashing. This file is also built with AddressSanitizer (tests/asan.cmake),
// so it must only use the reader and the function library.
#include "GIFImage.h"
#include "GifWriter.h"
#include "Qelfunction.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <random>

namespace {

// A GIF with most features: global and local palettes, transparency,
// interlacing, an empty frame, and a large noisy frame in the middle of the
// file.
GifSpec RichGif()
{
    GifSpec spec = Screen(64, 48);
    // Index 3 is green, a colour with neither red nor blue in it. The frames below are built as
    // left, top, width, height, colour index, delay, disposal and, where given, transparent index.
    spec.backgroundIndex = 3;
    spec.loopCount = 5;
    spec.frames.push_back(SolidFrame(0, 0, 64, 48, 1, 10, 1));
    GifFrameSpec noisy = SolidFrame(2, 3, 60, 40, 0, 7, 2, 6);
    // A fixed seed gives the same file in each run. Random indices hardly compress, so this frame
    // takes up most of the file and a cut at half the length falls into its data. They run from 0
    // to 7 and so include the transparent index 6.
    std::mt19937 rng(7);
    for (uint8_t& p : noisy.pixels)
        p = static_cast<uint8_t>(rng() % 8);
    spec.frames.push_back(noisy);
    // A 0 x 0 frame has no pixels but still counts as a frame with its own delay and position.
    spec.frames.push_back(SolidFrame(5, 5, 0, 0, 0, 3, 0));
    GifFrameSpec inter = SolidFrame(10, 10, 9, 11, 0, 20, 3);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 9; ++x)
            inter.pixels[y * 9 + x] = static_cast<uint8_t>((x + y) % 4);
    // The pixels above are in display order. Interlacing changes only the row order in the file,
    // so the reader has to put the rows back in place.
    inter.interlace = true;
    // The four entries match the indices (x + y) % 4. They differ from the global palette, so a
    // reader that took the wrong palette would give wrong colours.
    inter.localPalette = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    spec.frames.push_back(inter);
    return spec;
}

// Gives each test its own temporary folder, helpers that turn a spec into bytes and bytes into a
// file, and a loader that turns an exception into text. Damaged files are made by editing the
// bytes between the first two steps.
class GifLoaderTest : public ::testing::Test {
protected:
    // Only builds the path and creates nothing, which is how a test gets the name of a missing
    // file.
    std::string PathOf(const std::string& name) { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    // An existing file of that name is replaced. The stream is closed when it goes out of scope,
    // so the file is complete before the caller loads it.
    std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = PathOf(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::vector<uint8_t> Bytes(const GifSpec& spec)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        // EXPECT is used since ASSERT returns without a value and cannot stand in a function that
        // returns one.
        EXPECT_TRUE(WriteGifBytes(bytes, spec, &error)) << error;
        return bytes;
    }

    // The message of the exception LoadFromFile raises; "" when it loads.
    static std::string LoadError(TGIFImage& gif, const std::string& path)
    {
        try {
            gif.LoadFromFile(path);
        } catch (const Exception& e) {
            // An exception without a text gets a placeholder, so that an empty result means only
            // that the file loaded.
            return e.Message().empty() ? "(empty message)" : e.Message();
        }
        return "";
    }

    QTemporaryDir dir;
};

TEST_F(GifLoaderTest, ReadsEveryFrame)
{
    const GifSpec spec = RichGif();
    TGIFImage gif;
    gif.LoadFromFile(WriteBytes("rich.gif", Bytes(spec)));
    EXPECT_EQ(gif.Width(), 64);
    EXPECT_EQ(gif.Height(), 48);
    ASSERT_EQ(gif.Images.Count(), 4) << "the empty frame counts too";
    // The background is reported as a colour, not as a palette index.
    EXPECT_EQ(gif.GetBackgroundColorEx(), 0x0000FF00u) << "palette entry 3 (green) as 0x00BBGGRR";
    EXPECT_EQ(gif.LoopCount(), 5);

    for (int i = 0; i < 4; ++i) {
        const GifFrameSpec& f = spec.frames[i];
        TGIFSubImage* s = gif.Images[i];
        SCOPED_TRACE(i);
        // GetBounds takes the number of the value wanted: 1 left, 2 top, 3 width, 4 height.
        EXPECT_EQ(s->GetBounds(1), f.left);
        EXPECT_EQ(s->GetBounds(2), f.top);
        EXPECT_EQ(s->GetBounds(3), f.width);
        EXPECT_EQ(s->GetBounds(4), f.height);
        EXPECT_EQ(s->GetBoundsRect(), Bounds(f.left, f.top, f.width, f.height));
        EXPECT_EQ(s->DisposalEx(), f.disposal);
        EXPECT_EQ(s->DelayEx(), f.delay);
        // A negative index in the spec means that the frame has no transparent colour.
        EXPECT_EQ(s->Transparent(), f.transparentIndex >= 0);
        TBitmap* bmp = s->GetBitmap();
        // An empty frame has no bitmap at all, so there is nothing more to compare.
        if (f.width == 0 || f.height == 0) {
            EXPECT_EQ(bmp, nullptr);
            continue;
        }
        ASSERT_NE(bmp, nullptr);
        ASSERT_EQ(bmp->Width(), f.width);
        ASSERT_EQ(bmp->Height(), f.height);
        // A local palette replaces the global one for its frame.
        const std::vector<uint32_t>& pal = f.localPalette.empty() ? spec.palette : f.localPalette;
        // Mismatches are counted, so a bad frame gives one message instead of one for each pixel.
        int wrong = 0, wrongMask = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const uint8_t index = f.pixels[y * f.width + x];
                const uint32_t rgb = pal[index];
                // Palette entries are 0xRRGGBB and TColor is 0x00BBGGRR, so red and blue change
                // places: 0x102030 becomes 0x302010.
                const TColor want = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
                // Transparent pixels are compared too: the bitmap holds their palette colour, and
                // only the mask tells that they are not painted.
                wrong += bmp->Pixel(x, y) != want;
                if (s->Transparent())
                    wrongMask += s->Mask()->Pixel(x, y) != (index == f.transparentIndex ? 1u : 0u);
            }
        EXPECT_EQ(wrong, 0) << "pixels (interlaced rows in place, local palette used)";
        EXPECT_EQ(wrongMask, 0);
        if (!s->Transparent()) {
            // A frame without a transparent colour has no mask, so callers must expect null here.
            EXPECT_EQ(s->Mask(), nullptr);
        }
    }
}

TEST_F(GifLoaderTest, BadFilesRaiseWithAClearText)
{
    // The text is a fragment that has to occur in the message, not the whole message.
    struct Case { std::string name; std::vector<uint8_t> bytes; const char* text; };
    // After the six signature bytes come width and height, low byte first: 4, 0, 4, 0 is a 4 x 4
    // screen, and four 0xFF bytes are 65535 x 65535. The byte 0x3B is the trailer that ends a GIF.
    std::vector<Case> cases = {
        {"empty.gif", {}, "Not a GIF file"},
        {"text.gif", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, "Not a GIF file"},
        {"png.gif", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, "Not a GIF file"},
        {"header.gif", {'G', 'I', 'F', '8', '9', 'a'}, "GIF"},
        {"noframe.gif", {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, 0x3B}, "holds no picture"},
        {"noscreen.gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0x3B}, "no logical screen"},
        {"huge.gif", {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x3B}, "too large"},
    };
    std::mt19937 rng(11);
    std::vector<uint8_t> garbage(4096);
    for (uint8_t& b : garbage)
        b = static_cast<uint8_t>(rng());
    cases.push_back({"garbage.gif", garbage, "Not a GIF file"});
    // A GIF header followed by garbage.
    std::vector<uint8_t> gifGarbage = {'G', 'I', 'F', '8', '9', 'a', 8, 0, 8, 0, 0xF7, 0, 0};
    // The flag byte 0xF7 announces a global palette of 256 colours, so the first 768 garbage bytes
    // are taken as colours and the reader meets the rest as blocks.
    gifGarbage.insert(gifGarbage.end(), garbage.begin(), garbage.end());
    cases.push_back({"gifgarbage.gif", gifGarbage, "GIF"});

    for (const Case& c : cases) {
        TGIFImage gif;
        const std::string path = WriteBytes(c.name, c.bytes);
        const std::string error = LoadError(gif, path);
        EXPECT_NE(error.find(c.text), std::string::npos) << c.name << ": " << error;
        // The message has to name the file, so that a user with many files knows which one failed.
        EXPECT_NE(error.find(path), std::string::npos) << c.name << " names the file: " << error;
        EXPECT_EQ(gif.Images.Count(), 0) << c.name;
    }

    TGIFImage gif;
    EXPECT_NE(LoadError(gif, PathOf("missing.gif")).find("Cannot open"), std::string::npos);
    // No particular text is required for a folder, only that loading it fails.
    EXPECT_NE(LoadError(gif, dir.path().toStdString()), "") << "a folder is no GIF";
}

TEST_F(GifLoaderTest, CutOffFilesRaiseAndNeverCrash)
{
    const GifSpec spec = RichGif();
    const std::vector<uint8_t> full = Bytes(spec);
    TGIFImage whole;
    // The complete file serves as the reference for the frames that survive a cut.
    whole.LoadFromFile(WriteBytes("whole.gif", full));

    // Cut in the middle of the large frame's data: raises.
    {
        std::vector<uint8_t> cut(full.begin(), full.begin() + full.size() / 2);
        TGIFImage gif;
        const std::string error = LoadError(gif, WriteBytes("half.gif", cut));
        EXPECT_NE(error.find("damaged or cut off"), std::string::npos) << error;
        EXPECT_EQ(gif.Images.Count(), 0) << "nothing of a damaged file is kept";
    }
    // Without the trailer every frame is there, as browsers show it.
    {
        // The trailer is the single last byte, so all frame data is still there.
        std::vector<uint8_t> cut(full.begin(), full.end() - 1);
        TGIFImage gif;
        EXPECT_EQ(LoadError(gif, WriteBytes("notrailer.gif", cut)), "");
        EXPECT_EQ(gif.Images.Count(), 4);
    }
    // Every other length: either an exception, or only whole frames that
    // equal the complete file's.
    for (size_t len = 0; len + 1 < full.size(); ++len) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        TGIFImage gif;
        const std::string error = LoadError(gif, WriteBytes("cut.gif", cut));
        if (!error.empty())
            continue;
        // A load that succeeds must have at least one frame, because a file without a picture has
        // to raise.
        ASSERT_GE(gif.Images.Count(), 1) << len;
        ASSERT_LE(gif.Images.Count(), 4) << len;
        for (int i = 0; i < gif.Images.Count(); ++i)
            EXPECT_EQ(gif.Images[i]->GetBoundsRect(), whole.Images[i]->GetBoundsRect()) << len;
    }
}

TEST_F(GifLoaderTest, DamagedBytesNeverCrash)
{
    const std::vector<uint8_t> full = Bytes(RichGif());
    std::mt19937 rng(3);
    for (int round = 0; round < 300; ++round) {
        // Each round starts from the good bytes again, so damage does not pile up.
        std::vector<uint8_t> bytes = full;
        // One to four bytes are overwritten. The same position may be hit twice, or a byte may get
        // its old value, so some rounds can leave a loadable file.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i)
            bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        TGIFImage gif;
        LoadError(gif, WriteBytes("flip.gif", bytes));   // any outcome but a crash
    }
}

TEST_F(GifLoaderTest, OversizedFramesDoNotExhaustMemory)
{
    // A 10x10 screen with a frame that claims 65535 x 65535 pixels and then
    // ends: raises, without allocating the claimed frame.
    std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0x80, 0, 0,
                                  0, 0, 0, 0xFF, 0xFF, 0xFF,
                                  0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0,
                                  2, 2, 0x4C, 0x01, 0, 0x3B};
    // 65535 x 65535 is 4294836225 pixels, more than a signed 32-bit int holds, and the file
    // carries only two bytes of picture data for them.
    TGIFImage gif;
    const std::string error = LoadError(gif, WriteBytes("bomb.gif", bytes));
    EXPECT_NE(error.find("damaged or cut off"), std::string::npos) << error;

    // A logical screen that is too large to compose.
    GifSpec spec = Screen(65535, 60000);
    // The frame is a single pixel, so here it is the size of the screen that must be refused.
    spec.frames.push_back(SolidFrame(0, 0, 1, 1, 1));
    // The same object is used again after a failed load, which must leave it ready for the next
    // file.
    const std::string big = LoadError(gif, WriteBytes("big.gif", Bytes(spec)));
    EXPECT_NE(big.find("too large"), std::string::npos) << big;
}

TEST_F(GifLoaderTest, ReloadReplacesAndAFailureKeepsNothing)
{
    GifSpec a = Screen(5, 5);
    a.frames.push_back(SolidFrame(0, 0, 5, 5, 1));
    a.frames.push_back(SolidFrame(1, 1, 2, 2, 2));
    GifSpec b = Screen(7, 3);
    b.frames.push_back(SolidFrame(0, 0, 7, 3, 1));
    TGIFImage gif;
    gif.LoadFromFile(WriteBytes("a.gif", Bytes(a)));
    EXPECT_EQ(gif.Images.Count(), 2);
    gif.LoadFromFile(WriteBytes("b.gif", Bytes(b)));
    // One frame, not three: a load replaces the old frames instead of adding to them.
    EXPECT_EQ(gif.Images.Count(), 1);
    EXPECT_EQ(gif.Width(), 7);
    // This loads over a good picture, and the checks below show that the old picture is gone too
    // and not kept as a fallback.
    EXPECT_NE(LoadError(gif, WriteBytes("bad.gif", {'x'})), "");
    EXPECT_EQ(gif.Images.Count(), 0);
    EXPECT_EQ(gif.Width(), 0);
    EXPECT_TRUE(gif.Empty());
}

TEST_F(GifLoaderTest, ComponentState)
{
    TGIFImage gif;
    // Asynchronous drawing is on by default and has to be excluded by callers that do not want it.
    EXPECT_TRUE(gif.DrawOptions.Contains(goAsync));
    gif.DrawOptions.Exclude(goAsync);
    EXPECT_FALSE(gif.DrawOptions.Contains(goAsync));
    gif.SetAnimate(false);
    EXPECT_FALSE(gif.Animate());
    gif.SetAnimate(true);
    EXPECT_TRUE(gif.Animate());
}

TEST_F(GifLoaderTest, NoGlobalPaletteGivesBlackBackground)
{
    GifSpec spec = Screen(4, 4);
    spec.palette.clear();
    // Without a global palette this index refers to nothing, and the reader must fall back to
    // black instead of looking it up.
    spec.backgroundIndex = 2;
    GifFrameSpec f = SolidFrame(0, 0, 4, 4, 1);
    f.localPalette = {0x000000, 0xFF8000};
    spec.frames.push_back(f);
    TGIFImage gif;
    gif.LoadFromFile(WriteBytes("local.gif", Bytes(spec)));
    EXPECT_EQ(gif.GetBackgroundColorEx(), 0u);
    // Index 1 of the local palette is 0xFF8000, which reads 0x000080FF as a TColor.
    EXPECT_EQ(gif.Images[0]->GetBitmap()->Pixel(3, 3), 0x000080FFu);
}

} // namespace
