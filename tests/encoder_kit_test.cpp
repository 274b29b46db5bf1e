// The encoding kit on its own: format table, time texts, library loading,
// task setup errors and, for every offered format, a file that ffprobe and
// ffmpeg read back with the right container, codec, size, rate, frame count
// and pictures.
#include "AnimationReader.h"
#include "FFEncoder.h"
#include "FFEncoderMemory.h"
#include "FFProbe.h"
#include "FFUtils.h"
#include "ImageCompare.h"
#include "Qelfunction.h"
#include "YUVConvert.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
extern "C" {
#include <libavformat/avformat.h>
}

#include <QStringList>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

namespace {

const std::string LibDir = std::string(PELOVA_BIN_DIR) + "/resource/FFDLL/";

// Test picture n: four coloured quadrants whose split point moves with n,
// plus (when Noise) a pseudo-random texture that makes every bit count.
QImage Pattern(int W, int H, int N, bool Noise = false)
{
    QImage img(W, H, QImage::Format_RGB888);
    img.fill(Qt::white);
    QPainter p(&img);
    int sx = (W / 3 + N * 4) % W, sy = H / 2;
    p.fillRect(0, 0, sx, sy, QColor(220, 30, 30));
    p.fillRect(sx, 0, W - sx, sy, QColor(30, 200, 40));
    p.fillRect(0, sy, sx, H - sy, QColor(40, 40, 210));
    p.fillRect(sx, sy, W - sx, H - sy, QColor(240, 230, 60));
    p.end();
    if (Noise) {
        uint32_t seed = 12345u + static_cast<uint32_t>(N) * 7919u;
        for (int y = 0; y < H; ++y) {
            uint8_t* row = img.scanLine(y);
            for (int x = 0; x < W * 3; ++x) {
                seed = seed * 1664525u + 1013904223u;
                int v = row[x] + static_cast<int>((seed >> 24) % 13) - 6;
                row[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
    return img;
}

std::vector<uint8_t> Bytes(const QImage& Img)
{
    QImage rgb = Img.convertToFormat(QImage::Format_RGB888);
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(rgb.width()) * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y)
        out.insert(out.end(), rgb.constScanLine(y), rgb.constScanLine(y) + rgb.width() * 3);
    return out;
}

struct KitRun {
    bool SetupOk = false;
    bool StartOk = false;
    std::string Error;
    std::vector<std::string> Notes;
    std::vector<std::string> ErrorLog;  // level-0 entries
    int Progress = 0;
    int Headers = 0, Closes = 0, Terminates = 0;
    int MostThreads = 0;      // the process's threads while frames were read
};

struct KitParams {
    int Format = 9;
    int W = 64, H = 48, Fps = 25, Frames = 10;
    int64_t Bitrate = 400000;
    std::string AudioCodec;
    std::string FrameSize;     // empty: the input's
    bool Noise = false;
    int Hold = 1;              // frames each picture is held
    std::string VideoCodec;    // empty: the format's
    int Threads = 0;           // the encoder's share of the cores; 0: all
};

// The threads of this process now.
int ProcessThreads()
{
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

KitRun RunKit(const KitParams& P, const std::string& Out)
{
    KitRun r;
    GEnabledSynchronize = false;
    FFLoggerNeeded();
    FF_Logger().SetOnLog([&](uint64_t, int Level, const std::string& Text) {
        if (Level == 0)
            r.ErrorLog.push_back(Text);
    });
    {
        TFFEncoder enc;
        TFrameInputAdapter input;
        EXPECT_TRUE(enc.LoadAVLib(LibDir)) << enc.LastErrMessage();
        register_frameinput();
        input.OnReadHeader = [&] { ++r.Headers; };
        input.OnReadClose = [&] { ++r.Closes; };
        input.OnReadFrame = [&](TYUVBuffer& Buf, const TFrameInfo& Info) {
            if (Info.FrameNumber > P.Frames)
                return -1;
            r.MostThreads = std::max(r.MostThreads, ProcessThreads());
            return Bmp2YUV(Pattern(P.W, P.H, (Info.FrameNumber - 1) / P.Hold, P.Noise), Buf) ? 0 : -1;
        };
        enc.OnProgress = [&](const TFFProgressInfo& I) { r.Progress = I.FrameNumber; };
        enc.OnTerminate = [&](const TFFTerminateInfo&) { ++r.Terminates; };
        char url[256];
        std::snprintf(url, sizeof url, "a=%d;r=%d/%d;s=%d*%d;bpp=%d;t=%s;pf=yuv420p", input.Id(), P.Fps, 1, P.W,
                      P.H, 24, "yuv");
        TInputOptions io;
        InitInputOptions(io);
        io.FileFormat = "frameinput";
        int idx = enc.AddTask(url, io);
        EXPECT_GE(idx, 0) << enc.LastErrMessage();
        TOutputOptions oo;
        InitOutputOptions(oo);
        oo.VideoFormat = P.Format;
        oo.FrameSize = P.FrameSize.empty() ? std::to_string(P.W) + "x" + std::to_string(P.H) : P.FrameSize;
        oo.VideoBitrate = P.Bitrate;
        oo.AudioCodec = P.AudioCodec;
        oo.VideoCodec = P.VideoCodec;
        oo.Threads = P.Threads;
        oo.Overwrite = true;
        r.SetupOk = enc.SetOutputFile(idx, Out, oo);
        r.Error = enc.LastErrMessage();
        r.Notes = enc.Notes();
        if (r.SetupOk) {
            r.StartOk = enc.Start(0);
            r.Error = enc.LastErrMessage();
        }
    }
    FF_Logger().SetOnLog(nullptr);
    return r;
}

struct FormatCase {
    int Format;
    const char* Ext;
    const char* Container;   // part of ffprobe's format_name
    const char* Codec;       // ffprobe's codec_name
    const char* AudioCodec;  // "" when no audio stream is expected
    int W, H, Fps;
};

const FormatCase Offered[] = {
    {4, ".avi", "avi", "mpeg4", "", 64, 48, 25},
    {10, ".mp4", "mp4", "mpeg4", "aac", 252, 104, 25},
    {9, ".mp4", "mp4", "h264", "", 252, 104, 25},
    {14, ".wmv", "asf", "wmv2", "", 64, 48, 15},
    {7, ".mkv", "matroska", "h264", "", 64, 48, 30},
    {5, ".flv", "flv", "flv1", "", 252, 104, 20},
    {8, ".mov", "mov", "h264", "", 64, 48, 25},
    {16, ".mpg", "mpeg", "mpeg2video", "", 64, 48, 25},
    {17, ".mpg", "mpeg", "mpeg2video", "", 252, 104, 30},
    {24, ".webm", "webm", "vp9", "", 64, 48, 25},
};

class KitTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::string Path(const std::string& Name) const { return Dir.filePath(QString::fromStdString(Name)).toStdString(); }
};

} // namespace

// ------------------------------------------------------------- utilities ---
TEST(KitUtils, DurationTextsToTimeUnitsAndBack)
{
    EXPECT_EQ(Unit_Nano, 1000000);
    EXPECT_EQ(StrToPTS("00:01:02.500"), 62500000);
    EXPECT_EQ(StrToPTS("1:00:00"), 3600 * Unit_Nano);
    EXPECT_EQ(StrToPTS("2.5"), 2500000);
    EXPECT_EQ(StrToPTS("00:00:00.001"), 1000);
    EXPECT_LT(StrToPTS(""), 0);
    EXPECT_LT(StrToPTS("abc"), 0);
    EXPECT_LT(StrToPTS("1:75"), 0);
    EXPECT_LT(StrToPTS("1:2:3:4"), 0);
    EXPECT_EQ(FormatPTS(62500000), "00:01:02.500");
    EXPECT_EQ(FormatPTS(0), "00:00:00.000");
    EXPECT_EQ(FormatPTS(3600 * Unit_Nano + 999999, 3), "01:00:01.000");  // rounded
    EXPECT_EQ(FormatPTS(1234567, 0), "00:00:01");
    for (int64_t v : {int64_t(0), int64_t(1000), int64_t(59999000), int64_t(7322123000)})
        EXPECT_EQ(StrToPTS(FormatPTS(v)), v);
}

TEST(KitUtils, VideoEncoderCodeNamesEncoders)
{
    EXPECT_EQ(VideoEncoderCode("H264"), "libx264");
    EXPECT_EQ(VideoEncoderCode("h.264"), "libx264");
    EXPECT_EQ(VideoEncoderCode("XVID"), "libxvid");
    EXPECT_EQ(VideoEncoderCode("MPEG4"), "mpeg4");
    EXPECT_EQ(VideoEncoderCode("WMV2"), "wmv2");
    EXPECT_EQ(VideoEncoderCode("FLV"), "flv");
    EXPECT_EQ(VideoEncoderCode("MPEG2"), "mpeg2video");
    EXPECT_EQ(VideoEncoderCode("libx264"), "libx264");
    EXPECT_EQ(VideoEncoderCode(""), "");
}

TEST(KitUtils, FormatTableIsCompleteAndConsistent)
{
    for (int f = 0; f < vfNone; ++f) {
        SCOPED_TRACE(f);
        const TVideoOutputInfo& i = ALL_VFS[f];
        ASSERT_EQ(i.Ext[0], '.');
        EXPECT_STRNE(i.Name, "");
        EXPECT_STRNE(i.Muxer, "");
        // Every video codec the format lists has an encoder name.
        const QStringList codecs = QString::fromLatin1(i.VideoCodecs).split(';', Qt::SkipEmptyParts);
        EXPECT_FALSE(codecs.isEmpty());
        for (const QString& c : codecs)
            EXPECT_FALSE(VideoEncoderCode(c.toStdString()).empty()) << c.toStdString();
        EXPECT_NE((std::string(";") + i.VideoCodecs + ";").find(std::string(";") + i.DefaultVideoCodec + ";"),
                  std::string::npos);
        EXPECT_NE((std::string(";") + i.AudioCodecs + ";").find(std::string(";") + i.DefaultAudioCodec + ";"),
                  std::string::npos);
        EXPECT_STRNE(i.FrameRates, "");
        EXPECT_GE(i.DefaultChannels, 1);
        EXPECT_GT(i.DefaultAudioBitrate, 0);
        EXPECT_GT(i.DefaultSampleRate, 0);
    }
    EXPECT_STREQ(ALL_VFS[vfNone].Ext, "");
    EXPECT_EQ(VBitrate(vfNone, 320, 240, 25, vqMiddle), 0);
    EXPECT_STREQ(ALL_VFS[16].FrameRates, "25");
    EXPECT_STREQ(ALL_VFS[17].FrameRates, "30");
}

// What a front end reads about a format: the table's entry with its lists
// split; an ordinal out of range reads as vfNone.
TEST(KitUtils, FormatInfoGivesTheTableEntryWithItsListsSplit)
{
    const TVideoFormatInfo mp4 = VideoFormatInfo(vfMP4);
    EXPECT_EQ(mp4.Format, vfMP4);
    EXPECT_EQ(mp4.Ext, ".mp4");
    EXPECT_EQ(mp4.Description, "MP4");
    EXPECT_EQ(mp4.VideoCodecs, (std::vector<std::string>{"H264", "MPEG4", "XVID", "AV1"}));
    EXPECT_EQ(mp4.DefaultVideoCodec, "H264");
    EXPECT_EQ(mp4.AudioCodecs, (std::vector<std::string>{"aac", "libmp3lame"}));
    EXPECT_EQ(mp4.DefaultAudioCodec, "aac");
    EXPECT_EQ(mp4.FrameRates.size(), 9u);
    EXPECT_EQ(mp4.FrameRates.front(), "10");
    EXPECT_EQ(mp4.FrameRates.back(), "30");
    EXPECT_EQ(mp4.DefaultFrameRate, "25");
    EXPECT_EQ(mp4.DefaultSampleRate, 44100);
    EXPECT_EQ(mp4.DefaultChannels, 2);
    EXPECT_EQ(mp4.DefaultAudioBitrate, 128000);

    const TVideoFormatInfo mpg = VideoFormatInfo(vfMPG);
    EXPECT_EQ(mpg.FrameRates, (std::vector<std::string>{"30"}));
    EXPECT_EQ(mpg.DefaultFrameRate, "30");
    EXPECT_EQ(VideoFormatInfo(vfMPEG2).DefaultFrameRate, "25");

    for (TVideoFormat f : {vfNone, TVideoFormat(200)}) {
        const TVideoFormatInfo none = VideoFormatInfo(f);
        EXPECT_EQ(none.Format, vfNone);
        EXPECT_TRUE(none.Ext.empty());
        EXPECT_TRUE(none.VideoCodecs.empty());
        EXPECT_TRUE(none.FrameRates.empty());
    }
}

TEST(KitUtils, SuggestedBitRatesGrowWithQualitySizeAndRate)
{
    for (int f : OfferedFormats()) {
        SCOPED_TRACE(f);
        if (HasPictureTiming(f)) {
            // Animated pictures have a quality of their own, no bit rate.
            EXPECT_EQ(VBitrate(f, 480, 360, 25, vqMiddle), 0);
            continue;
        }
        int low = VBitrate(f, 480, 360, 25, vqLow), mid = VBitrate(f, 480, 360, 25, vqMiddle),
            high = VBitrate(f, 480, 360, 25, vqHigh);
        EXPECT_LT(low, mid);
        EXPECT_LT(mid, high);
        EXPECT_EQ(VBitrate(f, 480, 360, 25, vqCustom), mid);
        EXPECT_LT(VBitrate(f, 320, 240, 25, vqMiddle), mid);
        EXPECT_LT(VBitrate(f, 480, 360, 15, vqMiddle), mid);
        EXPECT_EQ(mid % 1000, 0);
        EXPECT_GE(low, 64000);
    }
    // VP9 needs fewer bits than H.264, which needs fewer than MPEG-4 part 2,
    // which needs fewer than MPEG-2.
    EXPECT_LT(VBitrate(vfWebM, 480, 360, 25, vqMiddle), VBitrate(9, 480, 360, 25, vqMiddle));
    EXPECT_LT(VBitrate(9, 480, 360, 25, vqMiddle), VBitrate(4, 480, 360, 25, vqMiddle));
    EXPECT_LT(VBitrate(4, 480, 360, 25, vqMiddle), VBitrate(16, 480, 360, 25, vqMiddle));
}

// ------------------------------------------------------------ format table ---
// The program's formats are the table's offered rows, in their order; each
// has what the program shows of it, and the extensions they own lead back
// to them.
TEST(FormatTable, OfferedRowsCarryWhatTheProgramShows)
{
    const std::vector<TVideoFormat> offered = OfferedFormats();
    EXPECT_EQ(std::vector<int>(offered.begin(), offered.end()),
              (std::vector<int>{4, 10, 9, 14, 7, 5, 8, 16, 17, vfWebM, vfWebP, vfAPNG}));
    std::vector<std::string> owned;
    for (TVideoFormat f : offered) {
        SCOPED_TRACE(int(f));
        const TVideoOutputInfo& row = ALL_VFS[f];
        EXPECT_EQ(row.Ext[0], '.');
        EXPECT_STRNE(row.FamilyName, "");
        EXPECT_STRNE(row.Icon, "");
        EXPECT_STRNE(row.IconText, "");
        EXPECT_NE(row.IconColour, 0u);
        // Animated pictures keep their own delays: no frame rates, no sound.
        EXPECT_EQ(row.Timing == ptFrameDelays, f == vfWebP || f == vfAPNG);
        EXPECT_EQ(row.FrameRates[0] == '\0', row.Timing == ptFrameDelays);
        EXPECT_EQ(row.AudioCodecs[0] == '\0', row.Timing == ptFrameDelays);
        EXPECT_EQ(HasPictureTiming(f), row.Timing == ptFrameDelays);
        if (row.OwnsExtension) {
            EXPECT_EQ(std::count(owned.begin(), owned.end(), row.Ext), 0) << "one owner per extension";
            owned.push_back(row.Ext);
            EXPECT_EQ(FormatOfExtension(UpperCase(row.Ext)), f);
        }
    }
    EXPECT_EQ(owned, (std::vector<std::string>{".avi", ".mp4", ".wmv", ".mkv", ".flv", ".mov", ".mpg", ".webm",
                                               ".webp", ".apng"}));
    // Transparency: VP9 in WebM, WebP and APNG; no other format or encoder.
    for (int f = 0; f < VideoFormatCount; ++f)
        EXPECT_EQ(CarriesAlpha(f, ""), f == vfWebM || f == vfWebP || f == vfAPNG) << f;
    EXPECT_TRUE(CarriesAlpha(vfWebM, "VP9"));
    EXPECT_FALSE(CarriesAlpha(vfMKV, "VP9"));
    EXPECT_EQ(FormatOfExtension(".mp4"), vfMP4);   // not PSP, which shares it
    EXPECT_EQ(FormatOfExtension(".mpg"), vfMPG);   // the 30 fps MPEG-2
    for (const char* none : {"mp4", ".gif", "", ".vob", ".3gp", ".png", ".webmx"})
        EXPECT_EQ(FormatOfExtension(none), vfNone) << none;
    for (int f = 0; f < VideoFormatCount; ++f)
        if (ALL_VFS[f].Offer == 0)
            EXPECT_FALSE(ALL_VFS[f].OwnsExtension) << f;
}

TEST(FormatTable, FixedFrameRatesAreThoseOfFormatsWithOneRate)
{
    EXPECT_EQ(FixedFrameRate(vfMPEG2), 25);
    EXPECT_EQ(FixedFrameRate(vfMPG), 30);
    for (int f : {int(vfAVI), int(vfMP4), int(vfPSP), int(vfNone), 200})
        EXPECT_EQ(FixedFrameRate(static_cast<TVideoFormat>(f)), 0) << f;
}

// Every encoder a format names has its rules in the encoder table, and every
// substitute is an encoder of the table too.
TEST(FormatTable, EveryEncoderAFormatNamesHasItsRules)
{
    for (int f = 0; f < VideoFormatCount; ++f) {
        if (f == vfNone)
            continue;
        SCOPED_TRACE(f);
        const TVideoFormatInfo info = VideoFormatInfo(static_cast<TVideoFormat>(f));
        for (const std::string& v : info.VideoCodecs)
            EXPECT_NE(FindVideoEncoder(v), nullptr) << v;
        for (const std::string& a : info.AudioCodecs)
            EXPECT_NE(FindAudioEncoder(a), nullptr) << a;
    }
    for (int i = 0; i < VideoEncoderCount; ++i) {
        const TVideoEncoderInfo& e = ALL_VENCODERS[i];
        SCOPED_TRACE(e.Encoder);
        EXPECT_EQ(FindVideoEncoderCode(e.Encoder), &e);
        if (e.Substitute[0])
            EXPECT_NE(FindVideoEncoderCode(e.Substitute), nullptr);
        EXPECT_EQ(e.RateControl != rcBitrate, e.Floor.MaxMaxQ > 0);
        EXPECT_GT(e.Floor.StepsPerDoubling, 0);
        EXPECT_GT(e.BitsFactor, 0);
    }
    EXPECT_EQ(FindVideoEncoder("h.264")->Encoder, std::string("libx264"));
    EXPECT_EQ(FindVideoEncoder("LIBX264")->Encoder, std::string("libx264"));
    EXPECT_EQ(FindVideoEncoderCode("H264"), nullptr); // codes only
    EXPECT_EQ(FindVideoEncoder("nosuchcodec"), nullptr);
    // Only x264 and SVT-AV1 hold enough pictures to need a memory rule.
    for (int i = 0; i < VideoEncoderCount; ++i)
        EXPECT_EQ(ALL_VENCODERS[i].Memory.BytesPerPixel > 0, std::string(ALL_VENCODERS[i].Encoder) == "libx264" ||
                                                                 std::string(ALL_VENCODERS[i].Encoder) == "libsvtav1");
}

// The expectations below name each offered format once, in the program's
// order: a new format needs its own.
TEST(FormatTable, TheFormatCasesCoverTheOfferedFormats)
{
    std::vector<int> cases;
    for (const FormatCase& c : Offered)
        cases.push_back(c.Format);
    // The animated picture formats have cases of their own (PictureFormat).
    std::vector<int> offered;
    for (TVideoFormat f : OfferedFormats())
        if (!HasPictureTiming(f))
            offered.push_back(f);
    EXPECT_EQ(cases, offered);
}

// The budget the encoders of a batch share: a reservation that does not fit
// waits for releases, in the order asked unless it leaves room for those
// it passes; a stop ends the wait with nothing
// taken; one larger than the whole waits until it is alone.
TEST(KitUtils, EncoderMemoryBudgetIsSharedInTurn)
{
    struct Step {
        const char* What;
        int64_t Bytes;     // reserved (> 0) on a thread of its own, or released (< 0)
        bool Waits;        // the reservation waits for a release
        int64_t UsedAfter; // reserved in all just after its grant; -1: any
    };
    struct Case {
        const char* Name;
        std::vector<Step> Steps;
    };
    const Case cases[] = {
        {"fits beside", {{"a", 400, false, 400}, {"b", 500, false, 900}}},
        {"waits for a release", {{"a", 600, false, 600}, {"b", 600, true, 600}, {"release a", -600, false, -1}}},
        // c fits beside a and leaves room for b, which asked first: c passes
        // b. d would fit beside a and c too, but b would not fit beside c
        // and d once a is gone: d waits behind b (which of the two goes
        // first once a and c are gone is the threads' race).
        {"the small pass the first in line while it waits, never past its room",
         {{"a", 300, false, 300},
          {"b", 800, true, -1},
          {"c", 150, false, 450},
          {"d", 100, true, -1},
          {"release a", -300, false, -1},
          {"release c", -150, false, -1}}},
        {"larger than the whole, alone",
         {{"a", 10, false, 10}, {"b", 5000, true, 5000}, {"release a", -10, false, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TEncoderMemoryBudget budget(1000);
        std::mutex lock;
        std::vector<int64_t> usedAfter(c.Steps.size(), -2); // -2: not granted
        std::vector<std::thread> threads;
        for (size_t i = 0; i < c.Steps.size(); ++i) {
            const Step& s = c.Steps[i];
            if (s.Bytes < 0) {
                budget.Release(-s.Bytes);
                continue;
            }
            threads.emplace_back([&, i] {
                ASSERT_TRUE(budget.Reserve(c.Steps[i].Bytes, {}));
                const int64_t used = budget.Used();
                std::lock_guard<std::mutex> g(lock);
                usedAfter[i] = used;
            });
            // The next step comes once this one was granted, or waited 100 ms.
            bool granted = false;
            for (int k = 0; k < 500 && !granted && !(s.Waits && k >= 20); ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::lock_guard<std::mutex> g(lock);
                granted = usedAfter[i] != -2;
            }
            EXPECT_EQ(!granted, s.Waits) << s.What;
        }
        for (std::thread& t : threads)
            t.join();
        int waited = 0;
        for (size_t i = 0; i < c.Steps.size(); ++i) {
            waited += c.Steps[i].Waits;
            if (c.Steps[i].UsedAfter >= 0)
                EXPECT_EQ(usedAfter[i], c.Steps[i].UsedAfter) << c.Steps[i].What;
        }
        EXPECT_EQ(budget.Waits(), waited);
    }
    // A stop ends the wait and takes nothing; nothing to take never waits.
    TEncoderMemoryBudget budget(1000);
    ASSERT_TRUE(budget.Reserve(800, {}));
    std::atomic<bool> stop{false};
    std::thread waiter([&] { EXPECT_FALSE(budget.Reserve(300, [&] { return stop.load(); })); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    waiter.join();
    EXPECT_EQ(budget.Used(), 800);
    EXPECT_TRUE(budget.Reserve(0, {}));
    budget.Release(800);
    EXPECT_TRUE(budget.Reserve(300, {})); // no stopped waiter stands in line
    EXPECT_EQ(budget.Peak(), 800);
}

// --------------------------------------------------------- library loading ---
// The pictures x264 holds stay within the budget at every size: its own
// choice at 1080p, fewer threads and a shorter lookahead above, a refusal
// where one thread alone would not fit; other encoders are never bound.
TEST(KitUtils, EncoderThreadsBoundTheEncodersMemory)
{
    struct Case {
        const char* Codec;
        int W, H, Cores;
        bool Fits;
        bool Bound;  // threads and lookahead set
    } cases[] = {
        {"libx264", 320, 240, 8, true, false},
        {"libx264", 1920, 1080, 8, true, false},
        {"libx264", 1920, 1080, 64, true, true},   // many cores: many threads to bound
        {"libx264", 3840, 2160, 8, true, true},
        {"libx264", 5120, 2880, 8, true, true},
        {"libx264", 8192, 4320, 8, false, false},
        {"libx264", 8192, 8192, 1, false, false},
        {"mpeg4", 8192, 8192, 8, true, false},
        {"wmv2", 16384, 16384, 8, true, false},
        // SVT-AV1: its own choice at 640 x 480, five threads at 1080p (as
        // many as it is given there, see SetEncoderSpeed), one at 4K, no 5K.
        {"libsvtav1", 640, 480, 8, true, false},
        {"libsvtav1", 1920, 1080, 8, true, true},
        {"libsvtav1", 3840, 2160, 8, true, true},
        {"libsvtav1", 5120, 2880, 8, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Codec) + " " + std::to_string(c.W) + "x" + std::to_string(c.H));
        const TEncoderThreads b = BoundEncoderThreads(c.Codec, c.W, c.H, c.Cores);
        EXPECT_EQ(b.Fits, c.Fits);
        EXPECT_EQ(b.Threads > 0, c.Bound);
        EXPECT_EQ(b.Lookahead >= 0, c.Bound);
        // What the encoder holds, told to whoever shares the budget.
        EXPECT_EQ(b.Bytes > 0, c.Fits && FindVideoEncoderCode(c.Codec)->Memory.BytesPerPixel > 0);
        EXPECT_LE(b.Bytes, EncoderMemoryBudget);
        if (c.Bound) {
            // Threads, their waiting pictures, the lookahead and the fixed
            // pictures together within the budget.
            const TEncoderMemory m = FindVideoEncoderCode(c.Codec)->Memory;
            const int64_t pictures = int64_t(m.FixedPictures) + 2 * b.Threads + b.Lookahead;
            EXPECT_LE(pictures * c.W * c.H * m.BytesPerPixel, EncoderMemoryBudget);
            EXPECT_LE(b.Threads, c.Cores * 3 / 2);
            EXPECT_LE(b.Lookahead, 40);
        }
    }
    // Threads given (a share of the cores) are what the encoder holds
    // pictures for, and never more than given.
    const TEncoderThreads own = BoundEncoderThreads("libx264", 640, 480, 8);
    const TEncoderThreads one = BoundEncoderThreads("libx264", 640, 480, 8, 1);
    EXPECT_EQ(own.Bytes, int64_t(8 + 2 * 12 + 40) * 640 * 480 * 6);
    EXPECT_EQ(one.Bytes, int64_t(8 + 2 * 1 + 40) * 640 * 480 * 6);
    EXPECT_LE(BoundEncoderThreads("libx264", 3840, 2160, 8, 2).Threads, 2);
    EXPECT_EQ(LargestEncoderPicture("mpeg4"), 0);
    EXPECT_GE(LargestEncoderPicture("libx264"), int64_t(4096) * 2160);
    EXPECT_GE(LargestEncoderPicture("libsvtav1"), int64_t(3840) * 2160);
}

// Limited-range colours of the standards: SD pictures in BT.601, HD ones in
// BT.709; chroma is the mean of each 2 x 2 block.
TEST(YuvConversion, ColoursFollowTheMatrixOfThePictureSize)
{
    struct Case {
        int H;
        QRgb Colour;
        int Y, U, V;
    };
    const Case cases[] = {
        {48, qRgb(255, 0, 0), 81, 90, 240},   {48, qRgb(0, 255, 0), 145, 54, 34},
        {48, qRgb(0, 0, 255), 41, 240, 110},  {48, qRgb(255, 255, 255), 235, 128, 128},
        {48, qRgb(0, 0, 0), 16, 128, 128},    {720, qRgb(255, 0, 0), 63, 102, 240},
        {720, qRgb(0, 255, 0), 173, 42, 26},  {720, qRgb(0, 0, 255), 32, 240, 118},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.H) + " lines, colour " + std::to_string(c.Colour));
        for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_RGBX8888}) {
            SCOPED_TRACE("format " + std::to_string(int(f)));
            QImage img(8, c.H, f);
            img.fill(QColor(c.Colour));
            TYuvPicture yuv(8, c.H);
            ASSERT_TRUE(Bmp2YUV(img, yuv.Buffer));
            EXPECT_NEAR(yuv.Planes[0][0], c.Y, 1);
            EXPECT_NEAR(yuv.Planes[1][0], c.U, 1);
            EXPECT_NEAR(yuv.Planes[2][0], c.V, 1);
        }
    }
    // A block of two black and two white pixels has the chroma of grey.
    QImage img(2, 2, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(0, 0, 0));
    img.setPixel(1, 0, qRgb(255, 255, 255));
    img.setPixel(0, 1, qRgb(255, 255, 255));
    img.setPixel(1, 1, qRgb(0, 0, 0));
    TYuvPicture yuv(2, 2);
    ASSERT_TRUE(Bmp2YUV(img, yuv.Buffer));
    EXPECT_EQ(yuv.Planes[0], (std::vector<uint8_t>{16, 235, 235, 16}));
    EXPECT_EQ(yuv.Planes[1][0], 128);
    EXPECT_EQ(yuv.Planes[2][0], 128);
    TYuvPicture small(4, 4);
    EXPECT_FALSE(Bmp2YUV(img, small.Buffer)) << "sizes differ";
}

// A picture that changed within a rectangle, converted there only over the
// conversion of the picture before, gives the very bytes of converting it
// whole: odd sizes and edges, rectangles at the borders, beyond them, empty.
TEST(YuvConversion, ARectangleConvertsToTheBytesOfTheWholePicture)
{
    const TRect rects[] = {{0, 0, 37, 23}, {5, 3, 6, 4},     {1, 1, 2, 2},     {30, 17, 37, 23},
                           {-4, -4, 3, 5}, {36, 22, 60, 60}, {10, 10, 10, 12}, {40, 30, 50, 40}};
    for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_RGB888}) {
        QImage before(37, 23, f), after;
        uint32_t state = 12345;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                before.setPixel(x, y, qRgb(state >> 24, (state >> 16) & 0xFF, (state >> 8) & 0xFF));
            }
        for (const TRect& r : rects) {
            SCOPED_TRACE(std::to_string(r.Left) + "," + std::to_string(r.Top) + " - " + std::to_string(r.Right) +
                         "," + std::to_string(r.Bottom));
            after = before.copy();
            for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, 23); ++y)
                for (int x = std::max(r.Left, 0); x < std::min(r.Right, 37); ++x)
                    after.setPixel(x, y, qRgb((x * 40) & 0xFF, (y * 70) & 0xFF, 200));
            TYuvPicture whole(37, 23), parts(37, 23);
            ASSERT_TRUE(Bmp2YUV(after, whole.Buffer));
            ASSERT_TRUE(Bmp2YUV(before, parts.Buffer));
            ASSERT_TRUE(Bmp2YUVRect(after, parts.Buffer, r));
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(parts.Planes[i], whole.Planes[i]) << "plane " << i;
        }
    }
}

