// Frame timing: how many video frames each GIF frame occupies, how long the
// video is, which GIF frame a video frame shows, and what FFDrawFrame draws.
#include "FFUtils.h"
#include "FrameTiming.h"
#include "GDIPlus.h"
#include "Gif2Video.h"
#include "Image2Video.h"
#include "GifWriter.h"
#include "ImageCompare.h"
#include "Qelgraphics.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <array>
#include <set>
#include <cmath>
#include <memory>

namespace {

class TimingTest : public ::testing::Test {
protected:
    std::string Write(const GifSpec& spec, const std::string& name = "t.gif")
    {
        std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::string error;
        EXPECT_TRUE(WriteGif(path, spec, &error)) << error;
        return path;
    }

    // A 20x10 GIF with one full-screen frame per delay.
    std::string DelaysGif(const std::vector<int>& delays)
    {
        GifSpec spec = Screen(20, 10);
        uint8_t colour = 1;
        for (int d : delays)
            spec.frames.push_back(SolidFrame(0, 0, 20, 10, colour++ % 8, d));
        return Write(spec);
    }

    std::unique_ptr<TGif2Video> Engine(const std::string& path, int fps, double speed = 1, int64_t duration = 0,
                                       int loops = 0, bool exact = false)
    {
        TConvertFlagV task;
        task.ExactTiming = exact;
        task.SourceFile = path;
        task.VideoConfig.FrameRate = fps;
        task.Speed = speed;
        task.Duration = duration;
        task.LoopCount = loops;
        task.BackgroundColor = 0x00112233;
        TConfigFlagV config;
        auto e = std::make_unique<TGif2Video>(&task, &config);
        e->CreateGifObj();
        e->InitGifBackup();
        e->CalSubFrameNums();
        e->CurIndex = -1;
        e->OutWidth = e->Gif->Width();
        e->OutHeight = e->Gif->Height();
        return e;
    }

