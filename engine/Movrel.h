// Movrel, the conversion engine: the one header its front ends include.
//
// A front end fills one TConvertFlagV per task and one TConfigFlagV for the
// batch, hands them to a TConvertThreadV and from then on hears about the
// batch only through the four messages posted to the window handle it named
// (see AllocateHWnd below) and through the two callbacks of TConfigFlagV.
//
// Text is UTF-8 throughout (std::string).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Qelclasses.h"   // HWND, WPARAM, LPARAM and the message transport

class TLog;
class TGPGraphics;
class TBitmap;
class TGIFImage;
class TGIFSubImage;

// ------------------------------------------------------------ basic types ---
using TColor = uint32_t;        // 0x00BBGGRR
using TVideoFormat = uint8_t;   // ordinal of the encoding kit's format table, 38 = none

constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_CONVERT_TASKDONE = WM_USER + 5100;
constexpr uint32_t WM_CONVERT_ERROR = WM_USER + 5101;  // WParam: address of the error text, valid
                                                         // for the life of the process; LParam: task index
constexpr uint32_t WM_CONVERT_PROGRESS = WM_USER + 5102;
constexpr uint32_t WM_CONVERT_FINISHED = WM_USER + 5103;

constexpr int MaxBatchTasks = 65535;  // task index and count share one WParam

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
};

// Message transport (Qelclasses.h): AllocateHWnd makes a receiver on the UI
// thread, PostMessage posts to it from any thread, DeallocateHWnd releases it.

// -------------------------------------------------------- preview frames ---
// TGIFImage / TGIFSubImage (the GIF reader) and TBitmap (the bitmap class).
#include "GIFImage.h"
#include "Graphics.h"

// Composes frame Index of a loaded GIF into a new 24-bit picture of the
// logical screen size (Bmp receives it; the caller frees it). Starts at the
// frame FindPriorFullImage names, so earlier frames need not be drawn.
void MakeSubImagePreviewBmp(TGIFImage* Gif, int Index, TColor BackColor, TBitmap*& Bmp);
// The frame from which a correct picture of frame Index can be composed.
int FindPriorFullImage(TGIFImage* Gif, int Index);
// A new 24-bit copy of a frame's pixels / of its mask (nullptr when the frame
// has none); the caller frees them.
TBitmap* MakeCopySubBitmap(TGIFSubImage* SubImage, bool ViaCanvas);
TBitmap* MakeCopySubMask(TGIFSubImage* SubImage);
// Video frames each GIF frame occupies in one play at FrameRate and Speed
// (|Speed| <= 1e-12 means 1); 0 for an empty frame. The engine's own timing.
std::vector<int> GifVideoFrameCounts(TGIFImage* Gif, int FrameRate, double Speed);

// ------------------------------------------------------- output formats ---
// The encoding kit's format table (ALL_VFS, TVideoOutputInfo, VBitrate),
// time units (Unit_Nano, StrToPTS, FormatPTS) and VideoEncoderCode.
#include "FFUtils.h"

// The worker thread (TConvertThreadV) is declared in ConvertThread.h, which
// this header includes last so the records above are complete.
#include "ConvertThread.h"
