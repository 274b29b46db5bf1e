#include "Gif2Video.h"

#include "ConvertThread.h"
#include "GDIPlus.h"
#include "Gdiputils.h"
#include "Qelfunction.h"
#include "Qelgraphics.h"

#if __has_include("FFUtils.h")
#include "FFUtils.h"
#else
constexpr int64_t Unit_Nano = 1000000;
#endif

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

// ===================================================== exported helpers ===

TBitmap* MakeCopySubBitmap(TGIFSubImage* SubImage, bool ViaCanvas)
{
    if (!SubImage)
        return nullptr;
    TBitmap* bmp = SubImage->GetBitmap();
    if (!bmp || bmp->Empty())
        return new TBitmap(0, 0, pf24bit);
    if (bmp->PixelFormat() == pf24bit)
        return ScanLineCopyBmpBit24(bmp);
    if (!ViaCanvas)
        return ChangeBitmapPixelFormat(bmp, PixelFormat24bppRGB);
    auto* result = new TBitmap(SubImage->Width(), SubImage->Height(), pf24bit);
    {
        QPainter p(&result->Image());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, bmp->Image());
    }
    return result;
}

TBitmap* MakeCopySubMask(TGIFSubImage* SubImage)
{
    if (!SubImage)
        return nullptr;
    SubImage->GetBitmap();
    if (!SubImage->Transparent() || !SubImage->Mask())
        return nullptr;
    return CopyBitmapMask(SubImage->Mask(), SubImage->Width(), SubImage->Height());
}

namespace {

bool IsFullImage(TGIFImage* Gif, TGIFSubImage* S)
{
    return S->Left() == 0 && S->Top() == 0 && S->Width() == Gif->Width() && S->Height() == Gif->Height();
}

} // namespace

int FindPriorFullImage(TGIFImage* Gif, int Index)
{
    if (!Gif)
        return 0;
    Index = std::min(Index, Gif->Images.Count() - 1);
    for (int i = Index; i >= 1; --i) {
        TGIFSubImage* s = Gif->Images[i];
        if (!IsFullImage(Gif, s))
            continue;
        s->GetBitmap();
        if (!s->Mask())
            return i;
        TGIFSubImage* prior = Gif->Images[i - 1];
        if (IsFullImage(Gif, prior) && prior->DisposalEx() == 2)
            return i;
    }
    return 0;
}

void MakeSubImagePreviewBmp(TGIFImage* Gif, int Index, TColor BackColor, TBitmap*& Bmp)
{
    Bmp = nullptr;
    if (!Gif || Gif->Empty())
        RaiseError("MakeSubImagePreviewBmp: no GIF loaded");
    if (Index < 0 || Index >= Gif->Images.Count())
        RaiseError("MakeSubImagePreviewBmp: frame index out of range");
    const int start = FindPriorFullImage(Gif, Index);
    auto result = std::make_unique<TBitmap>(Gif->Width(), Gif->Height(), pf24bit);
    ScanLineFillBmpBit24(result.get(), BackColor);
    for (int i = start; i <= Index; ++i) {
        TGIFSubImage* s = Gif->Images[i];
        std::unique_ptr<TBitmap> frame(MakeCopySubBitmap(s, true));
        std::unique_ptr<TBitmap> mask(MakeCopySubMask(s));
        if (mask)
            TransparentBltBmp24(result.get(), s->Left(), s->Top(), s->Width(), s->Height(), frame.get(), 0, 0,
                                mask.get());
        else
            BmpBitBlt24(result.get(), s->Left(), s->Top(), s->Width(), s->Height(), frame.get(), 0, 0);
        if (i < Index && s->DisposalEx() == 2)
            ScanLineFillBmpBit24(result.get(), s->GetBoundsRect(), BackColor);
    }
    Bmp = result.release();
}

void PresentCanvas(TBitmap* Canvas, TBitmap* Target)
{
    if (!Canvas || !Target || Canvas->Empty() || Target->Empty())
        return;
    TCanvasLocker lock(Canvas);
    if (Canvas->Width() == Target->Width() && Canvas->Height() == Target->Height()
        && Target->PixelFormat() == pf24bit) {
        BmpBitBlt24(Target, 0, 0, Canvas->Width(), Canvas->Height(), Canvas, 0, 0);
        return;
    }
    QPainter p(&Target->Image());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRect(0, 0, Target->Width(), Target->Height()), Canvas->Image());
}

// =========================================================== TGif2Video ===

TGif2Video::TGif2Video(const TConvertFlagV* AConvertFlag, const TConfigFlagV* AConfigFlag)
    : TBaseImage2Video(AConvertFlag, AConfigFlag)
{
}

TGif2Video::~TGif2Video()
{
    FreeGifObj();
    delete Backup;
    Backup = nullptr;
    delete BackupMask;
    BackupMask = nullptr;
}

