// The encoding kit: encoder tasks over the FFmpeg libraries, the frame input
// through which a program hands its frames to an encoder task, the kit's
// process-wide lock and its logger.
//
// An encoder task reads from a frame input named by a "frameinput" URL,
//   "a=<id>;r=<num>/<den>;s=<width>*<height>;bpp=24;t=yuv;pf=yuv420p",
// where <id> is the adapter's Id(): adapters are found through a process-wide
// registry, never through an address written into the text. Frames are
// pulled one by one through the adapter's read-frame event, encoded and
// muxed at once; nothing is collected.
//
// Other layouts: "bpp=32;t=yuv;pf=yuva420p" adds a plane of transparency
// (255 opaque), for an encoder that codes it (VP9; others drop it);
// "bpp=32;t=rgb;pf=bgra" is one packed plane of B, G, R, A bytes per pixel
// (straight, not premultiplied alpha), of any size, for the animated picture
// formats. "r=0/1" gives each picture its own display time: the read-frame
// event sets TFrameInfo::Duration, and the file keeps it (to the
// millisecond) instead of a frame rate.
#pragma once

#include "MovrelFormats.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// ------------------------------------------------------------- frame input ---
// One picture the read-frame event fills: planar YUV 4:2:0 (Data[0..2]),
// with the transparency plane in Data[3] for "yuva420p"; or, for "bgra",
// the packed pixels in Data[0].
struct TYUVBuffer {
    uint8_t* Data[4] = {nullptr, nullptr, nullptr, nullptr};
    int Linesize[4] = {0, 0, 0, 0};
    int Width = 0;
    int Height = 0;
};

// Frame record of the read-frame event.
struct TFrameInfo {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerPixel = 24;
    int32_t TaskIndex = 0;
    int32_t FrameNumber = 0;    // 1-based
    int64_t PTS = 0;            // Unit_Nano units from the start
    // With "r=0/1": set by the event, the Unit_Nano units the picture is
    // shown (a millisecond at least; kept to the millisecond).
    int64_t Duration = 0;
};

class TFrameInputAdapter {
public:
    TFrameInputAdapter();
    ~TFrameInputAdapter();
    TFrameInputAdapter(const TFrameInputAdapter&) = delete;
    TFrameInputAdapter& operator=(const TFrameInputAdapter&) = delete;

    // Number naming this adapter in a "frameinput" URL ("a=" field).
    int Id() const { return FId; }

    std::function<void()> OnReadHeader;
    std::function<void()> OnReadClose;
    // Fills Buffer with the frame Info.FrameNumber (and sets Info.Duration with
    // "r=0/1"); returns 0 (frame written)
    // or -1 (end of input).
    std::function<int(TYUVBuffer& Buffer, TFrameInfo& Info)> OnReadFrame;

private:
    int FId;
};

// Makes the "frameinput" input format known to encoder tasks; call after
// LoadAVLib. Harmless to call again.
void register_frameinput();

// ----------------------------------------------------------------- options ---
struct TInputOptions {
    std::string FileFormat;     // "frameinput"
};

struct TOutputOptions {
    int VideoFormat = vfNone;   // TVideoFormat ordinal (MovrelFormats.h); picks muxer and default encoders
    std::string FileFormat;     // muxer name; empty: from VideoFormat, else from the file name
    std::string FrameSize;      // "WxH"; empty: the input's size
    int64_t VideoBitrate = 0;   // bit/s; 0: the encoder's default
    std::string VideoCodec;     // encoder name; empty: the format's default
    std::string AudioCodec;     // encoder of an audio track the format needs; empty: default
    std::string VideoPreset;    // "libx264-<preset>"; empty or "libx264-default": x264's own default (medium)
    int AudioBitrate = 0;       // 0: the format's default
    int SampleRate = 0;
    int AudioChannels = 0;
    bool Overwrite = false;     // replace an existing file; false: SetOutputFile refuses it
    // The file the output is for, when it is written under a temporary name
    // (renamed, or merged, when complete): errors name this one, the file
    // the user knows. Empty: the file written.
    std::string ShownFileName;
    bool FastStart = false;     // the index at the front of the file, where the format has one there
    // Threads the video encoder may use (its share when several encoders
    // run at once); 0: its own choice for the machine.
    int Threads = 0;
    // Animated pictures: how often the animation plays (0 forever), and the
    // quality of a format that codes at one (1-99 lossy, 100 lossless).
    int Plays = 1;
    int Quality = 100;
    // The bit rate is a limit that wins over the encoders' quality floors
    // (the file must fit in a size).
    bool StrictRate = false;
};

void InitInputOptions(TInputOptions& Options);
void InitOutputOptions(TOutputOptions& Options);

// ------------------------------------------------------------------ events ---
struct TFFProgressInfo {
    int32_t TaskIndex = 0;
    int32_t Reserved = 0;
    int32_t FrameNumber = 0;    // frames encoded so far
    int32_t Reserved2 = 0;
    int64_t CurrentDuration = 0;  // Unit_Nano units written so far
};

