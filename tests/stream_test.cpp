// The frame stream: a GIF whose frames are decoded a few ahead while the
// video is drawn gives the same pictures as composing each frame from the
// fully loaded GIF, over replays and a fixed duration; a frame damaged half
// way fails the task with the reader's error and leaves no file; frames with
// an LZW minimum code size above 8 are read as browsers read them.
#include "BatchRunner.h"
#include "EngineTest.h"
#include "FFProbe.h"
#include "Gif2Video.h"
#include "GifWriter.h"
#include "ImageCompare.h"
#include "YUVConvert.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <random>

namespace {

// 64 x 48, 14 frames: a full first frame, then partial frames that are
// opaque or partly transparent, kept or restored to the background, each in
// colours of its own, with delays that give 1 to 3 video frames at 25 fps.
GifSpec ChangingGif()
{
    GifSpec g = Screen(64, 48);
    g.palette.clear();
    for (int i = 0; i < 256; ++i)
        g.palette.push_back(static_cast<uint32_t>(((i * 37) & 0xFF) << 16 | ((i * 91) & 0xFF) << 8 | ((255 - i) & 0xFF)));
    GifFrameSpec first = SolidFrame(0, 0, 64, 48, 10, 4, 1);
    g.frames.push_back(first);
    for (int k = 1; k < 14; ++k) {
        GifFrameSpec f = SolidFrame((k * 7) % 40, (k * 5) % 28, 24, 20, static_cast<uint8_t>(20 + k * 13), 4 + (k % 3) * 4,
                                    k % 4 == 2 ? 2 : 1, k % 2 ? 255 : -1);
        for (size_t p = 0; p < f.pixels.size(); ++p) {
            const size_t x = p % 24, y = p / 24;
            if (k % 2 && (x / 8 + y / 8) % 2 == 0)
                f.pixels[p] = 255;   // holes where the canvas shows through
            else if (x < 12)
                f.pixels[p] = static_cast<uint8_t>(f.pixels[p] + 60);
        }
        g.frames.push_back(f);
    }
    return g;
}

std::vector<uint8_t> Rgb(const QImage& Img)
{
    const QImage rgb = Img.convertToFormat(QImage::Format_RGB888);
    std::vector<uint8_t> out;
    for (int y = 0; y < rgb.height(); ++y)
        out.insert(out.end(), rgb.constScanLine(y), rgb.constScanLine(y) + rgb.width() * 3);
    return out;
}

// An engine ready to draw the video frames (64 x 48, 25 fps) of File on
// the background 0x336699, with replays or a duration and a budget for the
// frames it keeps for the replays.
struct TEngineRun {
    TConvertFlagV Task;
    TConfigFlagV Config;
    std::unique_ptr<TGif2Video> Engine;
    TEngineRun(const std::string& File, int Loops, double Seconds, int64_t Budget = int64_t(16) << 20)
    {
        Task.SourceFile = File;
        Task.VideoConfig.FrameRate = 25;
        Task.BackgroundColor = 0x00336699;
        Task.LoopCount = Loops;
        Task.Duration = static_cast<int64_t>(Seconds * Unit_Nano);
        Engine = std::make_unique<TGif2Video>(&Task, &Config);
        Engine->FrameCacheBudget = Budget;
        Engine->CreateGifObj();
        Engine->InitGifBackup();
        Engine->CalSubFrameNums();
        Engine->OutWidth = 64;
        Engine->OutHeight = 48;
    }
};

class StreamTest : public EngineTest {
protected:
    std::string Write(const std::string& Name, const GifSpec& Spec) { return WriteGifFile(Name, Spec); }

    // The picture of every GIF frame, composed from the fully loaded GIF the
    // way the preview composes it.
    static std::vector<QImage> References(const std::string& File, TColor Back)
    {
        TGIFImage gif;
        gif.LoadFromFile(File);
        std::vector<QImage> refs;
        for (int i = 0; i < gif.Images.Count(); ++i) {
            TBitmap* bmp = nullptr;
            MakeSubImagePreviewBmp(&gif, i, Back, bmp);
            std::unique_ptr<TBitmap> owned(bmp);
            refs.push_back(bmp->Image().copy());
        }
        return refs;
    }

