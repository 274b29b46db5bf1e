// TGif2Video, timing: GIF frame delays to video frames, the video frame an
// encoder asks for, and the video run.
#include "Gif2Video.h"

#include "FFUtils.h"
#include "GDIPlus.h"
#include "Gdiputils.h"
#include "Qelfunction.h"

#include <algorithm>
#include <cmath>

// ================================================================ timing ===

std::vector<int> GifVideoFrameCounts(TGIFImage* Gif, int FrameRate, double Speed)
{
    const int count = Gif ? Gif->Images.Count() : 0;
    std::vector<int> counts(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        TGIFSubImage* s = Gif->Images[i];
        if (s->Width() == 0 || s->Height() == 0)
            continue;
        int d = s->DelayEx();
        d = std::max(d, GIFMinimumDelay);
        d = std::min(d, GIFMaximumDelay);
        // Display time in milliseconds times the frame rate; 64-bit so that no
        // delay and frame rate can overflow it.
        const int64_t p = int64_t(GIFDelayExp) * d * FrameRate;
        double frames = static_cast<double>(p) / 1000.0;
        if (std::fabs(Speed) > 1e-12)
            frames /= Speed;
        int64_t n = RoundHalfEven(frames);
        if (n <= 0)
            n = 1;
        // Keeps the sum of all counts within 32 bits.
        n = std::min<int64_t>(n, INT32_MAX / count);
        counts[static_cast<size_t>(i)] = static_cast<int>(n);
    }
    return counts;
}

void TGif2Video::CalSubFrameNums()
{
    FrameCounts = GifVideoFrameCounts(Gif, ConvertFlag.VideoConfig.FrameRate, ConvertFlag.Speed);
    TotalFrames = 0;
    for (int n : FrameCounts)
        TotalFrames += n;
}

int TGif2Video::VideoFrameCount()
{
    const double fps = ConvertFlag.VideoConfig.FrameRate;
    if (ConvertFlag.Duration > 0) {
        const double n = std::ceil(static_cast<double>(ConvertFlag.Duration) / Unit_Nano * fps);
        return n >= INT32_MAX ? INT32_MAX : static_cast<int>(n);
    }
    if (ConvertFlag.LoopCount > 0) {
        const int64_t n = (int64_t(ConvertFlag.LoopCount) + 1) * TotalFrames;
        return n >= INT32_MAX ? INT32_MAX : static_cast<int>(n);
    }
    return TotalFrames;
}

int TGif2Video::FindSubImageIndex(int FrameNumber) const
{
    int64_t n = FrameNumber;
    if (TotalFrames > 0 && n > TotalFrames)
        n = (n - 1) % TotalFrames + 1;
    int64_t sum = 0;
    for (size_t i = 0; i < FrameCounts.size(); ++i) {
        sum += FrameCounts[i];
        if (sum >= n)
            return static_cast<int>(i);
    }
    return 0;
}

int TGif2Video::FFDrawFrame(TBitmap* Target, int FrameNumber)
{
    if (VideoFrameCount() < FrameNumber)
        return -1;
    const int idx = FindSubImageIndex(FrameNumber);
    {
        TCanvasLocker lock(Backup);
        if (idx < CurIndex) {
            CurIndex = -1;
            ClearBackup(Backup, BackupMask, TRect{0, 0, Backup->Width(), Backup->Height()});
        }
        while (CurIndex < idx)
            DrawNextSubImage();
    }
    PresentCanvas(Backup, Target);
    if (ConfigFlag.OnCustomDraw) {
        TGPGraphics graphics(Target);
        ConfigFlag.OnCustomDraw(&graphics, OutWidth, OutHeight, FrameNumber - 1, VideoFrameCount());
    }
    return 0;
}

// =========================================================== output runs ===
// The encoding run and the image-sequence writer fill these in.

// ------------------------------------------------------ video output ---

void TGif2Video::ConvertToVideo()
{
    LogOut("");
    LogOut("Start convert file to video: " + ConvertFlag.SourceFile);
    ForceDirectories(ExtractFilePath(ConvertFlag.OutputFile));
    CreateGifObj();
    InitGifBackup();
    CalSubFrameNums();
    CurIndex = -1;

    const int w = ConvertFlag.OriginalSize ? Gif->Width() : ConvertFlag.VideoConfig.Width;
    const int h = ConvertFlag.OriginalSize ? Gif->Height() : ConvertFlag.VideoConfig.Height;
    if (!SetOutputSize(w, h))
        return;
    // A GIF without a visible frame (and no duration asked) would give a
    // video without pictures.
    if (VideoFrameCount() <= 0) {
        ErrMessage = "No frame to convert in " + ConvertFlag.SourceFile;
        LogOut(ErrMessage);
        return;
    }

    EncodeVideo();
}
