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

std::vector<int> GifFrameTimes(TGIFImage* Gif)
{
    const int count = Gif ? Gif->Images.Count() : 0;
    std::vector<int> times(static_cast<size_t>(count), -1);
    for (int i = 0; i < count; ++i) {
        TGIFSubImage* s = Gif->Images[i];
        if (s->Width() == 0 || s->Height() == 0)
            continue;
        const int d = std::min(std::max(s->DelayEx(), GIFMinimumDelay), GIFMaximumDelay);
        times[static_cast<size_t>(i)] = GIFDelayExp * d;
    }
    return times;
}

std::vector<int> GifVideoFrameCounts(TGIFImage* Gif, int FrameRate, double Speed)
{
    return TFrameTiming(GifFrameTimes(Gif), FrameRate, Speed, false).FrameCounts();
}

int GifTaskVideoFrameCount(TGIFImage* Gif, const TConvertFlagV& Task)
{
    // Animated pictures count the steps of the animation.
    if (HasPictureTiming(Task.VideoConfig.Format))
        return static_cast<int>(PictureSteps(GifFrameTimes(Gif), Task.Speed, Task.Duration).size());
    return TFrameTiming(GifFrameTimes(Gif), Task.VideoConfig.FrameRate, Task.Speed, Task.ExactTiming)
        .VideoFrameCount(Task.Duration, Task.LoopCount);
}

void TGif2Video::CalSubFrameNums()
{
    Timing = TFrameTiming(GifFrameTimes(Gif), ConvertFlag.VideoConfig.FrameRate, ConvertFlag.Speed,
                          ConvertFlag.ExactTiming);
    FrameCounts = Timing.FrameCounts();
    TotalFrames = Timing.PlayFrames();
}

int TGif2Video::VideoFrameCount()
{
    // Animated pictures: the steps of the animation.
    if (PictureTiming)
        return static_cast<int>(Steps.size());
    return Timing.VideoFrameCount(ConvertFlag.Duration, ConvertFlag.LoopCount);
}

int TGif2Video::FindSubImageIndex(int FrameNumber) const
{
    return Timing.FrameAt(FrameNumber);
}

int TGif2Video::FFDrawFrame(TBitmap* Target, int FrameNumber)
{
    if (VideoFrameCount() < FrameNumber)
        return -1;
    const int idx = FindSubImageIndex(FrameNumber);
    // Without a custom-draw hook, a target of the canvas's size and format
    // shares the canvas's pixels instead of taking a copy of them (the
    // encoder only reads it). It lets go of them while the canvas is drawn
    // on, so that drawing does not copy the canvas either.
    const bool share = !ConfigFlag.OnCustomDraw && Target->PixelFormat() == pf24bit
                       && Target->Width() == Backup->Width() && Target->Height() == Backup->Height();
    struct TShare {
        TBitmap* Target;
        const TBitmap* Canvas;
        bool On;
        ~TShare()
        {
            if (On)
                Target->Image() = Canvas->Image();
        }
    } shared{Target, Backup, share};
    if (share)
        Target->Image() = QImage();
    // The same GIF frame as the video frame before, nothing drawn over it:
    // the same picture. Else, on a shared canvas, the frames drawn since the
    // video frame before are all that changed, unless the canvas starts
    // again for a replay.
    const bool same = !ConfigFlag.OnCustomDraw && idx == CurIndex && Target == FrameBitmap;
    // A canvas copied pixel for pixel into a padded picture changes it where
    // the canvas changed, as a shared one does; the padding never changes.
    const bool oneToOne = !ConfigFlag.OnCustomDraw && Target->PixelFormat() == pf24bit
                          && PictureWidth == Backup->Width() && PictureHeight == Backup->Height()
                          && Target->Width() == OutWidth && Target->Height() == OutHeight;
    ChangedKnown = same || (share && Target == FrameBitmap && idx >= CurIndex)
                   || (oneToOne && Target == FrameBitmap && FPresented && idx >= CurIndex);
    DrawnRect = TRect{};
    MaskFilled = false;
    AdvanceCanvas(idx);
    ChangedRect = DrawnRect;
    // An opaque frame wholly beyond the screen changes no colour of the
    // picture but may change its transparency.
    if (KeepAlpha && MaskFilled && ChangedRect.IsEmpty())
        ChangedKnown = false;
    if (!share && !same)
        PresentCanvas(Backup, Target, PictureWidth, PictureHeight, BackColor());
    FPresented = Target == FrameBitmap;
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
    MakeOutputFolder(ExtractFilePath(ConvertFlag.OutputFile));
    CreateGifObj();
    InitGifBackup();
    ChooseOutputKind(GifHasTransparency());
    CalSubFrameNums();
    if (PictureTiming)
        MakePictureSteps();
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
