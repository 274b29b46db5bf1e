// The encoding run end to end: a generated GIF converted by the worker
// thread into every offered format, read back with ffprobe and ffmpeg.
#include "BatchRunner.h"
#include "EngineTest.h"
#include "FFProbe.h"
#include "GifWriter.h"
#include "Qellog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// 250 x 101: red for 100 ms, a green block added for 300 ms, blue for 200 ms.
GifSpec TestGif()
{
    GifSpec g;
    g.width = 250;
    g.height = 101;
    g.palette = BasicPalette();
    g.frames.push_back(SolidFrame(0, 0, 250, 101, 2, 10));
    g.frames.push_back(SolidFrame(40, 20, 100, 50, 3, 30));
    g.frames.push_back(SolidFrame(0, 0, 250, 101, 4, 20));
    return g;
}

// Video frames per GIF frame at Fps: round(delay x 10 x fps / 1000 / speed), ties to even, at least 1.
std::vector<int> Counts(int Fps, double Speed = 1)
{
    std::vector<int> c;
    for (int d : {10, 30, 20}) {
        int n = static_cast<int>(std::nearbyint(d * 10.0 * Fps / 1000.0 / Speed));
        c.push_back(std::max(n, 1));
    }
    return c;
}

// The composed canvas of GIF frame Index, stretched to the output size.
QImage Expected(int Index, int W, int H)
{
    QImage img(250, 101, QImage::Format_RGB888);
    QPainter p(&img);
    if (Index == 2) {
        p.fillRect(0, 0, 250, 101, QColor(0, 0, 255));
    } else {
        p.fillRect(0, 0, 250, 101, QColor(255, 0, 0));
        if (Index == 1)
            p.fillRect(40, 20, 100, 50, QColor(0, 255, 0));
    }
    p.end();
    return img.scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::vector<uint8_t> Bytes(const QImage& Img)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < Img.height(); ++y)
        out.insert(out.end(), Img.constScanLine(y), Img.constScanLine(y) + Img.width() * 3);
    return out;
}

int IndexOfVideoFrame(const std::vector<int>& C, int Frame)  // Frame 1-based
{
    int total = C[0] + C[1] + C[2];
    int n = (Frame - 1) % total + 1, sum = 0;
    for (int i = 0; i < 3; ++i) {
        sum += C[i];
        if (sum >= n)
            return i;
    }
    return 0;
}

struct FormatCase {
    int Format;
    const char* Ext;
    const char* Container;
    const char* Codec;
    int Fps;
};

const FormatCase Offered[] = {
    {4, ".avi", "avi", "mpeg4", 25},      {10, ".mp4", "mp4", "mpeg4", 25},  {9, ".mp4", "mp4", "h264", 25},
    {14, ".wmv", "asf", "wmv2", 15},      {7, ".mkv", "matroska", "h264", 30}, {5, ".flv", "flv", "flv1", 20},
    {8, ".mov", "mov", "h264", 25},       {16, ".mpg", "mpeg", "mpeg2video", 25},
    {17, ".mpg", "mpeg", "mpeg2video", 30}, {24, ".webm", "webm", "vp9", 25},
};

class EncoderRun : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Gif = WriteGifFile("clip.gif", TestGif());
    }

    std::string Gif;
};

class OfferedFormatRun : public EncoderRun, public ::testing::WithParamInterface<FormatCase> {};

} // namespace

// The cases name each offered video format once, in the program's order: a
// new format needs its own (the animated picture formats are tested in
// animation_test.cpp).
TEST(EngineFormats, TheFormatCasesCoverTheOfferedFormats)
{
    std::vector<int> cases;
    for (const FormatCase& c : Offered)
        cases.push_back(c.Format);
    std::vector<int> offered;
    for (TVideoFormat f : OfferedFormats())
        if (!HasPictureTiming(f))
            offered.push_back(f);
    EXPECT_EQ(cases, offered);
}

