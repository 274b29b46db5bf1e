// The music merge: a silent video and a music file muxed into one output,
// checked with ffprobe and by decoding the written audio.
#include "AudioVideoMerge.h"
#include "ConvertThread.h"
#include "Gif2Video.h"
#include "GifWriter.h"
#include "Qelfunction.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// The code stays -1 when the tool could not start or crashed, so 0 can only come from a process
// that was started.
struct RunResult {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool to its end and keeps standard output apart from standard error, so that the
// callers can parse ffprobe's text or take raw audio samples without messages mixed in.
RunResult RunTool(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.start(Program, Args);
    RunResult r;
    // A tool that does not start gives code -1 and empty output; the helpers that parse it then
    // report no streams, 0 packets or 0 seconds, and the comparisons in the tests fail.
    if (!p.waitForStarted(10000))
        return r;
    p.waitForFinished(120000);
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A 16-bit PCM WAV file of a sine tone.
void WriteSineWav(const std::string& Path, double Seconds, int Rate, int Channels)
{
    // A frame is one sample for each channel. For 1.0 s at 44100 Hz in stereo that is 44100
    // frames, and 44100 * 2 channels * 2 bytes = 176400 bytes of data.
    const uint32_t frames = static_cast<uint32_t>(Seconds * Rate);
    const uint32_t dataBytes = frames * Channels * 2;
    std::ofstream f(Path, std::ios::binary);
    // WAV numbers are little-endian, so the bytes are put out one by one from the lowest, whatever
    // the byte order of the machine.
    auto u32 = [&](uint32_t v) { f.put(char(v)); f.put(char(v >> 8)); f.put(char(v >> 16)); f.put(char(v >> 24)); };
    auto u16 = [&](uint16_t v) { f.put(char(v)); f.put(char(v >> 8)); };
    // The RIFF size leaves out its own 8 bytes of tag and length: the whole header is 44 bytes, so
    // 36 of them are counted besides the data.
    f.write("RIFF", 4); u32(36 + dataBytes); f.write("WAVE", 4);
    // The fmt chunk is 16 bytes long and 1 means plain PCM. The last number is bytes per second:
    // 44100 * 2 * 2 = 176400 for the stereo file.
    f.write("fmt ", 4); u32(16); u16(1); u16(uint16_t(Channels)); u32(Rate); u32(Rate * Channels * 2);
    u16(uint16_t(Channels * 2)); u16(16);
    f.write("data", 4); u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        // A 440 Hz tone with a peak of 12000 out of 32767. The test that tells music from silence
        // relies on this level: it wants a peak above 5000 after encoding and decoding.
        const int16_t s = int16_t(12000 * std::sin(2 * M_PI * 440.0 * i / Rate));
        // The channels carry the same sample, so mixing them down to mono does not cancel the
        // tone.
        for (int c = 0; c < Channels; ++c)
            u16(uint16_t(s));
    }
}

// Records a test failure with ffmpeg's own error text and returns false. The failure does not end
// the test by itself, so callers wrap the call in ASSERT_TRUE when later steps need the file. The
// -y lets a file be made again under the same name, which the container test does for its second
// round.
bool Ffmpeg(const QStringList& Args)
{
    RunResult r = RunTool("ffmpeg", QStringList{"-v", "error", "-y"} + Args);
    if (r.code != 0)
        ADD_FAILURE() << "ffmpeg " << Args.join(' ').toStdString() << "\n" << r.err.toStdString();
    return r.code == 0;
}

// A silent test video of Seconds at 25 fps, made by the ffmpeg tool.
bool MakeVideo(const QString& Path, double Seconds, const QStringList& Codec, bool WithAudio = false)
{
    QStringList args{"-f", "lavfi", "-i", QString("testsrc=size=160x120:rate=25:duration=%1").arg(Seconds)};
    // The second input is mono silence at 24000 Hz. The encoder options stand after both inputs,
    // so they apply to the output, and -shortest ends it with the shorter stream.
    if (WithAudio)
        args += {"-f", "lavfi", "-i", QString("anullsrc=r=24000:cl=mono:d=%1").arg(Seconds), "-c:a", "aac", "-shortest"};
    return Ffmpeg(args + Codec + QStringList{Path});
}

// For a stream that ffprobe lists without a sample rate or channel count, such as video, both
// numbers stay 0.
struct StreamInfo {
    std::string type, codec;
    int sampleRate = 0, channels = 0;
};

// Lists the streams in the order ffprobe prints them, one line each, so index 0 is the first
// stream of the file. The tests rely on this when they expect video at 0 and audio at 1.
std::vector<StreamInfo> Streams(const QString& Path)
{
    RunResult r = RunTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name,sample_rate,channels",
                                  "-of", "csv=p=0:nk=0", Path});
    std::vector<StreamInfo> list;
    for (const QByteArray& line : r.out.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        StreamInfo s;
        // A line looks like codec_name=aac,codec_type=audio,sample_rate=44100,channels=2. The
        // fields are picked by their key, so their order does not matter and unknown keys are
        // skipped.
        for (const QByteArray& kv : line.trimmed().split(',')) {
            const int eq = kv.indexOf('=');
            const QByteArray k = kv.left(eq), v = kv.mid(eq + 1);
            if (k == "codec_name") s.codec = v.toStdString();
            else if (k == "codec_type") s.type = v.toStdString();
            else if (k == "sample_rate") s.sampleRate = v.toInt();
            else if (k == "channels") s.channels = v.toInt();
        }
        list.push_back(s);
    }
    return list;
}

