// How good the pictures are: every offered format decoded with the FFmpeg
// libraries and compared frame by frame with the engine's own composed
// frames; the colour description each container carries; shrinking that
// keeps one-pixel lines; JPEG pictures in full colour resolution; the PSP's
// profile and level; MPEG-2 program streams whose timestamps name the right
// picture.
#include "BatchRunner.h"
#include "EngineTest.h"
#include "FFVideoQuality.h"
#include "GDIPlus.h"
#include "Gdiputils.h"
#include "GifWriter.h"
#include "JPEGImage.h"
#include "ProgramStream.h"
#include "QualityFixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

namespace {

struct FormatCase {
    int Format;
    const char* Ext;
};

// The offered video formats with their extensions, as the format table
// gives them (the animated picture formats, lossless or at a quality of
// their own, have tests of their own).
std::vector<FormatCase> OfferedCases()
{
    std::vector<FormatCase> cases;
    for (TVideoFormat f : OfferedFormats())
        if (!HasPictureTiming(f))
            cases.push_back({f, ALL_VFS[f].Ext});
    return cases;
}
const std::vector<FormatCase> Offered = OfferedCases();

class PictureQuality : public EngineTest {
protected:
    std::string Gif(const std::string& Name, const GifSpec& Spec) const { return WriteGifFile(Name + ".gif", Spec); }
    // Converts Task on the worker thread; true when the task was done.
    static bool Convert(const TConvertFlagV& Task, const std::string& TempDir)
    {
        BatchResult r = RunBatch({Task}, DefaultConfig(TempDir));
        EXPECT_EQ(r.Story(), (std::vector<std::string>{"done 0", "finished 1 0"}));
        return !r.TimedOut && r.Count(WM_CONVERT_TASKDONE) == 1;
    }

};

// The mean colour of a picture.
void MeanColour(const QImage& Img, double& R, double& G, double& B)
{
    R = G = B = 0;
    const QImage rgb = Img.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const uint8_t* p = rgb.constScanLine(y) + 3 * x;
            R += p[0];
            G += p[1];
            B += p[2];
        }
    const double n = static_cast<double>(rgb.width()) * rgb.height();
    R /= n;
    G /= n;
    B /= n;
}

// Sampling factors (horizontal << 4 | vertical) of each colour component in
// a baseline JPEG's frame header; empty when there is none.
std::vector<int> JpegSampling(const QByteArray& Jpeg)
{
    const auto* d = reinterpret_cast<const uint8_t*>(Jpeg.constData());
    for (qsizetype i = 2; i + 9 < Jpeg.size();) {
        if (d[i] != 0xFF)
            return {};
        const uint8_t marker = d[i + 1];
        const int length = d[i + 2] << 8 | d[i + 3];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            std::vector<int> out;
            const int components = d[i + 9];
            for (int c = 0; c < components && i + 11 + 3 * c < Jpeg.size(); ++c)
                out.push_back(d[i + 11 + 3 * c]);
            return out;
        }
        i += 2 + length;
    }
    return {};
}

// An encoder context of Codec for 240 x 176 pictures at 25 fps and 169
// kbit/s (the middle rate of MPEG-4 there), not yet opened.
AVCodecContext* SmallEncoder(const AVCodec* Codec)
{
    AVCodecContext* enc = avcodec_alloc_context3(Codec);
    if (!enc)
        return nullptr;
    enc->width = 240;
    enc->height = 176;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->framerate = {25, 1};
    enc->time_base = {1, 25};
    enc->bit_rate = 169000;
    return enc;
}

} // namespace

// ---------------------------------------------------------------- formats ---

