#include "BaseImage2Video.h"

#include "GDIPlus.h"
#include "Gdiputils.h"

#include "AudioVideoMerge.h"
#include "FFEncoderMemory.h"
#include "FFUtils.h"
#include "Graphics.h"
#include "Qelfunction.h"
#include "Qellog.h"
#include "YUVConvert.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <thread>

TBaseImage2Video::TBaseImage2Video(const TConvertFlagV* AConvertFlag, const TConfigFlagV* AConfigFlag)
{
    if (AConvertFlag)
        ConvertFlag = *AConvertFlag;
    if (AConfigFlag)
        ConfigFlag = *AConfigFlag;
    // An animated picture has no sound: its music is left out.
    if (ConfigFlag.Mode == cmVideo && HasPictureTiming(ConvertFlag.VideoConfig.Format))
        ConvertFlag.MusicFile.clear();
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
    ReleaseEncoderMemory();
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

// ------------------------------------------------------ output kind ---

void TBaseImage2Video::ChooseOutputKind(bool SourceHasAlpha)
{
    const TVideoOutputConfig& vc = ConvertFlag.VideoConfig;
    PictureTiming = HasPictureTiming(vc.Format);
    const std::string codec = VideoFormatRow(vc.Format).OwnVideoCodecOnly ? std::string() : vc.VideoCodec;
    KeepAlpha = SourceHasAlpha && ConvertFlag.AutoBackground && CarriesAlpha(vc.Format, codec);
    if (KeepAlpha)
        LogOut("The output keeps the source's transparency");
}

void TBaseImage2Video::DrawAlpha(uint8_t* Plane, int Linesize, int)
{
    for (int y = 0; y < OutHeight; ++y)
        std::memset(Plane + static_cast<size_t>(y) * Linesize, 255, static_cast<size_t>(OutWidth));
}

void CopyToBGRA(const QImage& Picture, TYUVBuffer& Buffer)
{
    // Straight alpha, B, G, R, A in memory (QImage's ARGB32 on a
    // little-endian machine; RGB32 is the same with A 255).
    const QImage straight = Picture.format() == QImage::Format_RGB32 || Picture.format() == QImage::Format_ARGB32
                                ? Picture
                                : Picture.convertToFormat(QImage::Format_ARGB32);
    const int rows = std::min(straight.height(), Buffer.Height);
    const size_t bytes = static_cast<size_t>(std::min(straight.width(), Buffer.Width)) * 4;
    for (int y = 0; y < rows; ++y)
        std::memcpy(Buffer.Data[0] + static_cast<size_t>(y) * Buffer.Linesize[0], straight.constScanLine(y), bytes);
}

int TBaseImage2Video::ReadPicture(TYUVBuffer& Buffer, TFrameInfo& Info)
{
    const int count = VideoFrameCount();
    if (StepsDone > 0 || count <= 0)
        return -1;
    if (!FrameBitmap)
        FrameBitmap = new TBitmap(OutWidth, OutHeight, pf24bit);
    {
        TCanvasLocker lock(FrameBitmap);
        if (FFDrawFrame(FrameBitmap, 1) != 0)
            return -1;
        CopyToBGRA(FrameBitmap->Image(), Buffer);
    }
    const int fps = std::max(1, ConvertFlag.VideoConfig.FrameRate);
    Info.Duration = static_cast<int64_t>(count) * Unit_Nano / fps;
    StepsDone = count;
    return 0;
}

// -------------------------------------------------------- encoding run ---

std::string VideoEncoderOf(const TVideoOutputConfig& Config)
{
    // A format that codes with its own encoder (PSP) uses its default.
    const TVideoOutputInfo& row = VideoFormatRow(Config.Format);
    return VideoEncoderCode(row.OwnVideoCodecOnly || Config.VideoCodec.empty() ? std::string(row.DefaultVideoCodec)
                                                                               : Config.VideoCodec);
}

std::string TBaseImage2Video::VideoEncoderName() const
{
    return VideoEncoderOf(ConvertFlag.VideoConfig);
}

void TBaseImage2Video::ReserveEncoderMemory()
{
    if (!Task.EncoderMemory || FReservedMemory > 0)
        return;
    const std::string encoder = VideoEncoderName();
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    TEncoderThreads bound = BoundEncoderThreads(encoder, OutWidth, OutHeight, cores, Task.Threads);
    if (Task.Cores > 0 && Task.Threads > 0 && bound.Fits && bound.Bytes > 0) {
        // Only so many encoders of this size fit in the budget together: the
        // cores beyond their shares would wait, so this one takes them (a
        // 1080p x264 encoder runs alone and would otherwise end the batch on
        // one thread).
        const int64_t together = std::max<int64_t>(1, Task.EncoderMemory->Total() / bound.Bytes);
        const int wider = static_cast<int>(std::clamp<int64_t>(Task.Cores / together, Task.Threads, Task.Cores));
        if (wider > Task.Threads) {
            const TEncoderThreads widened = BoundEncoderThreads(encoder, OutWidth, OutHeight, cores, wider);
            if (widened.Fits && widened.Bytes <= Task.EncoderMemory->Total()) {
                Task.Threads = wider;
                bound = widened;
                LogOut("Encoder threads: " + std::to_string(wider));
            }
        }
    }
    if (!bound.Fits || bound.Bytes <= 0)
        return; // no part to wait for (a size too large is refused by the kit)
    if (!Task.EncoderMemory->Reserve(bound.Bytes, [this] { return Cancelled(); }, &FReservedPassed)) {
        UserCancelled = true;
        throw EUserCancel();
    }
    FReservedMemory = bound.Bytes;
    LogOut("Encoder memory reserved: " + std::to_string(bound.Bytes >> 20) + " MiB");
}

void TBaseImage2Video::ReleaseEncoderMemory()
{
    if (Task.EncoderMemory && FReservedMemory > 0)
        Task.EncoderMemory->Release(FReservedMemory, FReservedPassed);
    FReservedMemory = 0;
    FReservedPassed = false;
}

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
    FrameInput->OnReadFrame = [this](TYUVBuffer& Buffer, TFrameInfo& Info) {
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
    // The frame input is named by its id in the kit's registry. Animated
    // pictures: B, G, R, A pixels, each picture its own time; a video that
    // keeps transparency: a plane of it besides 4:2:0.
    if (PictureTiming)
        std::snprintf(url, sizeof url, "a=%d;r=0/1;s=%d*%d;bpp=32;t=rgb;pf=bgra", FrameInput->Id(), OutWidth,
                      OutHeight);
    else
        std::snprintf(url, sizeof url, "a=%d;r=%d/%d;s=%d*%d;bpp=%d;t=%s;pf=%s", FrameInput->Id(),
                      ConvertFlag.VideoConfig.FrameRate, 1, OutWidth, OutHeight, KeepAlpha ? 32 : 24, "yuv",
                      KeepAlpha ? "yuva420p" : "yuv420p");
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
    oo.Threads = Task.Threads;
    oo.Plays = Plays;
    oo.StrictRate = ConvertFlag.TargetSize > 0;
    // The task's picture quality (1-100; none given: the top one).
    oo.Quality = ConvertFlag.ImageQuality > 0 ? ConvertFlag.ImageQuality : 100;
    // Errors name the user's file, also while a size is sought in files of its own.
    oo.ShownFileName = ShownOutputFile.empty() ? ConvertFlag.OutputFile : ShownOutputFile;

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
        // Animated pictures take any size; video encoders want a step of 4.
        OutWidth = PictureTiming ? W : (W + 3) / 4 * 4;
        OutHeight = PictureTiming ? H : (H + 3) / 4 * 4;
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
    if (ConvertFlag.TargetSize > 0)
        EncodeToSize();
    else
        EncodeOnce();
}

void TBaseImage2Video::RestartRun()
{
    StepIndex = 0;
    StepsDone = 0;
    FLastYUVFrame = -1;
    FLastAlphaFrame = -1;
    FLastAlpha.clear();
    TempVideoFile.clear();
    FPart.reset();
}

namespace {

std::string SizeText(int64_t Bytes)
{
    return std::to_string(Bytes) + " bytes";
}

// Copies the file From into a part file beside To and renames it over To;
// false with the reason in *Error (nothing of To's changed).
bool CopyIntoPartFile(const std::string& From, const std::string& To, std::string* Error)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(From.c_str(), "rb"), &std::fclose);
    if (!in) {
        *Error = std::strerror(errno);
        return false;
    }
    try {
        TPartFile part(To);
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
            if (n > 0)
                part.Write(buffer.data(), n);
            if (n < buffer.size()) {
                if (std::ferror(in.get())) {
                    *Error = "cannot read " + From;
                    return false;
                }
                break;
            }
        }
        return part.Commit(Error);
    } catch (const Exception& e) {
        *Error = e.Message();
        return false;
    }
}

} // namespace

