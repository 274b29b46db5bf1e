/*
 * Composes the frames of a GIF one over another on a 24-bit canvas and delivers the result as a
 * preview bitmap, as frames of a video or as numbered picture files. The class keeps the canvas in
 * Backup and its transparency in BackupMask; both must show frame CurIndex before the next one is
 * drawn, since a GIF frame may cover only part of the picture. A run first loads the GIF, then
 * creates the canvas, and for video also counts frames. Video drawing moves the canvas forward on
 * request and starts over when an earlier frame is wanted. The picture run walks the frames once
 * and hands snapshots of the canvas to helper threads.
 */
#include "Gif2Video.h"

#include "ConvertThread.h"
#include "FFUtils.h"
#include "GDIPlus.h"
#include "Gdiputils.h"
#include "Qelfunction.h"
#include "Qelgraphics.h"

#include "PNGImage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QImageWriter>
#include <QPainter>

#include <deque>
#include <future>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstring>

// ===================================================== exported helpers ===

TBitmap* MakeCopySubBitmap(TGIFSubImage* SubImage, bool ViaCanvas)
{
    if (!SubImage)
        return nullptr;
    TBitmap* bmp = SubImage->GetBitmap();
    // A frame without pixels still yields a bitmap object, so null comes back only for a missing
    // SubImage. The caller owns whatever is returned.
    if (!bmp || bmp->Empty())
        return new TBitmap(0, 0, pf24bit);
    if (bmp->PixelFormat() == pf24bit)
        return ScanLineCopyBmpBit24(bmp);
    // Without ViaCanvas the copy keeps the size of the frame's own bitmap; with it, the pixels are
    // painted onto a new bitmap of the frame's declared size.
    if (!ViaCanvas)
        return ChangeBitmapPixelFormat(bmp, PixelFormat24bppRGB);
    auto* result = new TBitmap(SubImage->Width(), SubImage->Height(), pf24bit);
    {
        // The inner scope ends the painter before the bitmap is handed out.
        QPainter p(&result->Image());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, bmp->Image());
    }
    return result;
}

// Returns a mask the caller owns, or null for a frame to be drawn opaque. The drawing code relies
// on that null to choose a plain copy over a transparent one.
TBitmap* MakeCopySubMask(TGIFSubImage* SubImage)
{
    if (!SubImage)
        return nullptr;
    // The result is dropped on purpose: the bitmap is requested before Transparent and Mask are
    // read.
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

// Finds the latest frame from which composing can start without changing the picture at Index.
// With frame 3 full-size and unmasked, Index 5 gives 3, so only frames 3, 4 and 5 need drawing.
// Frame 0 is the fallback and is not tested.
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
        // A full-size frame without a mask overwrites every pixel, so nothing drawn before it
        // matters.
        if (!s->Mask())
            return i;
        // A masked full-size frame also qualifies if the one before it covered the canvas and is
        // restored to background: it then starts on the same empty canvas as a new composition.
        TGIFSubImage* prior = Gif->Images[i - 1];
        if (IsFullImage(Gif, prior) && prior->DisposalEx() == 2)
            return i;
    }
    return 0;
}

// Draws the frames from the nearest possible start up to Index onto a new canvas. Bmp is an output
// only: its old value is overwritten without being freed, and the caller owns the new bitmap.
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
        // The disposal of frame Index itself is left out, as it takes effect only when the next
        // frame comes and would erase the frame being previewed.
        if (i < Index && s->DisposalEx() == 2)
            ScanLineFillBmpBit24(result.get(), s->GetBoundsRect(), BackColor);
    }
    // Ownership passes on only here, so an exception during drawing frees the canvas and leaves
    // Bmp null.
    Bmp = result.release();
}

// Copies the canvas to the target, scaled to fill it if the sizes differ; the aspect ratio is not
// kept. Missing or empty bitmaps leave the target untouched.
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
    // Source mode replaces the target's pixels instead of blending with what an earlier frame left
    // there.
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
    // Releases the GIF and the cached copies; the canvas pair is not part of that and is deleted
    // separately below.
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
    // Drops the previous GIF together with its caches, which are indexed by frame and would
    // otherwise hold pictures of the old file.
    FreeGifObj();
    Gif = new TGIFImage();
    Gif->SetAnimate(false);
    Gif->DrawOptions.Exclude(goAsync);
    Gif->LoadFromFile(ConvertFlag.SourceFile);
    const size_t n = static_cast<size_t>(Gif->Images.Count());
    FrameBitmaps.assign(n, nullptr);
    FrameMasks.assign(n, nullptr);
    // A separate flag is needed because a null mask is a valid result (an opaque frame) and cannot
    // also mean "not made yet".
    FrameMaskDone.assign(n, false);
    LogOut("End CreateGifObj");
}