// Number of packets of the first video stream.
int VideoPackets(const QString& Path)
{
    RunResult r = RunTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                  "stream=nb_read_packets", "-of", "csv=p=0", Path});
    // Only the text before the first comma is taken, as ffprobe may end the line with one. Empty
    // output gives 0.
    return r.out.trimmed().split(',').front().toInt();
}

// Seconds of audio a player gets from the first audio stream.
double DecodedAudioSeconds(const QString& Path)
{
    RunResult r = RunTool("ffmpeg", {"-v", "error", "-i", Path, "-map", "0:a:0", "-ac", "1", "-ar", "8000",
                                 "-f", "s16le", "-"});
    // The audio was decoded to mono 16-bit samples at 8000 Hz, whatever the file holds, so 16000
    // bytes are one second. A file without audio gives 0.
    return r.out.size() / 2.0 / 8000.0;
}

// Decodes and counts the frames of the first video stream, where VideoPackets only counts the
// packets stored. The division by 25 makes this right only for 25 fps video, the rate used
// throughout these tests: 75 frames are 3.0 s.
double DecodedVideoSeconds(const QString& Path)
{
    RunResult r = RunTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                  "stream=nb_read_frames", "-of", "csv=p=0", Path});
    return r.out.trimmed().split(',').front().toInt() / 25.0;
}

// Gives each test a folder of its own with one second of stereo music in it, and collects what the
// merge reports. GoogleTest builds a new fixture for each test, so Progress and Errors start
// empty, but a test that merges several times must clear them itself where it checks them per
// merge.
class MergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Wav = Path("music.wav");
        WriteSineWav(Wav.toStdString(), 1.0, 44100, 2);
    }
    QString Path(const QString& Name) const { return Dir.filePath(Name); }

    // The common starting point of the merges; a test changes single fields before handing the
    // options to CopyAVMOption. The two callbacks write into the fixture through this, so a merge
    // must not outlive the test that made it.
    TAVMergeOption Options(const QString& Video, const QString& Music, const QString& Output)
    {
        TAVMergeOption o;
        o.TempDir = Dir.path().toStdString() + "/";
        o.VideoFile = Video.toStdString();
        o.AudioFiles = {Music.toStdString()};
        o.OutputFile = Output.toStdString();
        o.VideoConfig.Format = vfNone;  // the container by the output's name, unless a case names a format
        o.VideoConfig.AudioBitrate = 96000;
        o.VideoConfig.SampleRate = 44100;
        o.VideoConfig.Channels = 2;
        o.OnProgress = [this](uint8_t p) { Progress.push_back(p); };
        o.OnError = [this](const std::string& t) { Errors.push_back(t); };
        return o;
    }

    // No output and no leftover of it in the folder.
    void ExpectNoOutput(const QString& Output)
    {
        EXPECT_FALSE(QFile::exists(Output));
        // Hidden files are listed too, so a leftover part file whose name begins with a dot is
        // also found.
        const QStringList left = QDir(Dir.path()).entryList({"*.part*"}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    }

    QTemporaryDir Dir;
    QString Wav;
    std::vector<int> Progress;
    std::vector<std::string> Errors;
};

// One row of the container test: how the silent video is made, what the merge is asked for, and
// what ffprobe must then show.
struct ContainerCase {
    const char* ext;
    int format;                   // the task's format, which picks the container
    QStringList videoCodec;
    const char* audioCodec;       // as the task names it
    int sampleRate, channels;
    const char* music;            // wav, mp3 or wma
    const char* expectCodec;      // what ffprobe shows
    int expectRate;
};

