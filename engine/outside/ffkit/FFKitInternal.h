// What the files of the encoding kit share and nothing else sees: the way
// the kit fails, the way events reach the UI thread, the logger's kit-call
// marker, the frame-input registry, the encoder task and the coding thread.
#pragma once

#include "FFEncoder.h"
#include "FFHandles.h"
#include "FFProgramStreamTail.h"
#include "FFVideoQuality.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// ----------------------------------------------------------------- failures ---
// The kit fails one way: a step that cannot go on throws TFFError (FFFail)
// with the text a user reads, FFmpeg's text for the failed call's code last
// ("Could not open video encoder libx264: Invalid argument"). The kit's entry
// points catch it and report it the way their interface says (false or -1
// with LastErrMessage, a level-0 log entry, OnError). Whatever else leaves an
// event handler (a cancel) is no TFFError: it passes through the kit after
// the resources of the step are released.
class TFFError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// FFmpeg's text for an error code.
std::string AvErr(int Code);
// Throws TFFError with Text.
[[noreturn]] void FFFail(const std::string& Text);
// Throws TFFError with What, ": " and FFmpeg's text for Code.
[[noreturn]] void FFFail(const std::string& What, int Code);

// The kernel's id of the calling thread (what log entries carry).
uint64_t CurrentThreadId();
bool PathExists(const std::string& p);

// Raises an event of Owner's: on the UI thread, the calling thread waiting,
// when Owner's events ask for it (see TFFEncoder::SynchronizeEvents); else
// on the calling thread.
void RaiseEvent(const TFFEncoder* Owner, const std::function<void()>& Event);

// ------------------------------------------------------------------ logger ---
// Raises the entries FFmpeg's helper threads queued.
void DrainLogQueue();

// Entries made on the calling thread while it exists belong to Owner (none
// when nullptr): the coding thread of an encoder.
class TLogOwnerScope {
public:
    explicit TLogOwnerScope(const TFFEncoder* Owner);
    ~TLogOwnerScope();
    TLogOwnerScope(const TLogOwnerScope&) = delete;
    TLogOwnerScope& operator=(const TLogOwnerScope&) = delete;

private:
    const TFFEncoder* FPrevious;
};

// Marks the calling thread as inside a kit call for the logger (of Owner,
// whose entries then go to Owner's handler), and raises the entries FFmpeg's
// helper threads queued meanwhile.
struct TKitCall {
    explicit TKitCall(const TFFEncoder* Owner = nullptr);
    ~TKitCall();
    TKitCall(const TKitCall&) = delete;
    TKitCall& operator=(const TKitCall&) = delete;

private:
    TLogOwnerScope FOwner;
};

// FFmpeg names the context an entry comes from (a codec or a muxer): entries
// of a registered context belong to its encoder, whatever thread made them.
void RegisterLogContext(const void* Context, const TFFEncoder* Owner);
void UnregisterLogContext(const void* Context);
// An encoder comes and goes: its queued entries are dropped with it.
void AddLogOwner(const TFFEncoder* Owner);
void RemoveLogOwner(const TFFEncoder* Owner);

// ------------------------------------------------------- adapter registry ---
// The adapter with the Id, or nullptr when it is gone.
TFrameInputAdapter* FindAdapter(int Id);
// Set by register_frameinput.
extern std::atomic<bool> FrameInputRegistered;

// -------------------------------------------------------------------- task ---
struct TFFEncoder::TTask {
    const TFFEncoder* Owner = nullptr;  // whose log entries this task's contexts make
    // Input.
    int AdapterId = 0;
    AVRational Rate{0, 1};
    int InWidth = 0;
    int InHeight = 0;
    AVPixelFormat InFormat = AV_PIX_FMT_YUV420P;   // the pictures the frame input gives
    // "r=0/1": every picture has its own duration; the encoder counts
    // milliseconds and the pictures' times are the sums of the durations.
    bool VariableTiming = false;
    bool HeaderRead = false;

