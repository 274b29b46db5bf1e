// The outputs that keep a GIF's transparency and its own timing: animated
// WebP and APNG (every GIF frame for its own delay, equal pictures merged,
// the GIF's loop count or the task's replays) and WebM with VP9 (a plane of
// transparency). Each file is read back by a decoder of its own and its
// pictures compared with the GIF as the engine composes it (its PNG
// sequence): colour where the GIF is painted, transparency everywhere.
#include "AnimationReader.h"
#include "BatchRunner.h"
#include "EngineTest.h"
#include "FFProbe.h"
#include "Gif2Video.h"
#include "GifWriter.h"
#include "QualityFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// The GIF as the engine composes it: each shown frame's picture (ARGB,
// transparent where nothing is painted) with its index and display time.
struct TComposed {
    std::vector<int> Frames;         // GIF frame of each picture
    std::vector<QImage> Pictures;
    std::vector<int> Delays;         // ms, after the reader's delay rules
    int Width = 0, Height = 0;
};

class Animation : public EngineTest {
protected:
    // The engine's PNG sequence of Gif (its composition), frame by frame.
    TComposed Compose(const std::string& Gif)
    {
        const QString folder = Dir.filePath(QStringLiteral("composed_%1/").arg(++FComposed));
        TConvertFlagV task;
        task.SourceFile = Gif;
        task.OutputFile = folder.toStdString();
        task.ImagePrefix = "f";
        task.ImageFormat = itPNG;
        task.AutoBackground = true;
        TConfigFlagV config = DefaultConfig(Temp());
        config.Mode = cmImageSerial;
        {
            TGif2Video engine(&task, &config);
            engine.ConvertToImageSerial();
        }
        TComposed c;
        TGIFImage gif;
        gif.LoadFromFile(Gif, TGIFLoadMode::Layout);
        c.Width = gif.Width();
        c.Height = gif.Height();
        const std::vector<int> times = GifFrameTimes(&gif);
        const int digits = int(std::floor(std::log10(double(gif.Images.Count())))) + 1;
        for (int i = 0; i < gif.Images.Count(); ++i) {
            if (times[size_t(i)] < 0)
                continue;
            const QString name = folder + QStringLiteral("f%1.png").arg(i + 1, digits, 10, QLatin1Char('0'));
            const QImage picture(name);
            EXPECT_FALSE(picture.isNull()) << name.toStdString();
            c.Frames.push_back(i);
            c.Pictures.push_back(picture.convertToFormat(QImage::Format_ARGB32));
            c.Delays.push_back(times[size_t(i)]);
        }
        return c;
    }

    // Converts Task (on the worker thread, as the program does); true when done.
    bool Convert(const TConvertFlagV& Task)
    {
        const BatchResult r = RunBatch({Task}, DefaultConfig(Temp()));
        EXPECT_EQ(r.Story(), (std::vector<std::string>{"done 0", "finished 1 0"}));
        return !r.TimedOut && r.Count(WM_CONVERT_TASKDONE) == 1;
    }

    TConvertFlagV Task(const std::string& Gif, const std::string& Out, int Format)
    {
        TConvertFlagV t = VideoTask(Gif, Path(Out), Format);
        t.ExactTiming = true;
        t.ImageQuality = 100;
        return t;
    }

    // The composed picture a browser shows at Ms from the start (one play).
    static const QImage& ShownAt(const TComposed& C, int64_t Ms)
    {
        int64_t end = 0;
        for (size_t i = 0; i < C.Pictures.size(); ++i) {
            end += C.Delays[i];
            if (Ms < end)
                return C.Pictures[i];
        }
        return C.Pictures.back();
    }

    int FComposed = 0;
};

// A GIF of four frames whose pictures and delays the test knows: half of
// the first one transparent, a green square kept on it, a frame of clear
// pixels only (the same picture again), a blue square. Looping for ever.
GifSpec KnownGif()
{
    GifSpec g = Screen(40, 30);
    g.loopCount = 0;
    GifFrameSpec f0;
    f0.width = 40;
    f0.height = 30;
    f0.delay = 7;
    f0.transparentIndex = 7;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            f0.pixels.push_back(x < 20 ? 2 : 7);   // red | clear
    g.frames.push_back(f0);
    g.frames.push_back(SolidFrame(10, 5, 10, 10, 3, 23, 1, 7));   // green, kept
    g.frames.push_back(SolidFrame(0, 0, 4, 4, 7, 12, 1, 7));      // clear pixels only
    g.frames.push_back(SolidFrame(24, 10, 10, 10, 4, 5, 2, 7));   // blue
    return g;
}

} // namespace

