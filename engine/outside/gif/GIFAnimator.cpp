// TGIFImage showing itself: the animation timer, the composed frame and the
// two notifications. Everything here runs on the thread that shows the
// picture (the UI thread); the engine's worker never shows a GIF.
#include "GIFImage.h"

#include "Qelgraphics.h"

#include <QTimer>

class TGIFAnimator {
public:
    explicit TGIFAnimator(TGIFImage* Gif) : FGif(Gif)
    {
        FTimer.setSingleShot(true);
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] { Tick(); });
    }

    void Show(std::function<void(const QImage&)> Paint)
    {
        Reset();
        FPaint = std::move(Paint);
        if (!FPaint || FGif->Empty())
            return;
        if (FGif->Animate())
            FTimer.start(0);
        else
            PaintNext(false);
    }

    void Stop()
    {
        Reset();
        FPaint = nullptr;
    }

    void AnimateChanged()
    {
        ++FGeneration;
        if (!FGif->Animate())
            FTimer.stop();
        else if (FPaint && !FGif->Empty() && !FTimer.isActive())
            FTimer.start(0);
    }

    bool Running() const { return FTimer.isActive(); }
    int Painted() const { return FIndex; }

private:
    void Reset()
    {
        ++FGeneration;
        FTimer.stop();
        FIndex = -1;
        FLoopEnded = false;
        FCanvas.reset();
    }

    // One step: the end of a loop once the last frame's delay is over, else
    // the next frame.
    void Tick()
    {
        if (!FPaint || FGif->Empty() || !FGif->Animate())
            return;
        const uint64_t generation = FGeneration;
        if (FIndex == FGif->Images.Count() - 1 && !FLoopEnded) {
            FIndex = -1;
            FLoopEnded = true;
            if (FGif->OnLoop)
                FGif->OnLoop();
            // The first frame follows from the event loop, so what the
            // notification posted is handled before it.
            if (generation == FGeneration)
                FTimer.start(0);
            return;
        }
        FLoopEnded = false;
        const int delay = PaintNext(true);
        if (generation == FGeneration && FGif->Animate() && FPaint)
            FTimer.start(delay);
    }

    // Composes and paints the frame after FIndex; returns its display time
    // in milliseconds.
    int PaintNext(bool Notify)
    {
        const int index = FIndex + 1;
        TGIFSubImage* s = FGif->Images[index];
        const TColor back = FGif->GetBackgroundColorEx();
        if (!FCanvas)
            FCanvas = std::make_unique<TBitmap>(FGif->Width(), FGif->Height(), pf24bit, false);
        if (index == 0) {
            ScanLineFillBmpBit24(FCanvas.get(), back);
        } else {
            // The frame before leaves its rectangle as its disposal says:
            // only "restore to background" changes it, as in the output.
            TGIFSubImage* prior = FGif->Images[FIndex];
            if (prior->DisposalEx() == 2)
                ScanLineFillBmpBit24(FCanvas.get(), prior->GetBoundsRect(), back);
        }
        if (TBitmap* bmp = s->GetBitmap()) {
            if (TBitmap* mask = s->Mask())
                TransparentBltBmp24(FCanvas.get(), s->Left(), s->Top(), s->Width(), s->Height(), bmp, 0, 0, mask);
            else
                BmpBitBlt24(FCanvas.get(), s->Left(), s->Top(), s->Width(), s->Height(), bmp, 0, 0);
        }
        FIndex = index;
        const uint64_t generation = FGeneration;
        FPaint(FCanvas->Image());
        if (Notify && generation == FGeneration && FGif->OnAfterPaint)
            FGif->OnAfterPaint();
        return s->DelayEx() * GIFDelayExp;
    }

    TGIFImage* FGif;
    QTimer FTimer;
    std::function<void(const QImage&)> FPaint;
    std::unique_ptr<TBitmap> FCanvas;   // the frame painted last
    int FIndex = -1;
    bool FLoopEnded = false;
    // Counts the changes made from outside, so a step notices that a
    // notification showed the picture anew or stopped it.
    uint64_t FGeneration = 0;
};

void TGIFAnimatorDeleter::operator()(TGIFAnimator* Animator) const
{
    delete Animator;
}

void TGIFImage::SetAnimate(bool Value)
{
    if (FAnimate == Value)
        return;
    FAnimate = Value;
    if (FAnimator)
        FAnimator->AnimateChanged();
}

void TGIFImage::PaintTo(std::function<void(const QImage& Frame)> Paint)
{
    if (!FAnimator)
        FAnimator.reset(new TGIFAnimator(this));
    FAnimator->Show(std::move(Paint));
}

void TGIFImage::StopPainting()
{
    if (FAnimator)
        FAnimator->Stop();
}

bool TGIFImage::Animating() const
{
    return FAnimator && FAnimator->Running();
}

int TGIFImage::PaintedFrame() const
{
    return FAnimator ? FAnimator->Painted() : -1;
}