    // The GIF frame video frame N (1-based) shows, by the engine's own timing.
    static int FrameOf(const std::vector<int>& Counts, int N)
    {
        int total = 0;
        for (int c : Counts)
            total += c;
        int n = (N - 1) % total + 1, sum = 0;
        for (size_t i = 0; i < Counts.size(); ++i) {
            sum += Counts[i];
            if (sum >= n)
                return static_cast<int>(i);
        }
        return 0;
    }

};

} // namespace

TEST_F(StreamTest, ReplaysAndDurationDrawTheComposedPictures)
{
    // Every video frame of a run with replays and one with a duration, drawn
    // by the engine with no frame kept for the replays (each replay decodes
    // the GIF again) and with the default budget, against the reference.
    const std::string gif = Write("changing.gif", ChangingGif());
    const std::vector<QImage> refs = References(gif, 0x00336699);
    struct Case {
        int Loops;
        double Seconds;
        int64_t Budget;
    };
    const Case cases[] = {{2, 0, 0}, {0, 3.3, 0}, {2, 0, int64_t(16) << 20}, {0, 3.3, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE("loops " + std::to_string(c.Loops) + " seconds " + std::to_string(c.Seconds) + " budget "
                     + std::to_string(c.Budget));
        TEngineRun run(gif, c.Loops, c.Seconds, c.Budget);
        TGif2Video& e = *run.Engine;
        const int total = e.VideoFrameCount();
        ASSERT_GT(total, 2 * e.TotalFrames);
        TBitmap target(64, 48, pf24bit);
        for (int n = 1; n <= total; ++n) {
            ASSERT_EQ(e.FFDrawFrame(&target, n), 0);
            std::string first;
            ASSERT_EQ(CountDifferences(target.Image(), refs[static_cast<size_t>(FrameOf(e.FrameCounts, n))], &first), 0)
                << "video frame " << n << " " << first;
        }
        EXPECT_EQ(e.FFDrawFrame(&target, total + 1), -1);
        EXPECT_LE(e.FrameCacheBytes, c.Budget);
    }
}

TEST_F(StreamTest, EveryPictureForTheEncoderIsTheWholeConversionOfItsFrame)
{
    // The picture the engine hands the encoder for each video frame, which
    // it converts again only where the canvas changed (frames with odd
    // edges, holes, kept and restored rectangles; replays that start the
    // canvas again), in a picture of the encoder's pool that holds anything,
    // is the conversion of the whole composed frame.
    const std::string gif = Write("changing.gif", ChangingGif());
    const std::vector<QImage> refs = References(gif, 0x00336699);
    struct Case {
        int Loops;
        double Seconds;
    };
    for (const Case& c : {Case{2, 0}, Case{0, 3.3}}) {
        SCOPED_TRACE("loops " + std::to_string(c.Loops) + " seconds " + std::to_string(c.Seconds));
        TEngineRun run(gif, c.Loops, c.Seconds);
        TGif2Video& e = *run.Engine;
        const int total = e.VideoFrameCount();
        ASSERT_GT(total, 2 * static_cast<int>(refs.size()));
        for (int n = 1; n <= total; ++n) {
            TYuvPicture pooled(64, 48, static_cast<uint8_t>(n * 37)), expected(64, 48);
            TFrameInfo info;
            info.FrameNumber = n;
            ASSERT_EQ(e.FIAReadFrameYUV(pooled.Buffer, info), 0) << n;
            ASSERT_TRUE(Bmp2YUV(refs[static_cast<size_t>(FrameOf(e.FrameCounts, n))], expected.Buffer));
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(pooled.Planes[i], expected.Planes[i]) << "video frame " << n << ", plane " << i;
        }
    }
}

namespace {

// An engine that counts the transparency planes it draws.
struct TCountingGif2Video : TGif2Video {
    using TGif2Video::TGif2Video;
    void DrawAlpha(uint8_t* Plane, int Linesize, int FrameNumber) override
    {
        ++Drawn;
        TGif2Video::DrawAlpha(Plane, Linesize, FrameNumber);
    }
    int Drawn = 0;
};

} // namespace

TEST_F(StreamTest, EveryTransparencyPlaneIsTheDrawingOfItsFrame)
{
    // A video that keeps the GIF's transparency, with replays: the plane the
    // engine hands the encoder for each video frame (in a picture of the
    // encoder's pool that holds anything) is the transparency of the canvas
    // drawn then, drawn once for each GIF frame shown and copied while the
    // frame lasts. At the end a frame restored to the background leaves a
    // clear square; a frame all transparent comes next, then an opaque one
    // wholly beyond the screen: no colour changes, the clear square goes.
    GifSpec spec = ChangingGif();
    spec.frames.push_back(SolidFrame(0, 0, 16, 16, 5, 8, 2));
    spec.frames.push_back(SolidFrame(40, 30, 8, 8, 255, 8, 1, 255));
    spec.frames.push_back(SolidFrame(70, 10, 8, 8, 3, 8, 1));
    const std::string gif = Write("clear.gif", spec);
    TConvertFlagV task;
    task.SourceFile = gif;
    task.VideoConfig.FrameRate = 25;
    task.BackgroundColor = 0x00336699;
    task.LoopCount = 1;
    TConfigFlagV config;
    TCountingGif2Video e(&task, &config);
    e.CreateGifObj();
    e.InitGifBackup();
    e.CalSubFrameNums();
    e.KeepAlpha = true;
    ASSERT_TRUE(e.SetOutputSize(64, 48));
    const int total = e.VideoFrameCount();
    ASSERT_EQ(total, 2 * e.TotalFrames);
    int shown = 0, cleared = 0;
    std::vector<uint8_t> expected(64 * 48);
    for (int n = 1; n <= total; ++n) {
        TYuvPicture pooled(64, 48);
        std::vector<uint8_t> alpha(64 * 48, static_cast<uint8_t>(n * 37));
        pooled.Buffer.Data[3] = alpha.data();
        pooled.Buffer.Linesize[3] = 64;
        TFrameInfo info;
        info.FrameNumber = n;
        ASSERT_EQ(e.FIAReadFrameYUV(pooled.Buffer, info), 0) << n;
        e.TGif2Video::DrawAlpha(expected.data(), 64, n);
        ASSERT_EQ(alpha, expected) << "video frame " << n;
        shown += n == 1 || FrameOf(e.FrameCounts, n) != FrameOf(e.FrameCounts, n - 1);
        cleared += std::count(alpha.begin(), alpha.end(), 0) > 0;
    }
    EXPECT_EQ(e.Drawn, shown);
    EXPECT_GT(cleared, 0);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), 255), 64 * 48) << "the last frame is opaque";
}