// WebP (lossless) and APNG keep every pixel, every delay and the loop count;
// the picture of clear pixels only adds its delay to the one before.
TEST_F(Animation, KnownGifToWebPAndApng)
{
    const std::string gif = WriteGifFile("known.gif", KnownGif());
    const TComposed c = Compose(gif);
    ASSERT_EQ(c.Pictures.size(), 4u);
    for (int format : {int(vfWebP), int(vfAPNG)}) {
        SCOPED_TRACE(ALL_VFS[format].Name);
        const TConvertFlagV task = Task(gif, std::string("known") + ALL_VFS[format].Ext, format);
        ASSERT_TRUE(Convert(task));
        const TAnimation a = format == vfWebP ? ReadWebP(task.OutputFile) : ReadApng(task.OutputFile);
        ASSERT_TRUE(a.Ok) << a.Error;
        EXPECT_EQ(a.Width, 40);
        EXPECT_EQ(a.Height, 30);
        EXPECT_EQ(a.Plays, 0);
        EXPECT_EQ(a.Durations, (std::vector<int>{70, 230 + 120, 50}));
        ASSERT_EQ(a.Pictures.size(), 3u);
        const QImage* want[] = {&c.Pictures[0], &c.Pictures[1], &c.Pictures[3]};
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(ComparePictures(a.Pictures[i], *want[i], 0, 0), "") << "picture " << i;
        // Transparent where the GIF is: the right half of the first picture.
        EXPECT_EQ(qAlpha(a.Pictures[0].pixel(30, 20)), 0);
        EXPECT_EQ(a.Pictures[0].pixel(5, 5), qRgb(255, 0, 0));
        EXPECT_EQ(TempCount(), 0);
    }
}

// The transparent GIFs of the public test suite: WebP, APNG and WebM (VP9)
// against the engine's composition, picture by picture; the animated
// pictures last as long as the GIF's frames (equal ones merged).
TEST_F(Animation, CorpusTransparentGifs)
{
    const QDir gifs(QString(PELOVA_CORPUS_DIR) + "/gifs");
    if (!gifs.exists())
        GTEST_SKIP() << "corpus not found";
    int checked = 0;
    for (const QString& name : gifs.entryList({"*transparent*.gif"}, QDir::Files, QDir::Name)) {
        const std::string gif = gifs.filePath(name).toStdString();
        const TComposed c = Compose(gif);
        ASSERT_FALSE(c.Pictures.empty());
        const std::string base = QFileInfo(name).completeBaseName().toStdString();
        for (int format : {int(vfWebP), int(vfAPNG)}) {
            SCOPED_TRACE(name.toStdString() + " to " + ALL_VFS[format].Name);
            const TConvertFlagV task = Task(gif, base + ALL_VFS[format].Ext, format);
            ASSERT_TRUE(Convert(task));
            const TAnimation a = format == vfWebP ? ReadWebP(task.OutputFile) : ReadApng(task.OutputFile);
            ASSERT_TRUE(a.Ok) << a.Error;
            ASSERT_EQ(a.Width, c.Width);
            ASSERT_EQ(a.Height, c.Height);
            // Picture by picture: each composed frame is shown for its delay,
            // within the picture that holds it.
            int64_t start = 0, total = 0;
            for (int d : c.Delays)
                total += d;
            // One picture is a still picture, without a time.
            if (a.Pictures.size() > 1)
                EXPECT_EQ(a.TotalMs(), total);
            for (size_t i = 0; i < a.Pictures.size(); ++i) {
                EXPECT_EQ(ComparePictures(a.Pictures[i], ShownAt(c, start), 0, 0), "") << "picture " << i;
                start += a.Durations[i];
            }
            ++checked;
        }
        // WebM: each video frame at 25 fps against the picture shown then.
        SCOPED_TRACE(name.toStdString() + " to WebM");
        TConvertFlagV task = Task(gif, base + ".webm", vfWebM);
        task.VideoConfig.VideoBitrate = 2000000;
        ASSERT_TRUE(Convert(task));
        const int w = (c.Width + 3) / 4 * 4, h = (c.Height + 3) / 4 * 4;
        const TAnimation v = ReadVideoWithAlpha(task.OutputFile, w, h, 25);
        ASSERT_TRUE(v.Ok) << v.Error;
        for (size_t k = 0; k < v.Pictures.size(); ++k) {
            // The padding to a multiple of 4 is clear.
            const QImage shown = ShownAt(c, int64_t(k) * 40);
            QImage padded(w, h, QImage::Format_ARGB32);
            padded.fill(Qt::transparent);
            for (int y = 0; y < c.Height; ++y)
                for (int x = 0; x < c.Width; ++x)
                    padded.setPixel(x, y, shown.pixel(x, y));
            EXPECT_EQ(ComparePictures(v.Pictures[k], padded, 40, 6, true), "") << "video frame " << k;
        }
        ++checked;
    }
    EXPECT_GE(checked, 15);
}