    QTemporaryDir dir;
};

TEST_F(TimingTest, VideoFramesPerGifFrameRoundHalfToEven)
{
    struct Case { int delay; int fps; double speed; int frames; const char* why; };
    const Case cases[] = {
        {10, 25, 1, 2, "2.5 rounds to even 2"},
        {30, 25, 1, 8, "7.5 rounds to even 8"},
        {10, 25, 2, 1, "1.25 at double speed"},
        {10, 25, 0.5, 5, "5 at half speed"},
        {2, 15, 1, 1, "0.3 rounds to 0, shown for at least one frame"},
        {10, 25, 0, 2, "speed 0 means 1"},
        {10, 25, 1e-13, 2, "a speed within 1e-12 of 0 means 1"},
        {10, 25, std::nan(""), 2, "a speed that is no number means 1"},
        {9, 50, 1, 4, "4.5 rounds to even 4"},
        {3, 50, 1, 2, "1.5 rounds to even 2"},
        {7, 25, 1, 2, "1.75 rounds to 2"},
        {100, 30, 1, 30, "one second at 30 fps"},
        {0, 25, 1, 2, "stored 0 plays as 10 hundredths, like browsers"},
        {1, 25, 1, 2, "stored 1 plays as 10 hundredths, like browsers"},
        {65535, 1, 1, 655, "largest GIF delay is not clamped"},
    };
    for (const Case& c : cases) {
        auto e = Engine(DelaysGif({c.delay}), c.fps, c.speed);
        ASSERT_EQ(e->FrameCounts.size(), 1u);
        EXPECT_EQ(e->FrameCounts[0], c.frames) << c.why;
        EXPECT_EQ(e->TotalFrames, c.frames) << c.why;
    }
}

TEST_F(TimingTest, DelayRulesOfTheReader)
{
    GifSpec spec = Screen(8, 8);
    spec.frames.push_back(SolidFrame(0, 0, 8, 8, 1, 0));
    spec.frames.push_back(SolidFrame(0, 0, 8, 8, 2, 1));
    spec.frames.push_back(SolidFrame(0, 0, 8, 8, 3, 2));
    spec.frames.push_back(SolidFrame(0, 0, 8, 8, 4, 37));
    GifFrameSpec bare = SolidFrame(0, 0, 8, 8, 5, 50, 2);
    bare.graphicControl = false;
    spec.frames.push_back(bare);
    TGIFImage gif;
    gif.LoadFromFile(Write(spec));
    ASSERT_EQ(gif.Images.Count(), 5);
    EXPECT_EQ(gif.Images[0]->DelayEx(), 10);
    EXPECT_EQ(gif.Images[1]->DelayEx(), 10);
    EXPECT_EQ(gif.Images[2]->DelayEx(), 2);
    EXPECT_EQ(gif.Images[3]->DelayEx(), 37);
    EXPECT_EQ(gif.Images[4]->DelayEx(), 10) << "no graphic control extension plays like delay 0";
    EXPECT_EQ(gif.Images[4]->DisposalEx(), 0) << "no graphic control extension means no disposal";
    EXPECT_EQ(GIFDelayExp, 10);
    EXPECT_LE(GIFMinimumDelay, 2);
    EXPECT_GE(GIFMaximumDelay, 65535);
}

TEST_F(TimingTest, ZeroSizeFramesTakeNoTime)
{
    GifSpec spec = Screen(20, 10);
    spec.frames.push_back(SolidFrame(0, 0, 20, 10, 1, 8));   // 2 video frames
    spec.frames.push_back(SolidFrame(5, 5, 0, 0, 2, 50));    // empty
    spec.frames.push_back(SolidFrame(3, 3, 4, 0, 2, 50));    // empty: no height
    spec.frames.push_back(SolidFrame(0, 0, 10, 5, 3, 12));   // 3 video frames
    auto e = Engine(Write(spec), 25);
    ASSERT_EQ(e->Gif->Images.Count(), 4);
    EXPECT_EQ(e->FrameCounts, (std::vector<int>{2, 0, 0, 3}));
    EXPECT_EQ(e->TotalFrames, 5);
    EXPECT_EQ(e->VideoFrameCount(), 5);

    struct Case { int video; int gif; };
    const Case cases[] = {{1, 0}, {2, 0}, {3, 3}, {5, 3}, {6, 0}, {8, 3}, {10, 3}, {11, 0}, {0, 0}, {-3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(e->FindSubImageIndex(c.video), c.gif) << "video frame " << c.video;
}

TEST_F(TimingTest, LengthOfTheVideo)
{
    // Ten video frames per play: five frames of 2 video frames each at 25 fps.
    const std::string path = DelaysGif({8, 8, 8, 8, 8});
    struct Case { int64_t duration; int loops; int frames; const char* why; };
    const Case cases[] = {
        {0, 0, 10, "one play"},
        {0, 2, 30, "two extra replays"},
        {0, -4, 10, "negative replays play once"},
        {Unit_Nano * 5 / 2, 0, 63, "2.5 s at 25 fps is 62.5, rounded up"},
        {Unit_Nano * 5 / 2, 7, 63, "a duration wins over replays"},
        {Unit_Nano / 5, 0, 5, "a duration shorter than one play cuts it"},
        {-Unit_Nano, 1, 20, "a negative duration is not set"},
    };
    for (const Case& c : cases) {
        auto e = Engine(path, 25, 1, c.duration, c.loops);
        EXPECT_EQ(e->TotalFrames, 10);
        EXPECT_EQ(e->VideoFrameCount(), c.frames) << c.why;
        EXPECT_EQ(e->NeedGifLoop(), c.duration > 0 || c.loops > 0) << c.why;
    }
}

TEST_F(TimingTest, AllFramesEmpty)
{
    GifSpec spec = Screen(6, 4);
    spec.frames.push_back(SolidFrame(0, 0, 0, 0, 1, 10));
    spec.frames.push_back(SolidFrame(1, 1, 0, 3, 1, 10));
    const std::string path = Write(spec);

    auto once = Engine(path, 25);
    EXPECT_EQ(once->TotalFrames, 0);
    EXPECT_EQ(once->VideoFrameCount(), 0) << "without a duration the video has no frames";
    TBitmap target(8, 4, pf24bit);
    EXPECT_EQ(once->FFDrawFrame(&target, 1), -1);

    auto timed = Engine(path, 25, 1, Unit_Nano);
    EXPECT_EQ(timed->VideoFrameCount(), 25);
    for (int n : {1, 13, 25}) {
        ScanLineFillBmpBit24(&target, 0x00FFFFFF);
        EXPECT_EQ(timed->FFDrawFrame(&target, n), 0) << n;
        std::string where;
        EXPECT_TRUE(RegionIs(&target, 0, 0, 8, 4, 0x00112233, &where)) << "cleared canvas, frame " << n << " " << where;
    }
    EXPECT_EQ(timed->FFDrawFrame(&target, 26), -1);
}

TEST_F(TimingTest, DrawFrameWalksTheGifAndRestartsAfterAWrap)
{
    // Frame 0 paints the left half, frame 1 the right half (both keep), so
    // after frame 1 both halves are painted; a replay must start from a
    // cleared canvas, so video frame 1 of the second play shows the right
    // half in the background colour again.
    GifSpec spec = Screen(8, 4);
    spec.frames.push_back(SolidFrame(0, 0, 4, 4, 2, 4, 1));   // 1 video frame
    spec.frames.push_back(SolidFrame(4, 0, 4, 4, 3, 4, 1));   // 1 video frame
    auto e = Engine(Write(spec), 25, 1, 0, 1);
    ASSERT_EQ(e->TotalFrames, 2);
    ASSERT_EQ(e->VideoFrameCount(), 4);
    TBitmap target(8, 4, pf24bit);
    const uint32_t red = 0x000000FF, green = 0x0000FF00, back = 0x00112233;

    ASSERT_EQ(e->FFDrawFrame(&target, 1), 0);
    EXPECT_EQ(e->CurIndex, 0);
    EXPECT_TRUE(RegionIs(&target, 0, 0, 4, 4, red));
    EXPECT_TRUE(RegionIs(&target, 4, 0, 4, 4, back));

    ASSERT_EQ(e->FFDrawFrame(&target, 2), 0);
    EXPECT_EQ(e->CurIndex, 1);
    EXPECT_TRUE(RegionIs(&target, 4, 0, 4, 4, green));

    ASSERT_EQ(e->FFDrawFrame(&target, 3), 0);
    EXPECT_EQ(e->CurIndex, 0);
    EXPECT_TRUE(RegionIs(&target, 0, 0, 4, 4, red));
    EXPECT_TRUE(RegionIs(&target, 4, 0, 4, 4, back)) << "the replay starts from a cleared canvas";

    ASSERT_EQ(e->FFDrawFrame(&target, 4), 0);
    EXPECT_TRUE(RegionIs(&target, 4, 0, 4, 4, green));

    // Beyond the end: -1, nothing drawn, the canvas state kept.
    ScanLineFillBmpBit24(&target, 0x00ABCDEF);
    EXPECT_EQ(e->FFDrawFrame(&target, 5), -1);
    EXPECT_EQ(e->CurIndex, 1);
    EXPECT_TRUE(RegionIs(&target, 0, 0, 8, 4, 0x00ABCDEF));
}

TEST_F(TimingTest, SeveralGifFramesForOneVideoFrame)
{
    // Three short frames (1 video frame each at 10 fps ... 20 ms = 0.2 -> 1)
    // are each shown once; skipping ahead draws every frame in between once.
    GifSpec spec = Screen(6, 2);
    spec.frames.push_back(SolidFrame(0, 0, 2, 2, 2, 2, 1));
    spec.frames.push_back(SolidFrame(2, 0, 2, 2, 3, 2, 1));
    spec.frames.push_back(SolidFrame(4, 0, 2, 2, 4, 2, 1));
    auto e = Engine(Write(spec), 10);
    EXPECT_EQ(e->FrameCounts, (std::vector<int>{1, 1, 1}));
    TBitmap target(6, 2, pf24bit);
    ASSERT_EQ(e->FFDrawFrame(&target, 3), 0);
    EXPECT_EQ(e->CurIndex, 2);
    EXPECT_TRUE(RegionIs(&target, 0, 0, 2, 2, 0x000000FF));
    EXPECT_TRUE(RegionIs(&target, 2, 0, 2, 2, 0x0000FF00));
    EXPECT_TRUE(RegionIs(&target, 4, 0, 2, 2, 0x00FF0000));
}

TEST_F(TimingTest, CustomDrawHookSeesEveryFrame)
{
    const std::string path = DelaysGif({8, 8});
    TConvertFlagV task;
    task.SourceFile = path;
    task.VideoConfig.FrameRate = 25;
    task.LoopCount = 1;
    TConfigFlagV config;
    std::vector<std::array<int, 4>> calls;
    config.OnCustomDraw = [&](TGPGraphics* g, int w, int h, int frame, int count) {
        ASSERT_NE(g, nullptr);
        g->Painter().fillRect(0, 0, 1, 1, QColor(0, 0, 255));
        calls.push_back({w, h, frame, count});
    };
    TGif2Video e(&task, &config);
    e.CreateGifObj();
    e.InitGifBackup();
    e.CalSubFrameNums();
    e.OutWidth = 40;
    e.OutHeight = 20;
    TBitmap target(40, 20, pf24bit);
    for (int n = 1; n <= e.VideoFrameCount() + 1; ++n)
        e.FFDrawFrame(&target, n);
    ASSERT_EQ(calls.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(calls[i], (std::array<int, 4>{40, 20, i, 8}));
    EXPECT_EQ(BmpPixel(&target, 0, 0), 0x00FF0000u) << "the hook draws on the target";
}

// ------------------------------------------------------------ durations ---

TEST_F(TimingTest, DurationFramesAreCountedInWholeNumbers)
{
    // The count is ceil(duration x fps). In floating point 2.2 s x 25 came
    // to 55.000000000000007 and so to 56 frames.
    struct Case { int64_t duration; int fps; int frames; };
    const Case cases[] = {
        {Unit_Nano * 22 / 10, 25, 55}, {Unit_Nano * 5 / 2, 25, 63}, {Unit_Nano * 7 / 10, 30, 21},
        {Unit_Nano * 29 / 10, 30, 87}, {Unit_Nano / 3, 30, 10}, {1, 25, 1}, {Unit_Nano + 1, 25, 26},
        {Unit_Nano * 3, 0, 0}, {0, 25, 0}, {-Unit_Nano, 25, 0}, {INT64_MAX, 60, INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DurationFrameCount(c.duration, c.fps), c.frames) << c.duration << " at " << c.fps;
    // Every duration in milliseconds up to 10 s at the usual rates: the
    // count is the rounded-up quotient of two integers.
    int wrong = 0;
    for (int fps : {10, 12, 15, 24, 25, 29, 30, 50, 60})
        for (int64_t ms = 1; ms <= 10000; ++ms)
            wrong += DurationFrameCount(ms * Unit_Nano / 1000, fps) != (ms * fps + 999) / 1000;
    EXPECT_EQ(wrong, 0);

    // Both engines count durations this way, in both timing modes; a still
    // picture ignores the timing mode.
    const std::string gif = DelaysGif({10, 10, 10});
    for (bool exact : {false, true})
        EXPECT_EQ(Engine(gif, 25, 1, Unit_Nano * 22 / 10, 3, exact)->VideoFrameCount(), 55) << exact;
    TConvertFlagV still;
    still.SourceFile = gif;
    still.VideoConfig.FrameRate = 25;
    TConfigFlagV config;
    for (bool exact : {false, true}) {
        still.ExactTiming = exact;
        still.Duration = Unit_Nano * 22 / 10;
        EXPECT_EQ(TImage2Video(&still, &config).VideoFrameCount(), 55) << exact;
        still.Duration = 0;
        EXPECT_EQ(TImage2Video(&still, &config).VideoFrameCount(), 1) << exact;
    }
}

// ----------------------------------------------------------- exact mode ---

namespace {

// round(Num / Den) with halves up, for positive integers.
int64_t RoundUpHalf(int64_t Num, int64_t Den)
{
    return (2 * Num + Den) / (2 * Den);
}

} // namespace

TEST_F(TimingTest, ExactTimingKeepsTheGifsDurationAtEveryRateAndSpeed)
{
    // Speeds as fractions, so the expected counts are exact integers.
    struct Speed { double value; int64_t num, den; };
    const Speed speeds[] = {{0.5, 1, 2}, {1, 1, 1}, {2, 2, 1}};
    const int frames = 7;
    for (int delay : {2, 3, 4, 6, 7, 10, 33, 100})
        for (int fps : {15, 24, 25, 30, 60})
            for (const Speed& sp : speeds)
                for (int loops : {0, 2}) {
                    const std::vector<int> times(frames, delay * 10);
                    const TFrameTiming t(times, fps, sp.value, true);
                    const std::string what = "delay " + std::to_string(delay) + " fps " + std::to_string(fps) +
                                             " speed " + std::to_string(sp.value) + " loops " + std::to_string(loops);
                    // Video frames = round(plays x GIF time x fps / speed), at least 1.
                    const int64_t gifMs = int64_t(frames) * delay * 10 * (loops + 1);
                    const int64_t expected = std::max<int64_t>(1, RoundUpHalf(gifMs * fps * sp.den, 1000 * sp.num));
                    const int count = t.VideoFrameCount(0, loops);
                    ASSERT_EQ(count, expected) << what;

                    // One GIF frame lasts this many video frames.
                    const double perFrame = delay * 10.0 * fps * sp.den / (1000.0 * sp.num);
                    std::vector<std::set<int>> shownPerPlay(1);
                    int previous = -1;
                    for (int k = 1; k <= count; ++k) {
                        const int idx = t.FrameAt(k);
                        ASSERT_TRUE(idx >= 0 && idx < frames) << what;
                        if (idx < previous) {
                            // Only a new play goes back, and it starts at the first frame.
                            ASSERT_EQ(idx, 0) << what << " video frame " << k;
                            shownPerPlay.emplace_back();
                        }
                        previous = idx;
                        shownPerPlay.back().insert(idx);
                        if (perFrame >= 1) {
                            // The frame a browser shows at (k - 1) / fps, within half a video frame.
                            // Measured in GIF frames from the start of frame idx, across a wrap.
                            double into = std::fmod((k - 1) / perFrame, double(frames)) - idx;
                            if (into > frames / 2.0)
                                into -= frames;
                            EXPECT_GE(into, -0.5 / perFrame - 1e-9) << what << " video frame " << k;
                            EXPECT_LE(into, 1 + 0.5 / perFrame + 1e-9) << what << " video frame " << k;
                        }
                    }
                    if (perFrame >= 1) {
                        // Every frame long enough for a video frame is in every play.
                        EXPECT_EQ(int(shownPerPlay.size()), loops + 1) << what;
                        for (const std::set<int>& shown : shownPerPlay)
                            EXPECT_EQ(int(shown.size()), frames) << what;
                    } else if (count >= 2 && loops == 0) {
                        // Too short to show them all: the first and the last are still shown.
                        EXPECT_TRUE(shownPerPlay[0].count(0)) << what;
                        EXPECT_TRUE(shownPerPlay[0].count(frames - 1)) << what;
                    }
                    if (loops == 0) {
                        int sum = 0;
                        for (int n : t.FrameCounts())
                            sum += n;
                        EXPECT_EQ(sum, t.PlayFrames()) << what;
                    }
                }
}

TEST_F(TimingTest, ExactTimingPassesOverShortFramesButKeepsTheFirstAndLast)
{
    struct Case { std::vector<int> times; int fps; std::vector<int> counts; const char* why; };
    const Case cases[] = {
        // Boundaries 0, 2.5, 3, 3.5, 4, 6.5 video frames round to 0, 3, 3, 4, 4, 7.
        {{100, 20, 20, 20, 100}, 25, {3, 0, 1, 0, 3}, "frames of half a video frame are passed over"},
        // 0.3, 1.8, 3.3, 3.6: the first and the last would get nothing.
        {{20, 100, 100, 20}, 15, {1, 1, 1, 1}, "first and last frames keep a video frame"},
        // The whole play is one video frame: it shows the first frame.
        {{20, 20, 20}, 15, {1, 0, 0}, "one video frame goes to the first frame"},
        // An empty frame is never shown and takes no time.
        {{100, -1, 100}, 25, {3, 0, 2}, "an empty frame takes no time"},
        {{-1, -1}, 25, {0, 0}, "nothing to show"},
    };
    for (const Case& c : cases) {
        const TFrameTiming t(c.times, c.fps, 1, true);
        EXPECT_EQ(t.FrameCounts(), c.counts) << c.why;
        int sum = 0, first = -1;
        for (size_t i = 0; i < c.counts.size(); ++i) {
            sum += c.counts[i];
            if (first < 0 && c.times[i] >= 0)
                first = int(i);
        }
        EXPECT_EQ(t.PlayFrames(), sum) << c.why;
        // FrameAt agrees with the counts, video frame by video frame.
        int k = 1;
        for (size_t i = 0; i < c.counts.size(); ++i)
            for (int n = 0; n < c.counts[i]; ++n, ++k)
                EXPECT_EQ(t.FrameAt(k), int(i)) << c.why << " video frame " << k;
        EXPECT_EQ(t.FrameAt(0), std::max(first, 0)) << c.why;
    }
    EXPECT_EQ(TFrameTiming({-1, -1}, 25, 1, true).VideoFrameCount(0, 3), 0) << "no frame, no video";
    EXPECT_EQ(TFrameTiming({20}, 15, 1, true).VideoFrameCount(0, 0), 1) << "0.3 video frames give one";
    // Speeds that are no number or nearly 0 play at 1; a negative one at its magnitude.
    for (double speed : {0.0, 1e-13, std::nan(""), -1.0})
        EXPECT_EQ(TFrameTiming({100, 100}, 25, speed, true).VideoFrameCount(0, 0), 5) << speed;
    // An absurd speed still gives one video frame and a valid answer.
    const TFrameTiming fast({100, 100}, 25, 1e300, true);
    EXPECT_EQ(fast.VideoFrameCount(0, 0), 1);
    EXPECT_EQ(fast.FrameAt(1), 0);
}

TEST_F(TimingTest, ExactTimingThroughTheEngine)
{
    // 31 frames of 10 hundredths: 3.1 s. Frame mode rounds each frame to 2
    // video frames (2.48 s); exact mode gives 77.5 rounded to 78 (3.12 s).
    const std::string path = DelaysGif(std::vector<int>(31, 10));
    auto frameMode = Engine(path, 25);
    EXPECT_EQ(frameMode->VideoFrameCount(), 62);
    auto exact = Engine(path, 25, 1, 0, 0, true);
    EXPECT_EQ(exact->VideoFrameCount(), 78);
    EXPECT_EQ(exact->TotalFrames, 78);
    EXPECT_EQ(exact->FrameCounts[0], 3);
    EXPECT_EQ(exact->FrameCounts[1], 2);
    EXPECT_EQ(Engine(path, 25, 1, 0, 2, true)->VideoFrameCount(), 233) << "3 x 77.5 = 232.5, rounded once";
    EXPECT_EQ(Engine(path, 25, 2, 0, 0, true)->VideoFrameCount(), 39) << "double speed: 38.75";
    EXPECT_EQ(Engine(path, 25, 1, Unit_Nano * 5, 0, true)->VideoFrameCount(), 125) << "a duration wins";

    // The GIF repeats after 3.1 s: the second play starts at video frame 78.5,
    // so frame 79 (1-based) shows GIF frame 0 of the next play after a clear.
    auto timed = Engine(path, 25, 1, Unit_Nano * 4, 0, true);
    TBitmap target(20, 10, pf24bit);
    int previous = -1, wraps = 0;
    for (int k = 1; k <= timed->VideoFrameCount(); ++k) {
        ASSERT_EQ(timed->FFDrawFrame(&target, k), 0);
        const int idx = timed->CurIndex;
        if (idx < previous)
            ++wraps;
        EXPECT_EQ(idx, timed->FindSubImageIndex(k));
        previous = idx;
    }
    EXPECT_EQ(wraps, 1);
    EXPECT_EQ(timed->FindSubImageIndex(78), 30);
    EXPECT_EQ(timed->FindSubImageIndex(79), 0);
    EXPECT_EQ(timed->FFDrawFrame(&target, 101), -1);
}

TEST_F(TimingTest, ExactTimingDrawsTheFrameThatIsShowing)
{
    // Delays 10, 2, 2, 2, 10 at 25 fps: video frame 4 shows the third frame;
    // the second and fourth are passed over, but drawn underneath since later
    // frames build on them.
    GifSpec spec = Screen(8, 2);
    spec.frames.push_back(SolidFrame(0, 0, 8, 2, 2, 10, 1));
    spec.frames.push_back(SolidFrame(0, 0, 2, 2, 3, 2, 1));
    spec.frames.push_back(SolidFrame(2, 0, 2, 2, 4, 2, 1));
    spec.frames.push_back(SolidFrame(4, 0, 2, 2, 5, 2, 1));
    spec.frames.push_back(SolidFrame(6, 0, 2, 2, 6, 10, 1));
    auto e = Engine(Write(spec), 25, 1, 0, 0, true);
    ASSERT_EQ(e->FrameCounts, (std::vector<int>{3, 0, 1, 0, 3}));
    TBitmap target(8, 2, pf24bit);
    ASSERT_EQ(e->FFDrawFrame(&target, 3), 0);
    EXPECT_TRUE(RegionIs(&target, 0, 0, 8, 2, 0x000000FF));
    ASSERT_EQ(e->FFDrawFrame(&target, 4), 0);
    EXPECT_EQ(e->CurIndex, 2);
    EXPECT_TRUE(RegionIs(&target, 0, 0, 2, 2, 0x0000FF00)) << "the passed-over frame is underneath";
    EXPECT_TRUE(RegionIs(&target, 2, 0, 2, 2, 0x00FF0000));
    EXPECT_TRUE(RegionIs(&target, 4, 0, 4, 2, 0x000000FF));
    ASSERT_EQ(e->FFDrawFrame(&target, 5), 0);
    EXPECT_EQ(e->CurIndex, 4);
    EXPECT_EQ(e->FFDrawFrame(&target, 8), -1);
}

} // namespace
