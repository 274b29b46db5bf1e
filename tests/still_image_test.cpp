// Still pictures (BMP, JPEG, PNG) as videos and as one-picture image
// sequences.
#include "Image2Video.h"
#include "GDIPlus.h"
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

namespace {

constexpr int64_t kSecond = 1000000;   // the encoding kit's time units per second

// Waits up to two minutes and returns standard output only. If the tool can't start, the result is
// empty, which the callers turn into 0 frames, an invalid size or no bytes, so a comparison with
// the expected value fails.
QByteArray RunTool(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.start(Program, Args);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

int VideoFrames(const QString& Path)
{
    // -count_frames makes ffprobe decode the stream and count what it reads, so the number doesn't
    // depend on a count stored in the container.
    const QByteArray out = RunTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames",
                                               "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", Path});
    // split() gives one element even for empty input, so front() is valid and toInt() then yields
    // 0.
    return out.trimmed().split(',').front().toInt();
}

QSize VideoSize(const QString& Path)
{
    const QByteArray out = RunTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                               "stream=width,height", "-of", "csv=p=0", Path});
    const QList<QByteArray> parts = out.trimmed().split(',');
    // The default QSize is -1 x -1, which can't equal a real video size.
    return parts.size() >= 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

// The decoded frames of a video as raw RGB24 at its own size.
QByteArray DecodedFrames(const QString& Path)
{
    // The final "-" sends the frames to standard output. They are packed without row padding, so
    // pixel (x, y) of frame f starts at f * width * height * 3 + (y * width + x) * 3.
    return RunTool("ffmpeg", {"-v", "error", "-i", Path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
}

// Shared setup for driving TImage2Video with generated pictures. googletest builds a new fixture
// for each test, so changes a test makes to Task or Config don't reach the next one.
class StillImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs without a usable folder.
        ASSERT_TRUE(Dir.isValid());
        Config.TempDir = Dir.filePath("temp/").toStdString();
        QDir().mkpath(Dir.filePath("temp"));
        Config.LibPath = std::string(PELOVA_BIN_DIR) + "/resource/FFDLL/";
        Task.VideoConfig.Format = 9;
        Task.VideoConfig.FrameRate = 25;
        Task.VideoConfig.VideoBitrate = 400000;
        Task.VideoConfig.VideoCodec = "H264";
        // This is the frame size when OriginalSize is false; the decoded-byte check in the
        // transparency test relies on 64 x 48.
        Task.VideoConfig.Width = 64;
        Task.VideoConfig.Height = 48;
        Task.ImageQuality = 90;
    }

    // A 50 x 30 picture: left half opaque red, right half transparent
    // (PNG) or green (other formats).
    QString WritePicture(const QString& Name, const char* Format)
    {
        QImage img(50, 30, QImage::Format_ARGB32);
        // A new QImage has undefined contents, so it is cleared first; for PNG the right half then
        // keeps alpha 0.
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.fillRect(0, 0, 25, 30, QColor(255, 0, 0));
        if (QByteArray(Format) != "PNG")
            p.fillRect(25, 0, 25, 30, QColor(0, 255, 0));
        // Painting has to end before the image is saved.
        p.end();
        const QString path = Dir.filePath(Name);
        // EXPECT is used because googletest's ASSERT macros work only in functions returning void.
        EXPECT_TRUE(img.save(path, Format));
        return path;
    }

    // Removes the folder and the files in it when the fixture is destroyed.
    QTemporaryDir Dir;
    TConvertFlagV Task;
    TConfigFlagV Config;
};

TEST_F(StillImageTest, FrameCountComesFromTheDurationAlone)
{
    struct Case { int64_t duration; int loops; int fps; int frames; };
    // Zero and negative durations still give one frame, and LoopCount changes nothing. A
    // fractional count goes up here: 0.1 s at 25 fps is 2.5, expected as 3.
    const Case cases[] = {{0, 0, 25, 1}, {0, 5, 25, 1}, {3 * kSecond, 0, 25, 75}, {3 * kSecond, 5, 25, 75},
                          {kSecond / 10, 0, 25, 3}, {-5, 0, 25, 1}, {2 * kSecond, 0, 30, 60}};
    for (const Case& c : cases) {
        Task.Duration = c.duration;
        Task.LoopCount = c.loops;
        Task.VideoConfig.FrameRate = c.fps;
        // No SourceFile is set, so the count must be available without loading a picture.
        TImage2Video engine(&Task, &Config);
        EXPECT_EQ(engine.VideoFrameCount(), c.frames) << c.duration << " " << c.loops;
    }
}