// Needs a loaded GIF, whose size the canvas takes. The old pointers are set to null before the new
// bitmaps are allocated, so a failing allocation leaves nothing to be deleted twice.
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

// Puts a rectangle back to "nothing drawn": background colour on the canvas and set bits in the
// mask. Set bits mean transparent, and drawing frames clears them.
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
        // ANDing keeps a pixel transparent only where both the canvas and the frame are: 1 and 1
        // stay 1, while 1 and 0 become 0 because the frame has painted there.
        BmpBitBlt1(Mask, l, t, w, h, FrameMask, 0, 0, SRCAND);
    }
}

// Advances the canvas by exactly one frame. The caller makes sure that a next frame exists. The
// previous frame's disposal is applied here rather than right after drawing it, so the canvas
// keeps showing that frame until it is replaced.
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
        if (Thread)
            Thread->CallSynSubImageBitmap(s);
        bmp = MakeCopySubBitmap(s, false);
        // Either the cache takes the copy, to be freed by FreeGifObj, or bmpOnce does, freeing it
        // when this call returns. One of them must own it, as bmp is a plain pointer.
        if (FrameCacheBytes + bytesOf(bmp) <= FrameCacheBudget) {
            FrameBitmaps[i] = bmp;
            FrameCacheBytes += bytesOf(bmp);
        } else {
            bmpOnce.reset(bmp);
        }
    }
    TBitmap* mask = FrameMasks[i];
    if (!FrameMaskDone[i]) {
        mask = Thread ? Thread->CallSynMakeCopySubMask(s) : MakeCopySubMask(s);
        if (FrameCacheBytes + bytesOf(mask) <= FrameCacheBudget) {
            FrameMasks[i] = mask;
            FrameMaskDone[i] = true;
            FrameCacheBytes += bytesOf(mask);
        } else {
            // FrameMaskDone stays false here, so the next pass over this frame makes the mask
            // again.
            maskOnce.reset(mask);
        }
    }
    DrawSubImage(Backup, BackupMask, bmp, mask, s);
}

// Can be called repeatedly and with nothing loaded. Resetting the byte count gives the next GIF
// the whole cache budget.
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

// ================================================================ timing ===

std::vector<int> GifVideoFrameCounts(TGIFImage* Gif, int FrameRate, double Speed)
{
    const int count = Gif ? Gif->Images.Count() : 0;
    std::vector<int> counts(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        TGIFSubImage* s = Gif->Images[i];
        // An empty frame keeps the count 0 and so takes no time in the video.
        if (s->Width() == 0 || s->Height() == 0)
            continue;
        int d = s->DelayEx();
        d = std::max(d, GIFMinimumDelay);
        d = std::min(d, GIFMaximumDelay);
        // Display time in milliseconds times the frame rate; 64-bit so that no
        // delay and frame rate can overflow it.
        const int64_t p = int64_t(GIFDelayExp) * d * FrameRate;
        // For example, 100 ms at 25 fps gives 2500 / 1000 = 2.5 frames, rounded to the even 2; at
        // speed 2 it is 1.25, rounded to 1.
        double frames = static_cast<double>(p) / 1000.0;
        // A speed of nearly 0, or one that is not a number, fails this test and leaves the count
        // as at normal speed.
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

// Must run after CreateGifObj and before VideoFrameCount or FindSubImageIndex, which both build on
// these numbers. TotalFrames is the length of one play.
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
        // A started video frame counts as a whole one: half a second at 25 fps is 12.5, giving 13.
        const double n = std::ceil(static_cast<double>(ConvertFlag.Duration) / Unit_Nano * fps);
        return n >= INT32_MAX ? INT32_MAX : static_cast<int>(n);
    }
    if (ConvertFlag.LoopCount > 0) {
        // LoopCount means extra replays: 2 with 10 frames per play gives 30. The product is formed
        // in 64 bits and only then capped.
        const int64_t n = (int64_t(ConvertFlag.LoopCount) + 1) * TotalFrames;
        return n >= INT32_MAX ? INT32_MAX : static_cast<int>(n);
    }
    return TotalFrames;
}

// Maps a 1-based video frame to a GIF frame by adding up the counts. With counts 2, 0, 3, frame 3
// gives index 2, skipping the empty one, and frame 7 wraps to (7 - 1) % 5 + 1 = 2, which is index
// 0.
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