// The share of the task's bit rate a clip of Fixture may take in Format at
// Quality: within 15 % above it wherever the quality floor leaves the rate
// control room. Where the floor costs more than the rate (dithered pixel art
// in MPEG-4 part 2, WMV and FLV at the middle quality, whose quantiser
// ceiling keeps text legible), the floor wins and the bound is what the
// floor costs there, with a little room.
double MaxRateShare(int Format, const std::string& Fixture, TVQuality Quality)
{
    struct TException {
        int Format;
        const char* Fixture;
        TVQuality Quality;
        double Share;
    };
    static const TException Exceptions[] = {
        {4, "pixelart", vqMiddle, 1.25}, {10, "pixelart", vqMiddle, 1.25},  // MPEG-4 part 2
        {14, "pixelart", vqMiddle, 1.40},                                   // WMV
        {5, "pixelart", vqMiddle, 1.35},                                    // FLV
        // VP9: libvpx's one-pass rate control gives a short clip's first
        // pictures a head start it pays back only over seconds (its buffer
        // settings hold constant rates only): this 1.2-second clip comes out
        // at up to 1.8 times the rate; over ten seconds text lands below it
        // and dithered pixel art at 1.5 times, at libvpx's coarsest
        // quantiser too.
        {24, "pixelart", vqMiddle, 1.85}, {24, "pixelart", vqHigh, 1.6}, {24, "text", vqMiddle, 1.65},
    };
    for (const TException& e : Exceptions)
        if (e.Format == Format && Fixture == e.Fixture && e.Quality == Quality)
            return e.Share;
    return 1.15;
}

// Every format at the middle and the high quality, on every fixture: each
// decoded frame reaches 30 dB, or comes within 3 dB of what a lossless 4:2:0
// round trip of the engine's frame reaches; a clip (not the one-frame still)
// keeps its average bit rate within MaxRateShare of the task's.
TEST_F(PictureQuality, EveryFormatKeepsEveryFrameAboveTheFloorAndNearItsRate)
{
    std::vector<std::pair<std::string, std::string>> gifs;
    for (const QualityFixture& f : QualityFixtures(240, 176, 30))
        gifs.push_back({f.Name, Gif(f.Name, f.Gif)});
    for (const FormatCase& c : Offered) {
        for (const auto& [name, gif] : gifs) {
            for (TVQuality quality : {vqMiddle, vqHigh}) {
                const char* qualityName = quality == vqMiddle ? "middle" : "high";
                SCOPED_TRACE("format " + std::to_string(c.Format) + ", " + name + ", " + qualityName);
                const std::string out = Path("out_" + std::to_string(c.Format) + "_" + name + "_" + qualityName + c.Ext);
                TConvertFlagV task = VideoTask(gif, out, c.Format);
                const std::vector<QImage> reference = EngineFrames(task);
                ASSERT_FALSE(reference.empty());
                task.VideoConfig.VideoBitrate = VBitrate(c.Format, reference[0].width(), reference[0].height(),
                                                         task.VideoConfig.FrameRate, quality);
                ASSERT_GT(task.VideoConfig.VideoBitrate, 64000) << "the fixture is above the rate's floor";
                ASSERT_TRUE(Convert(task, Temp()));
                const QualityReport r = CompareWithReference(out, reference);
                ASSERT_TRUE(r.Ok) << r.Error;
                EXPECT_GE(r.WorstMargin, 0) << "frame " << r.WorstFrame << ": worst " << r.MinPsnr
                                            << " dB, 4:2:0 round trip " << r.BoundAtWorst << " dB";
                if (name == "still")
                    continue;  // one picture has no average rate
                const double share = r.BitRate / task.VideoConfig.VideoBitrate;
                EXPECT_LE(share, MaxRateShare(c.Format, name, quality))
                    << r.BitRate << " bit/s for " << task.VideoConfig.VideoBitrate;
            }
        }
    }
}