TEST_P(OfferedFormatRun, ConvertsTheGifAtItsSizeRoundedUpToMultiplesOfFour)
{
    const FormatCase& c = GetParam();
    std::string out = Path(std::string("out/clip") + c.Ext);  // the folder is made by the run
    TConvertFlagV task = VideoTask(Gif, out, c.Format, c.Fps);
    BatchResult r = RunBatch({task}, DefaultConfig(Temp()));
    ASSERT_FALSE(r.TimedOut);
    ASSERT_EQ(r.Story(), (std::vector<std::string>{"done 0", "finished 1 0"}));
    auto progress = r.Of(WM_CONVERT_PROGRESS);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().LParam, 100);
    EXPECT_EQ(progress.back().WParam, WPARAM(1) << 16);

    std::vector<int> counts = Counts(c.Fps);
    const int total = counts[0] + counts[1] + counts[2];
    ProbeResult pr = ProbeVideo(out);
    ASSERT_TRUE(pr.Ok) << pr.Error;
    EXPECT_NE(pr.FormatName.find(c.Container), std::string::npos) << pr.FormatName;
    const ProbeStream* v = pr.Video();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->CodecName, c.Codec);
    EXPECT_EQ(v->Width, 252);
    EXPECT_EQ(v->Height, 104);
    EXPECT_NEAR(v->FrameRate, c.Fps, 0.01);
    EXPECT_EQ(v->Frames, total);
    EXPECT_EQ(pr.Audio() != nullptr, c.Format == 10);  // PSP needs its (silent) track

    auto frames = DecodeFramesRGB(out, 252, 104);
    ASSERT_EQ(static_cast<int>(frames.size()), total);
    for (int f = 1; f <= total; ++f) {
        double err = MeanAbsError(frames[f - 1], Bytes(Expected(IndexOfVideoFrame(counts, f), 252, 104)));
        EXPECT_LT(err, 8.0) << "video frame " << f;
    }
    EXPECT_EQ(TempCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engine, OfferedFormatRun, ::testing::ValuesIn(Offered),
                         [](const ::testing::TestParamInfo<FormatCase>& i) {
                             return "Format" + std::to_string(i.param.Format);
                         });

// AV1 (SVT-AV1) is an encoder choice of MP4, MKV and WebM: each file holds
// an AV1 stream with every frame in place. Its smallest picture is 64 x 64;
// a smaller output is refused with a text that says so and what to do.
TEST_F(EncoderRun, Av1IntoEachContainer)
{
    struct Case {
        int Format;
        const char* Ext;
        const char* Container;
    } cases[] = {{vfMP4, ".mp4", "mp4"}, {vfMKV, ".mkv", "matroska"}, {vfWebM, ".webm", "webm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ext);
        const std::string out = Path(std::string("av1") + c.Ext);
        TConvertFlagV task = VideoTask(Gif, out, c.Format, 25);
        task.VideoConfig.VideoCodec = "AV1";
        task.ExactTiming = false;
        BatchResult r = RunBatch({task}, DefaultConfig(Temp()));
        ASSERT_EQ(r.Story(), (std::vector<std::string>{"done 0", "finished 1 0"}));
        const ProbeResult pr = ProbeVideo(out);
        ASSERT_TRUE(pr.Ok) << pr.Error;
        EXPECT_NE(pr.FormatName.find(c.Container), std::string::npos) << pr.FormatName;
        ASSERT_NE(pr.Video(), nullptr);
        EXPECT_EQ(pr.Video()->CodecName, "av1");
        const std::vector<int> counts = Counts(25);
        const int total = counts[0] + counts[1] + counts[2];
        EXPECT_EQ(pr.Video()->Frames, total);
        const auto frames = DecodeFramesRGB(out, 252, 104);
        ASSERT_EQ(static_cast<int>(frames.size()), total);
        for (int f = 1; f <= total; ++f)
            EXPECT_LT(MeanAbsError(frames[f - 1], Bytes(Expected(IndexOfVideoFrame(counts, f), 252, 104))), 8.0)
                << "video frame " << f;
    }

    GifSpec small = TestGif();
    small.width = 48;
    small.height = 40;
    small.frames = {SolidFrame(0, 0, 48, 40, 2, 10)};
    TConvertFlagV task = VideoTask(WriteGifFile("small.gif", small), Path("small.mkv"), vfMKV, 25);
    task.VideoConfig.VideoCodec = "AV1";
    BatchResult r = RunBatch({task}, DefaultConfig(Temp()));
    ASSERT_EQ(r.Count(WM_CONVERT_ERROR), 1);
    EXPECT_NE(r.Of(WM_CONVERT_ERROR)[0].Text.find("at least 64 x 64 pixels"), std::string::npos)
        << r.Of(WM_CONVERT_ERROR)[0].Text;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("small.mkv"))));
}

