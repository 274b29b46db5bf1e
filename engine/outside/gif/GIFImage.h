// The GIF reader: TGIFImage for a whole file, TGIFSubImage for one frame
// (TGIFFrameStream in GIFFrameStream.h hands out the frames' pixels in
// order). Built on giflib, with an LZW decoder of our own for the frames
// giflib refuses but browsers show (minimum code sizes 9 to 12).
//
// A file is loaded either with every frame decoded at once (GetBitmap then
// only hands out what is there), or as its layout only: frame geometry,
// timing and palettes, every structural check done, the pixels decoded when
// they are asked for (GetBitmap, DecodeFrame, TGIFFrameStream), so that a
// conversion never holds more than a few frames. A layout keeps the file
// open and reads a frame's data from it when the frame is decoded.
//
// Geometry: a frame keeps the rectangle the file gives it, also where that
// reaches beyond the logical screen; the drawing primitives clip to the
// canvas, and a frame wholly outside the screen draws nothing but still takes
// its delay. Only a frame with more pixels than a logical screen may have
// (4096 x 4096) is cut to its part on the screen when loaded; GetBounds and
// the frame's bitmap then describe that part (width and height 0 when none).
#pragma once

#include "MovrelExport.h"

#include "Graphics.h"

#include <QList>

#include <functional>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Milliseconds per GIF delay unit.
extern int GIFDelayExp;
// Smallest and largest delay, in delay units, that the engine lets a frame
// have (see DelayEx for the 0 and 1 rule).
extern int GIFMinimumDelay;
extern int GIFMaximumDelay;

// Drawing options of the picture. goAsync (ordinal 0) asks for drawing on a
// background thread; the engine removes it. This reader never draws in the
// background; the set is kept for its callers.
enum TGIFDrawOption : uint8_t { goAsync = 0, goTransparent, goAnimate, goLoop, goDither };

class TGIFDrawOptions {
public:
    bool Contains(TGIFDrawOption O) const { return (FBits >> O) & 1u; }
    void Include(TGIFDrawOption O) { FBits |= 1u << O; }
    void Exclude(TGIFDrawOption O) { FBits &= ~(1u << O); }

private:
    uint32_t FBits = (1u << goAsync) | (1u << goTransparent) | (1u << goAnimate) | (1u << goLoop);
};

class TGIFImage;
class TGIFAnimator;
struct TGIFAnimatorDeleter {
    void operator()(TGIFAnimator* Animator) const;
};

// What LoadFromFile decodes: every frame's pixels at once, or the layout only.
enum class TGIFLoadMode : uint8_t { Pixels, Layout };

// The pixels of one frame that lie on the logical screen.
struct TGIFFramePixels {
    int Index = -1;                 // the frame
    TRect Rect;                     // screen rectangle they cover; empty: none
    std::vector<uint8_t> Indices;   // Rect.Width() x Rect.Height() palette indexes, row by row
};

class MOVREL_API TGIFSubImage {
public:
    // 1 left, 2 top, 3 width, 4 height on the logical screen; 0 otherwise.
    uint16_t GetBounds(int Index) const;
    TRect GetBoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth == 0 || FHeight == 0; }

    // The frame's pixels as a pf8bit bitmap of the frame's size, owned by the
    // frame; nullptr for an empty frame. Also makes Mask() valid. A file
    // loaded as its layout decodes the frame here (and raises the reader's
    // error when its data is damaged).
    TBitmap* GetBitmap();
    // Whether the frame has a transparent colour.
    bool Transparent() const { return FTransparent; }
    // The frame's mask (pf1bit, frame size, 1 = transparent pixel, 0 = opaque),
    // owned by the frame; nullptr when the frame has no transparency or is empty.
    TBitmap* Mask() { return FMask.get(); }
    // Palette index of the transparent colour, -1 none.
    int TransparentIndex() const { return FTransparentIndex; }

    // GIF89a disposal method: 0 none, 1 keep, 2 restore to background,
    // 3 restore to previous; 0 for a frame without a graphic control
    // extension. Values 4-7 (undefined by GIF89a) are reported as 0.
    int DisposalEx() const { return FDisposal; }
    // Display time in delay units. A stored delay of 0 or 1 (also a frame
    // without graphic control extension, which has none) is reported as 10,
    // the way browsers and FFmpeg play such frames; other values as stored.
    int DelayEx() const { return FDelay < 2 ? 10 : FDelay; }
    // The delay exactly as stored in the file (0 without extension).
    int StoredDelay() const { return FDelay; }
    bool HasGraphicControl() const { return FHasGraphicControl; }
    bool Interlaced() const { return FInterlaced; }
    // The frame's colours (its local palette, else the global one), 256
    // entries, opaque; indexes beyond the palette are black.
    const QList<QRgb>& Colors() const { return FColors; }