// A higher quality setting buys a visibly better picture also where the
// middle one is held at its quality floor (text in H.264, whose ceiling
// follows the rate). Measured against the 4:2:0 round trip, so what the
// encoder loses is not hidden behind what 4:2:0 loses anyway.
TEST_F(PictureQuality, HighQualityBeatsMiddleQuality)
{
    const std::string gif = Gif("text", TextGif(240, 176, 25));
    double psnr[2] = {0, 0};
    for (int q : {vqMiddle, vqHigh}) {
        const std::string out = Path("q" + std::to_string(q) + ".mp4");
        TConvertFlagV task = VideoTask(gif, out, 9);
        const std::vector<QImage> reference = EngineFrames(task);
        task.VideoConfig.VideoBitrate = VBitrate(9, 240, 176, 25, static_cast<TVQuality>(q));
        ASSERT_TRUE(Convert(task, Temp()));
        const QualityReport r = CompareWithReference(out, reference);
        ASSERT_TRUE(r.Ok) << r.Error;
        psnr[q - vqMiddle] = r.MeanCodecPsnr;
    }
    EXPECT_GE(psnr[1], psnr[0] + 1) << "middle " << psnr[0] << " dB, high " << psnr[1] << " dB";
}

// Content that no quality floor can afford is held to the task's rate, at
// most a head start of 3.6 seconds' worth above it on a clip of 20 seconds:
// - random pixels in H.264, whose buffer model holds any content (a
//   quantiser ceiling on an average rate wrote it at sixteen times its rate);
// - a busy pattern that changes all over every frame (as a dithered clip
//   does) in the MPEG family, whose ceiling gives way a step at a time once
//   the head start is spent (it came out at 1.7 to 2.2 times its rate; a
//   dithered 480 x 360 benchmark clip at five to six times), and in VP9,
//   whose quantiser may rise to libvpx's coarsest (a limit below it held a
//   dithered benchmark clip at three times its rate).
// Random pixels stay above the rate there: the coarsest quantiser of those
// encoders cannot code them at it. Nor can libvpx's code the busy pattern
// at this small size and rate (84 kbit/s): VP9 is held to the 1.8 times its
// coarsest quantiser reaches (the limit of 44 it had before left 2.7).
TEST_F(PictureQuality, HardContentIsHeldToTheRateAfterAHeadStart)
{
    uint32_t state = 2463534242u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    GifSpec noise, busy;
    for (GifSpec* g : {&noise, &busy}) {
        g->width = 240;
        g->height = 176;
    }
    for (int i = 0; i < 256; ++i) {
        noise.palette.push_back(next() & 0xFFFFFF);
        busy.palette.push_back(static_cast<uint32_t>(((i * 7) & 0xFF) << 16 | ((i * 3 + 60) & 0xFF) << 8 | (255 - i)));
    }
    for (int f = 0; f < 170; ++f) {
        GifFrameSpec frame;
        frame.width = 240;
        frame.height = 176;
        frame.delay = 12;  // three video frames at 25 fps: 20.4 seconds
        frame.pixels.resize(static_cast<size_t>(frame.width) * frame.height);
        for (uint8_t& p : frame.pixels)
            p = static_cast<uint8_t>(next() >> 24);
        noise.frames.push_back(frame);
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                frame.pixels[static_cast<size_t>(y) * frame.width + x] =
                    static_cast<uint8_t>(((x + 3 * f) ^ (y * 2 - f)) & 0xFF);
        busy.frames.push_back(std::move(frame));
    }
    const std::string noiseGif = Gif("noise", noise), busyGif = Gif("busy", busy);
    struct Case {
        const std::string* Gif;
        FormatCase Format;
        double Floor = 0;  // the share the encoder's coarsest quantiser reaches; 0: none
    };
    const Case cases[] = {{&noiseGif, {9, ".mp4"}}, {&busyGif, {4, ".avi"}}, {&busyGif, {14, ".wmv"}},
                          {&busyGif, {5, ".flv"}},  {&busyGif, {16, ".mpg"}},  {&busyGif, {24, ".webm"}, 1.85}};
    for (const Case& c : cases) {
        const std::string name = c.Gif == &noiseGif ? "noise" : "busy";
        SCOPED_TRACE(name + " as format " + std::to_string(c.Format.Format));
        const std::string out = Path(name + "_" + std::to_string(c.Format.Format) + c.Format.Ext);
        TConvertFlagV task = VideoTask(*c.Gif, out, c.Format.Format);
        task.VideoConfig.VideoBitrate = VBitrate(c.Format.Format, 240, 176, task.VideoConfig.FrameRate, vqMiddle);
        ASSERT_GT(task.VideoConfig.VideoBitrate, 64000) << "the clip is above the rate's floor";
        ASSERT_TRUE(Convert(task, Temp()));
        const QualityReport r = CompareWithReference(out, EngineFrames(task));
        ASSERT_TRUE(r.Ok) << r.Error;
        const double seconds = r.Frames / double(task.VideoConfig.FrameRate);
        EXPECT_NEAR(seconds, 20.4, 0.1);
        const double share = r.BitRate / task.VideoConfig.VideoBitrate;
        EXPECT_LE(share, std::max(c.Floor, 1.0 + 3.6 / seconds + 0.02)) << r.BitRate << " bit/s for " << task.VideoConfig.VideoBitrate;
        EXPECT_GE(share, 0.8) << "the rate is used";
    }
}

