// TGif2Video, what the output keeps: the GIF's transparency (a plane of it
// for VP9, the pictures' own for APNG and WebP) and, for the animated
// picture formats, each GIF frame's own delay.
#include "Gif2Video.h"

#include "GDIPlus.h"
#include "Qelfunction.h"

#include <algorithm>
#include <cstring>

bool TGif2Video::GifHasTransparency() const
{
    if (!Gif)
        return false;
    for (int i = 0; i < Gif->Images.Count(); ++i) {
        const TGIFSubImage* s = Gif->Images[i];
        if (s->Transparent() || s->DisposalEx() == 2)
            return true;
    }
    return false;
}

void TGif2Video::MakePictureSteps()
{
    const std::vector<int> times = GifFrameTimes(Gif);
    Steps = PictureSteps(times, ConvertFlag.Speed, ConvertFlag.Duration);
    NextStep = 0;
    HaveAhead = false;
    // The frames of one play, for the frame cache's replays.
    TotalFrames = static_cast<int>(std::count_if(times.begin(), times.end(), [](int t) { return t >= 0; }));
    // A duration is filled by the steps themselves; replays asked for are
    // plays of the file; else the GIF's own loop count, which counts the
    // repeats after the first play as browsers do (0: for ever; none: once).
    if (ConvertFlag.Duration > 0)
        Plays = 1;
    else if (ConvertFlag.LoopCount > 0)
        Plays = static_cast<int>(std::min<int64_t>(int64_t(ConvertFlag.LoopCount) + 1, 65535));
    else if (Gif->LoopCount() < 0)
        Plays = 1;
    else if (Gif->LoopCount() == 0)
        Plays = 0;
    else
        Plays = std::min(Gif->LoopCount() + 1, 65535);
    LogOut("Animation: " + std::to_string(Steps.size()) + " steps, plays " + std::to_string(Plays));
}

void TGif2Video::AdvanceCanvas(int Index)
{
    TCanvasLocker lock(Backup);
    if (Index < CurIndex) {
        CurIndex = -1;
        ClearBackup(Backup, BackupMask, TRect{0, 0, Backup->Width(), Backup->Height()});
    }
    while (CurIndex < Index)
        DrawNextSubImage();
}

void TGif2Video::PresentPicture(TBitmap* Target, int Frame, int Count)
{
    const int w = Backup->Width(), h = Backup->Height();
    // The canvas with the mask as its alpha when the output keeps the
    // transparency (what is clear has no colour either: smaller files, and
    // what a clear pixel is everywhere); else opaque, over the background.
    QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
    {
        TCanvasLocker lock(Backup);
        for (int y = 0; y < h; ++y) {
            const auto* colour = reinterpret_cast<const QRgb*>(Backup->ScanLine(y));
            const uint8_t* mask = BackupMask->ScanLine(y);
            auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < w; ++x)
                out[x] = KeepAlpha && mask[x] ? 0u : (colour[x] | 0xFF000000u);
        }
    }
    const int pw = std::min(PictureWidth, Target->Width()), ph = std::min(PictureHeight, Target->Height());
    if (pw == w && ph == h && Target->Width() == w && Target->Height() == h) {
        Target->Image() = picture;
    } else {
        Target->Image().fill(KeepAlpha ? QColor(Qt::transparent) : QColor(ColorToRgb(BackColor())));
        StretchPicture(Target->Image(), pw, ph, picture);
    }
    if (ConfigFlag.OnCustomDraw) {
        TGPGraphics graphics(Target);
        ConfigFlag.OnCustomDraw(&graphics, OutWidth, OutHeight, Frame, Count);
    }
}

void TGif2Video::DrawAlpha(uint8_t* Plane, int Linesize, int FrameNumber)
{
    // The picture FFDrawFrame drew last is the canvas as it stands.
    if (!AlphaPicture)
        AlphaPicture = std::make_unique<TBitmap>(OutWidth, OutHeight, pf32bit);
    PresentPicture(AlphaPicture.get(), FrameNumber - 1, VideoFrameCount());
    const QImage& image = AlphaPicture->Image();
    for (int y = 0; y < OutHeight; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uint8_t* out = Plane + static_cast<size_t>(y) * Linesize;
        for (int x = 0; x < OutWidth; ++x)
            out[x] = static_cast<uint8_t>(qAlpha(in[x]));
    }
}

int TGif2Video::ReadPicture(TYUVBuffer& Buffer, TFrameInfo& Info)
{
    const int count = static_cast<int>(Steps.size());
    if (!Picture)
        Picture = std::make_unique<TBitmap>(OutWidth, OutHeight, pf32bit);
    if (!AheadPicture)
        AheadPicture = std::make_unique<TBitmap>(OutWidth, OutHeight, pf32bit);
    // The picture handed over now: the one drawn ahead, else the next step's.
    TPictureStep step;
    if (HaveAhead) {
        std::swap(Picture, AheadPicture);
        step = AheadStep;
        HaveAhead = false;
    } else {
        if (NextStep >= Steps.size())
            return -1;
        step = Steps[NextStep];
        AdvanceCanvas(step.Frame);
        PresentPicture(Picture.get(), static_cast<int>(NextStep), count);
        ++NextStep;
    }
    // The steps after it that show the same picture lengthen it; the first
    // that differs is kept for the next call.
    while (NextStep < Steps.size()) {
        const TPictureStep& next = Steps[NextStep];
        AdvanceCanvas(next.Frame);
        PresentPicture(AheadPicture.get(), static_cast<int>(NextStep), count);
        ++NextStep;
        if (AheadPicture->Image() == Picture->Image()) {
            step.End = next.End;
            continue;
        }
        AheadStep = next;
        HaveAhead = true;
        break;
    }
    CopyToBGRA(Picture->Image(), Buffer);
    Info.Duration = (step.End - step.Start) * (Unit_Nano / 1000);
    StepsDone = static_cast<int>(NextStep) - (HaveAhead ? 1 : 0);
    return 0;
}

void TGif2Video::RestartRun()
{
    TBaseImage2Video::RestartRun();
    NextStep = 0;
    HaveAhead = false;
}
