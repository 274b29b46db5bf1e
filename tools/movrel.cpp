// movrel: the engine's command-line tool. It uses only the engine's public
// header. One function per subcommand; main only dispatches.
#include "Movrel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QString>

#include <csignal>
#include <cerrno>
#include <cmath>
#include <malloc.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <string>

namespace {

constexpr int kFramesFrameRate = 25;

// A whole decimal number filling Text and within [Min, Max]; false otherwise
// (std::atoi gives no error and is undefined for a number out of its range).
bool ParseInt(const std::string& Text, long Min, long Max, int& Value)
{
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(Text.c_str(), &end, 10);
    if (Text.empty() || *end || errno == ERANGE || v < Min || v > Max)
        return false;
    Value = static_cast<int>(v);
    return true;
}

void Usage()
{
    std::fprintf(stderr,
                 "usage: movrel frames IN.gif OUTDIR\n"
                 "  frames  writes the composed picture of every frame as OUTDIR/0001.png, 0002.png, ...\n"
                 "          and prints per frame: index (0-based), left, top, width, height,\n"
                 "          delay (hundredths), disposal, video frames at 25 fps\n"
                 "usage: movrel video IN OUT [options]\n"
                 "  video   converts IN (an animated GIF, or a BMP, JPEG or PNG picture) into the video file OUT\n"
                 "    --format N|ext   format ordinal (4 AVI, 10 PSP, 9 MP4, 14 WMV, 7 MKV, 5 FLV,\n"
                 "                     8 MOV, 16 MPEG-2 25 fps, 17 MPEG-2 30 fps) or extension;\n"
                 "                     default: from OUT's extension\n"
                 "    --size WxH|original   frame size (rounded up to multiples of 4); default original\n"
                 "    --fps N          frame rate; default 25 (MPEG-2: its own rate, the only one taken)\n"
                 "    --bitrate N[k]   video bit rate in bit/s; default the format's suggestion\n"
                 "    --codec NAME     video encoder (H264, MPEG4, XVID, WMV2, FLV, MPEG2, ...)\n"
                 "    --speed X        playback speed factor; default 1\n"
                 "    --loops N        extra replays of the whole GIF\n"
                 "    --duration T     output length, seconds or hh:mm:ss.zzz (wins over --loops)\n"
                 "    --timing frame|exact   frame: each GIF frame rounded to whole video frames (default);\n"
                 "                     exact: the video lasts as long as the GIF plays\n"
                 "    --background auto|RRGGBB   canvas colour; default the GIF's own\n"
                 "    --music FILE     background music (MP3, WAV, WMA, ...), repeated to the video's length\n"
                 "    --music-once     play the music once; its track ends early when it is shorter\n"
                 "usage: movrel images IN OUTDIR [options]\n"
                 "  images  writes every frame of IN (an animated GIF; a still picture gives one)\n"
                 "          as OUTDIR/PREFIX01.png, PREFIX02.png, ... (numbered over all frames)\n"
                 "    --format bmp|jpeg|png   picture format; default png\n"
                 "    --quality N      JPEG quality 1-100; default 90\n"
                 "    --prefix P       file name prefix; default IN's name and \"_\"\n"
                 "    --background auto|RRGGBB   canvas colour; default the GIF's own\n"
                 "exit status: 0 done, 1 the conversion failed, 2 bad command line\n");
}

// movrel frames IN.gif OUTDIR
int CmdFrames(int argc, char** argv)
{
    if (argc != 4) {
        Usage();
        return 2;
    }
    const std::string input = argv[2];
    const QString outDir = QString::fromLocal8Bit(argv[3]);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "movrel: cannot create the folder %s\n", argv[3]);
        return 1;
    }
    TGIFImage gif;
    gif.SetAnimate(false);
    gif.DrawOptions.Exclude(goAsync);
    gif.LoadFromFile(input);
    const std::vector<int> counts = GifVideoFrameCounts(&gif, kFramesFrameRate, 1.0);
    const TColor back = gif.GetBackgroundColorEx();
    // One picture carried from frame to frame: each frame costs itself alone.
    // The pictures are written on a few threads meanwhile (fast zlib level;
    // PNG stays lossless).
    auto bmp = std::make_unique<TBitmap>(gif.Width(), gif.Height(), pf24bit);
    struct Writing {
        QString Path;
        std::future<bool> Done;
    };
    std::deque<Writing> writing;
    auto finishOldest = [&] {
        Writing w = std::move(writing.front());
        writing.pop_front();
        if (w.Done.get())
            return true;
        std::fprintf(stderr, "movrel: cannot write %s\n", w.Path.toLocal8Bit().constData());
        return false;
    };
    for (int i = 0; i < gif.Images.Count(); ++i) {
        AdvancePreviewBmp(&gif, i, back, bmp.get());
        char name[32];
        std::snprintf(name, sizeof name, "%04d.png", i + 1);
        const QString path = QDir(outDir).filePath(QString::fromLatin1(name));
        QImage picture = bmp->Image().copy();
        writing.push_back({path, std::async(std::launch::async, [picture, path] {
                               return picture.save(path, "PNG", 90);
                           })});
        TGIFSubImage* s = gif.Images[i];
        std::printf("%d %d %d %d %d %d %d %d\n", i, s->GetBounds(1), s->GetBounds(2), s->GetBounds(3),
                    s->GetBounds(4), s->DelayEx(), s->DisposalEx(), counts[static_cast<size_t>(i)]);
        if (writing.size() >= 8 && !finishOldest())
            return 1;
    }
    while (!writing.empty())
        if (!finishOldest())
            return 1;
    return 0;
}

