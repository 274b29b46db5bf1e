// Image-sequence output of GIF tasks: file names, PNG transparency from the
// canvas mask, BMP and JPEG pictures, the custom-draw hook, progress
// messages, and the corpus written as PNG sequences.
#include "ConvertThread.h"
#include "Gif2Video.h"
#include "GDIPlus.h"
#include "PNGImage.h"
#include "BatchRunner.h"
#include "GifWriter.h"
#include "Qelfunction.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <random>

namespace {

// Runs the image-sequence conversion on small generated GIFs and checks file names, pixels,
// transparency and the messages sent along the way. The fixture writes a GIF, runs TGif2Video on
// the calling thread and then lets its Receiver pump the event loop, because the messages are
// posted and arrive only there. Later tests take the same conversion through the batch runner and
// the command-line tool. The fixture's Config is shared by all conversions of a test, so a hook
// set once stays in force.
struct Msg {
    uint32_t msg;
    WPARAM w;
    LPARAM l;
};

// Receives the engine's messages on the UI thread.
class Receiver {
public:
    Receiver()
    {
        // The callback holds this, so a Receiver must stay where it was built until its destructor
        // has released the handle.
        Handle = AllocateHWnd([this](uint32_t m, WPARAM w, LPARAM l) { Got.push_back({m, w, l}); });
    }
    ~Receiver() { DeallocateHWnd(Handle); }
    // Lets posted messages arrive (they are posted before this is called).
    void Drain()
    {
        // The loop ends once a pass brings no new message, or after two seconds if they keep
        // coming.
        QDeadlineTimer limit(2000);
        // No real size equals this start value, so at least one pass is made even when Got is
        // empty.
        size_t before = SIZE_MAX;
        while (before != Got.size() && !limit.hasExpired()) {
            before = Got.size();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    // Gives the percentages in order of arrival. They travel in the message's last parameter.
    std::vector<int> Progress() const
    {
        std::vector<int> p;
        for (const Msg& m : Got)
            if (m.msg == WM_CONVERT_PROGRESS)
                p.push_back(static_cast<int>(m.l));
        return p;
    }
    int Count(uint32_t M) const
    {
        return static_cast<int>(std::count_if(Got.begin(), Got.end(), [M](const Msg& m) { return m.msg == M; }));
    }
    HWND Handle = 0;
    std::vector<Msg> Got;
};

// Holds what a conversion needs: a temporary folder, the message receiver and a configuration that
// points to it. Convert runs a complete task with a few settings, while tests with special needs
// fill in their own task.
class ImageSequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // The closing slash is part of the value, as it is for the output folders below.
        Temp = Dir.filePath("temp") + "/";
        ASSERT_TRUE(QDir().mkpath(Temp));
        Config.Handle = Rx.Handle;
        SetConvertMessages(Config);
        Config.TempDir = Temp.toStdString();
        Config.Mode = cmImageSerial;
    }

    std::string WriteFixture(const std::string& Name, const GifSpec& Spec)
    {
        const std::string path = Dir.filePath(QString::fromStdString(Name)).toStdString();
        std::string error;
        EXPECT_TRUE(WriteGif(path, Spec, &error)) << error;
        return path;
    }

    // Runs the image-sequence task and returns the output folder.
    QString Convert(const std::string& Gif, uint8_t Format, const std::string& Prefix = "clip_",
                    uint8_t Quality = 90)
    {
        // A new number for each run keeps the files of one conversion apart from those of another
        // in the same test. The folder is not created here; the engine has to do it.
        const QString out = Dir.filePath(QString("out%1").arg(++Runs)) + "/";
        TConvertFlagV task;
        task.SourceFile = Gif;
        task.OutputFile = out.toStdString();
        task.ImagePrefix = Prefix;
        task.ImageFormat = Format;
        task.ImageQuality = Quality;
        task.AutoBackground = AutoBackground;
        task.BackgroundColor = Background;
        // The engine is given pointers, so task and configuration have to outlive it.
        TGif2Video engine(&task, &Config);
        engine.ConvertToImageSerial();
        // The conversion has returned, but its messages are still queued; without this step Got
        // would lack them.
        Rx.Drain();
        return out;
    }

