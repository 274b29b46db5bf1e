// TGIFImage showing itself: frames painted in order on the UI thread's event
// loop, each composed as the paused preview composes it, the notifications
// after each frame and at each loop end, pausing and resuming, and showing a
// picture anew.
#include "GifWriter.h"
#include "ImageCompare.h"
#include "Movrel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

constexpr int kWait = 20000;   // upper bound only; the tests wait for events, not for time

class GifAnimatorTest : public ::testing::Test {
protected:
    // Frames of every kind the compositor knows: a transparent frame over a
    // kept one, a frame restored to background, one beyond the screen, an
    // empty one, a transparent frame on a "restore to previous" frame. Each
    // shows for 20 ms.
    std::string TrickyGif()
    {
        GifSpec spec = Screen(10, 8);
        spec.backgroundIndex = 4;   // blue: the canvas and the panel
        spec.frames.push_back(SolidFrame(0, 0, 10, 8, 2, 2, 1));
        spec.frames.push_back(SolidFrame(2, 2, 4, 3, 0, 2, 2, 0));
        spec.frames.back().pixels[0] = 5;   // one opaque yellow pixel in a transparent frame
        spec.frames.push_back(SolidFrame(8, 6, 5, 5, 6, 2, 1));
        spec.frames.push_back(SolidFrame(0, 0, 0, 0, 0, 2, 1));
        spec.frames.push_back(SolidFrame(1, 1, 3, 3, 7, 2, 3));
        spec.frames.push_back(SolidFrame(0, 0, 2, 2, 1, 2, 0, 1));
        return Write(spec);
    }

    // N frames of one colour each, 20 ms apiece.
    std::string PlainGif(int N)
    {
        GifSpec spec = Screen(4, 4);
        for (int i = 0; i < N; ++i)
            spec.frames.push_back(SolidFrame(0, 0, 4, 4, static_cast<uint8_t>(i % 8), 2, 1));
        return Write(spec);
    }

    std::string Write(const GifSpec& spec)
    {
        std::string path = dir.filePath(QString("a%1.gif").arg(++files)).toStdString();
        std::string error;
        EXPECT_TRUE(WriteGif(path, spec, &error)) << error;
        return path;
    }

    // What the picture painted and notified, in order: frame numbers, -1 for
    // a loop end.
    struct TRecord {
        std::vector<int> Events;
        std::vector<QImage> Pictures;   // each picture painted
        int Loops = 0;
    };

    void Listen(TGIFImage& Gif, TRecord& R)
    {
        Gif.OnAfterPaint = [&Gif, &R] { R.Events.push_back(Gif.PaintedFrame()); };
        Gif.OnLoop = [&Gif, &R] {
            EXPECT_EQ(Gif.PaintedFrame(), -1);
            R.Events.push_back(-1);
            ++R.Loops;
        };
        Gif.PaintTo([&R](const QImage& Frame) { R.Pictures.push_back(Frame.copy()); });
    }

    static QImage Preview(TGIFImage& Gif, int Index)
    {
        TBitmap* bmp = nullptr;
        MakeSubImagePreviewBmp(&Gif, Index, Gif.GetBackgroundColorEx(), bmp);
        std::unique_ptr<TBitmap> owned(bmp);
        return bmp->Image().copy();
    }

    QTemporaryDir dir;
    int files = 0;
};

TEST_F(GifAnimatorTest, PlaysFramesInOrderAndLoopsComposedAsThePausedPreview)
{
    TGIFImage gif;
    gif.LoadFromFile(TrickyGif());
    const int n = gif.Images.Count();
    ASSERT_EQ(n, 6);
    TRecord r;
    Listen(gif, r);
    EXPECT_TRUE(r.Pictures.empty()) << "the first frame comes from the event loop";
    EXPECT_TRUE(gif.Animating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.Loops == 2; }, kWait));
    gif.SetAnimate(false);

    std::vector<int> expected;
    for (int loop = 0; loop < 2; ++loop) {
        for (int i = 0; i < n; ++i)
            expected.push_back(i);
        expected.push_back(-1);
    }
    const std::vector<int> events(r.Events.begin(), r.Events.begin() + std::min(r.Events.size(), expected.size()));
    EXPECT_EQ(events, expected);
    ASSERT_GE(r.Pictures.size(), size_t(2 * n));
    for (size_t k = 0; k < size_t(2 * n); ++k) {
        const int i = static_cast<int>(k) % n;
        std::string first;
        EXPECT_EQ(CountDifferences(r.Pictures[k], Preview(gif, i), &first), 0) << "frame " << i << ": " << first;
    }
    // Spot checks: the transparent frame shows the red frame under it, and
    // its rectangle goes back to the GIF's own background (blue) after it.
    EXPECT_EQ(RgbToColor(r.Pictures[1].pixel(2, 2)), 0x0000FFFFu);
    EXPECT_EQ(RgbToColor(r.Pictures[1].pixel(3, 3)), 0x000000FFu);
    EXPECT_EQ(RgbToColor(r.Pictures[2].pixel(3, 3)), 0x00FF0000u);
}