TEST_F(MergeTest, MusicJoinsTheCopiedVideoInEveryContainer)
{
    ASSERT_TRUE(Ffmpeg({"-i", Wav, "-c:a", "libmp3lame", "-b:a", "128k", Path("music.mp3")}));
    ASSERT_TRUE(Ffmpeg({"-i", Wav, "-c:a", "wmav2", Path("music.wma")}));
    // The rows differ in more than the container. An empty audio codec leaves the choice to the
    // merge, which must pick aac for mkv, and libfaac must come out as aac. The music is 44100 Hz
    // stereo, so 48000 Hz mono in the mkv row and 22050 Hz in the avi row also need resampling.
    const ContainerCase cases[] = {
        {"mp4", 9, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, "libfaac", 44100, 2, "wav", "aac", 44100},
        {"mkv", 7, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, "", 48000, 1, "mp3", "aac", 48000},
        {"avi", 4, {"-c:v", "mpeg4"}, "libmp3lame", 22050, 2, "mp3", "mp3", 22050},
        {"wmv", 14, {"-c:v", "wmv2"}, "wmav2", 44100, 2, "wma", "wmav2", 44100},
        {"mpg", 16, {"-c:v", "mpeg2video", "-f", "vob"}, "ac3", 48000, 2, "wav", "ac3", 48000},
    };
    for (const ContainerCase& c : cases) {
        for (const bool loop : {true, false}) {
            SCOPED_TRACE(std::string(c.ext) + (loop ? " loop" : " once"));
            const QString video = Path(QString("silent.%1").arg(c.ext));
            ASSERT_TRUE(MakeVideo(video, 3.0, c.videoCodec));
            const QString out = Path(QString("out_%1_%2.%3").arg(c.ext).arg(loop).arg(c.ext));
            TAVMergeOption o = Options(video, Path(QString("music.") + c.music), out);
            o.VideoConfig.Format = static_cast<TVideoFormat>(c.format);
            o.VideoConfig.AudioCodec = c.audioCodec;
            o.VideoConfig.SampleRate = c.sampleRate;
            o.VideoConfig.Channels = c.channels;
            o.MusicLoop = loop;
            // The check for rising percentages below covers one merge; without this, the 100 of
            // the round before would stand ahead of the new low values and break the order.
            Progress.clear();
            TAudioVideoMerge merge;
            // The options go in before StartMerge, which does the whole merge before it returns
            // and tells by its result whether the output was written.
            merge.CopyAVMOption(o);
            ASSERT_TRUE(merge.StartMerge()) << (Errors.empty() ? "" : Errors.back());
            EXPECT_TRUE(Errors.empty());

            const std::vector<StreamInfo> in = Streams(video);
            const std::vector<StreamInfo> s = Streams(out);
            ASSERT_EQ(s.size(), 2u);
            EXPECT_EQ(s[0].type, "video");
            EXPECT_EQ(s[0].codec, in[0].codec);
            // An equal codec and an equal number of packets are the sign that the video was copied
            // and not cut or extended to the music's length.
            EXPECT_EQ(VideoPackets(out), VideoPackets(video));
            EXPECT_EQ(s[1].type, "audio");
            EXPECT_EQ(s[1].codec, c.expectCodec);
            EXPECT_EQ(s[1].sampleRate, c.expectRate);
            EXPECT_EQ(s[1].channels, c.channels);

            const double videoLen = DecodedVideoSeconds(out);
            EXPECT_NEAR(videoLen, 3.0, 0.05);
            const double audioLen = DecodedAudioSeconds(out);
            // The music lasts 1 s and the video 3 s: looped, the audio must reach the video's end,
            // and played once it must stop at 1 s. The tolerance covers the whole frames in which
            // encoders work; an AAC frame of 1024 samples at 44100 Hz, for example, lasts about 23
            // ms.
            if (loop)
                EXPECT_NEAR(audioLen, videoLen, 0.13);
            else
                EXPECT_NEAR(audioLen, 1.0, 0.13);

            ASSERT_FALSE(Progress.empty());
            EXPECT_EQ(Progress.back(), 100);
            EXPECT_TRUE(std::is_sorted(Progress.begin(), Progress.end()));
            ExpectNoOutput(Path("nothing")); // no .part files left
        }
    }
}