// Brings the canvas to the GIF frame shown at FrameNumber (1-based) and copies it to Target.
// Returns -1 past the end of the video, otherwise 0. Consecutive numbers showing the same GIF
// frame redraw nothing on the canvas.
int TGif2Video::FFDrawFrame(TBitmap* Target, int FrameNumber)
{
    if (VideoFrameCount() < FrameNumber)
        return -1;
    const int idx = FindSubImageIndex(FrameNumber);
    {
        TCanvasLocker lock(Backup);
        // Frames can only be added, not taken back, so an earlier index, as at the start of a
        // replay, means clearing everything and composing again from frame 0.
        if (idx < CurIndex) {
            CurIndex = -1;
            ClearBackup(Backup, BackupMask, TRect{0, 0, Backup->Width(), Backup->Height()});
        }
        while (CurIndex < idx)
            DrawNextSubImage();
    }
    PresentCanvas(Backup, Target);
    // The hook draws on Target, after the copy, so its marks do not build up on the canvas. It
    // receives the frame number counted from 0.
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
    // Means that no frame is on the canvas yet, so the first draw applies no disposal and starts
    // with frame 0.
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

// ======================================================== image sequence ===
// Every visible frame is composed on the canvas and written as one numbered
// picture. Composing is sequential; encoding and writing the finished
// pictures runs on a few helper threads (copies of the canvas, a bounded
// number in flight), while file names, the order of the progress reports and
// the cancel point stay those of the one-by-one loop. With a custom-draw hook
// every picture is written on the worker thread itself, so the hook is only
// ever called there.

namespace {

// Temporary folder of the batch, or the system's when the batch names none.
std::string TempFolderOf(const TConfigFlagV& Config)
{
    if (!Config.TempDir.empty())
        return IncludeTrailingPathDelimiter(Config.TempDir);
    return IncludeTrailingPathDelimiter(QDir::tempPath().toStdString());
}

// Removes a temporary file when it goes out of scope.
struct TempFileGuard {
    // An empty name means there is nothing to remove.
    std::string Name;
    ~TempFileGuard()
    {
        if (!Name.empty())
            std::remove(Name.c_str());
    }
};

void WriteStreamToFile(const QByteArray& Stream, const std::string& FileName)
{
    // Beside the file and renamed over it when complete (QSaveFile).
    QSaveFile file(QString::fromStdString(FileName));
    if (!file.open(QIODevice::WriteOnly))
        RaiseError("Cannot create the file:\n" + FileName + "\n" + file.errorString().toStdString());
    // The order matters: commit comes last and is reached only if everything was written, so a
    // failed write does not replace an existing file.
    const bool ok = file.write(Stream) == Stream.size() && file.flush() && file.error() == QFileDevice::NoError
                    && file.commit();
    if (!ok)
        RaiseError("Cannot write the file:\n" + FileName + "\n" + file.errorString().toStdString());
}

} // namespace

// Encodes the bitmap as PNG, with alpha 0 wherever the mask is set. Without a mask the alpha
// channel stays as CreateAlpha made it.
void Bitmap2Png3(const TBitmap* Bmp, const TBitmap* Mask, QByteArray& Stream)
{
    TPNGObject png;
    png.Assign(Bmp);
    png.CreateAlpha();
    if (Mask && !Mask->Empty()) {
        std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(Mask->Height()),
                                               std::vector<uint8_t>(static_cast<size_t>(Mask->Width()), 0));
        ExtractBmpBit1(Mask, rows);
        // Only the area common to mask and picture is touched, so differing sizes cannot index
        // past a row.
        const int h = std::min(Mask->Height(), png.Height());
        const int w = std::min(Mask->Width(), png.Width());
        for (int y = 0; y < h; ++y) {
            uint8_t* alpha = png.AlphaScanline(y);
            const std::vector<uint8_t>& row = rows[static_cast<size_t>(y)];
            for (int x = 0; x < w; ++x)
                if (row[static_cast<size_t>(x)] == 1)
                    alpha[x] = 0;
        }
    }
    png.SaveToStream(Stream);
}

// Draws one frame from copies made for this call only, bypassing the cache. The canvas is locked
// just for the drawing, after the copies are ready.
void TGif2Video::ComposeSubImage(TBitmap* Canvas, TBitmap* CanvasMask, int Index)
{
    TGIFSubImage* s = Gif->Images[Index];
    if (Thread)
        Thread->CallSynSubImageBitmap(s);
    std::unique_ptr<TBitmap> frame(MakeCopySubBitmap(s, false));
    std::unique_ptr<TBitmap> mask(Thread ? Thread->CallSynMakeCopySubMask(s) : MakeCopySubMask(s));
    TCanvasLocker lock(Canvas);
    DrawSubImage(Canvas, CanvasMask, frame.get(), mask.get(), s);
}

