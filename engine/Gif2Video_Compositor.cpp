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
#include <memory>

// ===================================================== exported helpers ===

TBitmap* MakeCopySubBitmap(TGIFSubImage* SubImage, bool ViaCanvas)
{
    if (!SubImage)
        return nullptr;
    TBitmap* bmp = SubImage->GetBitmap();
    // A frame without pixels gives a 0 x 0 bitmap, so nullptr means only that there was no frame.
    if (!bmp || bmp->Empty())
        return new TBitmap(0, 0, pf24bit);
    if (bmp->PixelFormat() == pf24bit)
        return ScanLineCopyBmpBit24(bmp);
    if (!ViaCanvas)
        return ChangeBitmapPixelFormat(bmp, PixelFormat24bppRGB);
    auto* result = new TBitmap(SubImage->Width(), SubImage->Height(), pf24bit);
    {
        // The new bitmap has the frame's declared size. Source mode copies the pixels over it
        // instead of blending them.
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
    // The result is not used here; the call comes first so that Transparent() and Mask() are read
    // after it, the same order as in FindPriorFullImage.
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

// Walks back from Index to the nearest frame that covers the whole screen and does not depend on
// what was drawn before it. With Index 5 and an opaque full frame at 3, the result is 3. Frame 0
// needs no test, being the fallback, and an Index past the end is clamped to the last frame.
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
        // A full frame with a mask still qualifies when the frame before it covered the screen and
        // is restored to the background: the canvas is then plain background, whatever came
        // earlier. The loop stops at 1, so i - 1 is a valid index.
        TGIFSubImage* prior = Gif->Images[i - 1];
        if (IsFullImage(Gif, prior) && prior->DisposalEx() == 2)
            return i;
    }
    return 0;
}

namespace {

// Draws a frame of the preview onto Bmp: opaquely, or through its mask.
void DrawPreviewFrame(TGIFSubImage* S, TBitmap* Bmp)
{
    std::unique_ptr<TBitmap> frame(MakeCopySubBitmap(S, true));
    std::unique_ptr<TBitmap> mask(MakeCopySubMask(S));
    if (mask)
        TransparentBltBmp24(Bmp, S->Left(), S->Top(), S->Width(), S->Height(), frame.get(), 0, 0, mask.get());
    else
        BmpBitBlt24(Bmp, S->Left(), S->Top(), S->Width(), S->Height(), frame.get(), 0, 0);
}

} // namespace

// One step of a running preview: for Index above 0, Bmp must already hold the picture of frame
// Index - 1, as nothing earlier is drawn again. Frame 0 starts afresh from a filled bitmap, so
// stepping can begin or restart there.
void AdvancePreviewBmp(TGIFImage* Gif, int Index, TColor BackColor, TBitmap* Bmp)
{
    if (!Gif || Gif->Empty() || !Bmp)
        RaiseError("AdvancePreviewBmp: no GIF loaded");
    if (Index < 0 || Index >= Gif->Images.Count())
        RaiseError("AdvancePreviewBmp: frame index out of range");
    if (Index == 0) {
        ScanLineFillBmpBit24(Bmp, BackColor);
    } else {
        TGIFSubImage* prior = Gif->Images[Index - 1];
        // The prior frame's disposal is put off until now, so that Bmp kept showing that frame
        // until the next one was asked for.
        if (prior->DisposalEx() == 2)
            ScanLineFillBmpBit24(Bmp, prior->GetBoundsRect(), BackColor);
    }
    DrawPreviewFrame(Gif->Images[Index], Bmp);
}

void MakeSubImagePreviewBmp(TGIFImage* Gif, int Index, TColor BackColor, TBitmap*& Bmp)
{
    // Cleared first and set only at the end, so that a raise on the way leaves the caller with
    // nullptr and the half-made picture is freed by its unique_ptr.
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
        DrawPreviewFrame(s, result.get());
        // The disposal of frame Index itself is left out, or the requested frame would be wiped
        // from its own picture. With start 3 and Index 5, only the disposals of frames 3 and 4 are
        // applied.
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
    // The direct copy needs equal sizes and a 24-bit target; a 32-bit target of the same size goes
    // through the painter below.
    if (Canvas->Width() == Target->Width() && Canvas->Height() == Target->Height()
        && Target->PixelFormat() == pf24bit) {
        BmpBitBlt24(Target, 0, 0, Canvas->Width(), Canvas->Height(), Canvas, 0, 0);
        return;
    }
    StretchPicture(Target->Image(), Target->Width(), Target->Height(), Canvas->Image());
}

