// TBaseImage2Video: one conversion task of the engine. TGif2Video (GIF
// sources) and TImage2Video (still pictures) derive from it.
#pragma once

#include "MovrelFormats.h"
#include "MovrelRecords.h"

#include "FFEncoder.h"
#include "Graphics.h"
#include "Qelfunction.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TBitmap;
class TEncoderMemoryBudget;
class TGPImage;
class TPartFile;

// What an engine object is told of its task by whoever runs it: its place
// in the batch (the index and count its messages carry), the cancel request
// it stops at, and where its progress goes. The default is task 0 of 1,
// never cancelled, reporting to the batch record's window. The object never
// asks its runner for more, so several may run side by side on threads of
// their own.
struct TEngineTask {
    int Index = 0;
    int Count = 1;
    // True once the task is to stop; unset: never.
    std::function<bool()> Cancelled;
    // Receives the percent of the whole task (0-100) after every report;
    // unset: WM_CONVERT_PROGRESS to the batch record's window.
    std::function<void(int Percent)> Progress;
    // Threads the task may keep busy (its video encoder, its picture
    // writers): its share of the machine when several tasks run at once;
    // 0: the machine's.
    int Threads = 0;
    // The cores the tasks of the batch share, when the share may grow: an
    // encoder of pictures so large that only a few fit in the shared memory
    // at once takes the cores those few leave (the others' shares stay).
    // 0: Threads as given.
    int Cores = 0;
    // The memory the video encoders of the batch share (not owned): the
    // task waits for its encoder's part before it opens it. nullptr: the
    // encoder is bound on its own.
    TEncoderMemoryBudget* EncoderMemory = nullptr;
};

// FFmpeg's name of the video encoder Config asks for.
std::string VideoEncoderOf(const TVideoOutputConfig& Config);

// Copies Picture (at most Buffer's size) into the packed plane of Buffer as
// straight B, G, R, A bytes; a picture without alpha comes out opaque.
void CopyToBGRA(const QImage& Picture, TYUVBuffer& Buffer);

// The exception a cancel point raises; its text is UserCancelText.
class EUserCancel : public Exception {
public:
    EUserCancel() : Exception(UserCancelText) {}
};

class TBaseImage2Video {
public:
    TBaseImage2Video(const TConvertFlagV* AConvertFlag, const TConfigFlagV* AConfigFlag);
    virtual ~TBaseImage2Video();
    TBaseImage2Video(const TBaseImage2Video&) = delete;
    TBaseImage2Video& operator=(const TBaseImage2Video&) = delete;

    // Draws video frame FrameNumber (1-based) into Target, a 24-bit bitmap of
    // OutWidth x OutHeight; 0, or -1 beyond VideoFrameCount. Sets
    // ChangedKnown when Target then differs from the picture the call before
    // left in it only within ChangedRect (in Target's pixels; empty when
    // nothing changed, the transparency DrawAlpha reads included); clears it
    // otherwise.
    virtual int FFDrawFrame(TBitmap* Target, int FrameNumber) = 0;
    virtual int VideoFrameCount() = 0;
    virtual void ConvertToImageSerial() = 0;
    virtual void ConvertToVideo() = 0;

    // "Video : " + Text as one time-stamped line of the batch's log.
    void LogOut(const std::string& Text);
    // The video's length is not simply one play of the source.
    bool NeedGifLoop() const;

    // Reports the percent of the current step (Task.Progress, else
    // WM_CONVERT_PROGRESS); raises EUserCancel when the task was cancelled.
    void PostProgressMessage(uint8_t Percent);
    // Posts WM_CONVERT_TASKDONE with the task's count and index.
    void PostSuccessMessage();

    // The task was asked to stop (Task.Cancelled).
    bool Cancelled() const;