TEST(RateControl, TheQuantiserCeilingFollowsTheBitsPerPixel)
{
    // x264's rate factor: more bits per pixel, a finer quality.
    EXPECT_EQ(X264RateFactor(0.10), 24);
    EXPECT_LT(X264RateFactor(0.16), 24);
    EXPECT_GT(X264RateFactor(0.06), 24);
    EXPECT_EQ(X264RateFactor(0.0001), 28);
    EXPECT_EQ(X264RateFactor(0.4), 16);
    EXPECT_EQ(X264RateFactor(100), 1);  // never 0, which x264 codes lossless in a profile few players take
    // Small pictures get a finer factor: 2 steps per halving of the area
    // below 320 x 240, 6 at the most; none from there on.
    EXPECT_EQ(X264RateFactor(0.10, 320 * 240), 24);
    EXPECT_EQ(X264RateFactor(0.10, 1920 * 1080), 24);
    EXPECT_EQ(X264RateFactor(0.10, 160 * 120), 20);
    EXPECT_EQ(X264RateFactor(0.10, 16 * 16), 18);
    EXPECT_EQ(X264RateFactor(100, 16 * 16), 1);
    // The middle quality's ceilings: MPEG-4 part 2 keeps text at a coarser
    // quantiser than its H.263 kin and MPEG-2; Xvid, without the
    // rate-distortion decisions, needs a finer one.
    EXPECT_EQ(MaxQuantiser("mpeg4", 0.16), 10);
    EXPECT_EQ(MaxQuantiser("wmv2", 0.16), 9);
    EXPECT_EQ(MaxQuantiser("flv", 0.16), 9);
    EXPECT_EQ(MaxQuantiser("mpeg2video", 0.22), 8);
    EXPECT_EQ(MaxQuantiser("libxvid", 0.16), 8);
    EXPECT_LT(MaxQuantiser("wmv2", 0.32), 8);
    EXPECT_EQ(MaxQuantiser("flv", 0.0001), 12);  // never the encoder's own 31
    EXPECT_EQ(MaxQuantiser("mjpeg", 0.1), 0);    // left alone
    EXPECT_EQ(MaxQuantiser("libx264", 0.1), 0);  // a rate factor instead
}

