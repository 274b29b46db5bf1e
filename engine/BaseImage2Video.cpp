#include "BaseImage2Video.h"

#include "GDIPlus.h"
#include "Gdiputils.h"

#include "AudioVideoMerge.h"
#include "FFUtils.h"
#include "Graphics.h"
#include "Qelfunction.h"
#include "Qellog.h"
#include "YUVConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>

TBaseImage2Video::TBaseImage2Video(const TConvertFlagV* AConvertFlag, const TConfigFlagV* AConfigFlag)
{
    if (AConvertFlag)
        ConvertFlag = *AConvertFlag;
    if (AConfigFlag)
        ConfigFlag = *AConfigFlag;
    StepCount = ConvertFlag.MusicFile.empty() ? 1 : 2;
}

TBaseImage2Video::~TBaseImage2Video()
{
    delete Encoder;  // drops tasks that never ran, with their files
    Encoder = nullptr;
    delete FrameInput;
    FrameInput = nullptr;
    delete FrameBitmap;
    FrameBitmap = nullptr;
    for (const std::string& f : TempFiles)
        std::remove(f.c_str());
    TempFiles.clear();
    LogOut("End TBaseImage2Video.Destroy");
}

void TBaseImage2Video::LogOut(const std::string& Text)
{
    if (ConfigFlag.Log)
        ConfigFlag.Log->LogTimeMsg("Video : " + Text);
}

bool TBaseImage2Video::NeedGifLoop() const
{
    return ConvertFlag.Duration > 0 || ConvertFlag.LoopCount > 0;
}

// ------------------------------------------------------------ messages ---

bool TBaseImage2Video::Cancelled() const
{
    return Task.Cancelled && Task.Cancelled();
}

void TBaseImage2Video::PostProgressMessage(uint8_t Percent)
{
    if (Cancelled()) {
        UserCancelled = true;
        throw EUserCancel();
    }
    const int total = TotalProgress(Percent, StepIndex, StepCount);
    if (Task.Progress) {
        Task.Progress(total);
        return;
    }
    if (ConfigFlag.Handle == 0)
        return;
    const WPARAM wparam = (WPARAM(Task.Count) << 16) | WPARAM(Task.Index);
    PostMessage(ConfigFlag.Handle, ConfigFlag.MsgProgress, wparam, total);
}

void TBaseImage2Video::PostSuccessMessage()
{
    if (ConfigFlag.Handle == 0)
        return;
    PostMessage(ConfigFlag.Handle, ConfigFlag.MsgTaskDone, WPARAM(Task.Count), Task.Index);
}

// -------------------------------------------------------- encoding run ---

bool TBaseImage2Video::InitFFVCL()
{
    LogOut("TBaseImage2Video.InitFFVCL");
    delete Encoder;
    delete FrameInput;
    Encoder = new TFFEncoder;
    FrameInput = new TFrameInputAdapter;
    // Every event of this task's encoder runs on this thread.
    Encoder->SynchronizeEvents = false;
    // A task that fails or is broken off leaves no half-written file.
    Encoder->KeepPartialOutput = false;

    Encoder->OnProgress = [this](const TFFProgressInfo& Info) { FFVCLProgress(Info); };
    Encoder->OnTerminate = [this](const TFFTerminateInfo& Info) { FFVCLTerminate(Info); };
    FrameInput->OnReadHeader = [this] { FIAReadHeader(); };
    FrameInput->OnReadClose = [this] { FIAReadClose(); };
    FrameInput->OnReadFrame = [this](TYUVBuffer& Buffer, const TFrameInfo& Info) {
        return FIAReadFrameYUV(Buffer, Info);
    };

    // The entries of this task's encoder reach this object only: another
    // engine object in the process never hears of this one's failure.
    FFLoggerNeeded();
    Encoder->SetOnLog(
        [this](uint64_t ThreadId, int Level, const std::string& Text) { FFLoggerLog(ThreadId, Level, Text); });

    if (!Encoder->LoadAVLib(ConfigFlag.LibPath)) {
        ErrMessage = "Error:" + Encoder->LastErrMessage();
        LogOut(ErrMessage);
        return false;
    }
    register_frameinput();
    LogOut("TBaseImage2Video.InitFFVCL...end");
    return true;
}