// Runs on several helper threads at once, so it works only on the bitmaps passed in and must not
// touch Backup, which the composing thread goes on changing.
void TGif2Video::WriteSubImageFile(const TBitmap* Canvas, const TBitmap* CanvasMask, int Index,
                                   const std::string& FileName)
{
    const uint8_t format = ConvertFlag.ImageFormat;
    QByteArray stream;
    if (format == itPNG) {
        Bitmap2Png3(Canvas, CanvasMask, stream);
    } else {
        std::unique_ptr<TBitmap> copy(ScanLineCopyBmpBit24(Canvas));
        QBuffer buffer(&stream);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "bmp");
        if (!writer.write(copy->Image()))
            RaiseError("Cannot make the picture of frame " + std::to_string(Index + 1));
    }
    // BMP and PNG bytes are already the finished file when no hook is set. Other formats, and
    // pictures the hook draws on, are decoded again and saved through the drawing surface.
    if (ConfigFlag.OnCustomDraw || (format != itBMP && format != itPNG))
        GPDrawImageToFile(stream, FileName, Canvas->Width(), Canvas->Height(), Index);
    else
        WriteStreamToFile(stream, FileName);
}

void TGif2Video::SaveSubImageFile(TBitmap* Canvas, TBitmap* CanvasMask, int Index, const std::string& FileName)
{
    ComposeSubImage(Canvas, CanvasMask, Index);
    WriteSubImageFile(Canvas, CanvasMask, Index, FileName);
    TGIFSubImage* s = Gif->Images[Index];
    // Disposal follows the writing, so the file still shows the frame and only the next one starts
    // on the cleared area.
    if (s->DisposalEx() == 2)
        ClearBackup(Canvas, CanvasMask, s->GetBoundsRect());
}

void TGif2Video::GPDrawImageToFile(const QByteArray& Stream, const std::string& FileName, int Width, int Height,
                                   int Index)
{
    // Declared before source so that it is destroyed after it: the file is removed once the image
    // loaded from it is gone.
    TempFileGuard temp;
    std::unique_ptr<TGPImage> source;
    if (ConvertFlag.ImageFormat == itPNG) {
        // The PNG goes through a file so its alpha channel reaches the drawing surface.
        temp.Name = TempFolderOf(ConfigFlag) + CreateNewGUID() + ".png";
        WriteStreamToFile(Stream, temp.Name);
        source = TGPImage::FromFile(temp.Name);
    } else {
        source = TGPImage::FromMemory(reinterpret_cast<const uint8_t*>(Stream.constData()),
                                      static_cast<size_t>(Stream.size()));
    }
    DrawAndSavePicture(source.get(), FileName, Width, Height, Index, Gif ? Gif->Images.Count() : 1);
}