// The ceiling of an MPEG encoder rises a step a picture while the clip is
// more than the head start above its rate, and comes back a step a picture
// once it is within half of it, never below where SetRateControl put it;
// the Lagrange range follows. x264 has none.
TEST(RateControl, TheCeilingGivesWayOnlyBeyondTheHeadStart)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("mpeg4");
    ASSERT_NE(codec, nullptr);
    AVCodecContext* enc = SmallEncoder(codec);
    ASSERT_NE(enc, nullptr);
    AVDictionary* options = nullptr;
    SetRateControl(enc, "mpeg4", &options);
    ASSERT_EQ(avcodec_open2(enc, codec, &options), 0);
    av_dict_free(&options);
    const int floor = enc->qmax;
    TRateCeiling ceiling;
    ceiling.Init(enc, "mpeg4");
    EXPECT_EQ(ceiling.MaxQ(), floor);
    const int64_t perPicture = 169000 / 25, head = static_cast<int64_t>(TRateCeiling::HeadSeconds * 169000);
    auto lmax = [enc] {
        int64_t v = 0;
        av_opt_get_int(enc->priv_data, "lmax", 0, &v);
        return v;
    };
    // Within the head start: the ceiling holds.
    ceiling.Follow(enc, 100 * perPicture + head - 1000, 100);
    EXPECT_EQ(enc->qmax, floor);
    // Beyond it: a step a picture, up to the coarsest quantiser.
    for (int n = 101; n < 101 + 40; ++n) {
        ceiling.Follow(enc, n * perPicture + 2 * head, n);
        EXPECT_EQ(enc->qmax, std::min(31, floor + n - 100)) << n;
        EXPECT_EQ(lmax(), int64_t(enc->qmax) * FF_QP2LAMBDA);
    }
    // Between half the head start and the whole: it stays.
    ceiling.Follow(enc, 200 * perPicture + head * 3 / 4, 200);
    EXPECT_EQ(enc->qmax, 31);
    // Within half of it: a step a picture, back to where it was.
    for (int n = 201; n < 201 + 40; ++n)
        ceiling.Follow(enc, n * perPicture, n);
    EXPECT_EQ(enc->qmax, floor);
    EXPECT_EQ(lmax(), int64_t(floor) * FF_QP2LAMBDA);
    avcodec_free_context(&enc);

    TRateCeiling none;
    AVCodecContext* x264 = avcodec_alloc_context3(nullptr);
    ASSERT_NE(x264, nullptr);
    x264->bit_rate = 169000;
    x264->qmax = 31;
    none.Init(x264, "libx264");
    none.Follow(x264, int64_t(1) << 40, 1);
    EXPECT_EQ(none.MaxQ(), 0);
    EXPECT_EQ(x264->qmax, 31);
    avcodec_free_context(&x264);
}

// The options SetRateControl gives libavcodec's MPEG encoders are all taken
// by the encoder (a misspelt one would be dropped without a word), and the
// rate control's Lagrange multiplier is held to the quantiser's range: with
// the multiplier free up to 31 under a ceiling of 10, trellis quantisation
// dropped whole text strokes. x264 gets its rate factor and nothing else.
TEST(RateControl, EveryMpegEncoderTakesItsOptionsAndMatchesLambdaToTheQuantiser)
{
    for (const char* name : {"mpeg4", "msmpeg4", "wmv1", "wmv2", "flv", "mpeg1video", "mpeg2video", "libx264"}) {
        SCOPED_TRACE(name);
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec)
            continue;  // an FFmpeg without it (x264 is optional)
        AVCodecContext* enc = SmallEncoder(codec);
        ASSERT_NE(enc, nullptr);
        AVDictionary* options = nullptr;
        SetRateControl(enc, name, &options);
        const bool x264 = std::string(name) == "libx264";
        if (x264) {
            // A rate factor, held by a buffer model to at most the rate.
            const AVDictionaryEntry* crf = av_dict_get(options, "crf", nullptr, 0);
            ASSERT_NE(crf, nullptr);
            EXPECT_EQ(std::atoi(crf->value), X264RateFactor(169000.0 / (240 * 176 * 25), 240 * 176));
            EXPECT_EQ(enc->rc_max_rate, 169000);
            EXPECT_EQ(enc->rc_buffer_size, 4 * 169000);
            EXPECT_EQ(av_dict_count(options), 1);
        } else {
            EXPECT_EQ(enc->qmax, MaxQuantiser(name, 169000.0 / (240 * 176 * 25)));
            EXPECT_EQ(enc->bit_rate_tolerance, 169000 / 2);
            const AVDictionaryEntry* lmin = av_dict_get(options, "lmin", nullptr, 0);
            const AVDictionaryEntry* lmax = av_dict_get(options, "lmax", nullptr, 0);
            ASSERT_TRUE(lmin && lmax);
            EXPECT_EQ(std::atoi(lmin->value), enc->qmin * FF_QP2LAMBDA);
            EXPECT_EQ(std::atoi(lmax->value), enc->qmax * FF_QP2LAMBDA);
            EXPECT_NE(av_dict_get(options, "mbd", nullptr, 0), nullptr);
            EXPECT_NE(av_dict_get(options, "trellis", nullptr, 0), nullptr);
        }
        EXPECT_EQ(avcodec_open2(enc, codec, &options), 0);
        const AVDictionaryEntry* left = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        EXPECT_EQ(left, nullptr) << "not taken: " << (left ? left->key : "");
        av_dict_free(&options);
        avcodec_free_context(&enc);
    }
}