struct TFFTerminateInfo {
    int32_t TaskIndex = 0;
    int32_t Frames = 0;         // frames encoded
    bool Finished = false;      // true: the file was completed
};

// ----------------------------------------------------------------- encoder ---
// A log entry of the kit (see the logger below).
using TFFLogEvent = std::function<void(uint64_t ThreadId, int Level, const std::string& Text)>;

class TFFEncoder {
public:
    TFFEncoder();
    ~TFFEncoder();
    TFFEncoder(const TFFEncoder&) = delete;
    TFFEncoder& operator=(const TFFEncoder&) = delete;

    // Checks that the FFmpeg libraries the engine is linked against
    // (libavutil, libswresample, libswscale, libavcodec, libavformat) are of
    // the versions this build uses. The folder is optional: a library file
    // in it (by soname) is loaded and checked as well. False with
    // LastErrMessage on failure.
    bool LoadAVLib(const std::string& LibPath);

    // Adds a task reading from the URL; its index, or -1 with LastErrMessage.
    int AddTask(const std::string& URL, const TInputOptions& Options);
    // Sets up the task's output: encoders, muxer, file and header. False with
    // LastErrMessage; the task then has no output (remove it).
    bool SetOutputFile(int TaskIndex, const std::string& FileName, const TOutputOptions& Options);
    void RemoveTask(int TaskIndex);
    void ClearTasks();
    // Encodes every task from StartIndex on, one after the other, raising the
    // events where SynchronizeEvents says. Returns when
    // done; false when a task failed (LastErrMessage, and a level-0 log
    // entry). An exception from an event leaves Start after the task's
    // resources are released.
    bool Start(int StartIndex = 0);

    const std::string& LastErrMessage() const { return FLastErrMessage; }
    // Encoder substitutions made by the last SetOutputFile, one text each
    // ("Audio encoder libfaac is not available, using aac").
    const std::vector<std::string>& Notes() const { return FNotes; }

    // Keep the file of a task whose encoding failed or was broken off by an
    // exception; when false the kit deletes it.
    bool KeepPartialOutput = true;
    // True: this encoder's events (progress, terminate, the frame input's)
    // are raised on the UI thread, the encoding thread waiting; false: on the
    // thread that calls the kit. Starts as GEnabledSynchronize.
    bool SynchronizeEvents;

    // The log entries this encoder made, on its own calls, its coding thread
    // and FFmpeg's threads working for it: they go to this handler, not to
    // the logger's (which gets them when none is set), so an error of one
    // encoder never reaches the handler of another.
    void SetOnLog(TFFLogEvent Handler);

    std::function<void(const TFFProgressInfo&)> OnProgress;
    std::function<void(const TFFTerminateInfo&)> OnTerminate;

    struct TTask;

private:
    // Runs Step, which fails by throwing TFFError: true when it did not;
    // false with LastErrMessage set when it did.
    bool Attempt(const std::function<void()>& Step);
    void OpenOutput(TTask& Task, const std::string& FileName, const TOutputOptions& Options);
    bool RunTask(int Index);

    std::vector<std::unique_ptr<TTask>> FTasks;
    std::string FLastErrMessage;
    std::vector<std::string> FNotes;
};

// What a new encoder's SynchronizeEvents starts as: true (the default),
// events on the UI thread; false, on the thread that calls the kit. A program
// that runs encoders on threads of its own sets each encoder's property
// instead, so that one task never changes another's.
extern std::atomic<bool> GEnabledSynchronize;

// The kit's process-wide lock around the setup of encoder tasks.
void FF_Lock_FFVCL();
void FF_Unlock_FFVCL();

// ------------------------------------------------------------------ logger ---
// FFmpeg's log, passed on as entries (thread id, level, text). Levels:
// 0 error (FFmpeg's AV_LOG_ERROR and worse, and the kit's own failures),
// 1 warning, 2 information, 3 detail. Entries made on a thread inside a kit
// call are raised there at once; entries of FFmpeg's helper threads are
// queued and raised on the next thread that enters or runs a kit call, so
// the handler never runs on a thread it does not know. An entry that belongs
// to an encoder (see TFFEncoder::SetOnLog) goes to that encoder's handler.
class TFFLogger {
public:
    void SetOnLog(TFFLogEvent Handler);
    // Raises one entry (used by the kit for its own messages too).
    void Log(int Level, const std::string& Text);
};

// Collects the error entries (level 0) FFmpeg makes on the calling thread
// while it exists, so a failure can name FFmpeg's reason ("non monotonically
// increasing dts") besides the code of the call that failed. One per thread.
class TFFLogCapture {
public:
    TFFLogCapture();
    ~TFFLogCapture();
    TFFLogCapture(const TFFLogCapture&) = delete;
    TFFLogCapture& operator=(const TFFLogCapture&) = delete;
    // The last error entry, "" when there was none.
    const std::string& LastError() const { return FLastError; }
    void Add(const std::string& Text) { FLastError = Text; }

private:
    TFFLogCapture* FPrevious;
    std::string FLastError;
};

// Installs the logger into FFmpeg (once per process).
void FFLoggerNeeded();
TFFLogger& FF_Logger();