TEST_F(StillImageTest, VideoShowsThePictureForTheWholeDuration)
{
    struct Case { const char* name; const char* format; int64_t duration; int frames; };
    const Case cases[] = {{"a.bmp", "BMP", 0, 1}, {"b.jpg", "JPEG", 3 * kSecond, 75}, {"c.png", "PNG", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Task.SourceFile = WritePicture(c.name, c.format).toStdString();
        ASSERT_EQ(ImageType(Task.SourceFile), std::string(c.format) == "BMP" ? IMAGE_TYPE_BMP
                                              : std::string(c.format) == "PNG" ? IMAGE_TYPE_PNG : IMAGE_TYPE_JPEG);
        Task.OutputFile = Dir.filePath(QString(c.name) + ".mp4").toStdString();
        Task.Duration = c.duration;
        // A loop count that must have no effect: the expected frames follow from the duration
        // alone, as 3 s * 25 fps = 75.
        Task.LoopCount = 5;
        Task.OriginalSize = true;
        {
            // The inner block destroys the engine before ffprobe and ffmpeg open its output.
            TImage2Video engine(&Task, &Config);
            engine.ConvertToVideo();
            EXPECT_EQ(engine.ErrMessage, "");
            EXPECT_EQ(engine.OutWidth, 52);   // 50 rounded up to a multiple of 4
            EXPECT_EQ(engine.OutHeight, 32);
        }
        const QString out = QString::fromStdString(Task.OutputFile);
        EXPECT_EQ(VideoFrames(out), c.frames);
        EXPECT_EQ(VideoSize(out), QSize(52, 32));
        // All frames are the same picture: red on the left.
        const QByteArray raw = DecodedFrames(out);
        const int frameBytes = 52 * 32 * 3;
        ASSERT_EQ(raw.size(), frameBytes * c.frames);
        for (int f = 0; f < c.frames; ++f) {
            // Samples column 5 of row 16, well inside the red half. The byte offset within a frame
            // is (16 * 52 + 5) * 3 = 2511, and the limits below leave room for lossy coding.
            const uint8_t* px = reinterpret_cast<const uint8_t*>(raw.constData()) + f * frameBytes + (16 * 52 + 5) * 3;
            EXPECT_GT(px[0], 200) << f;
            EXPECT_LT(px[1], 60) << f;
        }
    }
}

TEST_F(StillImageTest, TransparentPartsAndHookLookTheSameInEveryFrame)
{
    Task.SourceFile = WritePicture("t.png", "PNG").toStdString();
    Task.OutputFile = Dir.filePath("t.mp4").toStdString();
    Task.Duration = kSecond / 5;   // 5 frames
    Task.OriginalSize = false;
    // Painting the half-transparent square exposes a surface that isn't reset between frames: over
    // black it gives about 128, but a second layer on top would give about 192.
    Config.OnCustomDraw = [](TGPGraphics* G, int W, int H, int Frame, int Count) {
        // A half-transparent white square over the transparent part.
        G->Painter().fillRect(QRect(W - 16, 0, 16, H), QColor(255, 255, 255, 128));
    };
    {
        TImage2Video engine(&Task, &Config);
        engine.ConvertToVideo();
        ASSERT_EQ(engine.ErrMessage, "");
    }
    const QByteArray raw = DecodedFrames(QString::fromStdString(Task.OutputFile));
    const int frameBytes = 64 * 48 * 3;
    ASSERT_EQ(raw.size(), frameBytes * 5);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(raw.constData());
    // Under the picture's transparent part: black, and the hook's square grey,
    // the same in the first and the last frame.
    const int under = (24 * 64 + 44) * 3;     // transparent, no hook
    // Column 60 lies in the hook's strip, columns 48 to 63 of a 64-pixel frame, while column 44
    // above lies outside it. Both are on row 24.
    const int hooked = (24 * 64 + 60) * 3;    // transparent, under the hook's square
    EXPECT_LT(data[under], 40);
    for (int f = 1; f < 5; ++f)
        EXPECT_NEAR(data[f * frameBytes + hooked], data[hooked], 6) << f;
    EXPECT_NEAR(data[hooked], 128, 30);
}

TEST_F(StillImageTest, ImageModeWritesOnePictureAtItsOwnSize)
{
    // Records the frame index of each hook call. It is cleared per format, so the later comparison
    // with {0} proves exactly one call, with a zero-based index.
    std::vector<int> hookFrames;
    Config.OnCustomDraw = [&hookFrames](TGPGraphics* G, int W, int H, int Frame, int Count) {
        hookFrames.push_back(Frame);
        EXPECT_EQ(Count, 1);
        EXPECT_EQ(W, 50);
        EXPECT_EQ(H, 30);
        G->Painter().fillRect(QRect(0, 0, 2, 2), QColor(0, 0, 255));
    };
    struct Case { uint8_t format; const char* file; };
    const Case cases[] = {{itPNG, "photo_1.png"}, {itBMP, "photo_1.bmp"}, {itJPEG, "photo_1.jpg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        hookFrames.clear();
        Task.SourceFile = WritePicture("s.png", "PNG").toStdString();
        // Each format gets its own folder, so the listing below can demand exactly one file. The
        // test doesn't create the folder; the engine has to.
        const QString folder = Dir.filePath(QString("seq%1/").arg(c.format));
        Task.OutputFile = folder.toStdString();
        // The file name is this prefix, a number starting at 1 and the format's extension,
        // although the hook sees frame 0.
        Task.ImagePrefix = "photo_";
        Task.ImageFormat = c.format;
        Task.OriginalSize = false;     // image mode always uses the picture's own size
        {
            TImage2Video engine(&Task, &Config);
            engine.ConvertToImageSerial();
            EXPECT_EQ(engine.ImageWidth, 50);
            EXPECT_EQ(engine.ImageHeight, 30);
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{c.file});
        QImage img(folder + c.file);
        ASSERT_EQ(img.size(), QSize(50, 30));
        EXPECT_EQ(hookFrames, std::vector<int>{0});
        img = img.convertToFormat(QImage::Format_ARGB32);
        // Pixel (0, 0) is in the hook's blue square and (10, 15) in the red half. The tolerance of
        // 40 allows for JPEG loss.
        EXPECT_NEAR(qBlue(img.pixel(0, 0)), 255, 40);
        EXPECT_NEAR(qRed(img.pixel(10, 15)), 255, 40);
        if (c.format == itPNG) {
            // The picture's alpha survives the drawing surface.
            EXPECT_EQ(qAlpha(img.pixel(40, 15)), 0);
            EXPECT_EQ(qAlpha(img.pixel(10, 15)), 255);
        }
    }
}

TEST_F(StillImageTest, UnreadablePictureRaises)
{
    const QString bad = Dir.filePath("bad.png");
    {
        // The block closes the file, which flushes the bytes to disk before the engine reads it.
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A PNG signature followed by text instead of image chunks, so the file starts like a PNG
        // but can't be decoded.
        f.write("\x89PNG\r\n\x1a\n broken");
    }
    Task.SourceFile = bad.toStdString();
    Task.OutputFile = Dir.filePath("o/").toStdString();
    Task.ImageFormat = itPNG;
    TImage2Video engine(&Task, &Config);
    EXPECT_THROW(engine.ConvertToImageSerial(), Exception);
    // Listing a folder that doesn't exist also gives an empty list, so this holds whether or not
    // the engine created it before throwing.
    EXPECT_TRUE(QDir(Dir.filePath("o")).entryList(QDir::Files).isEmpty());
    Task.OutputFile = Dir.filePath("bad.mp4").toStdString();
    // A second engine is built after OutputFile changes, so the video path is tested apart from
    // the failed image run.
    TImage2Video video(&Task, &Config);
    EXPECT_THROW(video.ConvertToVideo(), Exception);
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath("bad.mp4")));
}

} // namespace