// How often the animation plays: the GIF's loop count (which counts the
// repeats after the first play, as browsers do; none: once; 0: for ever),
// or the task's replays; a duration is filled with plays (the last one cut)
// and plays once. The speed divides every delay.
TEST_F(Animation, PlaysReplaysDurationAndSpeed)
{
    struct Case {
        int GifLoops;     // -1: no loop extension
        int Replays;
        double Seconds;
        double Speed;
        int Plays;
        std::vector<int> Durations;
    } cases[] = {
        {-1, 0, 0, 1, 1, {70, 350, 50}},
        {0, 0, 0, 1, 0, {70, 350, 50}},
        {3, 0, 0, 1, 4, {70, 350, 50}},
        {0, 2, 0, 1, 3, {70, 350, 50}},
        // 0.9 s: one play (470 ms), then 70 and 350, and 10 of the last 50.
        {0, 2, 0.9, 1, 1, {70, 350, 50, 70, 350, 10}},
        {0, 0, 0, 2, 0, {35, 175, 25}},
    };
    int k = 0;
    for (const Case& c : cases) {
        GifSpec spec = KnownGif();
        spec.loopCount = c.GifLoops;
        const std::string gif = WriteGifFile("loops" + std::to_string(k) + ".gif", spec);
        for (int format : {int(vfWebP), int(vfAPNG)}) {
            SCOPED_TRACE("case " + std::to_string(k) + " " + ALL_VFS[format].Name);
            TConvertFlagV task = Task(gif, "loops" + std::to_string(k) + ALL_VFS[format].Ext, format);
            task.LoopCount = c.Replays;
            task.Duration = static_cast<int64_t>(std::llround(c.Seconds * Unit_Nano));
            task.Speed = c.Speed;
            ASSERT_TRUE(Convert(task));
            const TAnimation a = format == vfWebP ? ReadWebP(task.OutputFile) : ReadApng(task.OutputFile);
            ASSERT_TRUE(a.Ok) << a.Error;
            EXPECT_EQ(a.Plays, c.Plays);
            EXPECT_EQ(a.Durations, c.Durations);
        }
        ++k;
    }
}

// A task that asks for a background colour flattens the GIF onto it: no
// transparency is left, in WebM, WebP and APNG alike.
TEST_F(Animation, ABackgroundColourFlattensTheTransparency)
{
    const std::string gif = WriteGifFile("flat.gif", KnownGif());
    for (int format : {int(vfWebP), int(vfAPNG), int(vfWebM)}) {
        SCOPED_TRACE(ALL_VFS[format].Name);
        TConvertFlagV task = Task(gif, std::string("flat") + ALL_VFS[format].Ext, format);
        task.AutoBackground = false;
        task.BackgroundColor = 0xFF0000;   // blue (0x00BBGGRR)
        ASSERT_TRUE(Convert(task));
        const TAnimation a = format == vfWebP   ? ReadWebP(task.OutputFile)
                             : format == vfAPNG ? ReadApng(task.OutputFile)
                                                : ReadVideoWithAlpha(task.OutputFile, 40, 32, 25);
        ASSERT_TRUE(a.Ok) << a.Error;
        for (const QImage& p : a.Pictures) {
            EXPECT_EQ(qAlpha(p.pixel(30, 20)), 255);
            EXPECT_LT(qRed(p.pixel(30, 20)), 40);
            EXPECT_GT(qBlue(p.pixel(30, 20)), 200);
        }
        if (format == vfWebM) {
            const ProbeResult pr = ProbeVideo(task.OutputFile);
            ASSERT_TRUE(pr.Ok);
            EXPECT_EQ(pr.Video()->CodecName, "vp9");
        }
    }
}