TEST_F(StreamTest, EncodedReplaysAndDurationShowTheComposedPictures)
{
    // Through the worker thread and the encoder: every decoded frame of an
    // MP4 with replays, and of one with a duration, shows the reference.
    const std::string gif = Write("changing.gif", ChangingGif());
    const std::vector<QImage> refs = References(gif, 0x00336699);
    std::vector<std::vector<uint8_t>> refBytes;
    for (const QImage& r : refs)
        refBytes.push_back(Rgb(r));
    TGIFImage loaded;
    loaded.LoadFromFile(gif);
    const std::vector<int> counts = GifVideoFrameCounts(&loaded, 25, 1.0);
    struct Case {
        int Loops;
        double Seconds;
        int Frames;
    };
    int one = 0;
    for (int c : counts)
        one += c;
    const Case cases[] = {{1, 0, 2 * one}, {0, 2.0, 50}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(k);
        const std::string out = Path("run" + std::to_string(k++) + ".mp4");
        TConvertFlagV task = VideoTask(gif, out, 9, 25);
        task.BackgroundColor = 0x00336699;
        task.AutoBackground = false;
        task.LoopCount = c.Loops;
        task.Duration = static_cast<int64_t>(c.Seconds * Unit_Nano);
        task.VideoConfig.VideoBitrate = 4000000;
        BatchResult r = RunBatch({task}, DefaultConfig(Temp()));
        ASSERT_EQ(r.Story(), (std::vector<std::string>{"done 0", "finished 1 0"}));
        auto frames = DecodeFramesRGB(out, 64, 48);
        ASSERT_EQ(static_cast<int>(frames.size()), c.Frames);
        for (int n = 1; n <= c.Frames; ++n) {
            const int shown = FrameOf(counts, n);
            const double err = MeanAbsError(frames[static_cast<size_t>(n - 1)], refBytes[static_cast<size_t>(shown)]);
            EXPECT_LT(err, 8.0) << "video frame " << n << " (GIF frame " << shown << ")";
            // The frame is nearer its own picture than the next frame's.
            const size_t other = static_cast<size_t>((shown + 1) % static_cast<int>(refs.size()));
            EXPECT_LT(err, MeanAbsError(frames[static_cast<size_t>(n - 1)], refBytes[other])) << n;
        }
    }
}

