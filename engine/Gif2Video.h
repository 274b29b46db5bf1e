// TGif2Video: one GIF task of the engine. It composes the GIF's frames on a
// canvas of the logical screen size (Backup, with BackupMask telling which
// canvas pixels are still transparent), maps GIF frame delays to video
// frames, and draws video frame after video frame for the encoder.
//
// The GIF is loaded as its layout; the frames' pixels come in file order
// from a stream that decodes a few frames ahead, and each frame's palette
// indexes are drawn straight onto the canvas in its colours (no full-colour
// copy or mask per frame). A replay composes again from the first frame;
// the indexes of frames are kept for it only within FrameCacheBudget.
#pragma once

#include "BaseImage2Video.h"
#include "FrameTiming.h"
#include "GIFFrameStream.h"
#include "GIFImage.h"
#include "Graphics.h"
#include "MovrelPreview.h"

#include <QByteArray>

#include <memory>
#include <string>
#include <vector>

class TGif2Video : public TBaseImage2Video {
public:
    TGif2Video(const TConvertFlagV* AConvertFlag, const TConfigFlagV* AConfigFlag);
    ~TGif2Video() override;

    // ---- compositor
    // Loads SourceFile's layout into Gif and sizes the frame cache; raises on
    // a load error.
    void CreateGifObj();
    // Creates Backup and BackupMask of the logical screen size and clears them.
    void InitGifBackup();
    // Fills R of the canvas with the background colour and sets R of the mask to 1.
    void ClearBackup(TBitmap* Canvas, TBitmap* Mask, const TRect& R);
    // Draws one frame at its place: opaque frames set the whole canvas mask
    // to 0, transparent ones combine their mask into it.
    void DrawSubImage(TBitmap* Canvas, TBitmap* Mask, TBitmap* FrameBmp, TBitmap* FrameMask, TGIFSubImage* SubImage);
    // Applies the disposal of frame CurIndex and draws frame CurIndex + 1.
    void DrawNextSubImage();
    // Draws frame Index's pixels (from the cache or the stream) onto the
    // canvas and its mask; Keep: into the cache too, as far as it goes.
    void DrawFramePixels(TBitmap* Canvas, TBitmap* Mask, int Index, bool Keep);
    // Frees Gif, the stream and the frame cache.
    void FreeGifObj();
    // The colour the canvas is cleared with: the GIF's own background colour
    // when AutoBackground is set, else the task's BackgroundColor.
    TColor BackColor() const;

    // ---- timing
    // Sets up Timing for the task's frame rate, speed and timing mode, and
    // fills FrameCounts and TotalFrames from it.
    void CalSubFrameNums();
    int VideoFrameCount() override;
    // Index of the GIF frame that the 1-based video frame FrameNumber shows.
    int FindSubImageIndex(int FrameNumber) const;
    int FFDrawFrame(TBitmap* Target, int FrameNumber) override;

    // ---- output runs
    void ConvertToImageSerial() override;
    void ConvertToVideo() override;

    // ---- what the output keeps (Gif2Video_Animation.cpp)
    // The GIF can show transparent pixels: a frame has a transparent
    // colour, or one is restored to the background.
    bool GifHasTransparency() const;
    // Picture timing: Steps from the GIF's own delays, and Plays from the
    // task's replays or the GIF's loop count.
    void MakePictureSteps();
    // Draws the canvas up to GIF frame Index (from an empty canvas when the
    // GIF starts again).
    void AdvanceCanvas(int Index);
    // The canvas with its transparency (pixels never painted, or restored to
    // the background, are clear) into Target (pf32bit, OutWidth x OutHeight),
    // stretched when the sizes differ, and the custom-draw hook over it
    // (Frame of Count).
    void PresentPicture(TBitmap* Target, int Frame, int Count);
    void DrawAlpha(uint8_t* Plane, int Linesize, int FrameNumber) override;
    int ReadPicture(TYUVBuffer& Buffer, TFrameInfo& Info) override;
    void RestartRun() override;