// ------------------------------------------------------------------ colour ---

// Flat red at SD and HD: every container that carries a colour description
// has all four values, BT.709 primaries and transfer, the matrix of the
// frame's size and limited range; red plays as red in a player that follows
// the tags and in one that takes BT.709 for HD.
TEST_F(PictureQuality, ColourDescriptionAndRedInEveryContainer)
{
    struct TSize {
        int W, H;
        const char* Matrix;
    };
    for (const TSize& s : {TSize{240, 176, "bt470bg"}, TSize{1280, 720, "bt709"}}) {
        GifSpec red = Screen(s.W, s.H);
        red.frames.push_back(SolidFrame(0, 0, s.W, s.H, 2));
        const std::string gif = Gif("red" + std::to_string(s.H), red);
        for (const FormatCase& c : Offered) {
            SCOPED_TRACE("format " + std::to_string(c.Format) + " at " + std::to_string(s.H) + " lines");
            const std::string out = Path("red" + std::to_string(s.H) + "_" + std::to_string(c.Format) + c.Ext);
            TConvertFlagV task = VideoTask(gif, out, c.Format);
            task.VideoConfig.VideoBitrate = VBitrate(c.Format, s.W, s.H, task.VideoConfig.FrameRate, vqMiddle);
            ASSERT_TRUE(Convert(task, Temp()));
            const DecodedVideo tags = DecodeVideo(out);
            ASSERT_TRUE(tags.Ok) << tags.Error;
            // MPEG-4 part 2, WMV and FLV streams in AVI, ASF, FLV and the
            // PSP's MP4 have no place for a colour description.
            const bool carries = c.Format == 9 || c.Format == 7 || c.Format == 8 || c.Format == 16 ||
                                 c.Format == 17;
            if (carries) {
                EXPECT_EQ(tags.Primaries, "bt709");
                EXPECT_EQ(tags.Transfer, "bt709");
                EXPECT_EQ(tags.Matrix, s.Matrix);
                EXPECT_EQ(tags.Range, "tv");
            }
            std::vector<TYuvReading> players = {TYuvReading::AssumeHdIs709};
            if (carries)
                players.push_back(TYuvReading::FollowTags);
            for (TYuvReading reading : players) {
                const DecodedVideo v = DecodeVideo(out, reading);
                ASSERT_TRUE(v.Ok && !v.Frames.empty()) << v.Error;
                double r, g, b;
                MeanColour(v.Frames[0], r, g, b);
                EXPECT_GE(r, 252) << "green " << g << ", blue " << b;
                EXPECT_LE(g, 3);
                EXPECT_LE(b, 3);
            }
        }
    }
}