// The engine is linked against FFmpeg: the libraries the dynamic linker
// found serve without any folder. A folder may hold other builds by soname;
// a file there that is no working FFmpeg library is reported.
TEST_F(KitTest, LoadAVLibUsesTheLinkedLibrariesAndChecksAFolder)
{
    TFFEncoder enc;
    for (const std::string& folder : {std::string(), Path("missing/"), Dir.path().toStdString() + "/"}) {
        EXPECT_TRUE(enc.LoadAVLib(folder)) << folder << ": " << enc.LastErrMessage();
        EXPECT_TRUE(enc.LastErrMessage().empty());
    }
    // The very libraries in use, named in a folder: the same ones.
    QDir().mkpath(Dir.filePath("same"));
    Dl_info info = {};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&avformat_version), &info), 0);
    const QString avformat = QStringLiteral("libavformat.so.%1").arg(LIBAVFORMAT_VERSION_MAJOR);
    ASSERT_TRUE(QFile::link(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath(),
                            Dir.filePath("same/" + avformat)));
    EXPECT_TRUE(enc.LoadAVLib(Dir.filePath("same").toStdString())) << enc.LastErrMessage();
    // A file that is not a library under a library's name.
    QDir().mkpath(Dir.filePath("fake"));
    { QFile bad(Dir.filePath("fake/" + avformat)); ASSERT_TRUE(bad.open(QIODevice::WriteOnly)); bad.write("junk"); }
    EXPECT_FALSE(enc.LoadAVLib(Dir.filePath("fake").toStdString()));
    EXPECT_NE(enc.LastErrMessage().find("Cannot load"), std::string::npos) << enc.LastErrMessage();
    EXPECT_TRUE(enc.LoadAVLib(LibDir)) << enc.LastErrMessage();
    EXPECT_TRUE(enc.LastErrMessage().empty());
}