TEST_F(MergeTest, MusicLongerThanTheVideoIsCutAtTheVideosEnd)
{
    const QString music = Path("long.wav");
    // Here the music is the longer one, 5 s against 2 s of video, so about 2.0 s of audio must be
    // left in the output.
    WriteSineWav(music.toStdString(), 5.0, 44100, 2);
    const QString video = Path("short.mp4");
    ASSERT_TRUE(MakeVideo(video, 2.0, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}));
    const QString out = Path("out.mp4");
    for (const bool loop : {false, true}) {
        TAudioVideoMerge merge;
        merge.CopyAVMOption(Options(video, music, out));
        ASSERT_TRUE(merge.StartMerge());
        EXPECT_NEAR(DecodedAudioSeconds(out), 2.0, 0.13) << loop;
    }
}

TEST_F(MergeTest, AnAudioTrackOfTheVideoIsReplacedByTheMusic)
{
    // The PSP profile writes a silent audio track of its own.
    const QString video = Path("psp.mp4");
    ASSERT_TRUE(MakeVideo(video, 2.0, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, true));
    // Makes sure that the source really has a second stream; without it the replacement checked
    // below would prove nothing.
    ASSERT_EQ(Streams(video).size(), 2u);
    const QString out = Path("out.mp4");
    TAVMergeOption o = Options(video, Wav, out);
    o.VideoConfig.Format = 10;
    o.VideoConfig.AudioCodec = "aac";
    o.VideoConfig.SampleRate = 24000;
    o.MusicLoop = true;
    TAudioVideoMerge merge;
    merge.CopyAVMOption(o);
    ASSERT_TRUE(merge.StartMerge()) << (Errors.empty() ? "" : Errors.back());
    const std::vector<StreamInfo> s = Streams(out);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].sampleRate, 24000);
    // The rate asked for is the same 24000 Hz the silent track had, so it cannot tell the two
    // apart. The channel count can: the silent track was mono and the music is written in stereo.
    EXPECT_EQ(s[1].channels, 2);
    // The music, not the silence: its level is far above zero.
    RunResult r = RunTool("ffmpeg", {"-v", "error", "-i", out, "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-"});
    ASSERT_GT(r.out.size(), 1000);
    const int16_t* samples = reinterpret_cast<const int16_t*>(r.out.constData());
    int peak = 0;
    // Two bytes make one sample. Each is widened to int before abs, because the positive value of
    // -32768 does not fit in 16 bits. Silence would leave the peak near 0, while the tone was
    // written at 12000.
    for (int i = 0; i < r.out.size() / 2; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    EXPECT_GT(peak, 5000);
}

TEST_F(MergeTest, BadInputsFailWithATextAndLeaveNoOutput)
{
    const QString video = Path("v.mp4");
    ASSERT_TRUE(MakeVideo(video, 1.0, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}));
    const QString text = Path("notes.mp3");
    {
        // The inner block closes the file, so its text is on disk before a merge opens it.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("These are not the droids you are looking for.\n");
    }
    const QString picture = Path("cover.png");
    // A picture is a media file that ffmpeg can read but that holds no sound, so it must fail with
    // another text than the notes file, which is no media at all.
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1", picture}));

    struct Case { QString video, music, codec; std::string expect; };
    // Each row spoils one thing and names a piece of the message it must cause. A WAV file given
    // as the video can be opened but has no video stream; wmav2 is a real encoder, but not one for
    // the mp4 that the output's name asks for.
    const Case cases[] = {
        {video, text, "aac", "music file"},
        {video, picture, "aac", "not an audio file"},
        {video, Path("missing.wav"), "aac", "music file"},
        {Path("missing.mp4"), Wav, "aac", "video file"},
        {Wav, Wav, "aac", "no video stream"},
        {video, Wav, "no_such_encoder", "Unknown audio encoder"},
        {video, Wav, "wmav2", "cannot be used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.music.toStdString() + " " + c.codec.toStdString());
        // Cleared for each row, so that the count below means exactly one report for one failed
        // merge.
        Errors.clear();
        const QString out = Path("out.mp4");
        TAVMergeOption o = Options(c.video, c.music, out);
        o.VideoConfig.AudioCodec = c.codec.toStdString();
        TAudioVideoMerge merge;
        merge.CopyAVMOption(o);
        EXPECT_FALSE(merge.StartMerge());
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_NE(Errors[0].find(c.expect), std::string::npos) << Errors[0];
        ExpectNoOutput(out);
    }
}