    // ---- pictures
    // The start every image-sequence task shares: the log lines, one progress
    // step (pictures take no music), and the output folder made with its
    // parents; returns the folder.
    std::string BeginImageSerial();
    // ".bmp" for itBMP, ".png" for itPNG, ".jpg" for every other value.
    static std::string ImageSerialExt(uint8_t ImageFormat);
    // Draws Source stretched into a Width x Height 32-bit ARGB picture, lets
    // the custom-draw hook draw on it (Frame of Count), and saves it as
    // FileName in the task's image format and quality.
    void DrawAndSavePicture(TGPImage* Source, const std::string& FileName, int Width, int Height, int Frame,
                            int Count);
    // The same picture as a file image in the task's format, not written.
    QByteArray DrawPicture(TGPImage* Source, int Width, int Height, int Frame, int Count);
    // Makes the output folder with its parents, and removes the part files
    // there whose writer is gone (a run that was killed); true when the
    // folder exists.
    bool MakeOutputFolder(const std::string& Folder);

    // ---- what the output keeps
    // Chooses how the video is written, before SetOutputSize: with picture
    // timing for the animated picture formats (each picture its own delay,
    // no music), and with the source's transparency when SourceHasAlpha, the
    // task's background is automatic and the format carries transparency
    // with the task's encoder.
    void ChooseOutputKind(bool SourceHasAlpha);
    // The output carries the source's transparency.
    bool KeepAlpha = false;
    // Each picture has its own display time (animated pictures): the
    // pictures come from ReadPicture instead of FFDrawFrame.
    bool PictureTiming = false;
    // Picture timing: how often the animation plays (0 for ever).
    int Plays = 1;
    // Picture timing: the steps of the animation handed over so far (what
    // progress counts, against VideoFrameCount).
    int StepsDone = 0;
    // The transparency of the picture FFDrawFrame drew last (video frame
    // FrameNumber) into Plane (OutWidth x OutHeight bytes, Linesize apart;
    // 255 opaque, 0 clear). The base: opaque.
    virtual void DrawAlpha(uint8_t* Plane, int Linesize, int FrameNumber);
    // Picture timing: the next picture of the animation as straight
    // (not premultiplied) B, G, R, A bytes into Buffer.Data[0] and its
    // display time into Info.Duration; -1 when there is none. The base: the
    // first video frame, opaque, lasting the whole video.
    virtual int ReadPicture(TYUVBuffer& Buffer, TFrameInfo& Info);

    // ---- encoding run
    // OutWidth x OutHeight: W x H rounded up to multiples of 4 (with picture
    // timing W x H as they are); false with
    // ErrMessage "Invalid output size: W x H" set (and logged) for a side of
    // 0 or less or above MaxOutputSide. PictureWidth x PictureHeight: W x H
    // when the task keeps the picture's pixels (PadToStep, OriginalSize),
    // else the whole output.
    bool SetOutputSize(int W, int H);
    // The run shared by every source once the output size is known: one
    // EncodeOnce, or with a TargetSize EncodeToSize. Failures end with the
    // generic texts in ErrMessage.
    void EncodeVideo();
    // FFmpeg's name of the video encoder the task asks for.
    std::string VideoEncoderName() const;
    // Waits for the part of Task.EncoderMemory the encoder will hold at
    // OutWidth x OutHeight; raises EUserCancel when the task is cancelled
    // meanwhile. ReleaseEncoderMemory gives it back (also the destructor).
    void ReserveEncoderMemory();
    void ReleaseEncoderMemory();
    // InitFFVCL, SetInputOutput under the kit's lock, the encoder, then the
    // music merge.
    void EncodeOnce();
    // Encodes again and again (at most MaxSizeAttempts times) into files of
    // its own beside OutputFile, each at the bit rate (WebP: the quality) the
    // size and the attempts before suggest, and renames the largest that
    // fits (within 60-100 % of the size where one does) over OutputFile.
    // None fits: ErrMessage says so and no file is left.
    void EncodeToSize();
    static constexpr int MaxSizeAttempts = 5;
    // Makes the next run start from the first frame again.
    virtual void RestartRun();
    // Creates and prepares Encoder and FrameInput and loads the FFmpeg
    // libraries from LibPath; false with ErrMessage set.
    bool InitFFVCL();
    // Creates the encoder task reading FrameInput and its output (OutputFile,
    // or a temporary file when music is merged afterwards); false with
    // ErrMessage set (and logged).
    bool SetInputOutput();
    // Runs the encoder on the prepared task (between SetInputOutput and the
    // music merge). A task that did not end cleanly (error text, cancel or
    // exception, or a false result of the encoder) leaves no output file
    // behind and an earlier file of that name as it was; a finished video
    // is renamed over OutputFile.
    void RunEncoder();
    // Raises when a picture of an image sequence may not be written as
    // FileName: it is the input file, a folder or a device.
    void CheckPictureName(const std::string& FileName) const;
    // Muxes the encoded video with MusicFile into OutputFile.
    void MergeAV();
    // Removes the silent video a run with music wrote (TempVideoFile), once
    // its merge is done.
    void RemoveTempVideo();
    void OnMergeError(const std::string& Text);