TColor TGif2Video::BackColor() const
{
    if (ConvertFlag.AutoBackground && Gif)
        return Gif->GetBackgroundColorEx();
    return ConvertFlag.BackgroundColor;
}

void TGif2Video::CreateGifObj()
{
    LogOut("Begin CreateGifObj...");
    FreeGifObj();
    Gif = new TGIFImage();
    Gif->SetAnimate(false);
    Gif->DrawOptions.Exclude(goAsync);
    Gif->LoadFromFile(ConvertFlag.SourceFile);
    const size_t n = static_cast<size_t>(Gif->Images.Count());
    FrameBitmaps.assign(n, nullptr);
    FrameMasks.assign(n, nullptr);
    FrameMaskDone.assign(n, false);
    LogOut("End CreateGifObj");
}

void TGif2Video::InitGifBackup()
{
    LogOut("Begin InitGifBackup...");
    delete Backup;
    Backup = nullptr;
    delete BackupMask;
    BackupMask = nullptr;
    Backup = new TBitmap(Gif->Width(), Gif->Height(), pf24bit);
    BackupMask = new TBitmap(Gif->Width(), Gif->Height(), pf1bit);
    ClearBackup(Backup, BackupMask, TRect{0, 0, Gif->Width(), Gif->Height()});
    LogOut("End InitGifBackup");
}

void TGif2Video::ClearBackup(TBitmap* Canvas, TBitmap* Mask, const TRect& R)
{
    ScanLineFillBmpBit24(Canvas, R, BackColor());
    ScanLineFillBmpBit1(Mask, R, true);
}

void TGif2Video::DrawSubImage(TBitmap* Canvas, TBitmap* Mask, TBitmap* FrameBmp, TBitmap* FrameMask,
                              TGIFSubImage* SubImage)
{
    if (!SubImage || SubImage->Empty() || !FrameBmp)
        return;
    const int l = SubImage->Left(), t = SubImage->Top(), w = SubImage->Width(), h = SubImage->Height();
    if (!FrameMask) {
        BmpBitBlt24(Canvas, l, t, w, h, FrameBmp, 0, 0);
        // An opaque frame makes the whole canvas opaque, not only its rectangle.
        ScanLineFillBmpBit1(Mask, false);
    } else {
        TransparentBltBmp24(Canvas, l, t, w, h, FrameBmp, 0, 0, FrameMask);
        BmpBitBlt1(Mask, l, t, w, h, FrameMask, 0, 0, SRCAND);
    }
}

void TGif2Video::DrawNextSubImage()
{
    if (CurIndex >= 0) {
        TGIFSubImage* prior = Gif->Images[CurIndex];
        // Only "restore to background" changes the canvas; "restore to
        // previous" (3) stays like "keep" (1).
        if (prior->DisposalEx() == 2)
            ClearBackup(Backup, BackupMask, prior->GetBoundsRect());
    }
    ++CurIndex;
    TGIFSubImage* s = Gif->Images[CurIndex];
    const size_t i = static_cast<size_t>(CurIndex);
    if (!FrameBitmaps[i]) {
        if (Thread)
            Thread->CallSynSubImageBitmap(s);
        FrameBitmaps[i] = MakeCopySubBitmap(s, false);
    }
    if (!FrameMaskDone[i]) {
        FrameMasks[i] = Thread ? Thread->CallSynMakeCopySubMask(s) : MakeCopySubMask(s);
        FrameMaskDone[i] = true;
    }
    DrawSubImage(Backup, BackupMask, FrameBitmaps[i], FrameMasks[i], s);
}

void TGif2Video::FreeGifObj()
{
    for (TBitmap*& b : FrameBitmaps) {
        delete b;
        b = nullptr;
    }
    for (TBitmap*& b : FrameMasks) {
        delete b;
        b = nullptr;
    }
    FrameBitmaps.clear();
    FrameMasks.clear();
    FrameMaskDone.clear();
    delete Gif;
    Gif = nullptr;
}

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

void TGif2Video::ConvertToImageSerial()
{
    RaiseError("Image sequence output is not available yet");
}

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
    OutWidth = (w + 3) / 4 * 4;
    OutHeight = (h + 3) / 4 * 4;
    if (OutWidth <= 0 || OutHeight <= 0) {
        ErrMessage = "Invalid output size: " + std::to_string(w) + " x " + std::to_string(h);
        LogOut(ErrMessage);
        return;
    }
    // A GIF without a visible frame (and no duration asked) would give a
    // video without pictures.
    if (VideoFrameCount() <= 0) {
        ErrMessage = "No frame to convert in " + ConvertFlag.SourceFile;
        LogOut(ErrMessage);
        return;
    }

    if (!InitFFVCL()) {
        ErrMessage = "Error in InitFFVCL";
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
        ErrMessage = "Error in SetInputOutput";
        return;
    }

    RunEncoder();
    if (ErrMessage.empty() && !ConvertFlag.MusicFile.empty()) {
        StepIndex += 1;
        MergeAV();
    }
}