namespace {

// The byte offsets of each frame's LZW data (after the code size byte, up to
// the block terminator) in a GIF file image, found by walking its blocks.
std::vector<std::pair<size_t, size_t>> FrameData(const std::vector<uint8_t>& B)
{
    std::vector<std::pair<size_t, size_t>> out;
    size_t p = 13;
    if (B[10] & 0x80)
        p += size_t(3) << ((B[10] & 7) + 1);
    auto skipBlocks = [&] {
        while (B[p] != 0)
            p += B[p] + 1;
        ++p;
    };
    while (p < B.size() && B[p] != 0x3B) {
        if (B[p] == 0x21) {
            p += 2;
            skipBlocks();
        } else if (B[p] == 0x2C) {
            const uint8_t packed = B[p + 9];
            p += 10;
            if (packed & 0x80)
                p += size_t(3) << ((packed & 7) + 1);
            ++p;   // code size
            const size_t start = p;
            skipBlocks();
            out.emplace_back(start, p);
        } else {
            break;
        }
    }
    return out;
}

} // namespace

TEST_F(StreamTest, DamagedFrameHalfWayFailsTheTaskAndLeavesNoOutput)
{
    // 120 frames whose blocks are all whole; the pixel data of frame 61 is
    // damaged. The layout loads, the video is drawn up to that frame, then
    // the task fails with the reader's text and no video is left behind.
    GifSpec spec = Screen(32, 32);
    std::mt19937 rng(7);
    for (int i = 0; i < 120; ++i) {
        GifFrameSpec f = SolidFrame(0, 0, 32, 32, 0, 4, 1);
        for (uint8_t& p : f.pixels)
            p = static_cast<uint8_t>(rng() % 8);
        spec.frames.push_back(f);
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteGifBytes(bytes, spec));
    const auto data = FrameData(bytes);
    ASSERT_EQ(data.size(), 120u);
    // Codes of all ones name entries the table does not have yet.
    for (size_t p = data[60].first; p + 1 < data[60].second;) {
        const size_t len = bytes[p];
        for (size_t i = 1; i <= len; ++i)
            bytes[p + i] = 0xFF;
        p += len + 1;
    }
    const std::string gif = Path("damaged.gif");
    {
        QFile f(QString::fromStdString(gif));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    {
        TGIFImage layout;
        layout.LoadFromFile(gif, TGIFLoadMode::Layout);
        EXPECT_EQ(layout.Images.Count(), 120);
        TGIFImage whole;
        std::string error;
        try {
            whole.LoadFromFile(gif);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_NE(error.find("damaged or cut off (image data, frame 61"), std::string::npos) << error;
    }
    for (const char* ext : {".mp4", ".avi"}) {
        SCOPED_TRACE(ext);
        const std::string out = Path(std::string("out/damaged") + ext);
        TConvertFlagV task = VideoTask(gif, out, std::string(ext) == ".mp4" ? 9 : 4, 25);
        BatchResult r = RunBatch({task}, DefaultConfig(Temp()));
        const std::vector<std::string> story = r.Story();
        // The task fails (no task done); the batch ends with nothing converted.
        ASSERT_EQ(story.size(), 2u);
        EXPECT_EQ(story[1], "finished 0 -1");
        EXPECT_EQ(story[0].rfind("error 0 The GIF file is damaged or cut off (image data, frame 61: ", 0), 0u)
            << story[0];
        EXPECT_NE(story[0].find(gif), std::string::npos) << story[0];
        // Frames before the damage went to the encoder (progress was made).
        EXPECT_FALSE(r.Of(WM_CONVERT_PROGRESS).empty());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
        EXPECT_EQ(QDir(QString::fromStdString(Path("out"))).entryList(QDir::Files | QDir::Hidden).size(), 0);
        EXPECT_EQ(QDir(QString::fromStdString(Temp())).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }
}

namespace {

// A GIF file image with one frame of Width x Height palette indexes (0-7)
// coded with LZW minimum code size CodeSize (9 to 12): literal codes only,
// with a clear code before the code width would grow.
std::vector<uint8_t> WideCodeGif(int Width, int Height, const std::vector<uint8_t>& Pixels, int CodeSize,
                                 bool Interlaced)
{
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', uint8_t(Width), uint8_t(Width >> 8), uint8_t(Height),
                              uint8_t(Height >> 8), 0xF2, 0, 0};
    for (uint32_t c : BasicPalette()) {
        b.push_back(uint8_t(c >> 16));
        b.push_back(uint8_t(c >> 8));
        b.push_back(uint8_t(c));
    }
    const uint8_t desc[] = {0x2C, 0, 0, 0, 0, uint8_t(Width), uint8_t(Width >> 8), uint8_t(Height),
                            uint8_t(Height >> 8), uint8_t(Interlaced ? 0x40 : 0)};
    b.insert(b.end(), desc, desc + sizeof desc);
    b.push_back(uint8_t(CodeSize));
    // The rows in the order the file holds them.
    std::vector<int> rows;
    if (Interlaced) {
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < Height; y += step[pass])
                rows.push_back(y);
    } else {
        for (int y = 0; y < Height; ++y)
            rows.push_back(y);
    }
    const int clear = 1 << CodeSize, width = CodeSize + 1;
    std::vector<uint8_t> data;
    uint32_t bits = 0;
    int nbits = 0;
    auto code = [&](int C) {
        bits |= uint32_t(C) << nbits;
        nbits += width;
        while (nbits >= 8) {
            data.push_back(uint8_t(bits));
            bits >>= 8;
            nbits -= 8;
        }
    };
    int sinceClear = 0;
    code(clear);
    for (int y : rows)
        for (int x = 0; x < Width; ++x) {
            if (++sinceClear == 100) {
                code(clear);
                sinceClear = 1;
            }
            code(Pixels[size_t(y) * size_t(Width) + size_t(x)]);
        }
    code(clear + 1);
    if (nbits > 0)
        data.push_back(uint8_t(bits));
    for (size_t p = 0; p < data.size(); p += 255) {
        const size_t n = std::min<size_t>(255, data.size() - p);
        b.push_back(uint8_t(n));
        b.insert(b.end(), data.begin() + static_cast<std::ptrdiff_t>(p), data.begin() + static_cast<std::ptrdiff_t>(p + n));
    }
    b.push_back(0);
    b.push_back(0x3B);
    return b;
}

} // namespace

TEST_F(StreamTest, WideLzwCodeSizesAreReadAsBrowsersReadThem)
{
    const int w = 37, h = 23;
    std::vector<uint8_t> pixels(size_t(w) * h);
    std::mt19937 rng(11);
    for (uint8_t& p : pixels)
        p = static_cast<uint8_t>(rng() % 8);
    for (int codeSize : {9, 10, 11, 12}) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE("code size " + std::to_string(codeSize) + (interlaced ? " interlaced" : ""));
            const std::vector<uint8_t> bytes = WideCodeGif(w, h, pixels, codeSize, interlaced);
            const std::string path = Path("wide.gif");
            QFile f(QString::fromStdString(path));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
            f.close();
            for (TGIFLoadMode mode : {TGIFLoadMode::Pixels, TGIFLoadMode::Layout}) {
                TGIFImage gif;
                gif.LoadFromFile(path, mode);
                ASSERT_EQ(gif.Images.Count(), 1);
                TBitmap* bmp = gif.Images[0]->GetBitmap();
                ASSERT_NE(bmp, nullptr);
                int wrong = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        wrong += bmp->ScanLine(y)[x] != pixels[size_t(y) * w + x];
                EXPECT_EQ(wrong, 0);
                TGIFFramePixels frame;
                gif.DecodeFrame(0, frame);
                EXPECT_EQ(frame.Rect, Rect(0, 0, w, h));
                EXPECT_EQ(frame.Indices, pixels);
            }
            // Cut inside the data: the reader's error, never a crash.
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(reinterpret_cast<const char*>(cut.data()), static_cast<qint64>(cut.size()));
            f.close();
            TGIFImage gif;
            std::string error;
            try {
                gif.LoadFromFile(path);
            } catch (const std::exception& e) {
                error = e.what();
            }
            EXPECT_NE(error.find("damaged or cut off"), std::string::npos) << error;
        }
    }
}

