// The engine under faults, one row per case: outputs named as their input,
// files that would block a reader, sizes and rates that cannot be encoded, a
// full disk during a re-conversion (an RLIMIT_FSIZE child process), two engine
// objects in one process of which one fails, music under MPEG-2 and FLV from
// the engine's own output, and a cancel during an image sequence.
#include "BatchRunner.h"
#include "ConvertThread.h"
#include "FFProbe.h"
#include "Gif2Video.h"
#include "GifWriter.h"
#include "Qelfunction.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class EngineFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(QDir().mkpath(Dir.filePath("temp")));
    }
    std::string Path(const QString& Name) const { return Dir.filePath(Name).toStdString(); }
    std::string Temp() const { return Path("temp") + "/"; }

    // A GIF of Frames frames of noise (so encoded pictures are large), each
    // shown Delay hundredths of a second.
    std::string Gif(const QString& Name, int W, int H, int Frames, int Delay = 4) const
    {
        GifSpec spec;
        spec.width = W;
        spec.height = H;
        spec.palette = BasicPalette();
        std::mt19937 random(7);
        for (int i = 0; i < Frames; ++i) {
            GifFrameSpec f = SolidFrame(0, 0, W, H, 0, Delay);
            for (uint8_t& p : f.pixels)
                p = static_cast<uint8_t>(random() % 8);
            spec.frames.push_back(f);
        }
        std::string error;
        EXPECT_TRUE(WriteGif(Path(Name), spec, &error)) << error;
        return Path(Name);
    }

    // A mono 16-bit WAV of a sine tone.
    std::string Wav(const QString& Name, int Rate, double Seconds) const
    {
        const int n = static_cast<int>(Rate * Seconds);
        QByteArray data;
        for (int i = 0; i < n; ++i) {
            const int16_t v = static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / Rate));
            data.append(reinterpret_cast<const char*>(&v), 2);
        }
        auto le32 = [](uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
        auto le16 = [](uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
        QByteArray wav = "RIFF" + le32(36 + data.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                         le32(Rate) + le32(Rate * 2) + le16(2) + le16(16) + "data" + le32(data.size()) + data;
        QFile f(Dir.filePath(Name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(wav);
        return Path(Name);
    }

    static QByteArray Bytes(const std::string& File)
    {
        QFile f(QString::fromStdString(File));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void Write(const std::string& File, const QByteArray& Bytes)
    {
        QFile f(QString::fromStdString(File));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Bytes);
    }
    // Unfinished files of ours left in the folder.
    QStringList Leftovers() const
    {
        return QDir(Dir.path()).entryList({"*.part*"}, QDir::Files | QDir::Hidden)
               + QDir(Dir.filePath("temp")).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir Dir;
};

// Tasks the worker refuses with a clear text, before anything is opened,
// read or written; the file of the last column is untouched.
TEST_F(EngineFaults, RefusedTasks)
{
    const std::string gif = Gif("anim.gif", 32, 24, 3);
    QFile::copy(QString::fromStdString(gif), Dir.filePath("gif-named.mp4"));
    QFile::copy(QString::fromStdString(gif), Dir.filePath("anim_1.png"));  // a GIF named like its first picture
    const QString png = Dir.filePath("picture.mp4");
    QImage(16, 16, QImage::Format_RGB32).save(png, "PNG");
    const std::string fifo = Path("pipe.gif");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string music = Wav("music.wav", 44100, 0.5);
    const std::string musicFifo = Path("music-pipe.wav");
    ASSERT_EQ(::mkfifo(musicFifo.c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::function<void(TConvertFlagV&, TConfigFlagV&)> set;
        std::string expect;    // part of the posted error text
        std::string keep;      // a file that must keep its bytes ("" none)
    };
    const Case cases[] = {
        {"GIF whose output is itself",
         [&](TConvertFlagV& t, TConfigFlagV&) { t.SourceFile = t.OutputFile = Path("gif-named.mp4"); },
         "The output file is the input file", Path("gif-named.mp4")},
        {"picture whose output is itself",
         [&](TConvertFlagV& t, TConfigFlagV&) { t.SourceFile = t.OutputFile = png.toStdString(); },
         "The output file is the input file", png.toStdString()},
        {"output naming the input through a dot folder",
         [&](TConvertFlagV& t, TConfigFlagV&) {
             t.SourceFile = Path("gif-named.mp4");
             t.OutputFile = Path("temp/../gif-named.mp4");
         },
         "The output file is the input file", Path("gif-named.mp4")},
        {"music file as the output",
         [&](TConvertFlagV& t, TConfigFlagV&) { t.MusicFile = t.OutputFile = music; },
         "The output file is the music file", music},
        {"GIF sequence whose first picture is the input",
         [&](TConvertFlagV& t, TConfigFlagV& c) {
             t.SourceFile = Path("anim_1.png");
             t.OutputFile = Path("") + "/";
             t.ImagePrefix = "anim_";
             t.ImageFormat = itPNG;
             c.Mode = cmImageSerial;
         },
         "The output file is the input file", Path("anim_1.png")},
        {"FIFO as input", [&](TConvertFlagV& t, TConfigFlagV&) { t.SourceFile = fifo; }, "Not a regular file", ""},
        {"FIFO as music", [&](TConvertFlagV& t, TConfigFlagV&) { t.MusicFile = musicFifo; },
         "Cannot open the music file", ""},
        {"folder as input", [&](TConvertFlagV& t, TConfigFlagV&) { t.SourceFile = Temp(); }, "Is a directory", ""},
        {"frame rate 0", [&](TConvertFlagV& t, TConfigFlagV&) { t.VideoConfig.FrameRate = 0; },
         "Invalid frame rate: 0", ""},
        {"negative size",
         [&](TConvertFlagV& t, TConfigFlagV&) {
             t.OriginalSize = false;
             t.VideoConfig.Width = -8;
             t.VideoConfig.Height = 16;
         },
         "Invalid output size: -8 x 16", ""},
        {"size at the integer limit",
         [&](TConvertFlagV& t, TConfigFlagV&) {
             t.OriginalSize = false;
             t.VideoConfig.Width = INT32_MAX;
             t.VideoConfig.Height = INT32_MAX;
         },
         "Invalid output size", ""},
        {"picture too large for the H.264 encoder's memory",
         [&](TConvertFlagV& t, TConfigFlagV&) {
             t.OriginalSize = false;
             t.VideoConfig.Width = 8192;
             t.VideoConfig.Height = 8192;
         },
         "The output size 8192 x 8192 is too large for the libx264 encoder", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = c.keep.empty() ? QByteArray() : Bytes(c.keep);
        TConvertFlagV task = VideoTask(gif, Path("out.mp4"), 9);
        TConfigFlagV config = DefaultConfig(Temp());
        c.set(task, config);
        BatchResult r = RunBatch({task}, config);
        ASSERT_FALSE(r.TimedOut);
        const std::vector<std::string> story = r.Story();
        ASSERT_EQ(story.size(), 1u);
        EXPECT_EQ(story[0].rfind("error 0 ", 0), 0u) << story[0];
        EXPECT_NE(story[0].find(c.expect), std::string::npos) << story[0];
        if (!c.keep.empty())
            EXPECT_EQ(Bytes(c.keep), before);
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
    }
}

// A re-conversion that fails because the disk is full keeps the earlier
// output whole, leaves no unfinished file, and fails its own engine object
// only: a second engine object of the process that set up its encoder
// before hears nothing of it.
TEST_F(EngineFaults, FullDiskDuringAReconversionKeepsTheEarlierOutput)
{
    const std::string gif = Gif("big.gif", 320, 240, 30);
    const std::string music = Wav("music.wav", 44100, 1.0);
    struct Case {
        const char* name;
        TConvertMode mode;
        bool music;
        std::string output;   // the earlier output that must survive
    };
    const Case cases[] = {
        {"video", cmVideo, false, Path("o.mp4")},
        {"video with music", cmVideo, true, Path("o.mkv")},
        {"pictures", cmImageSerial, false, Path("big_01.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.output, "an earlier output the user keeps");
        TConvertFlagV task = VideoTask(gif, c.output, c.mode == cmVideo && c.music ? 7 : 9);
        if (c.music)
            task.MusicFile = music;
        if (c.mode == cmImageSerial) {
            task.OutputFile = Path("") + "/";
            task.ImagePrefix = "big_";
            task.ImageFormat = itPNG;
        }
        TConfigFlagV config = DefaultConfig(Temp());
        config.Mode = c.mode;

        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {20000, 20000};  // every file of this process stops at 20 kB
            ::setrlimit(RLIMIT_FSIZE, &limit);
            int code = 0;
            try {
                TGif2Video bystander(&task, &config);
                if (!bystander.InitFFVCL())
                    ::_exit(10);
                TGif2Video engine(&task, &config);
                if (c.mode == cmVideo) {
                    engine.ConvertToVideo();
                    code = engine.ErrMessage.empty() ? 11 : 0;  // the failure is its own
                } else {
                    engine.ConvertToImageSerial();
                    code = 12;
                }
                if (!bystander.ErrMessage.empty())
                    code = 13;   // another object's failure reached this one
            } catch (const std::exception&) {
                code = c.mode == cmVideo ? 14 : 0;
            }
            std::fflush(nullptr);
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Bytes(c.output), QByteArray("an earlier output the user keeps"));
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
    }
}

int AudioSampleRate(const std::string& File)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate", "-of",
                        "csv=p=0", QString::fromStdString(File)});
    p.waitForFinished(60000);
    return p.readAllStandardOutput().trimmed().toInt();
}

// Music under the engine's own video: MPEG-2 beyond 10 s, and FLV at every
// rate its settings offer (the container keeps 11, 22 and 44 kHz only).
TEST_F(EngineFaults, MusicUnderMpeg2AndFlv)
{
    const std::string shortGif = Gif("short.gif", 64, 48, 4, 50);   // 2 s
    const std::string longGif = Gif("long.gif", 64, 48, 12, 100);   // 12 s
    const std::string music = Wav("music.wav", 44100, 3.0);
    struct Case {
        std::string gif;
        int format;
        const char* ext;
        int sampleRate;        // asked for
        double seconds;
    };
    const Case cases[] = {
        {longGif, 16, ".mpg", 48000, 12}, {longGif, 17, ".mpg", 48000, 12},
        {shortGif, 5, ".flv", 8000, 2},   {shortGif, 5, ".flv", 16000, 2},
        {shortGif, 5, ".flv", 24000, 2},  {shortGif, 5, ".flv", 32000, 2},
        {shortGif, 5, ".flv", 44100, 2},
    };
    for (const Case& c : cases) {
        const std::string out = Path(QString("music_%1_%2%3").arg(c.format).arg(c.sampleRate).arg(c.ext));
        SCOPED_TRACE(out);
        TConvertFlagV task = VideoTask(c.gif, out, c.format);
        task.MusicFile = music;
        task.MusicLoop = true;
        task.VideoConfig.SampleRate = c.sampleRate;
        BatchResult r = RunBatch({task}, DefaultConfig(Temp()));
        EXPECT_EQ(r.Story(), (std::vector<std::string>{"done 0", "finished 1 0"}));
        ProbeResult probe = ProbeVideo(out);
        ASSERT_TRUE(probe.Ok) << probe.Error;
        ASSERT_NE(probe.Audio(), nullptr);
        EXPECT_NEAR(probe.Duration, c.seconds, 0.6);
        if (c.format == 5) {
            const int rate = AudioSampleRate(out);
            EXPECT_TRUE(rate == 11025 || rate == 22050 || rate == 44100) << rate;
        }
    }
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
}

// An MPEG-2 file reports the length it decodes to, within one frame, with and
// without music: a GIF that ends on a long still (pictures of a few bytes
// each, dozens to a pack) once reported a second less than it played.
TEST_F(EngineFaults, Mpeg2ReportsTheLengthItDecodesTo)
{
    GifSpec spec;
    spec.width = 96;
    spec.height = 64;
    spec.palette = BasicPalette();
    std::mt19937 random(11);
    for (int i = 0; i < 20; ++i) {
        GifFrameSpec f = SolidFrame(0, 0, 96, 64, 0, i == 19 ? 250 : 4);   // the last one shows 2.5 s
        for (uint8_t& p : f.pixels)
            p = static_cast<uint8_t>(random() % 8);
        spec.frames.push_back(f);
    }
    std::string error;
    ASSERT_TRUE(WriteGif(Path("still_end.gif"), spec, &error)) << error;
    const std::string gif = Path("still_end.gif");
    const std::string music = Wav("music.wav", 44100, 1.0);
    for (int format : {16, 17}) {
        for (bool withMusic : {false, true}) {
            const std::string out = Path(QString("still_end_%1_%2.mpg").arg(format).arg(withMusic));
            SCOPED_TRACE(out);
            TConvertFlagV task = VideoTask(gif, out, format);
            if (withMusic) {
                task.MusicFile = music;
                task.MusicLoop = true;
            }
            BatchResult r = RunBatch({task}, DefaultConfig(Temp()));
            ASSERT_EQ(r.Story(), (std::vector<std::string>{"done 0", "finished 1 0"}));
            ProbeResult probe = ProbeVideo(out);
            ASSERT_TRUE(probe.Ok) << probe.Error;
            ASSERT_NE(probe.Video(), nullptr);
            const double fps = format == 16 ? 25 : 30;
            const double decoded = probe.Video()->Frames / fps;
            EXPECT_GT(decoded, 3.0);
            EXPECT_NEAR(probe.Duration, decoded, 1.0 / fps + 1e-3) << probe.Video()->Frames << " frames";
        }
    }
}

// A cancel during an image sequence stops after the current picture: the
// pictures other threads were writing meanwhile are not left behind.
TEST_F(EngineFaults, CancelDuringAnImageSequenceStopsAfterThePicture)
{
    const std::string gif = Gif("many.gif", 96, 64, 40);
    TConvertFlagV task = VideoTask(gif, Path("pics") + "/", 9);
    task.ImagePrefix = "many_";
    task.ImageFormat = itPNG;
    TConfigFlagV config = DefaultConfig(Temp());
    config.Mode = cmImageSerial;
    TConvertThreadV thread({}, &config);
    thread.Cancel();  // the first progress report raises the cancel
    {
        TGif2Video engine(&task, &config);
        engine.Task.Cancelled = [&thread] { return thread.Terminated(); };
        try {
            engine.ConvertToImageSerial();
            ADD_FAILURE() << "the cancel did not stop the sequence";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "User Cancel");
        }
    }
    const QStringList written = QDir(QString::fromStdString(Path("pics"))).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(written, QStringList{"many_01.png"});
}

// A GIF whose only frames have no picture (zero width or height) fails its
// task in every mode, with the same text: no "done", no picture, and the
// engine's tool ends with 1 for images as for a video.
TEST_F(EngineFaults, GifWithoutAPictureFailsInEveryMode)
{
    GifSpec spec = Screen(40, 30);
    spec.frames.push_back(SolidFrame(0, 0, 0, 30, 1));
    spec.frames.push_back(SolidFrame(5, 5, 20, 0, 2));
    std::string error;
    ASSERT_TRUE(WriteGif(Path("blank.gif"), spec, &error)) << error;
    const std::string gif = Path("blank.gif");
    struct Case {
        const char* name;
        TConvertMode mode;
        uint8_t imageFormat;
    };
    for (const Case& c : {Case{"video", cmVideo, itPNG}, Case{"png pictures", cmImageSerial, itPNG},
                          Case{"jpeg pictures", cmImageSerial, itJPEG}}) {
        SCOPED_TRACE(c.name);
        TConvertFlagV task = VideoTask(gif, Path("blank.mp4"), 9);
        if (c.mode == cmImageSerial) {
            task.OutputFile = Path("pics") + "/";
            task.ImagePrefix = "blank_";
            task.ImageFormat = c.imageFormat;
        }
        TConfigFlagV config = DefaultConfig(Temp());
        config.Mode = c.mode;
        BatchResult r = RunBatch({task}, config);
        ASSERT_FALSE(r.TimedOut);
        const std::vector<std::string> story = r.Story();
        ASSERT_EQ(story.size(), 1u) << (story.empty() ? "" : story.back());
        EXPECT_EQ(story[0], "error 0 No frame to convert in " + gif);
        EXPECT_TRUE(QDir(QString::fromStdString(Path("pics"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_FALSE(QFile::exists(Dir.filePath("blank.mp4")));
    }
    for (const char* command : {"images", "video"}) {
        SCOPED_TRACE(command);
        QProcess p;
        p.setWorkingDirectory(Dir.path());
        p.start(QStringLiteral(PELOVA_BIN_DIR "/movrel"),
                {QLatin1String(command), QStringLiteral("blank.gif"),
                 QLatin1String(std::string(command) == "images" ? "cli" : "cli.mp4")});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(p.readAllStandardError().contains("No frame to convert"));
    }
}

// Part files: one whose writer was killed (-9) is removed by the next sweep
// of its folder; one a live writer holds (another process or this one)
// survives it, as does every file of another name.
TEST_F(EngineFaults, SweepRemovesOnlyPartFilesWhoseWriterIsGone)
{
    const QString folder = Dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::string final = folder.toStdString() + "/clip.mp4";
    // A writer in another process: it makes its part file, reports its
    // name, and waits until it is killed.
    auto startWriter = [&](int* Pid) {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            TPartFile part(final);
            part.Write("half a video", 12);
            const std::string name = part.Name() + "\n";
            [[maybe_unused]] ssize_t n = ::write(pipeFds[1], name.data(), name.size());
            for (;;)
                ::pause();
        }
        ::close(pipeFds[1]);
        std::string name;
        char c = 0;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            name += c;
        ::close(pipeFds[0]);
        *Pid = child;
        return name;
    };
    int livePid = 0, deadPid = 0;
    const std::string live = startWriter(&livePid);
    const std::string dead = startWriter(&deadPid);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(live)));
    ASSERT_TRUE(QFile::exists(QString::fromStdString(dead)));
    EXPECT_TRUE(IsPartFileName(live.substr(live.rfind('/') + 1)));
    ::kill(deadPid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(deadPid, &status, 0), deadPid);

    TPartFile mine(final);   // this process writes one too
    const QStringList others = {"clip.mp4", ".clip.mp4.1A2B3C4G.part.mp4", "clip.part.mp4", ".notes.txt",
                                ".clip.mp4.1A2B3C4D.part.avi", ".clip.mp4.1a2b3c4d.part.mp4"};
    for (const QString& name : others)
        Write(folder.toStdString() + "/" + name.toStdString(), "the user's");

    EXPECT_EQ(SweepPartFiles(folder.toStdString()), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dead)));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(live)));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(mine.Name())));
    for (const QString& name : others)
        EXPECT_EQ(Bytes(folder.toStdString() + "/" + name.toStdString()), QByteArray("the user's")) << name.toStdString();

    // The live writer is killed too: the next sweep takes its file.
    ::kill(livePid, SIGKILL);
    ASSERT_EQ(::waitpid(livePid, &status, 0), livePid);
    EXPECT_EQ(SweepPartFiles(folder.toStdString()), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(live)));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(mine.Name())));
    std::string error;
    EXPECT_TRUE(mine.Commit(&error)) << error;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(final)));
}