    // The list is sorted by name. As the numbers are padded with zeros, this is also frame order,
    // so files[i] belongs to the i-th picture written.
    static QStringList Files(const QString& Folder)
    {
        return QDir(Folder).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir Dir;
    QString Temp;
    Receiver Rx;
    TConfigFlagV Config;
    // With false, transparent areas of BMP and JPEG pictures take Background; with true, the GIF's
    // own background colour.
    bool AutoBackground = false;
    TColor Background = 0x00FF0000;   // blue (0x00BBGGRR)
    int Runs = 0;
};

// 4 x 2 picture: frame 0 paints the left half red and leaves the right half
// transparent; frame 1 paints the top right pixel green.
GifSpec HalfTransparent()
{
    GifSpec g;
    g.width = 4;
    g.height = 2;
    g.palette = BasicPalette();
    GifFrameSpec f0;
    f0.width = 4;
    f0.height = 2;
    // Index 2 is red and index 7 is declared transparent below, so columns 2 and 3 stay unpainted.
    f0.pixels = {2, 2, 7, 7, 2, 2, 7, 7};
    f0.transparentIndex = 7;
    g.frames.push_back(f0);
    // A frame with a transparent colour: an opaque frame would make the
    // whole canvas opaque.
    g.frames.push_back(SolidFrame(3, 0, 1, 1, 3, 10, 0, 7));
    return g;
}

TEST(PngWriter, PicturesComeBackExactly)
{
    std::mt19937 rng(3);
    // The level is the compression level. The cases include none (0) and the strongest (9), which
    // must not change the pixels.
    struct Case { int w, h; QImage::Format format; int level; };
    const Case cases[] = {{1, 1, QImage::Format_ARGB32, 1}, {37, 5, QImage::Format_ARGB32, 0},
                          {64, 48, QImage::Format_RGB32, 1}, {13, 200, QImage::Format_ARGB32, 9},
                          {20, 20, QImage::Format_ARGB32_Premultiplied, 1}};
    for (const Case& c : cases) {
        QImage img(c.w, c.h, c.format);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const uint32_t v = rng();
                // Alpha is either 0 or 255. Values between would be rounded in the premultiplied
                // format, and the picture could not come back exactly.
                const int a = c.format == QImage::Format_RGB32 ? 255 : int(v >> 24) % 3 == 0 ? 0 : 255;
                img.setPixel(x, y, qRgba(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, a));
            }
        const QByteArray png = EncodePng(img, nullptr, c.level);
        QImage back;
        ASSERT_TRUE(back.loadFromData(png, "PNG")) << c.w << "x" << c.h;
        EXPECT_EQ(back.hasAlphaChannel(), c.format != QImage::Format_RGB32);
        // QImage compares formats as well as pixels, so both sides are brought to the same one
        // first.
        const QImage::Format f = c.format == QImage::Format_RGB32 ? QImage::Format_RGB32 : QImage::Format_ARGB32;
        EXPECT_EQ(back.convertToFormat(f), img.convertToFormat(f)) << c.w << "x" << c.h;
    }
    // A separate alpha plane, as TPNGObject keeps it.
    TBitmap bmp(3, 2, pf24bit);
    bmp.Image().fill(qRgb(10, 20, 30));
    TPNGObject obj;
    obj.Assign(&bmp);
    // The new alpha plane starts fully opaque: pixel (1, 0), which is not set below, comes back
    // with 255.
    obj.CreateAlpha();
    obj.AlphaScanline(1)[2] = 0;
    // A value between the extremes shows that the plane is stored as real alpha and not as a
    // yes-or-no mask.
    obj.AlphaScanline(0)[0] = 77;
    QByteArray stream;
    obj.SaveToStream(stream);
    QImage back;
    ASSERT_TRUE(back.loadFromData(stream, "PNG"));
    back = back.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(back.pixel(0, 0), qRgba(10, 20, 30, 77));
    EXPECT_EQ(back.pixel(1, 0), qRgba(10, 20, 30, 255));
    EXPECT_EQ(qAlpha(back.pixel(2, 1)), 0);
}

TEST_F(ImageSequenceTest, NamesCountAllFramesAndSkipEmptyOnes)
{
    GifSpec g;
    g.width = 8;
    g.height = 8;
    g.palette = BasicPalette();
    for (int i = 0; i < 12; ++i)
        g.frames.push_back(i == 3 ? SolidFrame(0, 0, 0, 0, 1) : SolidFrame(0, 0, 8, 8, uint8_t(1 + i % 6)));
    const std::string gif = WriteFixture("twelve.gif", g);

    // The number in a name is the frame index plus 1, padded to the digits of the frame count.
    // Frame index 3 is empty, so number 04 is left out and the later names do not move up.
    const QString out = Convert(gif, itPNG, "twelve_");
    const QStringList expect{"twelve_01.png", "twelve_02.png", "twelve_03.png", "twelve_05.png",
                             "twelve_06.png", "twelve_07.png", "twelve_08.png", "twelve_09.png",
                             "twelve_10.png", "twelve_11.png", "twelve_12.png"};
    EXPECT_EQ(Files(out), expect);
    // Each picture is the frame it is named after.
    EXPECT_EQ(QImage(out + "twelve_05.png").pixel(4, 4), qRgb(255, 255, 0));   // frame index 4: colour 5, yellow
    const std::vector<int> p = Rx.Progress();
    // There is one message per written picture, so the empty frame sends none.
    ASSERT_EQ(p.size(), 11u);
    EXPECT_EQ(p.front(), 8);    // round(1 / 12 * 100)
    // The percentage follows the frame's position among all 12, so the skipped frame does not keep
    // the last message from reaching 100.
    EXPECT_EQ(p.back(), 100);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(Rx.Count(WM_CONVERT_TASKDONE), 1);
    // The completion message comes last, after all progress messages.
    EXPECT_EQ(Rx.Got.back().msg, WM_CONVERT_TASKDONE);
    EXPECT_EQ(Rx.Got.back().w, 1u);
    EXPECT_EQ(Rx.Got.back().l, 0);
    // Progress of a task used alone: task 0 of 1.
    EXPECT_EQ(Rx.Got.front().w, 0x10000u);
}

TEST_F(ImageSequenceTest, AMusicFileChangesNothingAndProgressReaches100)
{
    TConvertFlagV task;
    task.SourceFile = WriteFixture("half.gif", HalfTransparent());
    task.OutputFile = Dir.filePath("music/").toStdString();
    // The song is not created: an image sequence has no use for it, and the missing file must not
    // disturb the task.
    task.MusicFile = Dir.filePath("song.mp3").toStdString();
    task.ImageFormat = itPNG;
    TGif2Video engine(&task, &Config);
    // Two steps for two frames, so the music adds none. An additional step would leave the last
    // percentage below 100.
    EXPECT_EQ(engine.StepCount, 2);
    engine.ConvertToImageSerial();
    Rx.Drain();
    EXPECT_EQ(Files(Dir.filePath("music")).size(), 2);
    EXPECT_EQ(Rx.Progress(), (std::vector<int>{50, 100}));
    EXPECT_EQ(Rx.Count(WM_CONVERT_TASKDONE), 1);
}

TEST_F(ImageSequenceTest, ACancelStopsTheSequenceAndKeepsWhatWasWritten)
{
    GifSpec g;
    g.width = 16;
    g.height = 16;
    g.palette = BasicPalette();
    for (int i = 0; i < 60; ++i)
        g.frames.push_back(SolidFrame(0, 0, 16, 16, uint8_t(i % 8)));
    TConvertFlagV task;
    task.SourceFile = WriteFixture("sixty.gif", g);
    task.OutputFile = Dir.filePath("cancel/").toStdString();
    task.ImagePrefix = "c_";
    struct Case { uint8_t format; bool hook; };
    // The hook case stands last because the hook stays in Config once it is set.
    for (const Case c : {Case{itPNG, false}, Case{itJPEG, false}, Case{itPNG, true}}) {
        const uint8_t format = c.format;
        // The trace number is the format, plus 10 for the case with a hook.
        SCOPED_TRACE(int(format) + (c.hook ? 10 : 0));
        task.ImageFormat = format;
        if (c.hook)
            Config.OnCustomDraw = [](TGPGraphics*, int, int, int, int) {};
        // Without this, pictures from the case before would be counted as output of this one.
        QDir(Dir.filePath("cancel")).removeRecursively();
        Rx.Got.clear();
        // The worker thread's flag, set as the user's cancel sets it.
        TConvertThreadV thread({}, &Config);
        thread.Cancel();
        TGif2Video engine(&task, &Config);
        // The engine asks this callback whether to stop. The thread object is declared before the
        // engine and so outlives it.
        engine.Task.Cancelled = [&thread] { return thread.Terminated(); };
        try {
            engine.ConvertToImageSerial();
            // Reaching this line means the cancel was not noticed. Without it, a conversion that
            // ran to its end would be judged only by the checks that follow.
            ADD_FAILURE() << "not cancelled";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "User Cancel");
        }
        Rx.Drain();
        const QStringList files = Files(Dir.filePath("cancel"));
        // The first report stops it: only pictures already on their way are written,
        // each of them whole and the first of them "c_01".
        ASSERT_FALSE(files.isEmpty());
        // At least one picture but not all 60: the flag is set before the start, yet it is looked
        // at only when progress is reported, after the first picture.
        EXPECT_LT(files.size(), 60);
        EXPECT_EQ(files.front(), format == itPNG ? "c_01.png" : "c_01.jpg");
        for (const QString& f : files)
            EXPECT_FALSE(QImage(Dir.filePath("cancel/") + f).isNull()) << f.toStdString();
        // A cancelled task sends no completion message; its caller learns of the end through the
        // exception.
        EXPECT_EQ(Rx.Count(WM_CONVERT_TASKDONE), 0);
        EXPECT_EQ(Rx.Count(WM_CONVERT_PROGRESS), 0);
        // With a hook every picture is written on the worker thread: the
        // sequence stops right after the first.
        if (c.hook) {
            EXPECT_EQ(files.size(), 1);
        }
    }
}