bool TBaseImage2Video::SetInputOutput()
{
    char url[256];
    // The frame input is named by its id in the kit's registry.
    std::snprintf(url, sizeof url, "a=%d;r=%d/%d;s=%d*%d;bpp=%d;t=%s;pf=yuv420p", FrameInput->Id(),
                  ConvertFlag.VideoConfig.FrameRate, 1, OutWidth, OutHeight, 24, "yuv");
    Encoder->ClearTasks();

    // The video is written under a name of its own and renamed over
    // OutputFile when complete (RunEncoder; MergeAV with music), so a failed
    // or cancelled task keeps an earlier file of that name.
    std::string output;
    if (!ConvertFlag.MusicFile.empty()) {
        output = ConfigFlag.TempDir + CreateNewGUID() + ExtractFileExt(ConvertFlag.OutputFile);
        TempVideoFile = output;
        TempFiles.push_back(output);
    } else {
        // Held (and locked) until it is renamed or removed: a sweep of the
        // folder by another run leaves it alone.
        try {
            FPart = std::make_unique<TPartFile>(ConvertFlag.OutputFile);
        } catch (const Exception& e) {
            ErrMessage = e.Message();
            LogOut(ErrMessage);
            return false;
        }
        output = FPart->Name();
    }

    TInputOptions io;
    InitInputOptions(io);
    io.FileFormat = "frameinput";
    LogOut("FFVCL.AddTask");
    int index = Encoder->AddTask(url, io);
    if (index < 0) {
        ErrMessage = "FFVCL.AddTask Error:" + Encoder->LastErrMessage();
        LogOut(ErrMessage);
        return false;
    }

    const TVideoOutputConfig& vc = ConvertFlag.VideoConfig;
    TOutputOptions oo;
    InitOutputOptions(oo);
    oo.VideoFormat = vc.Format;
    char size[64];
    std::snprintf(size, sizeof size, "%dx%d", OutWidth, OutHeight);
    oo.FrameSize = size;
    oo.VideoBitrate = vc.VideoBitrate;
    // A format that codes with its own encoder (PSP) leaves the choice to the kit.
    if (!VideoFormatRow(vc.Format).OwnVideoCodecOnly)
        oo.VideoCodec = VideoEncoderCode(vc.VideoCodec);
    oo.Overwrite = true;
    oo.FastStart = true;
    oo.ShownFileName = ConvertFlag.OutputFile;

    LogOut("GIF Convert VideoBitrate: " + std::to_string(vc.VideoBitrate));
    LogOut("GIF Convert FFVCL.SetOutputFile");
    if (!Encoder->SetOutputFile(index, output, oo)) {
        Encoder->RemoveTask(index);
        ErrMessage = "SetOutputFile Error: " + Encoder->LastErrMessage();
        LogOut(ErrMessage);
        return false;
    }
    for (const std::string& note : Encoder->Notes())
        LogOut(note);
    return true;
}

std::string TBaseImage2Video::BeginImageSerial()
{
    LogOut("");
    LogOut("Start extract image serial: " + ConvertFlag.SourceFile);
    // Pictures take no music: the pictures are the whole task, so its
    // progress runs to 100 even when the task names a music file.
    StepCount = 1;
    StepIndex = 0;
    const std::string folder = ConvertFlag.OutputFile;
    if (!MakeOutputFolder(folder))
        RaiseError("Cannot create the folder:\n" + folder);
    return folder;
}

bool TBaseImage2Video::MakeOutputFolder(const std::string& Folder)
{
    if (!Folder.empty() && !ForceDirectories(Folder))
        return false;
    const int swept = SweepPartFiles(Folder);
    if (swept > 0)
        LogOut("Removed " + std::to_string(swept) + " unfinished file(s) a stopped run left in " +
               (Folder.empty() ? std::string(".") : Folder));
    return true;
}

std::string TBaseImage2Video::ImageSerialExt(uint8_t ImageFormat)
{
    if (ImageFormat == itBMP)
        return ".bmp";
    if (ImageFormat == itPNG)
        return ".png";
    return ".jpg";
}

void TBaseImage2Video::DrawAndSavePicture(TGPImage* Source, const std::string& FileName, int Width, int Height,
                                          int Frame, int Count)
{
    const QByteArray picture = DrawPicture(Source, Width, Height, Frame, Count);
    WriteWholeFile(FileName, picture.constData(), static_cast<size_t>(picture.size()));
}

QByteArray TBaseImage2Video::DrawPicture(TGPImage* Source, int Width, int Height, int Frame, int Count)
{
    TGPBitmap bitmap(Width, Height, PixelFormat32bppARGB);
    if (bitmap.GetLastStatus() != TGPStatus::Ok)
        RaiseError("Cannot make a " + std::to_string(Width) + " x " + std::to_string(Height) + " picture");
    {
        TGPGraphics graphics(&bitmap);
        graphics.DrawImage(Source, 0, 0, Width, Height);
        if (ConfigFlag.OnCustomDraw)
            ConfigFlag.OnCustomDraw(&graphics, Width, Height, Frame, Count);
    }
    return EncodeGPImage(&bitmap, ConvertFlag.ImageFormat, ConvertFlag.ImageQuality);
}