void TBaseImage2Video::EncodeToSize()
{
    const std::string target = ConvertFlag.OutputFile;
    const int64_t limit = ConvertFlag.TargetSize;
    TVideoOutputConfig& vc = ConvertFlag.VideoConfig;
    const TVideoOutputInfo& row = VideoFormatRow(vc.Format);
    const int64_t least = limit * 6 / 10;   // what lands "within" the size
    // The picture formats have no bit rate: WebP's quality is searched, APNG
    // is lossless and fits as it is or not at all.
    const bool quality = PictureTiming && row.Coding == pcQuality;
    const bool lossless = PictureTiming && !quality;
    int value = 0;        // the bit rate, or the WebP quality
    double fixed = 0;     // video: the bytes besides the video's (sound, container)
    int low = 0, high = 0; // WebP: the quality range still open
    if (PictureTiming) {
        value = ConvertFlag.ImageQuality > 0 ? ConvertFlag.ImageQuality : 100;
        high = value;
        low = 1;
    } else {
        // The bits the size grants the video: the music (or the silent track
        // of a format that needs one) at its bit rate and the container's
        // own bytes (a few per packet) taken off, and a twentieth spared.
        const int fps = std::max(1, vc.FrameRate);
        const int frames = std::max(1, VideoFrameCount());
        const double seconds = static_cast<double>(frames) / fps;
        const bool audio = !ConvertFlag.MusicFile.empty() || row.NeedsAudio;
        const double audioBits = audio ? static_cast<double>(std::max(0, vc.AudioBitrate)) * seconds : 0;
        const double overhead = 8.0 * (4096 + 48.0 * frames + (audio ? 48.0 * 50 * seconds : 0));
        const double videoBits = (8.0 * limit - audioBits - overhead) * 0.95;
        if (videoBits < 8000 * seconds) {
            ErrMessage = "The output cannot fit in " + SizeText(limit) + ": "
                         + (audio ? "its sound alone takes about " + SizeText(int64_t(audioBits / 8)) + " of it"
                                  : "too few bits for a video of " + std::to_string(frames) + " frames");
            LogOut(ErrMessage);
            return;
        }
        value = static_cast<int>(std::min(videoBits / seconds, 25000000.0));
        fixed = (audioBits + overhead) / 8;
    }

    std::string best;          // the largest file that fits so far
    int64_t bestSize = -1;
    int64_t lastSize = -1;
    // Video: the highest rate that fitted and the lowest that did not, with
    // their sizes, between which the next rate is sought.
    double fitRate = 0, fitSize = 0, overRate = 0, overSize = 0;
    // Each try goes to a file of its own in the temporary folder (errors
    // name the user's file); the one that is kept is copied beside the
    // output and renamed over it. The task names its own output again when
    // this ends, however it ends (a cancel raises).
    struct TTryNames {
        TBaseImage2Video* Engine;
        std::string Target;
        TTryNames(TBaseImage2Video* E, const std::string& T) : Engine(E), Target(T) { Engine->ShownOutputFile = T; }
        ~TTryNames()
        {
            Engine->ConvertFlag.OutputFile = Target;
            Engine->ShownOutputFile.clear();
        }
    };
    const TTryNames names(this, target);
    for (int attempt = 1; attempt <= MaxSizeAttempts; ++attempt) {
        const std::string candidate = ConfigFlag.TempDir + CreateNewGUID() + ExtractFileExt(target);
        TempFiles.push_back(candidate);
        ConvertFlag.OutputFile = candidate;
        if (PictureTiming)
            ConvertFlag.ImageQuality = static_cast<uint8_t>(value);
        else
            vc.VideoBitrate = value;
        RestartRun();
        EncodeOnce();
        // The try's silent video has served its merge (with music).
        RemoveTempVideo();
        if (!ErrMessage.empty()) {
            std::remove(candidate.c_str());
            if (!best.empty())
                std::remove(best.c_str());
            return;
        }
        const int64_t size = GetFileSize(candidate);
        LogOut("Size attempt " + std::to_string(attempt) + (PictureTiming ? ", quality " : ", bit rate ")
               + std::to_string(value) + ": " + SizeText(size) + " for " + SizeText(limit));
        if (size >= 0 && size <= limit && size > bestSize) {
            if (!best.empty())
                std::remove(best.c_str());
            best = candidate;
            bestSize = size;
        } else {
            std::remove(candidate.c_str());
        }
        if ((size >= least && size <= limit) || lossless || size < 0)
            break;
        // The next try: nearer the size by the ratio of what came out, or
        // (WebP) halfway into the quality range still open.
        int next = value;
        if (quality) {
            if (size > limit)
                high = value - 1;
            else
                low = value + 1;
            next = (low + high + 1) / 2;
            if (low > high)
                break;
        } else {
            // Smaller than wanted and no bigger than the try before: the
            // encoder's quality is all the content needs. Too large and no
            // smaller than before: the encoder's coarsest is reached.
            if (size < least && lastSize >= 0 && size <= lastSize * 11 / 10)
                break;
            if (size > limit && lastSize > limit && size >= lastSize * 97 / 100)
                break;
            if (size <= limit && value > fitRate) {
                fitRate = value;
                fitSize = static_cast<double>(size);
            } else if (size > limit && (overRate == 0 || value < overRate)) {
                overRate = value;
                overSize = static_cast<double>(size);
            }
            // Aim at nine tenths of the size: between a rate that fitted and
            // one that did not, where the line through their sizes reaches
            // it; else by the ratio of what came out.
            const double aim = 0.9 * static_cast<double>(limit);
            double rate;
            if (fitRate > 0 && overRate > 0 && overSize > fitSize)
                rate = std::clamp(fitRate + (aim - fitSize) * (overRate - fitRate) / (overSize - fitSize),
                                  fitRate + 0.1 * (overRate - fitRate), overRate - 0.1 * (overRate - fitRate));
            else
                rate = value * std::clamp((aim - fixed) / std::max(static_cast<double>(size) - fixed, 1.0), 0.1, 4.0);
            next = static_cast<int>(std::clamp(rate, 8000.0, 25000000.0));
        }
        if (next == value)
            break;
        lastSize = size;
        value = next;
    }
    if (best.empty()) {
        ErrMessage = "The output cannot fit in " + SizeText(limit)
                     + (lossless ? ": APNG keeps every pixel and takes more; choose WebP or a smaller size"
                                 : ": even the encoder's smallest took more; choose a smaller frame size, a lower frame "
                                   "rate or a larger file size");
        LogOut(ErrMessage);
        return;
    }
    std::string error;
    if (!CopyIntoPartFile(best, target, &error)) {
        ErrMessage = "Cannot create the file " + target + ": " + error;
        LogOut(ErrMessage);
        std::remove(best.c_str());
        return;
    }
    std::remove(best.c_str());
    LogOut("Fits in " + SizeText(limit) + ": " + SizeText(bestSize));
}