TEST_F(MergeTest, AFailedMergeKeepsAnEarlierOutputFile)
{
    const QString out = Path("out.mp4");
    {
        // Writes a known text under the output's name, which must still be there byte for byte
        // after the merge fails on its missing video.
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    TAudioVideoMerge merge;
    merge.CopyAVMOption(Options(Path("missing.mp4"), Wav, out));
    EXPECT_FALSE(merge.StartMerge());
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("earlier"));
}

TEST_F(MergeTest, ACancelFromTheProgressReportStopsAndRemovesTheOutput)
{
    const QString video = Path("v.mp4");
    ASSERT_TRUE(MakeVideo(video, 4.0, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}));
    const QString out = Path("out.mp4");
    TAVMergeOption o = Options(video, Wav, out);
    o.MusicLoop = true;
    // Replaces the recorder set by Options. The value is stored before the exception is raised, so
    // Progress ends with the report that stopped the merge, the first one of 30 or more.
    o.OnProgress = [this](uint8_t p) {
        Progress.push_back(p);
        if (p >= 30)
            RaiseError("User Cancel");
    };
    TAudioVideoMerge merge;
    merge.CopyAVMOption(o);
    try {
        merge.StartMerge();
        // Reached only when StartMerge returns instead of letting the exception through.
        ADD_FAILURE() << "the cancel did not stop the merge";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "User Cancel");
    }
    // A cancel reaches the caller as the exception alone and is not reported as an error as well.
    EXPECT_TRUE(Errors.empty());
    ASSERT_FALSE(Progress.empty());
    EXPECT_LT(Progress.back(), 100);
    ExpectNoOutput(out);
}