TEST_F(EncoderRun, ReplaysDurationAndSpeedSetTheFrameCount)
{
    struct Case {
        int Loops;
        double Seconds;
        double Speed;
        int Frames;
    };
    const int one = 15;  // 2 + 8 + 5 at 25 fps
    const Case cases[] = {
        {2, 0, 1, 3 * one},          // two extra replays
        {0, 1.3, 1, 33},             // ceil(1.3 x 25)
        {5, 0.5, 1, 13},             // a duration wins over replays
        {0, 0, 2, 1 + 4 + 2},        // twice as fast
        {1, 0, 0.5, 2 * (5 + 15 + 10)},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(k);
        std::string out = Path("run" + std::to_string(k++) + ".mp4");
        TConvertFlagV task = VideoTask(Gif, out, 9, 25);
        task.LoopCount = c.Loops;
        task.Duration = static_cast<int64_t>(c.Seconds * Unit_Nano);
        task.Speed = c.Speed;
        BatchResult r = RunBatch({task}, DefaultConfig(Temp()));
        ASSERT_EQ(r.Story(), (std::vector<std::string>{"done 0", "finished 1 0"}));
        ProbeResult pr = ProbeVideo(out);
        ASSERT_NE(pr.Video(), nullptr);
        EXPECT_EQ(pr.Video()->Frames, c.Frames);
        if (c.Loops == 2) {
            // Video frame 16 starts the replay from a cleared canvas: red again.
            auto frames = DecodeFramesRGB(out, 252, 104);
            ASSERT_EQ(static_cast<int>(frames.size()), c.Frames);
            EXPECT_LT(MeanAbsError(frames[15], Bytes(Expected(0, 252, 104))), 8.0);
            EXPECT_LT(MeanAbsError(frames[14], Bytes(Expected(2, 252, 104))), 8.0);
        }
    }
}

TEST_F(EncoderRun, CustomSizeStretchesTheCanvas)
{
    std::string out = Path("custom.mkv");
    TConvertFlagV task = VideoTask(Gif, out, 7, 25);
    task.OriginalSize = false;
    task.VideoConfig.Width = 125;
    task.VideoConfig.Height = 50;
    BatchResult r = RunBatch({task}, DefaultConfig(Temp()));
    ASSERT_EQ(r.Story(), (std::vector<std::string>{"done 0", "finished 1 0"}));
    ProbeResult pr = ProbeVideo(out);
    ASSERT_NE(pr.Video(), nullptr);
    EXPECT_EQ(pr.Video()->Width, 128);
    EXPECT_EQ(pr.Video()->Height, 52);
    auto frames = DecodeFramesRGB(out, 128, 52);
    ASSERT_EQ(frames.size(), 15u);
    EXPECT_LT(MeanAbsError(frames[5], Bytes(Expected(1, 128, 52))), 10.0);
}

// A GIF whose size is no multiple of the encoder's step keeps its pixels at
// its own size and at a preset fraction of it: the picture sits at the top
// left and the added rows and columns take the background colour. (Stretched
// over 252 x 104, a 251 x 101 picture of 8-pixel blocks scored 13 dB.)
TEST_F(EncoderRun, OwnAndPresetSizesArePaddedNotStretched)
{
    // Blocks of Block pixels in the eight colours of the palette.
    auto blocks = [](int W, int H, int Block) {
        GifSpec g;
        g.width = W;
        g.height = H;
        g.palette = BasicPalette();
        GifFrameSpec f = SolidFrame(0, 0, W, H, 0, 50);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                f.pixels[size_t(y) * W + x] = static_cast<uint8_t>((x / Block + 3 * (y / Block)) % 8);
        g.frames.push_back(f);
        return g;
    };
    auto psnr = [](const QImage& A, const QImage& B) {
        double se = 0;
        for (int y = 0; y < A.height(); ++y)
            for (int x = 0; x < A.width(); ++x) {
                const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
                for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)})
                    se += double(d) * d;
            }
        const double mse = se / (3.0 * A.width() * A.height());
        return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    };
    const QString own = QString::fromStdString(WriteGifFile("own.gif", blocks(251, 101, 8)));
    const QString twice = QString::fromStdString(WriteGifFile("twice.gif", blocks(502, 202, 16)));
    struct Case {
        QString gif;
        bool original;
        bool pad;
        double minDb;
    };
    const Case cases[] = {
        {own, true, false, 30},     // the GIF's own size
        {twice, false, true, 24},   // a preset half: scaled to 251 x 101 exactly, then padded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gif.toStdString());
        const std::string out = Path(c.original ? "own.mp4" : "half.mp4");
        TConvertFlagV task = VideoTask(c.gif.toStdString(), out, 9, 25);
        task.OriginalSize = c.original;
        task.PadToStep = c.pad;
        task.VideoConfig.Width = 251;
        task.VideoConfig.Height = 101;
        task.AutoBackground = false;
        task.BackgroundColor = 0x00336699;   // red 0x99, green 0x66, blue 0x33
        task.VideoConfig.VideoBitrate = 2000000;
        BatchResult r = RunBatch({task}, DefaultConfig(Temp()));
        ASSERT_EQ(r.Story(), (std::vector<std::string>{"done 0", "finished 1 0"}));
        auto frames = DecodeFramesRGB(out, 252, 104);
        ASSERT_FALSE(frames.empty());
        const QImage video = QImage(frames[0].data(), 252, 104, 252 * 3, QImage::Format_RGB888).copy();
        QImage gif(c.gif);
        ASSERT_FALSE(gif.isNull());
        gif = gif.convertToFormat(QImage::Format_RGB888);
        if (gif.width() != 251)
            gif = gif.scaled(251, 101, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_GE(psnr(video.copy(0, 0, 251, 101), gif), c.minDb);
        // The two rows below the picture (whole chroma rows of their own).
        for (int y = 102; y < 104; ++y)
            for (int x = 0; x < 252; x += 7) {
                const QRgb p = video.pixel(x, y);
                EXPECT_NEAR(qRed(p), 0x99, 12) << x << "," << y;
                EXPECT_NEAR(qGreen(p), 0x66, 12) << x << "," << y;
                EXPECT_NEAR(qBlue(p), 0x33, 12) << x << "," << y;
            }
    }
}