// --------------------------------------------------------------- scaling ---

// The default output size is a quarter of the GIF's: one-pixel lines stay
// visible (compared with an area-averaged reference) for GIFs and for still
// pictures, and enlarging still draws smoothly.
TEST_F(PictureQuality, QuarterSizeKeepsOnePixelLines)
{
    const GifSpec lines = OnePixelLinesGif(320, 240);
    const std::string gif = Gif("lines", lines);
    QImage full(320, 240, QImage::Format_RGB888);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t c = lines.palette[lines.frames[0].pixels[static_cast<size_t>(y) * 320 + x]];
            full.setPixel(x, y, qRgb(c >> 16 & 255, c >> 8 & 255, c & 255));
        }
    const std::string png = Path("lines.png");
    ASSERT_TRUE(full.save(QString::fromStdString(png)));
    // Area average over 4 x 4 blocks.
    QImage averaged(80, 60, QImage::Format_RGB888);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            int sum = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    sum += qRed(full.pixel(4 * x + i, 4 * y + j));
            const int v = (sum + 8) / 16;
            averaged.setPixel(x, y, qRgb(v, v, v));
        }
    // The first frame the engine draws of Source at W x H.
    auto drawn = [&](const std::string& Source, int W, int H) {
        TConvertFlagV task = VideoTask(Source, Path("unused.mp4"), 9);
        task.OriginalSize = false;
        task.VideoConfig.Width = W;
        task.VideoConfig.Height = H;
        const std::vector<QImage> frames = EngineFrames(task);
        return frames.empty() ? QImage() : frames[0];
    };
    for (const std::string& source : {gif, png})
        EXPECT_GE(Psnr(drawn(source, 80, 60), averaged), 25.0) << source;
    // Enlarging twice: no blocky pixel doubling (a line pixel's neighbours
    // are blends, not copies).
    const QImage big = drawn(gif, 640, 480);
    ASSERT_FALSE(big.isNull());
    int blends = 0;
    for (int x = 0; x < 640; ++x) {
        const int v = qRed(big.pixel(x, 200));
        blends += v > 10 && v < 245;
    }
    EXPECT_GT(blends, 100);
}

// ------------------------------------------------------------------- JPEG ---

// From quality 90 on, JPEG pictures keep the full colour resolution; pixel
// art then keeps its colours far better than with halved colour planes.
TEST_F(PictureQuality, JpegUsesFullColourResolutionFromQualityNinety)
{
    const GifSpec art = DitheredPixelArtGif(96, 64, 1);
    QImage picture(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            picture.setPixel(x, y, 0xFF000000u | art.palette[art.frames[0].pixels[static_cast<size_t>(y) * 96 + x]]);
    double psnr[2] = {0, 0};
    for (int quality : {89, 90, 100}) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        const std::string file = Path("art" + std::to_string(quality) + ".jpg");
        TGPBitmap bmp(96, 64);
        {
            TGPGraphics g(&bmp);
            g.DrawImage(picture, 0, 0, 96, 64);
        }
        SaveGPImage(&bmp, file, 1, quality);
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const std::vector<int> sampling = JpegSampling(bytes);
        ASSERT_EQ(sampling.size(), 3u);
        if (quality >= JpegFullChromaQuality)
            EXPECT_EQ(sampling, (std::vector<int>{0x11, 0x11, 0x11}));
        else
            EXPECT_EQ(sampling, (std::vector<int>{0x22, 0x11, 0x11}));
        QImage back;
        ASSERT_TRUE(back.loadFromData(bytes, "JPEG"));
        if (quality < 100)
            psnr[quality == 90] = Psnr(back, picture);
    }
    EXPECT_GE(psnr[1], psnr[0] + 6) << "4:2:0 " << psnr[0] << " dB, 4:4:4 " << psnr[1] << " dB";
}

// -------------------------------------------------------------------- PSP ---