TEST_F(StreamTest, FramesOffTheScreenCostNoMemoryAndStillTakeTheirTime)
{
    // 16 frames of 2000 x 2000 that lie wholly beside a 1 x 1 screen, and
    // one on it: the stream hands out no pixels for the first, the canvas
    // shows the last, and every frame keeps its delay.
    GifSpec spec = Screen(1, 1);
    for (int i = 0; i < 16; ++i)
        spec.frames.push_back(SolidFrame(5, 5, 2000, 2000, 2, 4, 1));
    spec.frames.push_back(SolidFrame(0, 0, 1, 1, 3, 4, 1));
    const std::string gif = Write("beside.gif", spec);
    TGIFImage layout;
    layout.LoadFromFile(gif, TGIFLoadMode::Layout);
    TGIFFrameStream stream(&layout, 2, 4);
    for (int i = 0; i < 16; ++i) {
        const TGIFFramePixels& p = stream.Frame(i);
        EXPECT_TRUE(p.Rect.IsEmpty());
        EXPECT_TRUE(p.Indices.empty());
    }
    EXPECT_EQ(stream.Frame(16).Indices, std::vector<uint8_t>{3});
    EXPECT_EQ(stream.Frame(3).Index, 3) << "asking for an earlier frame starts again there";

    TConvertFlagV task;
    task.SourceFile = gif;
    task.VideoConfig.FrameRate = 25;
    TConfigFlagV config;
    TGif2Video e(&task, &config);
    e.CreateGifObj();
    e.InitGifBackup();
    e.CalSubFrameNums();
    e.OutWidth = e.OutHeight = 4;
    EXPECT_EQ(e.TotalFrames, 17);
    TBitmap target(4, 4, pf24bit);
    ASSERT_EQ(e.FFDrawFrame(&target, 17), 0);
    EXPECT_EQ(BmpPixel(e.Backup, 0, 0), 0x0000FF00u);
}