void TGif2Video::ConvertToImageSerial()
{
    const std::string folder = BeginImageSerial();
    const std::string ext = ImageSerialExt(ConvertFlag.ImageFormat);
    CreateGifObj();
    InitGifBackup();

    const int count = Gif->Images.Count();
    // Pads the numbers to the width of the frame count: 120 frames give floor(2.08) + 1 = 3
    // digits, so frame 7 is written as 007.
    const int digits = static_cast<int>(std::floor(std::log10(static_cast<double>(count)))) + 1;
    const std::string pattern = "%." + std::to_string(digits) + "d%s";
    auto fileName = [&](int Number) {
        char buf[64];
        std::snprintf(buf, sizeof buf, pattern.c_str(), Number, ext.c_str());
        std::string name = folder + ConvertFlag.ImagePrefix + buf;
        CheckPictureName(name);
        return name;
    };

    // Pictures being written, oldest first; each finishes with its log line
    // and progress report in frame order.
    struct Pending {
        int Index;
        std::future<void> Done;
    };
    // If an exception leaves this function, destroying these futures waits for their tasks, as
    // std::async guarantees, so no writer goes on using this object afterwards.
    std::deque<Pending> pending;
    const bool inPlace = static_cast<bool>(ConfigFlag.OnCustomDraw);
    // hardware_concurrency may return 0 when the number is unknown; the lower limit then still
    // gives 2.
    const size_t inFlight = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 16);
    int lastPercent = -1;
    auto finish = [&](int Index) {
        LogOut("SaveSubImageFile over: Index " + std::to_string(Index));
        lastPercent = static_cast<int>(RoundHalfEven((Index + 1) / static_cast<double>(count) * 100.0));
        PostProgressMessage(static_cast<uint8_t>(lastPercent));
    };
    auto finishOldest = [&] {
        // Taken out of the queue before get, so a writer's exception does not leave a used-up
        // future at the front.
        Pending p = std::move(pending.front());
        pending.pop_front();
        p.Done.get();   // an exception of the writer comes out here
        finish(p.Index);
    };

    // Frames are prepared a batch ahead: the GIF component's part (GetBitmap
    // and the mask copy) in one call on the UI thread for the whole batch
    // instead of two round trips per frame, the 24-bit frame copies on helper
    // threads. Composing itself stays in frame order on this thread.
    constexpr int kBatch = 32;
    // The prepared frames are batchFrom up to but not including batchTo. With both at 0, the first
    // visible frame triggers prepare.
    int batchFrom = 0, batchTo = 0;
    std::vector<std::unique_ptr<TBitmap>> batchMasks;
    std::vector<std::future<std::unique_ptr<TBitmap>>> batchBitmaps;
    // Starts at the first visible frame beyond the last batch: 70 frames without gaps give 0 to
    // 31, 32 to 63 and 64 to 69.
    auto prepare = [&](int From) {
        batchBitmaps.clear();
        batchMasks.clear();
        batchFrom = From;
        batchTo = std::min(count, From + kBatch);
        batchMasks.resize(static_cast<size_t>(batchTo - batchFrom));
        auto componentWork = [&] {
            for (int j = batchFrom; j < batchTo; ++j) {
                TGIFSubImage* f = Gif->Images[j];
                if (f->Width() == 0 || f->Height() == 0)
                    continue;
                f->GetBitmap();
                batchMasks[static_cast<size_t>(j - batchFrom)].reset(MakeCopySubMask(f));
            }
        };
        // Has to finish before the helper threads start below, because they copy from the bitmaps
        // requested here.
        if (Thread)
            Thread->Synchronize(componentWork);
        else
            componentWork();
        for (int j = batchFrom; j < batchTo; ++j) {
            TGIFSubImage* f = Gif->Images[j];
            batchBitmaps.push_back(std::async(std::launch::async, [f] {
                // Empty frames get a null entry rather than none, so that j - batchFrom stays the
                // right position in both lists.
                return std::unique_ptr<TBitmap>(f->Width() && f->Height() ? MakeCopySubBitmap(f, false) : nullptr);
            }));
        }
    };

    for (int i = 0; i < count; ++i) {
        TGIFSubImage* s = Gif->Images[i];
        if (s->Width() == 0 || s->Height() == 0)
            continue;
        // The number comes from the GIF index, so a skipped empty frame leaves a gap in the
        // numbering.
        const std::string name = fileName(i + 1);
        if (inPlace) {
            SaveSubImageFile(Backup, BackupMask, i, name);
            finish(i);
            continue;
        }
        if (i >= batchTo)
            prepare(i);
        {
            const size_t k = static_cast<size_t>(i - batchFrom);
            // Waits until the copy is ready and takes it over; a future can be read only once,
            // which holds because each frame is visited once.
            std::unique_ptr<TBitmap> frame = batchBitmaps[k].get();
            TCanvasLocker lock(Backup);
            DrawSubImage(Backup, BackupMask, frame.get(), batchMasks[k].get(), s);
        }
        // The writer gets its own copies, since the next frame changes the canvas while this
        // picture may still be encoding. The shared pointers keep them alive until the task is
        // done.
        std::shared_ptr<TBitmap> canvas(ScanLineCopyBmpBit24(Backup));
        std::shared_ptr<TBitmap> mask(CopyBitmapMask(BackupMask, BackupMask->Width(), BackupMask->Height()));
        pending.push_back({i, std::async(std::launch::async, [this, canvas, mask, i, name] {
                               WriteSubImageFile(canvas.get(), mask.get(), i, name);
                           })});
        // Comes after the snapshot, so the written picture still contains the frame.
        if (s->DisposalEx() == 2)
            ClearBackup(Backup, BackupMask, s->GetBoundsRect());
        // Waiting for the oldest writer here limits how many full-size canvas copies exist at a
        // time.
        while (pending.size() >= inFlight)
            finishOldest();
    }
    while (!pending.empty())
        finishOldest();
    // The task is complete even when its last frames were empty.
    if (lastPercent != 100)
        PostProgressMessage(100);
    // Reached only when every writer has finished without an exception, because finishOldest
    // passes exceptions on.
    PostSuccessMessage();
}