private:
    friend class TGIFImage;
    // Where the frame's data lies in the file, for decoding it later.
    struct TData {
        size_t DescStart = 0;   // image descriptor (0x2C)
        size_t CodeStart = 0;   // LZW minimum code size byte
        size_t DataEnd = 0;     // after the data's block terminator
        int FileWidth = 0, FileHeight = 0;   // the frame's size as the file gives it
        bool Wide = false;      // code size above 8: our own decoder
    };
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    int FDelay = 0;
    int FDisposal = 0;
    int FTransparentIndex = -1;
    bool FTransparent = false;
    bool FHasGraphicControl = false;
    bool FInterlaced = false;
    QList<QRgb> FColors;
    TData FData;
    int FIndex = 0;
    const TGIFImage* FOwner = nullptr;
    std::mutex FLock;                   // a layout's frame decoded on first use
    std::unique_ptr<TBitmap> FBitmap;   // pf8bit
    std::unique_ptr<TBitmap> FMask;     // pf1bit
};

class MOVREL_API TGIFImage {
public:
    TGIFImage();
    ~TGIFImage();
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    // Loads every frame; replaces what was loaded before. Raises Exception
    // (keeping nothing of the file) when the file cannot be read, is not a
    // GIF, is cut off or damaged before its last frame ends, has no frame, or
    // claims a logical screen too large to compose. As its layout, the file
    // stays open (only its header in memory), a frame's data is read when it
    // is decoded, and a frame whose pixel data is damaged (while its blocks
    // are whole) raises then; so does one whose data the file no longer
    // holds because it was changed since.
    void LoadFromFile(const std::string& FileName, TGIFLoadMode Mode = TGIFLoadMode::Pixels);
    void Clear();

    // The part of frame Index on the logical screen, into Out (its buffer is
    // reused). Raises the reader's error when the frame's data is damaged.
    // Safe to call from several threads at once.
    void DecodeFrame(int Index, TGIFFramePixels& Out) const;
    const std::string& FileName() const { return FFileName; }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FFrames.empty(); }

    // Images.Count() and Images[i], 0-based; all frames, empty ones too.
    class TImageList {
    public:
        int Count() const { return static_cast<int>(FOwner->FFrames.size()); }
        TGIFSubImage* operator[](int Index) const { return FOwner->FFrames.at(static_cast<size_t>(Index)).get(); }

    private:
        friend class TGIFImage;
        explicit TImageList(TGIFImage* Owner) : FOwner(Owner) {}
        TGIFImage* FOwner;
    };
    TImageList Images{this};

    // Whether the picture animates itself while it is shown (PaintTo).
    // Turning it off stops on the frame painted last; turning it on again
    // goes on with the next frame.
    bool Animate() const { return FAnimate; }
    void SetAnimate(bool Value);
    TGIFDrawOptions DrawOptions;

    // ---- showing the picture (GIFAnimator.cpp; UI thread only)
    // Shows the picture through Paint (an image control's picture setter)
    // from its first frame. While Animate is on, a timer on the calling
    // thread paints frame after frame, each for its delay, and starts over
    // after the last one; the first frame comes from the event loop, not from
    // this call. With Animate off the first frame is painted at once. Every
    // frame is composed on the logical screen over the background colour
    // exactly as MakeSubImagePreviewBmp composes it. Loading or clearing the
    // picture stops the showing.
    void PaintTo(std::function<void(const QImage& Frame)> Paint);
    void StopPainting();
    // Whether the timer runs (Animate on and the picture shown).
    bool Animating() const;
    // The frame painted last, -1 before the first one and after a loop ended.
    int PaintedFrame() const;
    // Notifications while animating: after each frame painted, and when a
    // loop has ended (after the last frame's delay, before the first frame
    // is painted again). They may turn Animate off or show the picture
    // anew, but must not free it.
    std::function<void()> OnAfterPaint;
    std::function<void()> OnLoop;

    // The background colour as a TColor (0x00BBGGRR): the global palette's
    // entry at the background index; black when the file has no global
    // palette or the index lies beyond it.
    TColor GetBackgroundColorEx() const { return FBackgroundColor; }
    int BackgroundIndex() const { return FBackgroundIndex; }
    // NETSCAPE2.0 loop count: 0 forever, -1 when the file has no loop extension.
    int LoopCount() const { return FLoopCount; }

private:
    friend class TImageList;
    friend class TGIFSubImage;
    // Decodes frame Index row by row; the error text, empty when whole.
    std::string DecodeRows(const TGIFSubImage& Frame, const std::function<void(int Y, const uint8_t* Line)>& Row) const;
    void RaiseDamaged(int Index, const std::string& Why) const;

    std::string FFileName;
    // A layout: the file's logical screen and global palette, and the file
    // open for reading the frames' data (-1: every frame decoded already).
    std::vector<uint8_t> FHeader;
    int FFile = -1;
    int FWidth = 0, FHeight = 0;
    TColor FBackgroundColor = 0;
    int FBackgroundIndex = 0;
    int FLoopCount = -1;
    bool FAnimate = true;
    std::vector<std::unique_ptr<TGIFSubImage>> FFrames;
    std::unique_ptr<TGIFAnimator, TGIFAnimatorDeleter> FAnimator;   // made when first shown
};