// ---------------------------------------------------------------- task setup ---
TEST_F(KitTest, AddTaskRejectsBadInputs)
{
    TFFEncoder enc;
    TFrameInputAdapter input;
    register_frameinput();
    TInputOptions io;
    InitInputOptions(io);
    io.FileFormat = "frameinput";
    auto url = [](int id, const char* rest) { return "a=" + std::to_string(id) + ";" + rest; };
    EXPECT_LT(enc.AddTask(url(input.Id() + 1000, "r=25/1;s=64*48;bpp=24;t=yuv;pf=yuv420p"), io), 0);
    EXPECT_NE(enc.LastErrMessage().find("No frame input"), std::string::npos);
    EXPECT_LT(enc.AddTask(url(input.Id(), "r=0/0;s=64*48;bpp=24;t=yuv;pf=yuv420p"), io), 0);
    EXPECT_LT(enc.AddTask(url(input.Id(), "r=-25/1;s=64*48;bpp=24;t=yuv;pf=yuv420p"), io), 0);
    EXPECT_LT(enc.AddTask(url(input.Id(), "r=25/1;s=0*48;bpp=24;t=yuv;pf=yuv420p"), io), 0);
    EXPECT_LT(enc.AddTask(url(input.Id(), "r=25/1;s=63*48;bpp=24;t=yuv;pf=yuv420p"), io), 0);
    EXPECT_LT(enc.AddTask(url(input.Id(), "r=25/1;s=64*48;bpp=32;t=rgb;pf=rgb"), io), 0);
    EXPECT_LT(enc.AddTask(url(input.Id(), "r=25/1;s=64*48;bpp=24;t=rgb;pf=bgra"), io), 0);
    EXPECT_LT(enc.AddTask(url(input.Id(), "r=25/1;s=63*48;bpp=32;t=yuv;pf=yuva420p"), io), 0);
    // Packed pixels take any size; a picture may have its own duration (r=0/1).
    EXPECT_GE(enc.AddTask(url(input.Id(), "r=0/1;s=63*47;bpp=32;t=rgb;pf=bgra"), io), 0) << enc.LastErrMessage();
    EXPECT_GE(enc.AddTask(url(input.Id(), "r=25/1;s=64*48;bpp=32;t=yuv;pf=yuva420p"), io), 0) << enc.LastErrMessage();
    TInputOptions other;
    other.FileFormat = "avi";
    EXPECT_LT(enc.AddTask(url(input.Id(), "r=25/1;s=64*48;bpp=24;t=yuv;pf=yuv420p"), other), 0);
    int ok = enc.AddTask(url(input.Id(), "r=25/1;s=64*48;bpp=24;t=yuv;pf=yuv420p"), io);
    EXPECT_GE(ok, 0) << enc.LastErrMessage();
}