// Runs one task on the engine's worker thread while this thread serves its
// messages: progress goes to standard output as it changes. True when the
// task reported itself done; *Error receives the engine's error text,
// *Signal the number of a signal that cancelled it (0 when none did).
bool RunOneTask(const TConvertFlagV& Task, TConvertMode Mode, std::string* Error, int* Signal)
{
    TConfigFlagV config;
    SetConvertMessages(config);
    config.Mode = Mode;
    config.TempDir = QDir::tempPath().toStdString() + "/";
    config.LibPath = QCoreApplication::applicationDirPath().toStdString() + "/resource/FFDLL/";

    bool taskDone = false;
    int lastPercent = -1;
    config.Handle = AllocateHWnd([&](uint32_t Msg, WPARAM W, LPARAM L) {
        if (Msg == WM_CONVERT_PROGRESS && L != lastPercent) {
            lastPercent = static_cast<int>(L);
            std::printf("progress %d%%\n", lastPercent);
            std::fflush(stdout);
        } else if (Msg == WM_CONVERT_TASKDONE) {
            taskDone = true;
        } else if (Msg == WM_CONVERT_ERROR) {
            *Error = reinterpret_cast<const char*>(W);
        }
    });

    std::vector<const TConvertFlagV*> tasks{&Task};
    auto* thread = new TConvertThreadV(tasks, &config);
    QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // SIGINT and SIGTERM during the task cancel it (the engine removes an
    // unfinished video); the caller then ends with 128 + the signal's number.
    *Signal = 0;
    const std::unique_ptr<QObject> quitSignals(HandleQuitSignals(
        {SIGINT, SIGTERM},
        [&](int Number) {
            *Signal = Number;
            thread->Cancel(); // the worker ends the task; its end quits the loop
        },
        nullptr));
    thread->Resume();
    QCoreApplication::exec();
    delete thread;
    QCoreApplication::sendPostedEvents();
    DeallocateHWnd(config.Handle);
    return taskDone;
}


// ------------------------------------------------------------ video ---
// The logical screen size in a GIF's header; false for a file that is no GIF.
bool GifScreenSize(const std::string& FileName, int& Width, int& Height)
{
    unsigned char head[10] = {};
    std::FILE* f = std::fopen(FileName.c_str(), "rb");
    if (!f)
        return false;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n < sizeof head || std::memcmp(head, "GIF8", 4) != 0)
        return false;
    Width = head[6] | (head[7] << 8);
    Height = head[8] | (head[9] << 8);
    return true;
}