TEST_F(ImageSequenceTest, ZeroPaddingFollowsTheFrameCount)
{
    struct Case { int frames; const char* first; const char* last; };
    // The width is the number of digits in the frame count: 9 frames need one digit, 10 need two
    // and 100 need three.
    const Case cases[] = {{1, "p_1.bmp", "p_1.bmp"}, {9, "p_1.bmp", "p_9.bmp"}, {10, "p_01.bmp", "p_10.bmp"},
                          {100, "p_001.bmp", "p_100.bmp"}};
    for (const Case& c : cases) {
        GifSpec g;
        g.width = 2;
        g.height = 2;
        g.palette = BasicPalette();
        for (int i = 0; i < c.frames; ++i)
            g.frames.push_back(SolidFrame(0, 0, 2, 2, uint8_t(i % 8)));
        // The GIF is overwritten for each case, while the pictures go to a new folder.
        const QString out = Convert(WriteFixture("n.gif", g), itBMP, "p_");
        const QStringList files = Files(out);
        ASSERT_EQ(files.size(), c.frames);
        EXPECT_EQ(files.front().toStdString(), c.first);
        EXPECT_EQ(files.back().toStdString(), c.last);
    }
}

TEST_F(ImageSequenceTest, PngIsTransparentWhereTheCanvasMaskSaysSo)
{
    const QString out = Convert(WriteFixture("half.gif", HalfTransparent()), itPNG);
    ASSERT_EQ(Files(out), (QStringList{"clip_1.png", "clip_2.png"}));
    for (const QString& name : Files(out)) {
        QImage img(out + name);
        ASSERT_FALSE(img.isNull());
        ASSERT_TRUE(img.hasAlphaChannel());
        // The conversion gives plain alpha and colour values whatever format the PNG was loaded
        // in.
        img = img.convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(img.size(), QSize(4, 2));
        for (int y = 0; y < 2; ++y) {
            EXPECT_EQ(img.pixel(0, y), qRgba(255, 0, 0, 255));
            EXPECT_EQ(img.pixel(1, y), qRgba(255, 0, 0, 255));
            EXPECT_EQ(qAlpha(img.pixel(2, y)), 0) << name.toStdString();
        }
        // Only the second picture has the green pixel at (3, 0). In the first that place is still
        // unpainted, which the alpha check below covers.
        const bool second = name == "clip_2.png";
        EXPECT_EQ(img.pixel(3, 0), second ? qRgba(0, 255, 0, 255) : img.pixel(3, 0));
        if (!second) {
            EXPECT_EQ(qAlpha(img.pixel(3, 0)), 0);
        }
        // Neither frame paints this pixel, so it must stay transparent even though its neighbour
        // above is painted in the second picture.
        EXPECT_EQ(qAlpha(img.pixel(3, 1)), 0);
    }
}