TEST_F(KitTest, SetOutputFileFailuresLeaveNoFile)
{
    TFFEncoder enc;
    TFrameInputAdapter input;
    register_frameinput();
    TInputOptions io;
    io.FileFormat = "frameinput";
    int idx = enc.AddTask("a=" + std::to_string(input.Id()) + ";r=25/1;s=64*48;bpp=24;t=yuv;pf=yuv420p", io);
    ASSERT_GE(idx, 0);
    TOutputOptions oo;
    oo.VideoFormat = 9;
    oo.Overwrite = true;
    EXPECT_FALSE(enc.SetOutputFile(idx, Path("no/such/folder/out.mp4"), oo));
    EXPECT_NE(enc.LastErrMessage().find("for writing"), std::string::npos) << enc.LastErrMessage();
    oo.VideoCodec = "nosuchcodec";
    EXPECT_FALSE(enc.SetOutputFile(idx, Path("a.mp4"), oo));
    EXPECT_NE(enc.LastErrMessage().find("nosuchcodec"), std::string::npos);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("a.mp4"))));
    oo.VideoCodec.clear();
    { QFile f(QString::fromStdString(Path("exists.mp4"))); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("x"); }
    oo.Overwrite = false;
    EXPECT_FALSE(enc.SetOutputFile(idx, Path("exists.mp4"), oo));
    EXPECT_EQ(QFile(QString::fromStdString(Path("exists.mp4"))).size(), 1);
    // A set-up task that never runs leaves nothing behind either.
    oo.Overwrite = true;
    EXPECT_TRUE(enc.SetOutputFile(idx, Path("b.mp4"), oo)) << enc.LastErrMessage();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Path("b.mp4"))));
    enc.RemoveTask(idx);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("b.mp4"))));
}