TEST_F(GifAnimatorTest, PauseStaysOnTheFrameAndPlayGoesOnWithTheNext)
{
    TGIFImage gif;
    gif.LoadFromFile(PlainGif(12));
    TRecord r;
    Listen(gif, r);
    // Paused from the notification of frame 4, as the Pause button would.
    auto afterPaint = gif.OnAfterPaint;
    gif.OnAfterPaint = [&] {
        afterPaint();
        if (gif.PaintedFrame() == 4 && r.Loops == 0)
            gif.SetAnimate(false);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gif.Animating(); }, kWait));
    EXPECT_EQ(gif.PaintedFrame(), 4);
    const size_t painted = r.Pictures.size();
    QTest::qWait(100);   // five frames' time: nothing more is painted
    EXPECT_EQ(r.Pictures.size(), painted);
    EXPECT_EQ(gif.PaintedFrame(), 4);

    gif.SetAnimate(true);
    EXPECT_TRUE(gif.Animating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.Events.size() > painted; }, kWait));
    EXPECT_EQ(r.Events[painted], 5) << "playing goes on after the paused frame";

    // Showing the picture anew starts again at the first frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gif.PaintedFrame() >= 8; }, kWait));
    gif.PaintTo([&r](const QImage& Frame) { r.Pictures.push_back(Frame.copy()); });
    EXPECT_EQ(gif.PaintedFrame(), -1);
    const size_t before = r.Events.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.Events.size() > before; }, kWait));
    EXPECT_EQ(r.Events[before], 0);
    gif.SetAnimate(false);
}

TEST_F(GifAnimatorTest, TheLoopEndNotificationMayStopThePlay)
{
    // Stopped directly from the notification: no frame follows, and the
    // picture stays on the last frame painted.
    {
        TGIFImage gif;
        gif.LoadFromFile(PlainGif(3));
        TRecord r;
        Listen(gif, r);
        gif.OnLoop = [&] {
            ++r.Loops;
            gif.SetAnimate(false);
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return r.Loops == 1 && !gif.Animating(); }, kWait));
        QTest::qWait(60);
        EXPECT_EQ(r.Events, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(r.Pictures.size(), 3u);
    }
    // Stopped by a message the notification posts (the window's way): the
    // notification returns first, then the message stops the play.
    {
        TGIFImage gif;
        gif.LoadFromFile(PlainGif(3));
        TRecord r;
        Listen(gif, r);
        QObject context;
        bool insideNotification = false, stoppedInside = false;
        gif.OnLoop = [&] {
            ++r.Loops;
            insideNotification = true;
            QMetaObject::invokeMethod(&context, [&] {
                stoppedInside = insideNotification;
                gif.SetAnimate(false);
            }, Qt::QueuedConnection);
            insideNotification = false;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return r.Loops == 1 && !gif.Animating(); }, kWait));
        EXPECT_FALSE(stoppedInside);
        QTest::qWait(60);
        EXPECT_EQ(r.Loops, 1);
        EXPECT_LE(r.Events.size(), 4u) << "at most the first frame of the next loop";
    }
}

TEST_F(GifAnimatorTest, ShowingWithoutAnimationAndLoadingAnotherFile)
{
    TGIFImage gif;
    gif.LoadFromFile(TrickyGif());
    gif.SetAnimate(false);
    TRecord r;
    Listen(gif, r);
    ASSERT_EQ(r.Pictures.size(), 1u) << "the first frame is painted at once";
    EXPECT_TRUE(r.Events.empty()) << "no notification without animation";
    EXPECT_FALSE(gif.Animating());
    EXPECT_EQ(CountDifferences(r.Pictures[0], Preview(gif, 0)), 0);

    // A new file stops the showing until the picture is shown again.
    gif.SetAnimate(true);
    EXPECT_TRUE(gif.Animating());
    gif.LoadFromFile(PlainGif(2));
    EXPECT_FALSE(gif.Animating());
    EXPECT_EQ(gif.PaintedFrame(), -1);
    QTest::qWait(60);
    EXPECT_EQ(r.Pictures.size(), 1u);

    // A file that cannot be read leaves nothing shown and nothing running.
    gif.PaintTo([&r](const QImage& Frame) { r.Pictures.push_back(Frame.copy()); });
    EXPECT_TRUE(gif.Animating());
    EXPECT_THROW(gif.LoadFromFile(dir.filePath("missing.gif").toStdString()), std::exception);
    EXPECT_FALSE(gif.Animating());
    gif.PaintTo([&r](const QImage& Frame) { r.Pictures.push_back(Frame.copy()); });
    EXPECT_FALSE(gif.Animating()) << "an empty picture does not animate";

    // StopPainting forgets the target.
    gif.LoadFromFile(PlainGif(2));
    gif.PaintTo([&r](const QImage& Frame) { r.Pictures.push_back(Frame.copy()); });
    gif.StopPainting();
    EXPECT_FALSE(gif.Animating());
    gif.SetAnimate(false);
    gif.SetAnimate(true);
    EXPECT_FALSE(gif.Animating()) << "nothing to paint into";
}

} // namespace