TEST_F(ImageSequenceTest, BmpShowsTheBackgroundColourWhereTransparent)
{
    const QString out = Convert(WriteFixture("half.gif", HalfTransparent()), itBMP);
    QImage img(out + "clip_1.bmp");
    ASSERT_FALSE(img.isNull());
    EXPECT_FALSE(img.hasAlphaChannel());
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
    // BMP has no transparency here, so the unpainted half has to be filled with a colour before it
    // is saved.
    EXPECT_EQ(img.pixel(2, 0), qRgb(0, 0, 255));   // BackgroundColor 0x00FF0000 is blue
    EXPECT_EQ(img.pixel(3, 1), qRgb(0, 0, 255));
    // The GIF's own background colour (palette entry 0, black) with AutoBackground.
    AutoBackground = true;
    // The task now takes palette entry 0 from the file, although Background is still blue.
    const QString out2 = Convert(WriteFixture("half.gif", HalfTransparent()), itBMP);
    EXPECT_EQ(QImage(out2 + "clip_1.bmp").pixel(2, 0), qRgb(0, 0, 0));
}

TEST_F(ImageSequenceTest, JpegQualityChangesTheFileSize)
{
    GifSpec g;
    g.width = 96;
    g.height = 96;
    g.palette = BasicPalette();
    GifFrameSpec f = SolidFrame(0, 0, 96, 96, 0);
    // Random colours in 4 x 4 blocks: detail that JPEG quality shows in the size.
    std::mt19937 rng(7);
    // There are 24 x 24 blocks, since 96 / 4 = 24.
    std::vector<uint8_t> blocks(24 * 24);
    for (uint8_t& b : blocks)
        b = uint8_t(rng() % 8);
    // Each pixel takes the colour of its block: (9, 5) lies in block column 2, row 1, and so reads
    // entry 1 * 24 + 2 = 26.
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            f.pixels[size_t(y * 96 + x)] = blocks[size_t((y / 4) * 24 + x / 4)];
    g.frames.push_back(f);
    const std::string gif = WriteFixture("noise.gif", g);
    const QString hi = Convert(gif, itJPEG, "q_", 100);
    const QString lo = Convert(gif, itJPEG, "q_", 20);
    ASSERT_EQ(Files(hi), QStringList{"q_1.jpg"});
    const qint64 big = QFileInfo(hi + "q_1.jpg").size();
    const qint64 small = QFileInfo(lo + "q_1.jpg").size();
    // A factor of two leaves room for differences between encoders and still shows that the
    // quality setting has reached the encoder.
    EXPECT_GT(big, small * 2);
    QImage img(hi + "q_1.jpg");
    ASSERT_EQ(img.size(), QSize(96, 96));
    // Quality 100 keeps the colours close to the GIF's.
    for (int b = 0; b < 24; ++b) {
        // This walks along the diagonal: for b = 2 it compares entry 50 with pixel (9, 9), which
        // lies inside the block and not on its upper or left edge.
        const QRgb want = BasicPalette()[blocks[size_t(b * 24 + b)]];
        const QRgb got = img.pixel(b * 4 + 1, b * 4 + 1);
        // JPEG is lossy and strong colours bleed between such small blocks, hence the wide
        // tolerance.
        EXPECT_NEAR(qRed(got), qRed(want), 80) << b;
        EXPECT_NEAR(qGreen(got), qGreen(want), 80) << b;
        EXPECT_NEAR(qBlue(got), qBlue(want), 80) << b;
    }
    // Any other format value is written as JPEG too.
    const QString other = Convert(gif, 7, "o_");
    ASSERT_EQ(Files(other), QStringList{"o_1.jpg"});
    EXPECT_EQ(QImage(other + "o_1.jpg").format() != QImage::Format_Invalid, true);
}