bool TBaseImage2Video::SetOutputSize(int W, int H)
{
    // Checked before rounding: a size near the integer limit must not wrap.
    if (W > 0 && H > 0 && W <= MaxOutputSide && H <= MaxOutputSide) {
        OutWidth = (W + 3) / 4 * 4;
        OutHeight = (H + 3) / 4 * 4;
        const bool pad = ConvertFlag.PadToStep || ConvertFlag.OriginalSize;
        PictureWidth = pad ? W : OutWidth;
        PictureHeight = pad ? H : OutHeight;
        return true;
    }
    OutWidth = OutHeight = PictureWidth = PictureHeight = 0;
    ErrMessage = "Invalid output size: " + std::to_string(W) + " x " + std::to_string(H);
    LogOut(ErrMessage);
    return false;
}

void TBaseImage2Video::EncodeVideo()
{
    // The generic texts carry the reason the kit gave.
    if (!InitFFVCL()) {
        ErrMessage = "Error in InitFFVCL: " + ErrMessage;
        return;
    }
    LogOut("FF_Lock_FFVCL");
    FF_Lock_FFVCL();
    bool ready = false;
    try {
        ready = SetInputOutput();
    } catch (...) {
        FF_Unlock_FFVCL();
        LogOut("FF_UnLock_FFVCL");
        throw;
    }
    FF_Unlock_FFVCL();
    LogOut("FF_UnLock_FFVCL");
    if (!ready) {
        const std::string reason = Encoder->LastErrMessage();
        ErrMessage = reason.empty() ? "Error in SetInputOutput: " + ErrMessage : "Error in SetInputOutput: " + reason;
        return;
    }

    RunEncoder();
    if (ErrMessage.empty() && !ConvertFlag.MusicFile.empty()) {
        StepIndex += 1;
        MergeAV();
    }
}

void TBaseImage2Video::RunEncoder()
{
    const std::string written = TempVideoFile.empty() ? (FPart ? FPart->Name() : std::string()) : TempVideoFile;
    // An exception (the cancel raised by a progress report, a GIF frame
    // that cannot be drawn) leaves Start after the kit removed the file.
    const bool finished = Encoder->Start(0);
    LogOut("FFVCL.Start over");
    if (!finished && ErrMessage.empty()) {
        // A failure whose log entry did not reach this object still fails it.
        ErrMessage = Encoder->LastErrMessage().empty() ? "Encoding failed" : Encoder->LastErrMessage();
        LogOut(ErrMessage);
    }
    if (!ErrMessage.empty()) {
        // Cancelled, or FFmpeg reported an error: the file is not a good video.
        if (FileExists(written)) {
            std::remove(written.c_str());
            LogOut("Removed unfinished output: " + written);
        }
        FPart.reset();
        return;
    }
    if (!TempVideoFile.empty())
        return;  // the merge writes OutputFile
    std::string error;
    if (!FPart || !FPart->Commit(&error)) {
        ErrMessage = "Cannot create the file " + ConvertFlag.OutputFile + ": " + error;
        LogOut(ErrMessage);
    }
}

void TBaseImage2Video::CheckPictureName(const std::string& FileName) const
{
    if (SameFile(ConvertFlag.SourceFile, FileName))
        RaiseError("The output file is the input file:\n" + FileName);
    const std::string problem = OutputFileProblem(FileName);
    if (!problem.empty())
        RaiseError("Cannot write the file " + FileName + ": " + problem);
}

void TBaseImage2Video::MergeAV()
{
    LogOut("Begin MergeAV...");
    TAVMergeOption option;
    option.LibPath = ConfigFlag.LibPath;
    option.TempDir = ConfigFlag.TempDir;
    option.VideoFile = TempVideoFile;
    option.AudioFiles = {ConvertFlag.MusicFile};
    option.OutputFile = ConvertFlag.OutputFile;
    option.VideoConfig = ConvertFlag.VideoConfig;
    option.MusicLoop = ConvertFlag.MusicLoop;
    option.OnProgress = [this](uint8_t Percent) { PostProgressMessage(Percent); };
    option.OnError = [this](const std::string& Text) { OnMergeError(Text); };
    option.Log = ConfigFlag.Log;
    {
        TAudioVideoMerge merge;
        merge.CopyAVMOption(option);
        merge.StartMerge();
    }
    LogOut("End MergeAV");
}

void TBaseImage2Video::OnMergeError(const std::string& Text)
{
    ErrMessage = Text;
}

// ------------------------------------------------------------ kit events ---