int FormatFromText(const std::string& Text)
{
    if (!Text.empty() && Text.find_first_not_of("0123456789") == std::string::npos) {
        int f = std::atoi(Text.c_str());
        return f >= 0 && f < vfNone ? f : -1;
    }
    const std::string ext = LowerCase(Text.empty() || Text[0] == '.' ? Text : "." + Text);
    // the usual format of each extension first
    for (int f : {vfMP4, vfAVI, vfWMV, vfMKV, vfFLV, vfMOV, vfMPEG2})
        if (ext == VideoFormatInfo(f).Ext)
            return f;
    return -1;
}

// Parses an RRGGBB (or #RRGGBB) colour into 0x00BBGGRR; false when malformed.
bool ParseColour(const std::string& Text, TColor& Colour)
{
    const std::string hex = !Text.empty() && Text[0] == '#' ? Text.substr(1) : Text;
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    const unsigned long rgb = std::strtoul(hex.c_str(), nullptr, 16);
    Colour = static_cast<TColor>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
    return true;
}

// movrel video IN OUT [options]
int CmdVideo(int argc, char** argv)
{
    if (argc < 4) {
        Usage();
        return 2;
    }
    TConvertFlagV task;
    task.SourceFile = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath().toStdString();
    task.OutputFile = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath().toStdString();
    task.AutoBackground = true;
    task.OriginalSize = true;
    task.Speed = 1;
    task.MusicLoop = true;
    int format = -1, fps = 0, bitrate = 0;
    for (int i = 4; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--music-once") {
            task.MusicLoop = false;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "movrel: %s needs a value\n", opt.c_str());
            return 2;
        }
        const std::string val = argv[++i];
        if (opt == "--format") {
            format = FormatFromText(val);
            if (format < 0) {
                std::fprintf(stderr, "movrel: unknown format %s\n", val.c_str());
                return 2;
            }
        } else if (opt == "--size") {
            if (val != "original") {
                int w = 0, h = 0;
                if (std::sscanf(val.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192) {
                    std::fprintf(stderr, "movrel: bad size %s\n", val.c_str());
                    return 2;
                }
                task.OriginalSize = false;
                task.VideoConfig.Width = w;
                task.VideoConfig.Height = h;
            }
        } else if (opt == "--fps") {
            if (!ParseInt(val, 1, 120, fps)) {
                std::fprintf(stderr, "movrel: bad frame rate %s\n", val.c_str());
                return 2;
            }
        } else if (opt == "--bitrate") {
            double b = std::atof(val.c_str());
            if (!val.empty() && (val.back() == 'k' || val.back() == 'K'))
                b *= 1000;
            // Checked before the conversion: a double beyond int does not convert.
            if (!(b >= 1 && b <= INT32_MAX)) {
                std::fprintf(stderr, "movrel: bad bit rate %s\n", val.c_str());
                return 2;
            }
            bitrate = static_cast<int>(b);
        } else if (opt == "--music") {
            task.MusicFile = QFileInfo(QString::fromLocal8Bit(val.c_str())).absoluteFilePath().toStdString();
        } else if (opt == "--codec") {
            task.VideoConfig.VideoCodec = val;
        } else if (opt == "--speed") {
            task.Speed = std::atof(val.c_str());
            if (!std::isfinite(task.Speed) || task.Speed <= 0) {
                std::fprintf(stderr, "movrel: bad speed %s\n", val.c_str());
                return 2;
            }
        } else if (opt == "--loops") {
            if (!ParseInt(val, 0, INT32_MAX, task.LoopCount)) {
                std::fprintf(stderr, "movrel: bad loop count %s\n", val.c_str());
                return 2;
            }
        } else if (opt == "--duration") {
            task.Duration = StrToPTS(val);
            if (task.Duration <= 0) {
                std::fprintf(stderr, "movrel: bad duration %s\n", val.c_str());
                return 2;
            }
        } else if (opt == "--timing") {
            if (val != "frame" && val != "exact") {
                std::fprintf(stderr, "movrel: bad timing %s (frame or exact)\n", val.c_str());
                return 2;
            }
            task.ExactTiming = val == "exact";
        } else if (opt == "--background") {
            if (val != "auto") {
                if (!ParseColour(val, task.BackgroundColor)) {
                    std::fprintf(stderr, "movrel: bad colour %s\n", val.c_str());
                    return 2;
                }
                task.AutoBackground = false;
            }
        } else {
            std::fprintf(stderr, "movrel: unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    if (format < 0)
        format = FormatFromText(QFileInfo(QString::fromStdString(task.OutputFile)).suffix().toStdString());
    if (format < 0) {
        std::fprintf(stderr, "movrel: give --format; the extension of %s names no format\n", argv[3]);
        return 2;
    }
    const TVideoFormatInfo info = VideoFormatInfo(static_cast<TVideoFormat>(format));
    const bool fixedRate = info.FrameRates.size() == 1;
    if (fixedRate && fps != 0 && std::to_string(fps) != info.FrameRates[0]) {
        // The two MPEG-2 formats play at one rate each, as the program offers them.
        std::fprintf(stderr, "movrel: the %s format plays at %s fps only\n", info.Description.c_str(),
                     info.FrameRates[0].c_str());
        return 2;
    }
    if (fps == 0)
        fps = std::max(1, std::atoi(info.DefaultFrameRate.c_str()));
    TVideoOutputConfig& vc = task.VideoConfig;
    vc.Format = static_cast<TVideoFormat>(format);
    vc.FrameRate = fps;
    vc.AudioCodec = info.DefaultAudioCodec;
    vc.AudioBitrate = info.DefaultAudioBitrate;
    vc.SampleRate = info.DefaultSampleRate;
    vc.Channels = info.DefaultChannels;

    // Refused before anything reads the files (a FIFO would block).
    const std::string problem = TaskFileProblem(task, cmVideo);
    if (!problem.empty()) {
        std::fprintf(stderr, "movrel: %s\n", problem.c_str());
        return 1;
    }
    int argcApp = 1;
    QCoreApplication app(argcApp, argv);
    if (bitrate == 0) {
        int w = vc.Width, h = vc.Height;
        if (task.OriginalSize) {
            // The size from the file's header: the GIF is decoded once, by
            // the engine. A still picture's size comes from the picture
            // reader; the engine reports an unreadable file itself.
            if (!GifScreenSize(task.SourceFile, w, h)) {
                const QSize still = QImageReader(QString::fromStdString(task.SourceFile)).size();
                w = still.isValid() ? still.width() : 0;
                h = still.isValid() ? still.height() : 0;
            }
        }
        bitrate = VBitrate(format, (w + 3) / 4 * 4, (h + 3) / 4 * 4, fps, vqMiddle);
    }
    vc.VideoBitrate = bitrate;

    std::string error;
    int signal = 0;
    const bool taskDone = RunOneTask(task, cmVideo, &error, &signal);

    if (signal) {
        std::fprintf(stderr, "movrel: stopped by signal %d (%s); no video was written\n", signal, strsignal(signal));
        return 128 + signal;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "movrel: %s\n", error.c_str());
        return 1;
    }
    if (!taskDone || !QFileInfo::exists(QString::fromStdString(task.OutputFile))) {
        std::fprintf(stderr, "movrel: no video was written\n");
        return 1;
    }
    std::printf("wrote %s (%s, %d fps, %d bit/s)\n", task.OutputFile.c_str(), info.Description.c_str(), fps, bitrate);
    return 0;
}

// ----------------------------------------------------------- images ---
// movrel images IN OUTDIR [options]
int CmdImages(int argc, char** argv)
{
    if (argc < 4) {
        Usage();
        return 2;
    }
    const QFileInfo input(QString::fromLocal8Bit(argv[2]));
    TConvertFlagV task;
    task.SourceFile = input.absoluteFilePath().toStdString();
    task.OutputFile = QDir(QString::fromLocal8Bit(argv[3])).absolutePath().toStdString() + "/";
    task.ImagePrefix = input.completeBaseName().toStdString() + "_";
    task.ImageFormat = itPNG;
    task.ImageQuality = 90;
    task.AutoBackground = true;
    for (int i = 4; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "movrel: %s needs a value\n", opt.c_str());
            return 2;
        }
        const std::string val = argv[++i];
        if (opt == "--format") {
            if (val == "bmp")
                task.ImageFormat = itBMP;
            else if (val == "jpeg" || val == "jpg")
                task.ImageFormat = itJPEG;
            else if (val == "png")
                task.ImageFormat = itPNG;
            else {
                std::fprintf(stderr, "movrel: unknown picture format %s (bmp, jpeg or png)\n", val.c_str());
                return 2;
            }
        } else if (opt == "--quality") {
            int q = 0;
            if (!ParseInt(val, 1, 100, q) || val.find_first_not_of("0123456789") != std::string::npos) {
                std::fprintf(stderr, "movrel: bad quality %s (1-100)\n", val.c_str());
                return 2;
            }
            task.ImageQuality = static_cast<uint8_t>(q);
        } else if (opt == "--prefix") {
            if (val.find('/') != std::string::npos) {
                std::fprintf(stderr, "movrel: a prefix names no folder: %s\n", val.c_str());
                return 2;
            }
            task.ImagePrefix = val;
        } else if (opt == "--background") {
            if (val != "auto") {
                if (!ParseColour(val, task.BackgroundColor)) {
                    std::fprintf(stderr, "movrel: bad colour %s\n", val.c_str());
                    return 2;
                }
                task.AutoBackground = false;
            }
        } else {
            std::fprintf(stderr, "movrel: unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    const std::string problem = TaskFileProblem(task, cmImageSerial);
    if (!problem.empty()) {
        std::fprintf(stderr, "movrel: %s\n", problem.c_str());
        return 1;
    }

    int argcApp = 1;
    QCoreApplication app(argcApp, argv);
    std::string error;
    int signal = 0;
    const bool taskDone = RunOneTask(task, cmImageSerial, &error, &signal);

    if (signal) {
        std::fprintf(stderr, "movrel: stopped by signal %d (%s) after the current picture\n", signal,
                     strsignal(signal));
        return 128 + signal;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "movrel: %s\n", error.c_str());
        return 1;
    }
    if (!taskDone) {
        std::fprintf(stderr, "movrel: no pictures were written\n");
        return 1;
    }
    const int written = static_cast<int>(QDir(QString::fromStdString(task.OutputFile))
                                             .entryList({QString::fromStdString(task.ImagePrefix) + "*"}, QDir::Files)
                                             .size());
    std::printf("wrote %d pictures to %s\n", written, task.OutputFile.c_str());
    return 0;
}

struct TCommand {
    const char* Name;
    int (*Run)(int argc, char** argv);
};

const TCommand kCommands[] = {
    {"frames", CmdFrames},
    {"video", CmdVideo},
    {"images", CmdImages},
};

} // namespace

int main(int argc, char** argv)
{
    // Pictures of a few hundred kilobytes are made and dropped for every
    // frame; keeping freed memory in the heap instead of returning it to the
    // system at once saves the system the work of clearing fresh pages again
    // and again (a large part of the time of a picture sequence).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    if (argc < 2) {
        Usage();
        return 2;
    }
    for (const TCommand& c : kCommands) {
        if (std::strcmp(argv[1], c.Name) != 0)
            continue;
        try {
            return c.Run(argc, argv);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "movrel: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "movrel: unknown command '%s'\n", argv[1]);
    Usage();
    return 2;
}