    // ---- encoding kit events (all on the worker thread)
    void FFVCLProgress(const TFFProgressInfo& Info);
    void FFVCLTerminate(const TFFTerminateInfo& Info);
    void FIAReadHeader();
    void FIAReadClose();
    int FIAReadFrameYUV(TYUVBuffer& Buffer, TFrameInfo& Info);
    // Frame-rate timing: video frame n drawn and converted into Buffer
    // (where it changed since the frame before, when that is known).
    int ReadVideoFrame(TYUVBuffer& Buffer, int n);
    void FFLoggerLog(uint64_t ThreadId, int Level, const std::string& Text);

    TEngineTask Task;
    TConvertFlagV ConvertFlag;
    TConfigFlagV ConfigFlag;
    std::vector<std::string> TempFiles;
    TFFEncoder* Encoder = nullptr;
    TFrameInputAdapter* FrameInput = nullptr;
    std::string ErrMessage;
    // The task ended because it was cancelled (ErrMessage is UserCancelText).
    bool UserCancelled = false;
    int OutWidth = 0;
    int OutHeight = 0;
    int PictureWidth = 0;    // the picture within the output, at its top left
    int PictureHeight = 0;
    std::string TempVideoFile;
    int StepCount = 1;
    int StepIndex = 0;
    TBitmap* FrameBitmap = nullptr;
    bool ChangedKnown = false;  // see FFDrawFrame
    TRect ChangedRect;

private:
    // Copies Buffer's planes into FLastYUV (the rows of Rows only, when
    // given), or FLastYUV into Buffer.
    void KeepYUV(const TYUVBuffer& Buffer, const TRect* Rows = nullptr);
    bool ReuseYUV(TYUVBuffer& Buffer) const;

    std::unique_ptr<TPartFile> FPart;  // the encoder's file beside OutputFile, without music
    int64_t FReservedMemory = 0;       // held of Task.EncoderMemory
    bool FReservedPassed = false;      // the reservation passed others waiting
    // The name errors give the output while a size is sought in files of
    // its own (EncodeToSize); empty: OutputFile.
    std::string ShownOutputFile;
    // The last picture converted to YUV and the video frame it was read for:
    // a picture that repeats (a GIF frame lasting several video frames, a
    // still) is converted once and copied after that; one that changed in a
    // rectangle is copied and converted again only there.
    std::vector<uint8_t> FLastYUV[3];
    int FLastYUVLinesize[3] = {0, 0, 0};
    int FLastYUVFrame = -1;
    // The same for the transparency plane (KeepAlpha): the plane DrawAlpha
    // drew last, copied while the picture stays the same.
    std::vector<uint8_t> FLastAlpha;
    int FLastAlphaLinesize = 0;
    int FLastAlphaFrame = -1;
};