TEST_F(EncoderRun, LogShowsTheRunAndTheFirstFourFrames)
{
    std::string logFile = Path("log.txt");
    {
        TLog log(logFile);
        TConfigFlagV config = DefaultConfig(Temp());
        config.Log = &log;
        BatchResult r = RunBatch({VideoTask(Gif, Path("logged.mp4"), 9, 25)}, config);
        ASSERT_EQ(r.Story(), (std::vector<std::string>{"done 0", "finished 1 0"}));
    }
    std::ifstream in(logFile);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    for (const char* line : {"Video : Start convert file to video: ", "Video : TBaseImage2Video.InitFFVCL",
                             "Video : TBaseImage2Video.InitFFVCL...end", "Video : FF_Lock_FFVCL",
                             "Video : FFVCL.AddTask", "Video : GIF Convert VideoBitrate: 800000",
                             "Video : GIF Convert FFVCL.SetOutputFile", "Video : FF_UnLock_FFVCL",
                             "Video : FIAReadHeader", "Video : FIAReadFrameDC Frame: 1", "Video : FIAReadFrameDC Drawed: 4",
                             "Video : FIAReadClose", "Video : FFVCLTerminate", "Video : FFVCL.Start over",
                             "Video : End TBaseImage2Video.Destroy"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("FIAReadFrameDC Frame: 5"), std::string::npos);
    EXPECT_EQ(text.find("FIAReadFrameDC Drawed: 5"), std::string::npos);
    // No FFmpeg failure was logged.
    EXPECT_EQ(text.find("Video : #"), std::string::npos) << text;
}

TEST_F(EncoderRun, LowBitRateProgramStreamsMuxWithoutErrors)
{
    // A detailed picture changing in part from frame to frame: the MPEG
    // program stream muxer reports buffer underflows (errors that fail the
    // task) unless it is given the encoder's buffer model.
    GifSpec g;
    g.width = 160;
    g.height = 120;
    for (int i = 0; i < 256; ++i)
        g.palette.push_back(static_cast<uint32_t>((((i * 7) & 0xFF) << 16) | (((i * 3 + 60) & 0xFF) << 8) | (255 - i)));
    GifFrameSpec bg;
    bg.width = 160;
    bg.height = 120;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            bg.pixels.push_back(static_cast<uint8_t>((x / 4 + y / 3) & 0xFF));
    bg.delay = 4;
    bg.disposal = 1;
    g.frames.push_back(bg);
    for (int i = 1; i < 60; ++i) {
        GifFrameSpec f;
        f.width = 96;
        f.height = 72;
        f.left = (i * 13) % 64;
        f.top = (i * 7) % 48;
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 96; ++x)
                f.pixels.push_back(static_cast<uint8_t>(((x + i) ^ (y * 2 - i)) & 0xFF));
        f.delay = 4;
        f.disposal = 1;
        g.frames.push_back(f);
    }
    std::string detailed = Path("detailed.gif");
    ASSERT_TRUE(WriteGif(detailed, g));
    for (int format : {16, 17}) {
        SCOPED_TRACE(format);
        std::string logFile = Path("ps" + std::to_string(format) + ".txt");
        std::string out = Path("ps" + std::to_string(format) + ".mpg");
        {
            TLog log(logFile);
            TConfigFlagV config = DefaultConfig(Temp());
            config.Log = &log;
            TConvertFlagV task = VideoTask(detailed, out, format);
            task.VideoConfig.VideoBitrate = 300000;
            BatchResult r = RunBatch({task}, config);
            EXPECT_EQ(r.Story(), (std::vector<std::string>{"done 0", "finished 1 0"}));
        }
        std::ifstream in(logFile);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(ss.str().find("Video : #"), std::string::npos) << ss.str();
        EXPECT_EQ(ProbeVideo(out).Video()->Frames, 60);  // 40 ms is one frame at 25 and at 30 fps
    }
}