// A named encoder is kept, apart from libfaac, which becomes aac. An empty name takes the default
// of the container, so the same empty name gives libmp3lame for avi and wmav2 for asf.
TEST(AudioEncoderName, KitNamesAndContainerDefaults)
{
    struct Case { const char* codec; const char* muxer; const char* expect; };
    const Case cases[] = {
        {"libfaac", "mp4", "aac"}, {"wmav2", "asf", "wmav2"}, {"ac3", "vob", "ac3"},
        {"", "mp4", "aac"}, {"", "matroska", "aac"}, {"", "avi", "libmp3lame"}, {"", "asf", "wmav2"},
        {"", "mpeg", "mp2"}, {"", "psp", "aac"}, {"", "flv", "aac"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TAudioVideoMerge::AudioEncoderName(c.codec, c.muxer), c.expect) << c.codec << " " << c.muxer;
}

// ------------------------------------------------- through the engine ---

// Runs `movrel video ARGS`; its exit code, -1 when it crashed.
int RunMovrelVideo(const QStringList& Args)
{
    QProcess p;
    p.start(QString(PELOVA_BIN_DIR) + "/movrel", QStringList{"video"} + Args);
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A GIF task with music: the encoder writes a temporary video, the merge
// writes the output; the temporary video is gone after the task whatever
// happened.
class EngineMusicTest : public MergeTest {
protected:
    // The base fixture must be set up first, since the folder and the music file come from it. The
    // temporary folder is a subfolder of its own, so whatever TempLeft finds there was put there
    // by the task and not by the test's inputs.
    void SetUp() override
    {
        MergeTest::SetUp();
        Temp = Path("temp") + "/";
        ASSERT_TRUE(QDir().mkpath(Temp));
        GifSpec g;
        g.width = 32;
        g.height = 24;
        g.palette = BasicPalette();
        for (int i = 0; i < 5; ++i)
            g.frames.push_back(SolidFrame(0, 0, 32, 24, uint8_t(i % 8), 20));   // 5 x 5 video frames: 1 s
        Gif = Path("anim.gif").toStdString();
        std::string error;
        ASSERT_TRUE(WriteGif(Gif, g, &error)) << error;

        // Progress arrives as window messages; the percentage is in the LPARAM. They are handled
        // only when events are processed, so Posted is complete only after Drain.
        Handle = AllocateHWnd([this](uint32_t M, WPARAM, LPARAM L) {
            if (M == WM_CONVERT_PROGRESS)
                Posted.push_back(static_cast<int>(L));
        });
        Config.Handle = Handle;
        SetConvertMessages(Config);
        Config.TempDir = Temp.toStdString();
        Config.LibPath = std::string(PELOVA_BIN_DIR) + "/resource/FFDLL/";

        Task.SourceFile = Gif;
        Task.OutputFile = Path("out.mp4").toStdString();
        Task.OriginalSize = true;
        Task.AutoBackground = true;
        Task.MusicFile = Wav.toStdString();
        Task.MusicLoop = true;
        TVideoOutputConfig& vc = Task.VideoConfig;
        vc.Format = 9;
        vc.FrameRate = 25;
        vc.VideoBitrate = 300000;
        vc.VideoCodec = "H264";
        vc.AudioCodec = "libfaac";
        vc.AudioBitrate = 128000;
        vc.SampleRate = 44100;
        vc.Channels = 2;
    }
    void TearDown() override { DeallocateHWnd(Handle); }

    // No event loop runs in these tests, so the waiting messages are delivered by hand, in 20
    // rounds of at most about 5 ms each.
    void Drain()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QStringList TempLeft() const { return QDir(Temp).entryList(QDir::Files); }

    QString Temp;
    std::string Gif;
    HWND Handle = 0;
    std::vector<int> Posted;
    // Both are handed to the engine by address, so a test sets their fields before it builds the
    // engine, and the engine has to go before the fixture does.
    TConvertFlagV Task;
    TConfigFlagV Config;
};

TEST_F(EngineMusicTest, SuccessMergesAndRemovesTheTemporaryVideo)
{
    std::string temp;
    {
        // The block ends the engine's life before the checks that follow, because the temporary
        // video is removed only with the engine object.
        TGif2Video engine(&Task, &Config);
        EXPECT_EQ(engine.StepCount, 2);
        engine.ConvertToVideo();
        EXPECT_EQ(engine.ErrMessage, "");
        temp = engine.TempVideoFile;
        // A result of 0 means that the path begins with the temporary folder.
        EXPECT_EQ(temp.rfind(Temp.toStdString(), 0), 0u) << temp;
        EXPECT_EQ(ExtractFileExt(temp), ".mp4");
        EXPECT_TRUE(FileExists(temp));   // until the engine object goes
    }
    EXPECT_FALSE(FileExists(temp));
    EXPECT_TRUE(TempLeft().isEmpty()) << TempLeft().join(' ').toStdString();
    const QString out = Path("out.mp4");
    const std::vector<StreamInfo> s = Streams(out);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].codec, "aac");
    EXPECT_NEAR(DecodedVideoSeconds(out), 1.0, 0.01);
    EXPECT_NEAR(DecodedAudioSeconds(out), 1.0, 0.13);
    // Encoding is step 1 of 2, the merge step 2: the percentages go on from 50 to 100.
    Drain();
    ASSERT_FALSE(Posted.empty());
    EXPECT_TRUE(std::is_sorted(Posted.begin(), Posted.end()));
    EXPECT_EQ(Posted.back(), 100);
    // Encoding ends at 50; every value strictly between 50 and 100 is one of
    // the merge's own reports as it copies the video (1 s, 25 packets).
    std::vector<int> merged;
    std::copy_if(Posted.begin(), Posted.end(), std::back_inserter(merged), [](int p) { return p > 50 && p < 100; });
    // The values are sorted, as checked above, so equal ones stand side by side and unique leaves
    // each percentage once. With 25 packets over the 50 points of the merge, steps of about 2 are
    // possible, so 10 different values leave ample room.
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    EXPECT_GE(merged.size(), 10u) << "merge reports seen: " << merged.size();
}

TEST_F(EngineMusicTest, EachTryForASizeRemovesItsSilentVideo)
{
    // A size far above what the GIF takes: a second try at a higher rate,
    // which comes out no larger. Each try's silent video goes once its
    // merge is done: while a try encodes, the temporary folder holds its
    // silent video and at most the best merged file so far; once the size
    // is found, nothing.
    Task.TargetSize = 1000000;
    size_t most = 0;
    int tries = 0, step = -1;
    {
        TGif2Video engine(&Task, &Config);
        // Set on the engine's own task object, so the callback runs inside the conversion and can
        // look into the folder while a try is still encoding.
        engine.Task.Progress = [&](int) {
            if (engine.StepIndex == 0) {
                most = std::max<size_t>(most, TempLeft().size());
                // Counts the moments at which encoding begins, not the reports. Steps reported as
                // 0, 0, 1, 1, 0, 1 give 2 tries; the starting value of -1 makes the very first
                // report count.
                tries += step != 0;
            }
            step = engine.StepIndex;
        };
        engine.ConvertToVideo();
        EXPECT_EQ(engine.ErrMessage, "");
        // Checked while the engine still exists: with a target size the folder must be empty as
        // soon as the conversion returns, not only after the destructor.
        EXPECT_TRUE(TempLeft().isEmpty()) << TempLeft().join(' ').toStdString();
    }
    EXPECT_GE(tries, 2);
    EXPECT_LE(most, 2u);
    EXPECT_EQ(Streams(Path("out.mp4")).size(), 2u);
}