// ----------------------------------------------------------- offered formats ---
class OfferedFormat : public KitTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(OfferedFormat, WritesAFileFfprobeAndFfmpegReadBack)
{
    const FormatCase& c = GetParam();
    KitParams p;
    p.Format = c.Format;
    p.W = c.W;
    p.H = c.H;
    p.Fps = c.Fps;
    p.Frames = 12;
    p.Bitrate = VBitrate(c.Format, c.W, c.H, c.Fps, vqHigh) * 2;
    std::string out = Path(std::string("out") + c.Ext);
    KitRun r = RunKit(p, out);
    ASSERT_TRUE(r.SetupOk) << r.Error;
    ASSERT_TRUE(r.StartOk) << r.Error;
    EXPECT_TRUE(r.ErrorLog.empty()) << r.ErrorLog.front();
    EXPECT_EQ(r.Progress, p.Frames);
    EXPECT_EQ(r.Headers, 1);
    EXPECT_EQ(r.Closes, 1);
    EXPECT_EQ(r.Terminates, 1);

    ProbeResult pr = ProbeVideo(out);
    ASSERT_TRUE(pr.Ok) << pr.Error;
    EXPECT_NE(pr.FormatName.find(c.Container), std::string::npos) << pr.FormatName;
    const ProbeStream* v = pr.Video();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->CodecName, c.Codec);
    EXPECT_EQ(v->Width, c.W);
    EXPECT_EQ(v->Height, c.H);
    EXPECT_NEAR(v->FrameRate, c.Fps, 0.01);
    EXPECT_EQ(v->Frames, p.Frames);
    if (c.AudioCodec[0]) {
        ASSERT_NE(pr.Audio(), nullptr);
        EXPECT_EQ(pr.Audio()->CodecName, c.AudioCodec);
    } else {
        EXPECT_EQ(pr.Audio(), nullptr);
    }

    auto frames = DecodeFramesRGB(out, c.W, c.H);
    ASSERT_EQ(frames.size(), static_cast<size_t>(p.Frames));
    for (int n : {0, p.Frames / 2, p.Frames - 1}) {
        double err = MeanAbsError(frames[n], Bytes(Pattern(c.W, c.H, n)));
        EXPECT_LT(err, 8.0) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, OfferedFormat, ::testing::ValuesIn(Offered),
                         [](const ::testing::TestParamInfo<FormatCase>& i) {
                             return "Format" + std::to_string(i.param.Format);
                         });

