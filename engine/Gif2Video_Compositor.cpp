// TGif2Video, compositing: the preview and frame-copy helpers the engine
// exports, and the canvas on which the GIF's frames are drawn in order.
#include "Gif2Video.h"

#include "GDIPlus.h"
#include "Gdiputils.h"
#include "Qelfunction.h"
#include "Qelgraphics.h"

#include <QPainter>

#include <algorithm>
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
    DrawStretched(p, QRect(0, 0, Target->Width(), Target->Height()), Canvas->Image());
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
    // Copies are cached while they fit into FrameCacheBudget; beyond it a
    // frame's copies are made for this drawing only, so a very long GIF costs
    // time instead of running out of memory.
    std::unique_ptr<TBitmap> bmpOnce, maskOnce;
    auto bytesOf = [](const TBitmap* b) { return b ? int64_t(b->BytesPerLine()) * b->Height() : 0; };
    TBitmap* bmp = FrameBitmaps[i];
    if (!bmp) {
        OnUIThread([s] { s->GetBitmap(); });
        bmp = MakeCopySubBitmap(s, false);
        if (FrameCacheBytes + bytesOf(bmp) <= FrameCacheBudget) {
            FrameBitmaps[i] = bmp;
            FrameCacheBytes += bytesOf(bmp);
        } else {
            bmpOnce.reset(bmp);
        }
    }
    TBitmap* mask = FrameMasks[i];
    if (!FrameMaskDone[i]) {
        OnUIThread([&] { mask = MakeCopySubMask(s); });
        if (FrameCacheBytes + bytesOf(mask) <= FrameCacheBudget) {
            FrameMasks[i] = mask;
            FrameMaskDone[i] = true;
            FrameCacheBytes += bytesOf(mask);
        } else {
            maskOnce.reset(mask);
        }
    }
    DrawSubImage(Backup, BackupMask, bmp, mask, s);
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
    FrameCacheBytes = 0;
    delete Gif;
    Gif = nullptr;
}