TEST(PspProfile, SimpleProfileLevelFitsSizeRateAndBitRate)
{
    EXPECT_EQ(Mpeg4SimpleLevel(176, 144, 15, 64000), 1);
    EXPECT_EQ(Mpeg4SimpleLevel(352, 288, 15, 128000), 2);
    EXPECT_EQ(Mpeg4SimpleLevel(352, 288, 30, 384000), 3);
    EXPECT_EQ(Mpeg4SimpleLevel(480, 272, 30, 768000), 4);
    EXPECT_EQ(Mpeg4SimpleLevel(720, 576, 25, 5000000), 5);
    EXPECT_EQ(Mpeg4SimpleLevel(808, 608, 25, 5000000), 6);
    EXPECT_EQ(Mpeg4SimpleLevel(1920, 1080, 25, 5000000), 6);  // beyond every level: the highest
}

// The PSP's MPEG-4 stream says Simple profile at the level its size needs
// (the encoder's own default said level 1 whatever the size).
TEST_F(PictureQuality, PspStreamNamesTheLevelItsSizeNeeds)
{
    struct TCase {
        int W, H, Level;
    };
    for (const TCase& c : {TCase{480, 272, 4}, TCase{808, 608, 6}}) {
        GifSpec g = Screen(c.W, c.H);
        g.frames.push_back(SolidFrame(0, 0, c.W, c.H, 3));
        const std::string out = Path("psp" + std::to_string(c.W) + ".mp4");
        TConvertFlagV task = VideoTask(Gif("psp" + std::to_string(c.W), g), out, 10);
        task.VideoConfig.VideoBitrate = 500000;
        ASSERT_TRUE(Convert(task, Temp()));
        const DecodedVideo v = DecodeVideo(out);
        ASSERT_TRUE(v.Ok) << v.Error;
        EXPECT_EQ(v.Profile, 0) << c.W << "x" << c.H;  // Simple
        EXPECT_EQ(v.Level, c.Level) << c.W << "x" << c.H;
    }
}

// ---------------------------------------------------------------- MPEG-2 ---

// Each PES packet's timestamp belongs to the first picture that starts in
// it, in both MPEG-2 formats, for every fixture and a few sizes.
TEST_F(PictureQuality, ProgramStreamTimestampsNameTheirFirstPicture)
{
    std::vector<std::string> gifs;
    for (const QualityFixture& f : QualityFixtures(240, 176, 25))
        gifs.push_back(Gif(f.Name, f.Gif));
    gifs.push_back(Gif("pixelart_large", DitheredPixelArtGif(480, 360, 12)));
    gifs.push_back(Gif("photo_odd", PhotoGradientGif(250, 101, 30)));
    // And the corpus's real GIFs: odd sizes, delays and disposals.
    const QDir corpus(QString(PELOVA_CORPUS_DIR) + "/gifs");
    for (const QString& name : corpus.entryList({"*.gif"}, QDir::Files, QDir::Name))
        gifs.push_back(corpus.filePath(name).toStdString());
    ASSERT_GE(gifs.size(), 16u) << "corpus not found in " << PELOVA_CORPUS_DIR;
    for (int format : {16, 17}) {
        for (const std::string& gif : gifs) {
            SCOPED_TRACE(gif + " as format " + std::to_string(format));
            const std::string out = Path("ps.mpg");
            QFile::remove(QString::fromStdString(out));
            TConvertFlagV task = VideoTask(gif, out, format);
            ASSERT_TRUE(Convert(task, Temp()));
            const ProgramStreamCheck check = CheckProgramStreamTimestamps(out, task.VideoConfig.FrameRate);
            ASSERT_TRUE(check.Ok) << check.Error;
            EXPECT_GT(check.TimedPackets, 0);
            EXPECT_GT(check.Pictures, 0);
            for (const std::string& m : check.Mismatches)
                ADD_FAILURE() << m;
        }
    }
}