// A file-size target on a long GIF (20 seconds of a pattern that moves, a
// sixteenth of its pixels flickering): the bit rate follows from the length, the music's bits
// counted, and the file lands within 60-100 % of the size; a size nothing
// fits in fails the task with no file written, an earlier file kept.
TEST_F(EncoderRun, TargetSizeOnALongGif)
{
    GifSpec g = Screen(160, 120);
    uint32_t seed = 7;
    for (int n = 0; n < 200; ++n) {
        GifFrameSpec f;
        f.width = 160;
        f.height = 120;
        f.delay = 10;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                seed = seed * 1664525u + 1013904223u;
                f.pixels.push_back(uint8_t(((x + 2 * n) / 8 + (y + n) / 6 + ((seed >> 28) == 0)) % 8));
            }
        g.frames.push_back(f);
    }
    const std::string gif = WriteGifFile("long.gif", g);
    const std::string music = Path("tone.wav");
    {
        QProcess p;
        p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=30", QString::fromStdString(music)});
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    }
    struct Case {
        int Format;
        const char* Codec;
        int64_t Size;
        bool Music;
    } cases[] = {
        {vfMP4, "H264", 150000, false}, {vfMKV, "AV1", 150000, false},
        {vfWebM, "VP9", 600000, true},  {vfAVI, "MPEG4", 800000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ALL_VFS[c.Format].Name) + " " + c.Codec);
        const std::string out = Path(std::string("fit_") + c.Codec + ALL_VFS[c.Format].Ext);
        TConvertFlagV task = VideoTask(gif, out, c.Format, 25);
        task.VideoConfig.VideoCodec = c.Codec;
        task.ExactTiming = true;
        task.TargetSize = c.Size;
        if (c.Music)
            task.MusicFile = music;
        BatchResult r = RunBatch({task}, DefaultConfig(Temp()));
        ASSERT_EQ(r.Story(), (std::vector<std::string>{"done 0", "finished 1 0"}));
        const int64_t size = QFileInfo(QString::fromStdString(out)).size();
        EXPECT_LE(size, c.Size);
        EXPECT_GE(size, c.Size * 6 / 10);
        const ProbeResult pr = ProbeVideo(out);
        ASSERT_TRUE(pr.Ok) << pr.Error;
        EXPECT_NEAR(pr.Duration, 20.0, 0.2);
        EXPECT_EQ(pr.Audio() != nullptr, c.Music);
        // Nothing but the file is left beside it.
        EXPECT_EQ(QDir(Dir.path()).entryList({QStringLiteral("*fit_%1*").arg(c.Codec)}, QDir::Files | QDir::Hidden).size(), 1);
    }
    EXPECT_EQ(TempCount(), 0);

    // Too small: the task fails, the earlier file stays as it was.
    const std::string kept = Path("kept.avi");
    {
        QFile f(QString::fromStdString(kept));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    TConvertFlagV task = VideoTask(gif, kept, vfAVI, 25);
    task.TargetSize = 20000;
    BatchResult r = RunBatch({task}, DefaultConfig(Temp()));
    ASSERT_EQ(r.Count(WM_CONVERT_ERROR), 1);
    EXPECT_NE(r.Of(WM_CONVERT_ERROR)[0].Text.find("cannot fit in 20000 bytes"), std::string::npos)
        << r.Of(WM_CONVERT_ERROR)[0].Text;
    QFile f(QString::fromStdString(kept));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("earlier"));
    EXPECT_EQ(QDir(Dir.path()).entryList({"*kept*"}, QDir::Files | QDir::Hidden).size(), 1);
}