// "movrel video" killed with -9 leaves its part file; the next run into that
// folder, a video or pictures, removes it, while the part file of a run that
// still writes there survives.
TEST_F(EngineFaults, KilledRunsLeftoverGoesWithTheNextRun)
{
    const std::string longGif = Gif("long.gif", 320, 240, 2, 65500);
    const std::string shortGif = Gif("short.gif", 32, 24, 3);
    auto start = [&](const QStringList& Args) {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(Dir.path());
        p->start(QStringLiteral(PELOVA_BIN_DIR "/movrel"), Args);
        EXPECT_TRUE(p->waitForStarted(60000));
        return p;
    };
    auto waitForProgress = [](QProcess& P) {
        QByteArray seen;
        while (!seen.contains("progress") && P.state() == QProcess::Running && P.waitForReadyRead(60000))
            seen += P.readAllStandardOutput();
        return seen.contains("progress");
    };
    for (const char* next : {"video", "images"}) {
        SCOPED_TRACE(next);
        auto running = start({"video", "long.gif", "running.avi", "--progress"});
        ASSERT_TRUE(waitForProgress(*running));
        ASSERT_EQ(Leftovers().size(), 1) << Leftovers().join(' ').toStdString();
        const QString runningPart = Leftovers().front();
        auto killed = start({"video", "long.gif", "long.avi", "--progress"});
        ASSERT_TRUE(waitForProgress(*killed));
        ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
        ASSERT_TRUE(killed->waitForFinished(60000));
        ASSERT_EQ(Leftovers().size(), 2) << Leftovers().join(' ').toStdString();
        QStringList left = Leftovers();
        left.removeAll(runningPart);
        ASSERT_EQ(left.size(), 1);
        const QString leftover = left.front();
        EXPECT_TRUE(leftover.startsWith(".long.avi.")) << leftover.toStdString();

        auto again = start(std::string(next) == "video" ? QStringList{"video", "short.gif", "short.mp4"}
                                                         : QStringList{"images", "short.gif", Dir.path()});
        ASSERT_TRUE(again->waitForFinished(60000));
        EXPECT_EQ(again->exitCode(), 0) << again->readAllStandardError().toStdString();
        EXPECT_FALSE(QFile::exists(Dir.filePath(leftover)));
        EXPECT_EQ(Leftovers(), QStringList{runningPart});

        running->terminate();
        ASSERT_TRUE(running->waitForFinished(60000));
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
    }
}