// The animated picture formats: pictures of packed B, G, R, A pixels with
// their own durations ("r=0/1"), of an odd size, half of each transparent.
// The file keeps every duration (the last one too), every pixel where the
// format is lossless, the transparency and the number of plays.
TEST_F(KitTest, PictureFormatsKeepEachPicturesDurationAndTransparency)
{
    struct Case {
        int Format;
        int Quality;        // 100 lossless
        int Plays;
        bool Exact;         // every pixel kept
    } cases[] = {{vfAPNG, 100, 0, true}, {vfAPNG, 50, 3, true}, {vfWebP, 100, 0, true}, {vfWebP, 60, 2, false}};
    const int durations[] = {100, 250, 40, 1000};
    const int W = 63, H = 37;
    auto picture = [&](int N) {
        QImage p(W, H, QImage::Format_ARGB32);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.fillRect(0, 0, W / 2 + N * 4, H, QColor::fromHsv(N * 80, 200, 220));
        return p;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Format) + " quality " + std::to_string(c.Quality));
        const std::string out = Path("anim" + std::to_string(c.Quality) + ALL_VFS[c.Format].Ext);
        GEnabledSynchronize = false;
        TFFEncoder enc;
        TFrameInputAdapter input;
        ASSERT_TRUE(enc.LoadAVLib(LibDir)) << enc.LastErrMessage();
        register_frameinput();
        input.OnReadFrame = [&](TYUVBuffer& Buf, TFrameInfo& Info) {
            if (Info.FrameNumber > 4)
                return -1;
            const QImage p = picture(Info.FrameNumber - 1);
            for (int y = 0; y < H; ++y)
                std::memcpy(Buf.Data[0] + y * Buf.Linesize[0], p.constScanLine(y), W * 4);
            Info.Duration = durations[Info.FrameNumber - 1] * int64_t(1000);
            return 0;
        };
        TInputOptions io;
        InitInputOptions(io);
        io.FileFormat = "frameinput";
        const int idx = enc.AddTask("a=" + std::to_string(input.Id()) + ";r=0/1;s=63*37;bpp=32;t=rgb;pf=bgra", io);
        ASSERT_GE(idx, 0) << enc.LastErrMessage();
        TOutputOptions oo;
        InitOutputOptions(oo);
        oo.VideoFormat = c.Format;
        oo.Overwrite = true;
        oo.Plays = c.Plays;
        oo.Quality = c.Quality;
        ASSERT_TRUE(enc.SetOutputFile(idx, out, oo)) << enc.LastErrMessage();
        ASSERT_TRUE(enc.Start(0)) << enc.LastErrMessage();

        const TAnimation a = c.Format == vfWebP ? ReadWebP(out) : ReadApng(out);
        ASSERT_TRUE(a.Ok) << a.Error;
        EXPECT_EQ(a.Width, W);
        EXPECT_EQ(a.Height, H);
        EXPECT_EQ(a.Plays, c.Plays);
        ASSERT_EQ(a.Pictures.size(), 4u);
        EXPECT_EQ(a.Durations, std::vector<int>(std::begin(durations), std::end(durations)));
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(ComparePictures(a.Pictures[n], picture(n), c.Exact ? 0 : 24, c.Exact ? 0 : 6), "")
                << "picture " << n;
    }
}