// WebP is lossy below the top quality (close to the GIF) and lossless at
// it; APNG is lossless whatever the quality.
TEST_F(Animation, WebPQualityAndLossless)
{
    GifSpec spec = Screen(96, 64);
    for (int n = 0; n < 6; ++n) {
        GifFrameSpec f;
        f.width = 96;
        f.height = 64;
        f.delay = 8;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x)
                f.pixels.push_back(uint8_t(((x + n * 4) / 24 + y / 16) % 7));
        spec.frames.push_back(f);
    }
    const std::string gif = WriteGifFile("busy.gif", spec);
    const TComposed c = Compose(gif);
    for (int quality : {100, 40}) {
        for (int format : {int(vfWebP), int(vfAPNG)}) {
            SCOPED_TRACE(std::string(ALL_VFS[format].Name) + " quality " + std::to_string(quality));
            TConvertFlagV task = Task(gif, "q" + std::to_string(quality) + ALL_VFS[format].Ext, format);
            task.ImageQuality = static_cast<uint8_t>(quality);
            ASSERT_TRUE(Convert(task));
            const TAnimation a = format == vfWebP ? ReadWebP(task.OutputFile) : ReadApng(task.OutputFile);
            ASSERT_TRUE(a.Ok) << a.Error;
            ASSERT_EQ(a.Pictures.size(), 6u);
            const bool exact = format == vfAPNG || quality == 100;
            for (size_t i = 0; i < 6; ++i)
                EXPECT_EQ(ComparePictures(a.Pictures[i], c.Pictures[i], exact ? 0 : 255, exact ? 0 : 12, !exact), "")
                    << "picture " << i;
            if (format == vfWebP) {
                // Lossless pictures are VP8L bitstreams, lossy ones VP8.
                QFile file(QString::fromStdString(task.OutputFile));
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                const QByteArray bytes = file.readAll();
                EXPECT_EQ(bytes.contains("VP8L"), quality == 100);
                EXPECT_EQ(bytes.contains("VP8 "), quality != 100);
            }
        }
    }
}

// Music: WebM takes it as Opus and keeps the transparency of the video;
// the animated pictures have no sound and leave it out.
TEST_F(Animation, MusicWithTransparencyAndWithoutSound)
{
    const std::string gif = WriteGifFile("music.gif", KnownGif());
    const std::string music = Path("tone.wav");
    {
        QProcess p;
        p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=2", QString::fromStdString(music)});
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    }
    TConvertFlagV webm = Task(gif, "music.webm", vfWebM);
    webm.MusicFile = music;
    webm.MusicLoop = true;
    ASSERT_TRUE(Convert(webm));
    const ProbeResult pr = ProbeVideo(webm.OutputFile);
    ASSERT_TRUE(pr.Ok) << pr.Error;
    ASSERT_NE(pr.Audio(), nullptr);
    EXPECT_EQ(pr.Audio()->CodecName, "opus");
    const TAnimation v = ReadVideoWithAlpha(webm.OutputFile, 40, 32, 25);
    ASSERT_TRUE(v.Ok) << v.Error;
    EXPECT_LT(qAlpha(v.Pictures[0].pixel(30, 20)), 64);
    EXPECT_GT(qAlpha(v.Pictures[0].pixel(5, 5)), 192);

    TConvertFlagV webp = Task(gif, "music.webp", vfWebP);
    webp.MusicFile = music;
    ASSERT_TRUE(Convert(webp));
    EXPECT_TRUE(ReadWebP(webp.OutputFile).Ok);
    EXPECT_EQ(TempCount(), 0);
}

// A file-size target: WebP's quality is sought until the file fits (within
// 60-100 % of the size where the content allows); APNG is lossless and
// fits as it is or fails, with no file left.
TEST_F(Animation, TargetSizeForAnimatedPictures)
{
    GifSpec photo;
    for (const QualityFixture& f : QualityFixtures(240, 176, 20))
        if (std::string(f.Name) == "photo")
            photo = f.Gif;
    ASSERT_FALSE(photo.frames.empty());
    const std::string gif = WriteGifFile("photo.gif", photo);
    TConvertFlagV lossless = Task(gif, "photo_lossless.webp", vfWebP);
    ASSERT_TRUE(Convert(lossless));
    const int64_t whole = QFileInfo(QString::fromStdString(lossless.OutputFile)).size();

    TConvertFlagV fit = Task(gif, "photo_fit.webp", vfWebP);
    fit.TargetSize = whole / 4;
    ASSERT_TRUE(Convert(fit));
    const int64_t size = QFileInfo(QString::fromStdString(fit.OutputFile)).size();
    EXPECT_LE(size, fit.TargetSize);
    EXPECT_GE(size, fit.TargetSize * 6 / 10);
    const TAnimation a = ReadWebP(fit.OutputFile);
    ASSERT_TRUE(a.Ok) << a.Error;
    EXPECT_EQ(a.Pictures.size(), photo.frames.size());

    TConvertFlagV apng = Task(gif, "photo.apng", vfAPNG);
    apng.TargetSize = 20000;
    const BatchResult r = RunBatch({apng}, DefaultConfig(Temp()));
    ASSERT_EQ(r.Count(WM_CONVERT_ERROR), 1);
    EXPECT_NE(r.Of(WM_CONVERT_ERROR)[0].Text.find("APNG keeps every pixel"), std::string::npos)
        << r.Of(WM_CONVERT_ERROR)[0].Text;
    EXPECT_TRUE(QDir(Dir.path()).entryList({"*photo.apng*", "*photo*.part*"}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(TempCount(), 0);
}