void PresentCanvas(TBitmap* Canvas, TBitmap* Target, int PictureWidth, int PictureHeight, TColor Back)
{
    if (!Canvas || !Target || Target->Empty())
        return;
    const int w = std::min(PictureWidth, Target->Width()), h = std::min(PictureHeight, Target->Height());
    // A picture size of zero or less means no padding: the canvas then fills the whole target, as
    // it does when the picture is at least as large as the target.
    if (w <= 0 || h <= 0 || (w == Target->Width() && h == Target->Height())) {
        PresentCanvas(Canvas, Target);
        return;
    }
    // The right strip takes the full height and the bottom strip only the picture's width, so the
    // corner is filled once. For a 600 x 450 picture in a 640 x 480 target the strips are 40 x 480
    // and 600 x 30.
    if (w < Target->Width())
        ScanLineFillBmpBit24(Target, TRect{w, 0, Target->Width(), Target->Height()}, Back);
    if (h < Target->Height())
        ScanLineFillBmpBit24(Target, TRect{0, h, w, Target->Height()}, Back);
    // An empty canvas still gets its padding filled; the picture area keeps what it held.
    if (Canvas->Empty())
        return;
    TCanvasLocker lock(Canvas);
    if (Canvas->Width() == w && Canvas->Height() == h && Target->PixelFormat() == pf24bit) {
        BmpBitBlt24(Target, 0, 0, w, h, Canvas, 0, 0);
        return;
    }
    StretchPicture(Target->Image(), w, h, Canvas->Image());
}

void StretchPicture(QImage& Target, int Width, int Height, const QImage& Picture)
{
    QPainter p(&Target);
    // With the painter's default blending, clear pixels of Picture would let the old content of
    // Target show through.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    DrawStretched(p, QRect(0, 0, Width, Height), Picture);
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
    // Gif owns the object before loading starts, so if LoadFromFile raises, the destructor or the
    // next CreateGifObj frees it.
    Gif = new TGIFImage();
    Gif->SetAnimate(false);
    Gif->DrawOptions.Exclude(goAsync);
    Gif->LoadFromFile(ConvertFlag.SourceFile, TGIFLoadMode::Layout);
    // One slot per frame, nullptr meaning not kept. DrawFramePixels indexes this without a check,
    // so it must be sized before any frame is drawn.
    FrameBitmaps.assign(static_cast<size_t>(Gif->Images.Count()), nullptr);
    LogOut("End CreateGifObj");
}

void TGif2Video::InitGifBackup()
{
    LogOut("Begin InitGifBackup...");
    // Both pointers are nulled before the new bitmaps are made, so an exception from new cannot
    // leave the destructor a pointer that was already deleted.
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
    // Colour and mask change together: a pixel cleared in one only would show a wrong colour or a
    // wrong transparency.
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
        // In the masks 1 is transparent, so AND keeps a pixel transparent only where both canvas
        // and frame are: 1 and 1 stay 1, while 1 and 0 give 0 because the frame painted there.
        BmpBitBlt1(Mask, l, t, w, h, FrameMask, 0, 0, SRCAND);
    }
}

// Moves the canvas forward by exactly one frame. The caller must make sure that frame CurIndex + 1
// exists, as no bound is checked here. CurIndex is -1 on a cleared canvas, when there is no prior
// frame to dispose of.
void TGif2Video::DrawNextSubImage()
{
    const TRect screen{0, 0, Backup->Width(), Backup->Height()};
    if (CurIndex >= 0) {
        TGIFSubImage* prior = Gif->Images[CurIndex];
        // Only "restore to background" changes the canvas; "restore to
        // previous" (3) stays like "keep" (1).
        if (prior->DisposalEx() == 2) {
            ClearBackup(Backup, BackupMask, prior->GetBoundsRect());
            // The cleared area counts as changed too, even where the next frame draws nothing.
            DrawnRect = UnionRect(DrawnRect, IntersectRect(prior->GetBoundsRect(), screen));
        }
    }
    ++CurIndex;
    // The video replays the GIF: its frames are kept while the budget allows.
    DrawFramePixels(Backup, BackupMask, CurIndex, VideoFrameCount() > TotalFrames);
    const TGIFSubImage* drawn = Gif->Images[CurIndex];
    DrawnRect = UnionRect(DrawnRect, IntersectRect(drawn->GetBoundsRect(), screen));
    // Empty frames are left out because DrawFramePixels returns for them before it touches the
    // mask.
    MaskFilled = MaskFilled || (!drawn->Empty() && !drawn->Transparent());
}