void TBaseImage2Video::FFVCLProgress(const TFFProgressInfo& Info)
{
    const int count = VideoFrameCount();
    double percent = count > 0 ? static_cast<double>(Info.FrameNumber) / count * 100.0 : 100.0;
    PostProgressMessage(static_cast<uint8_t>(std::clamp<int64_t>(RoundHalfEven(percent), 0, 100)));
}

void TBaseImage2Video::FFVCLTerminate(const TFFTerminateInfo&)
{
    LogOut("FFVCLTerminate");
}

void TBaseImage2Video::FIAReadHeader()
{
    LogOut("FIAReadHeader");
}

void TBaseImage2Video::FIAReadClose()
{
    LogOut("FIAReadClose");
}

int TBaseImage2Video::FIAReadFrameYUV(TYUVBuffer& Buffer, const TFrameInfo& Info)
{
    const int n = Info.FrameNumber;
    char line[64];
    if (n < 5) {
        std::snprintf(line, sizeof line, "FIAReadFrameDC Frame: %d", n);
        LogOut(line);
    }
    if (!FrameBitmap)
        FrameBitmap = new TBitmap(OutWidth, OutHeight, pf24bit);
    int result;
    {
        TCanvasLocker lock(FrameBitmap);
        ChangedKnown = false;
        result = FFDrawFrame(FrameBitmap, n);
    }
    if (result == 0) {
        // The picture of the frame before, converted then, is copied, and
        // converted again where it changed (nowhere for the same picture);
        // a picture changed all over is converted whole instead.
        const TRect whole{0, 0, FrameBitmap->Width(), FrameBitmap->Height()};
        const bool part = ChangedKnown && FLastYUVFrame == n - 1 && IntersectRect(ChangedRect, whole) != whole;
        if (part && ReuseYUV(Buffer)) {
            if (!Bmp2YUVRect(FrameBitmap->Image(), Buffer, ChangedRect))
                RaiseError("Cannot convert frame " + std::to_string(n) + " to YUV");
            KeepYUV(Buffer, &ChangedRect);
        } else {
            if (!Bmp2YUV(FrameBitmap->Image(), Buffer))
                RaiseError("Cannot convert frame " + std::to_string(n) + " to YUV");
            KeepYUV(Buffer);
        }
        FLastYUVFrame = n;
    }
    if (n < 5) {
        std::snprintf(line, sizeof line, "FIAReadFrameDC Drawed: %d", n);
        LogOut(line);
    }
    if (Cancelled()) {
        result = -1;
        ErrMessage = UserCancelText;
        UserCancelled = true;
    }
    return result;
}

namespace {

// Rows of plane Plane of a 4:2:0 picture Height rows high.
int PlaneRows(int Plane, int Height)
{
    return Plane == 0 ? Height : (Height + 1) / 2;
}

} // namespace

void TBaseImage2Video::KeepYUV(const TYUVBuffer& Buffer, const TRect* Rows)
{
    for (int i = 0; i < 3; ++i) {
        const size_t line = static_cast<size_t>(Buffer.Linesize[i]);
        const int rows = PlaneRows(i, Buffer.Height);
        if (Rows && FLastYUV[i].size() == line * rows) {
            // Only the rows the rectangle reaches (its chroma rows included).
            const int shift = i == 0 ? 0 : 1;
            const int top = std::clamp((Rows->Top & ~1) >> shift, 0, rows);
            const int bottom = std::clamp((Rows->Bottom + shift) >> shift, top, rows);
            std::memcpy(FLastYUV[i].data() + top * line, Buffer.Data[i] + top * line, (bottom - top) * line);
            continue;
        }
        FLastYUV[i].assign(Buffer.Data[i], Buffer.Data[i] + line * rows);
        FLastYUVLinesize[i] = Buffer.Linesize[i];
    }
}

bool TBaseImage2Video::ReuseYUV(TYUVBuffer& Buffer) const
{
    for (int i = 0; i < 3; ++i)
        if (!Buffer.Data[i] || Buffer.Linesize[i] != FLastYUVLinesize[i]
            || FLastYUV[i].size() != static_cast<size_t>(Buffer.Linesize[i]) * PlaneRows(i, Buffer.Height))
            return false;
    for (int i = 0; i < 3; ++i)
        std::memcpy(Buffer.Data[i], FLastYUV[i].data(), FLastYUV[i].size());
    return true;
}

void TBaseImage2Video::FFLoggerLog(uint64_t ThreadId, int Level, const std::string& Text)
{
    if (Level != 0)
        return;
    LogOut("#" + std::to_string(ThreadId) + "." + std::to_string(Level) + ": " + Text);
    ErrMessage = Text;
}
