// The engine's job records: what a front end hands to the worker for one
// batch (TConfigFlagV) and for each task (TConvertFlagV), the callbacks it
// passes with them, and the messages it receives back.
#pragma once

#include "MovrelExport.h"
#include "Qelclasses.h"   // HWND, WPARAM, LPARAM and the message transport

#include <cstdint>
#include <functional>
#include <string>

class TLog;
class TGPGraphics;

// ------------------------------------------------------------ basic types ---
using TColor = uint32_t;        // 0x00BBGGRR
using TVideoFormat = uint8_t;   // ordinal of the format table (MovrelFormats.h)

constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_CONVERT_TASKDONE = WM_USER + 5100;
constexpr uint32_t WM_CONVERT_ERROR = WM_USER + 5101;  // WParam: address of the error text, valid
                                                         // for the life of the process; LParam: task index
constexpr uint32_t WM_CONVERT_PROGRESS = WM_USER + 5102;
constexpr uint32_t WM_CONVERT_FINISHED = WM_USER + 5103;

constexpr int MaxBatchTasks = 65535;  // task index and count share one WParam

// The error text of a task the user stopped ("User Cancel"), which nobody
// shows. A cancel's WM_CONVERT_ERROR carries this very address, so its
// receiver tells a cancel by the address (IsUserCancel), never by the text.
MOVREL_API extern const char UserCancelText[];
inline bool IsUserCancel(WPARAM ErrorText)
{
    return ErrorText == reinterpret_cast<WPARAM>(UserCancelText);
}

// Image-sequence formats.
constexpr uint8_t itBMP = 0;
constexpr uint8_t itJPEG = 1;
constexpr uint8_t itPNG = 2;

enum TConvertMode : uint8_t { cmVideo = 0, cmImageSerial = 1 };
enum TOverwriteFlag : uint8_t { owOverwrite = 0, owOverwriteAll = 1, owNo = 2, owCancel = 3 };

// Asked on the UI thread (the worker waits) when a task's output file exists.
using TOverwritePromptProc = std::function<TOverwriteFlag(const std::string& FileName)>;
// Draws over every output frame or image on the worker thread (a logo).
using TCustomDrawGIFProc = std::function<void(TGPGraphics* Graphic, int W, int H, int Frame, int Count)>;

// ---------------------------------------------------------------- records ---
struct TVideoOutputConfig {
    TVideoFormat Format = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t FrameRate = 0;
    int32_t VideoBitrate = 0;   // bit/s
    std::string VideoCodec;     // display name; VideoEncoderCode turns it into an encoder
    int32_t AudioBitrate = 0;   // bit/s
    int32_t SampleRate = 0;     // Hz
    int32_t Channels = 0;
    std::string AudioCodec;
};

struct TConvertFlagV {
    std::string SourceFile;
    std::string OutputFile;     // video: the file; image sequence: the folder, ending with '/'
    bool AutoBackground = false;
    TColor BackgroundColor = 0;
    uint8_t ImageFormat = 0;    // itBMP, itJPEG, itPNG
    uint8_t ImageQuality = 0;   // JPEG quality 1-100
    bool OriginalSize = false;
    // The size asked is the source's own or a preset fraction of it: the
    // picture is drawn at that size and the rows and columns that round it up
    // to the encoder's step take the background colour. False: a size typed
    // by the user, the picture stretched over the rounded size. The source's
    // own size (OriginalSize) is always kept pixel for pixel.
    bool PadToStep = false;
    std::string ImagePrefix;
    std::string MusicFile;
    bool MusicLoop = false;
    TVideoOutputConfig VideoConfig;
    double Speed = 0;           // |Speed| <= 1e-12 means 1
    int64_t Duration = 0;       // Unit_Nano units; <= 0 not set
    int32_t LoopCount = 0;      // extra replays; <= 0 play once
    // False: each GIF frame is rounded on its own to whole video frames.
    // True: video frame k shows the GIF frame a browser shows at k / fps, so
    // the video lasts as long as the GIF plays (within one video frame).
    bool ExactTiming = false;
    // Bytes the output must fit in; <= 0 none. The video's bit rate (WebP:
    // its quality) then follows from it, the music's bits counted; the file
    // lands within 60-100 % of it where the content allows, and a file that
    // cannot be made to fit is not written (the task fails).
    int64_t TargetSize = 0;
};

struct TConfigFlagV {
    HWND Handle = 0;
    uint32_t MsgProgress = 0;
    uint32_t MsgTaskDone = 0;
    uint32_t MsgError = 0;
    uint32_t MsgFinished = 0;
    std::string TempDir;        // ends with '/'
    TCustomDrawGIFProc OnCustomDraw;      // empty = none
    TConvertMode Mode = cmVideo;
    std::string LibPath;        // FFmpeg library folder, ends with '/'
    TOverwritePromptProc OnOverwritePrompt; // empty = overwrite without asking
    TLog* Log = nullptr;        // not owned; nullptr = no log
    // Tasks converted at the same time: 1 one after the other; 0 as many as
    // the cores and the memory serve (AutoTasksAtOnce).
    int32_t TasksAtOnce = 0;
    // Threads each task's video encoder may use; 0: the cores divided among
    // the tasks at once (a batch of one task at a time leaves the choice to
    // the encoder). The coded bytes of some encoders (x264, the MPEG family's
    // slices) depend on their threads.
    int32_t EncoderThreads = 0;
};

// Fills the four message numbers of a batch record with WM_CONVERT_*.
inline void SetConvertMessages(TConfigFlagV& Config)
{
    Config.MsgProgress = WM_CONVERT_PROGRESS;
    Config.MsgTaskDone = WM_CONVERT_TASKDONE;
    Config.MsgError = WM_CONVERT_ERROR;
    Config.MsgFinished = WM_CONVERT_FINISHED;
}