TEST_F(EngineMusicTest, ACancelWhileASizeIsSoughtKeepsTheTasksOutputName)
{
    // The cancel raised by a progress report of a try (encoding or merging)
    // leaves the task naming its own output, not the try's file, and
    // nothing in the temporary folder once the engine object goes.
    Task.TargetSize = 1000000;
    // Each round builds a new engine and counts its reports from 0, so the cancel strikes once at
    // the very first report and once much later.
    for (int at : {1, 40}) {
        SCOPED_TRACE(at);
        {
            TGif2Video engine(&Task, &Config);
            int reports = 0;
            engine.Task.Progress = [&](int) {
                if (++reports == at)
                    throw EUserCancel();
            };
            EXPECT_THROW(engine.ConvertToVideo(), EUserCancel);
            // During a try the engine may name another file as its output; the exception must not
            // leave that name behind.
            EXPECT_EQ(engine.ConvertFlag.OutputFile, Task.OutputFile);
        }
        EXPECT_TRUE(TempLeft().isEmpty()) << TempLeft().join(' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(Path("out.mp4")));
    }
}

TEST_F(EngineMusicTest, AMergeErrorFailsTheTaskAndRemovesTheTemporaryVideo)
{
    const QString notes = Path("notes.mp3");
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not music at all\n");
    }
    Task.MusicFile = notes.toStdString();
    std::string temp;
    {
        TGif2Video engine(&Task, &Config);
        engine.ConvertToVideo();
        // A failed merge is not thrown: ConvertToVideo returns and the text is found in
        // ErrMessage.
        EXPECT_NE(engine.ErrMessage.find("music file"), std::string::npos) << engine.ErrMessage;
        temp = engine.TempVideoFile;
        // Shows that the encoding step had named its temporary video, so that the check for its
        // removal below has a real file name to look for.
        EXPECT_FALSE(temp.empty());
    }
    EXPECT_FALSE(FileExists(temp));
    EXPECT_TRUE(TempLeft().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Path("out.mp4")));
}