    // Output, set up by SetOutputFile.
    std::string OutputFile;
    std::string ShownFile;         // the name errors give it (TOutputOptions::ShownFileName)
    bool FileCreated = false;
    TAVOutputPtr Out;
    TAVCodecContextPtr VEnc;
    TAVCodecContextPtr AEnc;
    AVStream* VStream = nullptr;
    AVStream* AStream = nullptr;
    TSwsContextPtr Sws;            // input picture to encoder picture, when they differ
    TAVFramePtr InFrame;           // the input picture, when it differs from the encoder's
    // Encoder pictures. An encoder may keep a reference to the pictures it
    // was given (the MPEG family does, until it has coded them); the next
    // picture is written into one it let go of, so no frame is copied or
    // allocated per picture once the pool is as large as the encoder's delay.
    std::vector<TAVFramePtr> FramePool;
    TAVFramePtr AFrame;            // one frame of silence
    TAVPacketPtr Packet;
    int64_t AudioNextPts = 0;      // in samples
    int64_t VideoBits = 0;         // coded so far
    int64_t PictureEnd = 0;        // variable timing: where the last picture handed over ends, ms
    int64_t LastDuration = 0;      // variable timing: the last picture's duration, ms
    TRateCeiling Ceiling;
    TProgramStreamTail Tail;       // the muxer's way in for every packet

    bool HasOutput() const { return Out != nullptr; }

    // A pool picture no encoder holds any more; a new one when all are held.
    AVFrame* FreePicture(int& Ret)
    {
        for (const TAVFramePtr& f : FramePool)
            if (av_frame_is_writable(f.get()))
                return f.get();
        TAVFramePtr f(av_frame_alloc());
        if (!f) {
            Ret = AVERROR(ENOMEM);
            return nullptr;
        }
        f->format = VEnc->pix_fmt;
        f->width = VEnc->width;
        f->height = VEnc->height;
        if ((Ret = av_frame_get_buffer(f.get(), 0)) < 0)
            return nullptr;
        FramePool.push_back(std::move(f));
        return FramePool.back().get();
    }

    void CloseOutput(bool DeleteFile)
    {
        UnregisterLogContext(Out.get());
        UnregisterLogContext(VEnc.get());
        UnregisterLogContext(AEnc.get());
        Out.reset();   // closes the file
        VStream = AStream = nullptr;
        VEnc.reset();
        AEnc.reset();
        Sws.reset();
        InFrame.reset();
        FramePool.clear();
        AFrame.reset();
        Packet.reset();
        Tail = TProgramStreamTail();
        if (DeleteFile && FileCreated)
            std::remove(OutputFile.c_str());
        FileCreated = false;
    }

    void CloseInput()
    {
        if (!HeaderRead)
            return;
        HeaderRead = false;
        if (TFrameInputAdapter* a = FindAdapter(AdapterId))
            if (a->OnReadClose)
                RaiseEvent(Owner, a->OnReadClose);
    }

    ~TTask() { CloseOutput(false); }
};

// ------------------------------------------------------------ coding thread ---
// Moves every packet the encoder has ready into the muxer through Tail; adds
// their bits to *Bits when given.
int WritePackets(AVFormatContext* Out, TProgramStreamTail& Tail, AVCodecContext* Enc, AVStream* St, AVPacket* Pkt,
                 int64_t* Bits = nullptr);

// Codes and muxes the pictures the encoding thread hands over, on a thread of
// its own, so that drawing the next picture overlaps with coding this one.
// At most two pictures wait. FFmpeg's log entries made here are raised on the
// encoding thread (see the logger).
class TCodingThread {
public:
    explicit TCodingThread(TFFEncoder::TTask& Task) : FTask(Task), FThread([this] { Run(); }) {}
    ~TCodingThread() { Finish(); }

    // Waits until a picture handed over next need not wait; false when
    // coding has failed (see Failed).
    bool WaitForRoom();
    // Hands a picture over; the queue keeps its own reference, so the caller
    // does not write into it again before it has been coded. False when
    // coding has failed (see Failed).
    bool Put(AVFrame* Picture);
    // Codes what was handed over, then stops the thread.
    void Finish();
    int Coded();
    bool Failed(std::string& Error);

private:
    void Run();
    // One picture into the encoder and the muxer, with silence up to its
    // end; throws TFFError.
    void Code(AVFrame* Picture);

    TFFEncoder::TTask& FTask;
    std::mutex FLock;
    std::condition_variable FCond;
    std::deque<TAVFramePtr> FQueue;
    bool FEnd = false;
    bool FFailed = false;
    std::string FError;
    int FCoded = 0;
    std::thread FThread;  // last: starts when everything above exists
};