TEST_F(KitTest, QualityBitRatesShowInTheFile)
{
    int64_t rates[3] = {};
    for (int q = vqLow; q <= vqHigh; ++q) {
        KitParams p;
        p.Format = 9;
        p.W = 320;
        p.H = 240;
        p.Frames = 75;
        p.Noise = true;
        p.Bitrate = VBitrate(9, p.W, p.H, p.Fps, q);
        std::string out = Path("q" + std::to_string(q) + ".mp4");
        KitRun r = RunKit(p, out);
        ASSERT_TRUE(r.StartOk) << r.Error;
        ProbeResult pr = ProbeVideo(out);
        ASSERT_TRUE(pr.Ok);
        rates[q] = pr.Video()->BitRate;
        // x264 codes to a quality, held by its buffer model to at most the
        // asked rate, which the options it writes into the stream show; a
        // clip of three seconds may take the buffer's head start above it.
        std::ifstream file(out, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find("vbv_maxrate=" + std::to_string(p.Bitrate / 1000) + " "), std::string::npos)
            << "quality " << q;
        EXPECT_LE(static_cast<double>(rates[q]), p.Bitrate * (1 + 3.6 / 3)) << "quality " << q;
    }
    // Each quality a finer rate factor: the files grow with it (by about a
    // quarter from low to middle on this texture, which its rates would
    // allow to grow by two thirds).
    EXPECT_LT(rates[0] * 1.15, rates[1]) << rates[0] << " " << rates[1];
    EXPECT_LT(rates[1] * 1.15, rates[2]) << rates[1] << " " << rates[2];
}