void TGif2Video::DrawFramePixels(TBitmap* Canvas, TBitmap* Mask, int Index, bool Keep)
{
    TGIFSubImage* s = Gif->Images[Index];
    if (s->Empty())
        return;
    const size_t i = static_cast<size_t>(Index);
    TRect rect;
    const uint8_t* pixels = nullptr;
    int stride = 0;
    if (TBitmap* kept = FrameBitmaps[i]) {
        // The kept bitmap holds only the part on the screen, so its corner is the frame's corner
        // moved to 0 where negative: a frame 20 wide at Left -5 is kept 15 wide and drawn at 0.
        rect = Bounds(std::max(s->Left(), 0), std::max(s->Top(), 0), kept->Width(), kept->Height());
        pixels = kept->ScanLine(0);
        stride = kept->BytesPerLine();
    } else {
        if (!Stream) {
            // A few frames decoded ahead, within a small budget of memory.
            const int64_t screen = std::max<int64_t>(int64_t(Gif->Width()) * Gif->Height(), 1);
            // The count shrinks as the screen grows: 1920 x 1080 gives 16777216 / 2073600 = 8,
            // 2560 x 1440 gives 4, and 4000 x 3000 gives 1, raised to 2.
            const int ahead = static_cast<int>(std::clamp<int64_t>((int64_t(16) << 20) / screen, 2, 8));
            Stream = std::make_unique<TGIFFrameStream>(Gif, 2, ahead);
        }
        // The stream's rows are packed, so the stride is the width, unlike the kept bitmap's
        // BytesPerLine. The pixels are borrowed from the stream and are used before another frame
        // is requested.
        const TGIFFramePixels& frame = Stream->Frame(Index);
        rect = frame.Rect;
        pixels = frame.Indices.data();
        stride = rect.Width();
        // Kept for the replays of the video, as far as the budget goes.
        const int64_t bytes = int64_t(rect.Width()) * rect.Height();
        // A frame that does not fit is passed over, and a later, smaller one may still be kept.
        // For 1000 x 1000 frames the default budget holds 16; the others come from the stream
        // again at each replay.
        if (Keep && !rect.IsEmpty() && FrameCacheBytes + bytes <= FrameCacheBudget) {
            auto kept = std::make_unique<TBitmap>(rect.Width(), rect.Height(), pf8bit, false);
            // Copied row by row because the two strides can differ.
            for (int y = 0; y < rect.Height(); ++y)
                std::memcpy(kept->ScanLine(y), pixels + size_t(y) * size_t(stride), size_t(rect.Width()));
            FrameCacheBytes += bytes;
            FrameBitmaps[i] = kept.release();
        }
    }
    // -1 matches no palette index, so every pixel is painted; it also marks the frame as opaque
    // for the mask step below.
    const int transparent = s->Transparent() ? s->TransparentIndex() : -1;
    TCanvasLocker lock(Canvas);
    // A frame wholly off the screen draws nothing, but if opaque it still sets the mask to 0.
    if (!rect.IsEmpty())
        DrawIndexedBlock(Canvas, Mask, rect.Left, rect.Top, rect.Width(), rect.Height(), pixels, stride,
                         s->Colors().constData(), transparent);
    // An opaque frame makes the whole canvas opaque, not only its rectangle.
    if (transparent < 0)
        ScanLineFillBmpBit1(Mask, false);
}

void TGif2Video::FreeGifObj()
{
    // The stream was made with a pointer to Gif and decodes ahead from it, so it has to end before
    // Gif is deleted.
    Stream.reset();
    for (TBitmap*& b : FrameBitmaps) {
        delete b;
        b = nullptr;
    }
    // No slots remain after this, so CreateGifObj must run again before a frame is drawn. Calling
    // FreeGifObj twice does no harm.
    FrameBitmaps.clear();
    FrameCacheBytes = 0;
    delete Gif;
    Gif = nullptr;
}