TEST_F(ImageSequenceTest, AHookDrawsOnTopAndPngKeepsItsTransparency)
{
    struct Call { int w, h, frame, count; };
    std::vector<Call> calls;
    // The hook records its arguments in calls, which it holds by reference, so the list must
    // outlive the conversions. It gets the picture size, the frame index from 0 and the frame
    // count.
    Config.OnCustomDraw = [&calls](TGPGraphics* G, int W, int H, int Frame, int Count) {
        calls.push_back({W, H, Frame, Count});
        // The yellow pixel covers a red one in the opaque half, so it must show without changing
        // what is transparent around it.
        G->Painter().fillRect(QRect(0, 1, 1, 1), QColor(255, 255, 0));
    };
    for (uint8_t format : {itPNG, itBMP, itJPEG}) {
        // The list is shared by the three formats, so it has to be emptied before each.
        calls.clear();
        const QString out = Convert(WriteFixture("half.gif", HalfTransparent()), format);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].w, 4);
        EXPECT_EQ(calls[0].h, 2);
        EXPECT_EQ(calls[0].frame, 0);
        EXPECT_EQ(calls[1].frame, 1);
        EXPECT_EQ(calls[1].count, 2);
        const QStringList files = Files(out);
        ASSERT_EQ(files.size(), 2);
        // The second picture is the one checked, as it has both the hook's pixel and the green one
        // of frame 1.
        QImage img = QImage(out + files[1]).convertToFormat(QImage::Format_ARGB32);
        if (format == itPNG) {
            EXPECT_EQ(img.pixel(0, 1), qRgba(255, 255, 0, 255));
            EXPECT_EQ(img.pixel(0, 0), qRgba(255, 0, 0, 255));
            EXPECT_EQ(img.pixel(3, 0), qRgba(0, 255, 0, 255));
            // Drawing through the hook must not make the unpainted area opaque.
            EXPECT_EQ(qAlpha(img.pixel(2, 0)), 0);
            EXPECT_EQ(qAlpha(img.pixel(3, 1)), 0);
        } else if (format == itBMP) {
            // Exact colours are compared for PNG and BMP only. The lossy JPEG is covered by the
            // number of calls and files.
            EXPECT_EQ(img.pixel(0, 1), qRgb(255, 255, 0));
            EXPECT_EQ(img.pixel(2, 0), qRgb(0, 0, 255));
        }
    }
    // The temporary PNG files of the drawing path are gone.
    EXPECT_TRUE(QDir(Temp).entryList(QDir::Files).isEmpty());
}