TEST_F(KitTest, MissingEncoderMapsToTheNearestAndSaysSo)
{
    KitParams p;
    p.Format = 10;  // PSP: a silent track in the asked audio encoder
    p.AudioCodec = "libfaac";
    std::string out = Path("psp.mp4");
    KitRun r = RunKit(p, out);
    ASSERT_TRUE(r.StartOk) << r.Error;
    ASSERT_EQ(r.Notes.size(), 1u);
    EXPECT_EQ(r.Notes[0], "Audio encoder libfaac is not available, using aac");
    ProbeResult pr = ProbeVideo(out);
    ASSERT_NE(pr.Audio(), nullptr);
    EXPECT_EQ(pr.Audio()->CodecName, "aac");
    // The silence lasts as long as the video.
    EXPECT_NEAR(pr.Duration, p.Frames / double(p.Fps), 0.1);
}

TEST_F(KitTest, OutputSizeMayDifferFromTheInput)
{
    KitParams p;
    p.W = 64;
    p.H = 48;
    p.FrameSize = "128x96";
    std::string out = Path("scaled.mp4");
    KitRun r = RunKit(p, out);
    ASSERT_TRUE(r.StartOk) << r.Error;
    ProbeResult pr = ProbeVideo(out);
    ASSERT_NE(pr.Video(), nullptr);
    EXPECT_EQ(pr.Video()->Width, 128);
    EXPECT_EQ(pr.Video()->Height, 96);
    EXPECT_EQ(pr.Video()->Frames, p.Frames);
}

TEST_F(KitTest, ExceptionFromAnEventReleasesTheTaskAndItsPartialFile)
{
    GEnabledSynchronize = false;
    std::string out = Path("broken.mp4");
    {
        TFFEncoder enc;
        enc.KeepPartialOutput = false;
        TFrameInputAdapter input;
        register_frameinput();
        int closes = 0;
        input.OnReadClose = [&] { ++closes; };
        input.OnReadFrame = [&](TYUVBuffer& Buf, const TFrameInfo& Info) {
            if (Info.FrameNumber == 5)
                throw std::runtime_error("stop here");
            return Bmp2YUV(Pattern(64, 48, Info.FrameNumber), Buf) ? 0 : -1;
        };
        TInputOptions io;
        io.FileFormat = "frameinput";
        int idx = enc.AddTask("a=" + std::to_string(input.Id()) + ";r=25/1;s=64*48;bpp=24;t=yuv;pf=yuv420p", io);
        TOutputOptions oo;
        oo.VideoFormat = 9;
        oo.Overwrite = true;
        ASSERT_TRUE(enc.SetOutputFile(idx, out, oo)) << enc.LastErrMessage();
        EXPECT_THROW(enc.Start(0), std::runtime_error);
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
    }
}

// A task of a batch given a share of the cores keeps its encoder to it:
// VP9 runs a worker for each thread but the one coding (the kit's coding
// thread, the one thread beside the test's); SVT-AV1 on one thread starts
// far fewer than on its own choice.
TEST_F(KitTest, EncoderThreadsKeepToTheTasksShare)
{
    auto added = [&](const char* Codec, int Threads) {
        KitParams p;
        p.Format = 24;
        p.VideoCodec = Codec;
        p.W = 640;
        p.H = 480;
        p.Frames = 40;  // past libvpx's lookahead: frames are coded while others are read
        p.Threads = Threads;
        const int before = ProcessThreads();
        KitRun r = RunKit(p, Path(std::string(Codec) + std::to_string(Threads) + ".webm"));
        EXPECT_TRUE(r.StartOk) << r.Error;
        return r.MostThreads - before;
    };
    for (int share : {1, 2}) {
        SCOPED_TRACE("share " + std::to_string(share));
        const int vp9 = added("libvpx-vp9", share);
        EXPECT_GE(vp9, 1);
        EXPECT_LE(vp9, share);
    }
    if (std::thread::hardware_concurrency() >= 2) {
        EXPECT_LT(added("libsvtav1", 1), added("libsvtav1", 0));
    }
}

TEST_F(KitTest, ReadFrameEndingAtOnceStillWritesAValidFile)
{
    KitParams p;
    p.Frames = 1;
    std::string out = Path("one.mkv");
    p.Format = 7;
    KitRun r = RunKit(p, out);
    ASSERT_TRUE(r.StartOk) << r.Error;
    ProbeResult pr = ProbeVideo(out);
    ASSERT_NE(pr.Video(), nullptr);
    EXPECT_EQ(pr.Video()->Frames, 1);
}

// ------------------------------------------------------------------ logger ---
TEST(KitLogger, EntriesOfOtherThreadsAreRaisedOnTheThreadOfTheNextKitCall)
{
    FFLoggerNeeded();
    std::vector<std::pair<std::thread::id, std::string>> seen;  // touched by the handler only
    FF_Logger().SetOnLog([&](uint64_t, int Level, const std::string& Text) {
        if (Level == 0)
            seen.emplace_back(std::this_thread::get_id(), Text);
    });
    // A helper thread logs an error outside any kit call: nothing is raised there.
    std::thread helper([] { FF_Logger().Log(0, "failure seen by a helper thread"); });
    helper.join();
    EXPECT_TRUE(seen.empty());
    // The next kit call on this thread raises it here.
    TFFEncoder enc;
    enc.LoadAVLib(LibDir);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, std::this_thread::get_id());
    EXPECT_EQ(seen[0].second, "failure seen by a helper thread");
    FF_Logger().SetOnLog(nullptr);
}