void TBaseImage2Video::EncodeOnce()
{
    // The encoders of a batch share one bound of memory: this one waits for
    // its part before it is set up.
    ReserveEncoderMemory();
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
    // The encoder's pictures are gone with its run.
    ReleaseEncoderMemory();
    if (ErrMessage.empty() && !ConvertFlag.MusicFile.empty()) {
        StepIndex += 1;
        MergeAV();
    }
}

void TBaseImage2Video::RemoveTempVideo()
{
    if (TempVideoFile.empty())
        return;
    std::remove(TempVideoFile.c_str());
    TempFiles.erase(std::remove(TempFiles.begin(), TempFiles.end(), TempVideoFile), TempFiles.end());
    TempVideoFile.clear();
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
    option.ShownFileName = ShownOutputFile;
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
    // Animated pictures: the steps handed over (identical ones are merged
    // into one picture).
    const int done = PictureTiming ? StepsDone : Info.FrameNumber;
    double percent = count > 0 ? static_cast<double>(done) / count * 100.0 : 100.0;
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

int TBaseImage2Video::FIAReadFrameYUV(TYUVBuffer& Buffer, TFrameInfo& Info)
{
    const int n = Info.FrameNumber;
    char line[64];
    if (n < 5) {
        std::snprintf(line, sizeof line, "FIAReadFrameDC Frame: %d", n);
        LogOut(line);
    }
    const int result = PictureTiming ? ReadPicture(Buffer, Info) : ReadVideoFrame(Buffer, n);
    if (n < 5) {
        std::snprintf(line, sizeof line, "FIAReadFrameDC Drawed: %d", n);
        LogOut(line);
    }
    if (Cancelled()) {
        ErrMessage = UserCancelText;
        UserCancelled = true;
        return -1;
    }
    return result;
}

int TBaseImage2Video::ReadVideoFrame(TYUVBuffer& Buffer, int n)
{
    if (!FrameBitmap)
        FrameBitmap = new TBitmap(OutWidth, OutHeight, pf24bit);
    int result;
    {
        TCanvasLocker lock(FrameBitmap);
        ChangedKnown = false;
        result = FFDrawFrame(FrameBitmap, n);
    }
    if (result == 0 && KeepAlpha && Buffer.Data[3]) {
        // The same picture as the frame before (see FFDrawFrame) has its
        // transparency too: the plane drawn then is copied.
        const size_t bytes = static_cast<size_t>(Buffer.Linesize[3]) * OutHeight;
        if (ChangedKnown && ChangedRect.IsEmpty() && FLastAlphaFrame == n - 1
            && FLastAlphaLinesize == Buffer.Linesize[3] && FLastAlpha.size() == bytes) {
            std::memcpy(Buffer.Data[3], FLastAlpha.data(), bytes);
        } else {
            DrawAlpha(Buffer.Data[3], Buffer.Linesize[3], n);
            FLastAlpha.assign(Buffer.Data[3], Buffer.Data[3] + bytes);
            FLastAlphaLinesize = Buffer.Linesize[3];
        }
        FLastAlphaFrame = n;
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