TEST_F(StreamTest, ALayoutReadsItsFramesFromTheFileWhenTheyAreDecoded)
{
    // A layout holds only the file's header: its frames' data is read when
    // they are decoded. Frames give the pixels of the fully loaded GIF (also
    // after the file was renamed, since it stays open); a file cut off
    // after loading reports the frames it no longer holds as damaged.
    GifSpec spec = Screen(40, 30);
    for (int i = 0; i < 12; ++i) {
        GifFrameSpec f = SolidFrame(i, i, 20, 10, 0, 4, 1);
        for (size_t p = 0; p < f.pixels.size(); ++p)
            f.pixels[p] = static_cast<uint8_t>((p * 7 + static_cast<size_t>(i)) % 8);
        f.interlace = i % 3 == 1;
        spec.frames.push_back(f);
    }
    const std::string gif = Write("open.gif", spec);
    TGIFImage whole;
    whole.LoadFromFile(gif);
    TGIFImage layout;
    layout.LoadFromFile(gif, TGIFLoadMode::Layout);
    const std::string moved = Path("moved.gif");
    ASSERT_TRUE(QFile::rename(QString::fromStdString(gif), QString::fromStdString(moved)));
    TGIFFramePixels a, b;
    for (int i = 0; i < 12; ++i) {
        whole.DecodeFrame(i, a);
        layout.DecodeFrame(i, b);
        EXPECT_EQ(b.Rect, a.Rect) << i;
        EXPECT_EQ(b.Indices, a.Indices) << i;
    }
    // The last frame's descriptor and data go.
    QFile file(QString::fromStdString(moved));
    ASSERT_TRUE(file.resize(file.size() - 60));
    layout.DecodeFrame(0, b);
    whole.DecodeFrame(0, a);
    EXPECT_EQ(b.Indices, a.Indices);
    std::string error;
    try {
        layout.DecodeFrame(11, b);
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error.rfind("The GIF file is damaged or cut off (image data, frame 12: ", 0), 0u) << error;
    EXPECT_NE(error.find(gif), std::string::npos) << error;
}