TEST_F(ImageSequenceTest, DisposalToBackgroundClearsBeforeTheNextPicture)
{
    GifSpec g;
    g.width = 4;
    g.height = 1;
    g.palette = BasicPalette();
    // Both frames have a transparent colour, so neither makes the whole canvas opaque.
    g.frames.push_back(SolidFrame(0, 0, 2, 1, 2, 10, 2, 7));   // red left half, then restore to background
    // This frame does not touch the left half, so whatever shows there in the second picture comes
    // from the disposal of frame 0.
    g.frames.push_back(SolidFrame(2, 0, 2, 1, 3, 10, 0, 7));   // green right half
    const QString out = Convert(WriteFixture("dispose.gif", g), itPNG);
    QImage second = QImage(out + "clip_2.png").convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(second.pixel(0, 0)), 0);
    EXPECT_EQ(second.pixel(3, 0), qRgba(0, 255, 0, 255));
    QImage first = QImage(out + "clip_1.png").convertToFormat(QImage::Format_ARGB32);
    // The disposal takes effect after the first picture is written, so that one still shows the
    // red half.
    EXPECT_EQ(first.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(first.pixel(3, 0)), 0);
}

TEST_F(ImageSequenceTest, UnwritableOutputRaisesAndBadGifRaises)
{
    const std::string gif = WriteFixture("half.gif", HalfTransparent());
    // The output folder's place is taken by a file.
    const QString blocked = Dir.filePath("blocked");
    {
        // The block closes the file at once, leaving an empty file where the engine needs a
        // folder.
        QFile f(blocked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TConvertFlagV task;
    task.SourceFile = gif;
    // The path asks for a folder of the same name as the file, which cannot be created.
    task.OutputFile = (blocked + "/").toStdString();
    task.ImageFormat = itPNG;
    {
        TGif2Video engine(&task, &Config);
        EXPECT_THROW(engine.ConvertToImageSerial(), Exception);
    }
    // Not a GIF at all.
    task.SourceFile = blocked.toStdString();
    task.OutputFile = Dir.filePath("o/").toStdString();
    TGif2Video engine(&task, &Config);
    EXPECT_THROW(engine.ConvertToImageSerial(), Exception);
}

// The public GIF test suite, written as PNG sequences and compared with its
// reference pictures. Our compositing differs on purpose in two points:
// restore-to-previous disposal keeps the canvas as it is (those GIFs are left
// out), and what is not painted yet may show the background colour (blue
// here) where a reference is transparent: an opaque frame makes the whole
// canvas opaque.
TEST_F(ImageSequenceTest, CorpusMatchesItsReferenceFrames)
{
    const QDir gifs(QString(PELOVA_CORPUS_DIR) + "/gifs");
    if (!gifs.exists())
        GTEST_SKIP() << "corpus not found";
    int compared = 0;
    for (const QString& name : gifs.entryList({"*.gif"}, QDir::Files, QDir::Name)) {
        // Restore-to-previous disposal: canvas kept, unlike the references.
        if (name.contains("restoreprev"))
            continue;
        SCOPED_TRACE(name.toStdString());
        const QString out = Convert(gifs.filePath(name).toStdString(), itPNG, "f_");
        const QStringList files = Files(out);
        ASSERT_FALSE(files.isEmpty());
        const QString base = QFileInfo(name).completeBaseName();
        for (int i = 0; i < files.size(); ++i) {
            // References count from 0 and our names from 1, so the sorted position i is used
            // instead of the number in the name. Pictures without a reference are passed over.
            const QString ref = gifs.filePath(QString("frames/%1-%2.png").arg(base).arg(i));
            if (!QFileInfo::exists(ref))
                continue;
            QImage want = QImage(ref).convertToFormat(QImage::Format_ARGB32);
            QImage got = QImage(out + files[i]).convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(got.size(), want.size()) << files[i].toStdString();
            int bad = 0;
            for (int y = 0; y < got.height(); ++y)
                for (int x = 0; x < got.width(); ++x) {
                    const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
                    // Where the reference is transparent, ours may be transparent or blue. In Qt's
                    // order blue is 0x0000FF, the same colour as the fixture's Background
                    // 0x00FF0000. Where the reference is painted, ours must be painted too, with
                    // the same colour.
                    if (qAlpha(b) == 0)   // not painted: transparent, or the background colour
                        bad += qAlpha(a) != 0 && (a & 0xFFFFFF) != 0x0000FF;
                    else
                        bad += qAlpha(a) == 0 || (a & 0xFFFFFF) != (b & 0xFFFFFF);
                }
            EXPECT_EQ(bad, 0) << files[i].toStdString() << " vs " << ref.toStdString();
            ++compared;
        }
    }
    // A minimum keeps the test from passing when the folder exists but holds few or no references.
    EXPECT_GT(compared, 20);
}

// The worker thread runs image-sequence tasks of GIFs and still pictures
// one after the other; the GIF component's work goes to the UI thread.
TEST_F(ImageSequenceTest, ABatchOfGifsAndStillPicturesOnTheWorkerThread)
{
    GifSpec g;
    g.width = 8;
    g.height = 8;
    g.palette = BasicPalette();
    // The frames are 4 columns wide and move from column 0 to 3 and back. Index 3 is empty, and
    // colour 7 is transparent in the others.
    for (int i = 0; i < 40; ++i)
        g.frames.push_back(i == 3 ? SolidFrame(0, 0, 0, 0, 1) : SolidFrame(i % 4, 0, 4, 8, uint8_t(i % 8), 10, 0, 7));
    const std::string gif = WriteFixture("forty.gif", g);
    QImage still(6, 4, QImage::Format_RGB32);
    still.fill(qRgb(0, 0, 255));
    const QString png = Dir.filePath("still.png"), jpg = Dir.filePath("still.jpg");
    ASSERT_TRUE(still.save(png, "PNG"));
    ASSERT_TRUE(still.save(jpg, "JPEG"));

    std::vector<TConvertFlagV> tasks(3);
    const std::string sources[] = {gif, png.toStdString(), jpg.toStdString()};
    for (int i = 0; i < 3; ++i) {
        tasks[size_t(i)].SourceFile = sources[i];
        // Each task writes to its own folder, so equal prefixes do not collide.
        tasks[size_t(i)].OutputFile = Dir.filePath(QString("batch%1/").arg(i)).toStdString();
        tasks[size_t(i)].ImagePrefix = "b_";
        tasks[size_t(i)].ImageFormat = itPNG;
    }
    TConfigFlagV config = DefaultConfig(Temp.toStdString());
    config.Mode = cmImageSerial;
    const BatchResult r = RunBatch(tasks, config);
    ASSERT_FALSE(r.TimedOut);
    // The story lists the events in order: tasks end one after the other in the order given,
    // followed by one closing entry.
    EXPECT_EQ(r.Story(), (std::vector<std::string>{"done 0", "done 1", "done 2", "finished 3 0"}));
    const QStringList files = Files(Dir.filePath("batch0"));
    // 40 frames less the empty one. Its number 04 is left out, so b_03 is followed by b_05.
    ASSERT_EQ(files.size(), 39);
    EXPECT_EQ(files[2], "b_03.png");
    EXPECT_EQ(files[3], "b_05.png");
    // Frame 40 (index 39) draws colour 7 = cyan over columns 3..6 with
    // colour 7 transparent, so the picture is the one of frame 39.
    const QImage last = QImage(Dir.filePath("batch0/b_40.png")).convertToFormat(QImage::Format_ARGB32);
    const QImage before = QImage(Dir.filePath("batch0/b_39.png")).convertToFormat(QImage::Format_ARGB32);
    // The last frame changes nothing, but it is not empty and so still gets a picture.
    EXPECT_EQ(last, before);
    // A still picture is treated as a sequence of one, so its number has a single digit.
    EXPECT_EQ(Files(Dir.filePath("batch1")), QStringList{"b_1.png"});
    EXPECT_EQ(Files(Dir.filePath("batch2")), QStringList{"b_1.png"});
    EXPECT_EQ(QImage(Dir.filePath("batch1/b_1.png")).size(), QSize(6, 4));
}

// The command-line tool writes the same sequences.
TEST_F(ImageSequenceTest, MovrelImagesCommand)
{
    const std::string gif = WriteFixture("half.gif", HalfTransparent());
    // Returns the tool's exit code, or -1 after a crash, so that a crash is not mistaken for one
    // of the codes 0, 1 and 2.
    auto run = [](const QStringList& Args) {
        QProcess p;
        p.start(QString(PELOVA_BIN_DIR) + "/movrel", QStringList{"images"} + Args);
        p.waitForFinished(60000);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    const QString out = Dir.filePath("cli");
    EXPECT_EQ(run({QString::fromStdString(gif), out}), 0);
    // Without options the tool writes PNG and builds the prefix from the name of the GIF and an
    // underscore.
    EXPECT_EQ(Files(out), (QStringList{"half_1.png", "half_2.png"}));
    EXPECT_EQ(run({QString::fromStdString(gif), out, "--format", "jpeg", "--quality", "70", "--prefix", "j"}), 0);
    // A given prefix is used as it is, without an underscore. The PNG files of the run before are
    // still in the folder, so only the presence of the new file is checked.
    EXPECT_TRUE(Files(out).contains("j1.jpg"));
    EXPECT_EQ(run({QString::fromStdString(gif), out, "--format", "tiff"}), 2);
    // Quality 0 is out of range. Like the unknown format above and the missing output folder
    // below, it counts as a wrong call and gives 2.
    EXPECT_EQ(run({QString::fromStdString(gif), out, "--quality", "0"}), 2);
    EXPECT_EQ(run({QString::fromStdString(gif)}), 2);
    // The call itself is well formed here, so the missing file gives 1.
    EXPECT_EQ(run({Dir.filePath("missing.gif"), out}), 1);
    const QString notPicture = Dir.filePath("notes.txt");
    {
        QFile f(notPicture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello");
    }
    EXPECT_EQ(run({notPicture, Dir.filePath("cli2")}), 1);
    // The refused source must leave no picture behind. The list is also empty when the folder was
    // not created.
    EXPECT_TRUE(Files(Dir.filePath("cli2")).isEmpty());
}

} // namespace