    // ---- image sequence
    // Draws frame Index onto the canvas and its mask and writes the picture.
    void SaveSubImageFile(TBitmap* Canvas, TBitmap* CanvasMask, int Index, const std::string& FileName);
    // Renders an encoded picture (Stream) at Width x Height on a 32-bit ARGB
    // surface, lets OnCustomDraw draw over it and gives it as a file image
    // in ImageFormat.
    QByteArray GPDrawImage(const QByteArray& Stream, int Width, int Height, int Index);
    // The first three steps of SaveSubImageFile: frame Index drawn onto the canvas.
    void ComposeSubImage(TBitmap* Canvas, TBitmap* CanvasMask, int Index);
    // The picture of a composed canvas as a file image in the task's format.
    // Without a custom-draw hook it touches no state of the object and may
    // run on any thread.
    QByteArray EncodeSubImage(const TBitmap* Canvas, const TBitmap* CanvasMask, int Index);
    // The writing steps of SaveSubImageFile for a composed canvas (through a
    // part file renamed when complete).
    void WriteSubImageFile(const TBitmap* Canvas, const TBitmap* CanvasMask, int Index, const std::string& FileName);

    TGIFImage* Gif = nullptr;                 // owned
    TBitmap* Backup = nullptr;                // owned, pf24bit
    TBitmap* BackupMask = nullptr;            // owned, pf1bit
    int CurIndex = -1;
    // The video's picture holds a presented canvas (its padding filled).
    bool FPresented = false;
    // The part of Backup that DrawNextSubImage changed since it was last cleared.
    TRect DrawnRect;
    // Since then DrawNextSubImage drew an opaque frame, which makes the whole
    // mask opaque (beyond DrawnRect, even when none of the frame is on the
    // screen).
    bool MaskFilled = false;
    // The palette indexes of a frame's part on the screen (pf8bit), kept on
    // first use when the video replays the GIF and they fit FrameCacheBudget.
    std::vector<TBitmap*> FrameBitmaps;       // owned
    int64_t FrameCacheBudget = int64_t(16) << 20;    // bytes of FrameBitmaps
    int64_t FrameCacheBytes = 0;
    std::unique_ptr<TGIFFrameStream> Stream;
    TFrameTiming Timing;
    std::vector<int> FrameCounts;             // Timing's video frames per GIF frame in one play
    int TotalFrames = 0;                      // Timing's video frames of one play
    // Picture timing: the animation's steps, the next one to draw, and the
    // picture drawn ahead (the first that differs from the one handed over)
    // with its step.
    std::vector<TPictureStep> Steps;
    size_t NextStep = 0;
    std::unique_ptr<TBitmap> Picture;         // pf32bit: the picture being handed over
    std::unique_ptr<TBitmap> AheadPicture;    // pf32bit: the one after it, when HaveAhead
    bool HaveAhead = false;
    TPictureStep AheadStep;
    std::unique_ptr<TBitmap> AlphaPicture;    // pf32bit: the transparency DrawAlpha reads
};

// Display time of every frame in milliseconds after the reader's delay
// rules; -1 for a frame with an empty rectangle, which is never shown.
std::vector<int> GifFrameTimes(TGIFImage* Gif);

// The frame from which a correct picture of frame Index can be composed.
int FindPriorFullImage(TGIFImage* Gif, int Index);
// A new 24-bit copy of a frame's pixels / of its mask (nullptr when the frame
// has none); the caller frees them.
TBitmap* MakeCopySubBitmap(TGIFSubImage* SubImage, bool ViaCanvas);
TBitmap* MakeCopySubMask(TGIFSubImage* SubImage);

// Writes Bmp as a PNG file image into Stream (appended), transparent where
// the 1-bit Mask is 1 and opaque elsewhere.
void Bitmap2Png3(const TBitmap* Bmp, const TBitmap* Mask, QByteArray& Stream);

// Canvas presentation: draws Canvas into Target stretched to Target's size
// (aspect ratio not kept; see DrawStretched); a plain copy when the sizes match.
void PresentCanvas(TBitmap* Canvas, TBitmap* Target);
// The same into the top left PictureWidth x PictureHeight of Target, the
// rest of Target filled with Back: a canvas of that size is copied pixel for
// pixel, another one stretched.
void PresentCanvas(TBitmap* Canvas, TBitmap* Target, int PictureWidth, int PictureHeight, TColor Back);
// Picture stretched over the top left Width x Height of Target (see
// DrawStretched, smooth), replacing what is there, its alpha included.
void StretchPicture(QImage& Target, int Width, int Height, const QImage& Picture);