// A full disk while writing pictures or a video says so, with the system's
// own words. The disk is a small memory file system of a namespace of the
// test's own (skipped where the system allows none).
TEST_F(EngineFaults, FullDiskSaysNoSpaceLeftOnDevice)
{
    const std::string gif = Gif("noise.gif", 320, 240, 12);
    const QString mount = Dir.filePath("small");
    ASSERT_TRUE(QDir().mkpath(mount));
    auto run = [&](const QStringList& MovrelArgs) {
        QProcess p;
        p.setWorkingDirectory(Dir.path());
        p.start(QStringLiteral("unshare"),
                QStringList{"-rm", "sh", "-c", "mount -t tmpfs -o size=96k none \"$0\" || exit 99; exec \"$@\"",
                            mount, QStringLiteral(PELOVA_BIN_DIR "/movrel")}
                    + MovrelArgs);
        p.waitForFinished(120000);
        return std::make_pair(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                              QString::fromUtf8(p.readAllStandardError()));
    };
    const auto probe = run({"--help"});
    if (probe.first == 99 || probe.first == -1 || probe.second.contains("unshare"))
        GTEST_SKIP() << "no mount namespace here: " << probe.second.toStdString();
    for (const QStringList& args : {QStringList{"images", "noise.gif", mount + "/pics"},
                                    QStringList{"images", "noise.gif", mount + "/pics", "--format", "jpeg"},
                                    QStringList{"video", "noise.gif", mount + "/noise.avi"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const auto [code, err] = run(args);
        EXPECT_EQ(code, 1) << err.toStdString();
        EXPECT_TRUE(err.contains("No space left on device")) << err.toStdString();
        EXPECT_FALSE(err.contains("Unknown error")) << err.toStdString();
    }
}

// Names that are not UTF-8 are bytes like any other: input, music, output
// video and picture folder are read and written under exactly their names.
TEST_F(EngineFaults, NamesThatAreNotUtf8)
{
    const std::string base = QFile::encodeName(Dir.path()).toStdString() + "/";
    const std::string gif = base + "in\xff.gif";
    ASSERT_EQ(::rename(Gif("plain.gif", 32, 24, 3).c_str(), gif.c_str()), 0);
    const std::string music = base + "m\xe9lodie.wav";
    ASSERT_EQ(::rename(Wav("plain.wav", 44100, 0.5).c_str(), music.c_str()), 0);
    const std::string still = base + "still\xfe.png";
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    WriteWholeFile(still, png.constData(), static_cast<size_t>(png.size()));
    struct Case {
        const char* name;
        std::string source, output, music;
        TConvertMode mode;
        std::string written;   // the file the task must have written
    };
    const Case cases[] = {
        {"video", gif, base + "out\xff.mp4", "", cmVideo, base + "out\xff.mp4"},
        {"video with music", gif, base + "sound\xff.mkv", music, cmVideo, base + "sound\xff.mkv"},
        {"pictures", gif, base + "pics\xfe/", "", cmImageSerial, base + "pics\xfe/p\xff_1.png"},
        {"still picture", still, base + "still\xfe.avi", "", cmVideo, base + "still\xfe.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TConvertFlagV task = VideoTask(c.source, c.output, c.output.size() > 4 && c.output.substr(c.output.size() - 4) == ".mkv" ? 7 : 9);
        task.MusicFile = c.music;
        if (c.mode == cmImageSerial) {
            task.ImagePrefix = "p\xff_";
            task.ImageFormat = itPNG;
        }
        TConfigFlagV config = DefaultConfig(Temp());
        config.Mode = c.mode;
        BatchResult r = RunBatch({task}, config);
        ASSERT_FALSE(r.TimedOut);
        const std::vector<std::string> story = r.Story();
        ASSERT_FALSE(story.empty());
        EXPECT_EQ(story.back().rfind("finished 1", 0), 0u) << story.front();
        EXPECT_TRUE(FileExists(c.written));
        EXPECT_GT(GetFileSize(c.written), 0);
    }
    // Nothing was written under a name whose bytes were replaced (Qt's own
    // listing skips names that are not UTF-8: the folder is read as bytes).
    for (const std::string& folder : {base, base + "pics\xfe/"}) {
        DIR* d = ::opendir(folder.c_str());
        ASSERT_NE(d, nullptr);
        while (const dirent* e = ::readdir(d))
            EXPECT_EQ(std::string(e->d_name).find("\xEF\xBF\xBD"), std::string::npos) << e->d_name;
        ::closedir(d);
    }
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
}

// The engine's tool: files it must refuse before reading them, and SIGINT or
// SIGTERM during a conversion, which cancel it and end with 128 + the
// signal's number, no video and no unfinished file.
TEST_F(EngineFaults, MovrelRefusesAndStopsOnSignals)
{
    const std::string gif = Gif("anim.gif", 32, 24, 3);
    QFile::copy(QString::fromStdString(gif), Dir.filePath("same.mp4"));
    const QByteArray same = Bytes(Path("same.mp4"));
    const std::string fifo = Path("pipe.gif");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto start = [&](const QStringList& Args) {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(Dir.path());
        p->start(QStringLiteral(PELOVA_BIN_DIR "/movrel"), Args);
        return p;
    };
    struct Refusal {
        QStringList args;
        QString expect;
    };
    const Refusal refusals[] = {
        {{"video", "pipe.gif", "out.mp4"}, "Not a regular file"},
        {{"images", "pipe.gif", "pics"}, "Not a regular file"},
        {{"video", "same.mp4", "same.mp4"}, "The output file is the input file"},
        {{"video", "anim.gif", "out.mp4", "--music", "pipe.gif"}, "Cannot open the music file"},
    };
    for (const Refusal& r : refusals) {
        auto p = start(r.args);
        ASSERT_TRUE(p->waitForFinished(60000)) << r.args.join(' ').toStdString();
        const QString err = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitCode(), 1) << r.args.join(' ').toStdString();
        EXPECT_TRUE(err.contains(r.expect)) << err.toStdString();
    }
    EXPECT_EQ(Bytes(Path("same.mp4")), same);

    const std::string longGif = Gif("long.gif", 320, 240, 2, 65500);  // 2 x 655 s
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const QString out = QStringLiteral("long_%1.avi").arg(signal);
        auto p = start({"video", "long.gif", out, "--progress"});
        // The first progress report: encoding runs.
        ASSERT_TRUE(p->waitForStarted(60000));
        QByteArray seen;
        while (!seen.contains("progress") && p->state() == QProcess::Running && p->waitForReadyRead(60000))
            seen += p->readAllStandardOutput();
        ASSERT_TRUE(seen.contains("progress")) << p->readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(p->processId()), signal);
        ASSERT_TRUE(p->waitForFinished(60000));
        const QString err = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 128 + signal) << err.toStdString();
        EXPECT_TRUE(err.contains("stopped by signal")) << err.toStdString();
        EXPECT_FALSE(QFile::exists(Dir.filePath(out)));
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
    }
}

} // namespace