TEST_F(EngineMusicTest, ACancelDuringTheMergeRaisesAndLeavesNothing)
{
    // The worker thread's flag, set as the user's cancel sets it.
    TConvertThreadV thread({}, &Config);
    std::string temp;
    {
        TGif2Video engine(&Task, &Config);
        // The encoding step ran (its temporary video made here), then the user cancels.
        engine.TempVideoFile = Temp.toStdString() + "encoded.mp4";
        // The test makes this file in the engine's place, so it also has to enter it in the list
        // by hand; the checks after the block expect it to be gone with the engine.
        engine.TempFiles.push_back(engine.TempVideoFile);
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=25:duration=1", "-c:v", "libx264",
                            "-pix_fmt", "yuv420p", QString::fromStdString(engine.TempVideoFile)}));
        engine.Task.Cancelled = [&thread] { return thread.Terminated(); };
        // The flag is set before the merge starts, so the merge has to notice it on its own. The
        // thread object serves here only as the holder of that flag.
        thread.Cancel();
        // Puts the engine into the second step, where ConvertToVideo would have brought it, since
        // MergeAV is called directly.
        engine.StepIndex = 1;
        try {
            engine.MergeAV();
            ADD_FAILURE() << "the merge was not stopped";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "User Cancel");
        }
        temp = engine.TempVideoFile;
    }
    EXPECT_FALSE(FileExists(temp));
    EXPECT_TRUE(TempLeft().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Path("out.mp4")));
    EXPECT_TRUE(QDir(Dir.path()).entryList({"*.part*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(EngineMusicTest, ACancelDuringEncodingMergesNothing)
{
    TConvertThreadV thread({}, &Config);
    thread.Cancel();
    {
        TGif2Video engine(&Task, &Config);
        engine.Task.Cancelled = [&thread] { return thread.Terminated(); };
        // Unlike the cancel inside MergeAV, which raises, a cancel noticed through the flag during
        // encoding lets ConvertToVideo return with the text in ErrMessage.
        engine.ConvertToVideo();
        EXPECT_EQ(engine.ErrMessage, "User Cancel");
    }
    EXPECT_TRUE(TempLeft().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Path("out.mp4")));
}

// 31 frames of 10 hundredths play 3.10 s. Exact timing gives 77.5 video
// frames at 25 fps (77 or 78 by the rounding), frame timing 62 (2.48 s); the
// music laid under either ends with the video.
TEST_F(EngineMusicTest, ExactTimingKeepsTheGifsLengthUnderTheMusic)
{
    GifSpec g = Screen(32, 24);
    for (int i = 0; i < 31; ++i)
        g.frames.push_back(SolidFrame(0, 0, 32, 24, uint8_t(i % 8), 10));
    const std::string gif = Path("thirty-one.gif").toStdString();
    std::string error;
    ASSERT_TRUE(WriteGif(gif, g, &error)) << error;
    Task.SourceFile = gif;

    struct Case { bool exact; int low, high; };
    // A GIF frame of 0.1 s is 2.5 video frames. Frame timing gives each one 2 whole frames, 31 * 2
    // = 62, while exact timing keeps the sum, 3.1 * 25 = 77.5.
    for (const Case& c : {Case{true, 77, 78}, Case{false, 62, 62}}) {
        Task.ExactTiming = c.exact;
        const QString out = Path(c.exact ? "exact.mp4" : "frame.mp4");
        Task.OutputFile = out.toStdString();
        {
            TGif2Video engine(&Task, &Config);
            engine.ConvertToVideo();
            ASSERT_EQ(engine.ErrMessage, "");
        }
        const double video = DecodedVideoSeconds(out);
        // Turns the seconds back into the frame count they were computed from; rounding keeps a
        // tiny floating-point error from losing a frame.
        const int frames = static_cast<int>(std::lround(video * 25));
        EXPECT_GE(frames, c.low) << c.exact;
        EXPECT_LE(frames, c.high) << c.exact;
        EXPECT_NEAR(DecodedAudioSeconds(out), video, 0.04) << "audio and video end within one frame; exact " << c.exact;
    }

    // The engine's tool: --timing exact|frame, anything else refused.
    const QString in = QString::fromStdString(gif), exact = Path("tool-exact.mkv"), frame = Path("tool-frame.mkv");
    ASSERT_EQ(RunMovrelVideo({in, exact, "--timing", "exact"}), 0);
    const int exactFrames = VideoPackets(exact);
    EXPECT_TRUE(exactFrames == 77 || exactFrames == 78) << exactFrames;
    ASSERT_EQ(RunMovrelVideo({in, frame, "--timing", "frame", "--loops", "1"}), 0);
    // One loop means one repeat after the first pass, so the 62 frames come twice.
    EXPECT_EQ(VideoPackets(frame), 124);
    // Without the option the GIF's own timing.
    const QString plain = Path("tool-default.mkv");
    ASSERT_EQ(RunMovrelVideo({in, plain}), 0);
    EXPECT_EQ(VideoPackets(plain), exactFrames);
    // A wrong option value ends with exit code 2, a conversion that fails with 1, as for the bad
    // music in the next test.
    EXPECT_EQ(RunMovrelVideo({in, Path("bad.mkv"), "--timing", "browser"}), 2);
    EXPECT_FALSE(QFileInfo::exists(Path("bad.mkv")));
}

TEST_F(EngineMusicTest, MovrelVideoWithMusic)
{
    const QString gif = QString::fromStdString(Gif);
    const QString looped = Path("looped.mkv"), once = Path("once.mp4");
    // The GIF plays 1 s and one repeat makes 2 s of video, so the 1 s of music must be heard twice
    // here and only once with --music-once.
    ASSERT_EQ(RunMovrelVideo({gif, looped, "--music", Path("music.wav"), "--loops", "1"}), 0);
    EXPECT_EQ(Streams(looped).size(), 2u);
    EXPECT_NEAR(DecodedAudioSeconds(looped), 2.0, 0.13);   // 1 s of music repeated over 2 s
    ASSERT_EQ(RunMovrelVideo({gif, once, "--music", Path("music.wav"), "--music-once", "--loops", "1"}), 0);
    EXPECT_NEAR(DecodedAudioSeconds(once), 1.0, 0.13);
    const QString bad = Path("bad.mp4");
    // The GIF itself serves as the music: a readable file without sound, which must fail the run
    // and leave nothing under the output's name.
    EXPECT_EQ(RunMovrelVideo({gif, bad, "--music", gif}), 1);
    EXPECT_FALSE(QFileInfo::exists(bad));
}

} // namespace
