// TBitmap: the bitmap class the engine draws with, on top of QImage.
//
// Pixel representation (stable: the encoder's Bmp2YUV and the image writers
// read it directly):
//
//   pf1bit   QImage::Format_Grayscale8, one byte per pixel holding 0 or 1
//            (masks: 1 = transparent, 0 = opaque). Never other values.
//   pf8bit   QImage::Format_Indexed8 with a 256-entry colour table (decoded
//            GIF frames as the GIF reader owns them).
//   pf24bit  QImage::Format_RGB32: 4 bytes per pixel, in memory B, G, R, 0xFF
//            on little-endian machines (FFmpeg's AV_PIX_FMT_BGR0 /
//            AV_PIX_FMT_BGRA). Called "24-bit" because it carries no alpha;
//            the fourth byte is always 0xFF.
//   pf32bit  QImage::Format_ARGB32_Premultiplied (32-bit ARGB surfaces).
//
// Rows are top-down: ScanLine(0) is the top row, BytesPerLine() apart
// (rows are 4-byte aligned; a pf1bit/pf8bit row may be longer than Width()).
// Colours are TColor values 0x00BBGGRR. Pixels of larger bitmaps live in
// memory chunks of the bitmap layer (fewer page faults); Image() is an
// ordinary QImage over them and may be copied, painted on and saved.
#pragma once

#include "MovrelExport.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <mutex>

using TColor = uint32_t;   // 0x00BBGGRR, as in Movrel.h

enum TPixelFormat : uint8_t { pf1bit, pf8bit, pf24bit, pf32bit };

// A rectangle Left, Top (inclusive) to Right, Bottom (exclusive).
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TRect&) const = default;
};
inline TRect Rect(int Left, int Top, int Right, int Bottom) { return TRect{Left, Top, Right, Bottom}; }
inline TRect Bounds(int Left, int Top, int Width, int Height) { return TRect{Left, Top, Left + Width, Top + Height}; }
// The common part of A and B (empty when they do not meet), and the smallest
// rectangle holding both (an empty one adds nothing).
inline TRect IntersectRect(const TRect& A, const TRect& B)
{
    const TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                  std::min(A.Bottom, B.Bottom)};
    return r.IsEmpty() ? TRect{} : r;
}
inline TRect UnionRect(const TRect& A, const TRect& B)
{
    if (A.IsEmpty())
        return B.IsEmpty() ? TRect{} : B;
    if (B.IsEmpty())
        return A;
    return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                 std::max(A.Bottom, B.Bottom)};
}

// 0x00BBGGRR <-> Qt's 0xAARRGGBB (opaque).
inline QRgb ColorToRgb(TColor C) { return qRgb(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF); }
inline TColor RgbToColor(QRgb C) { return TColor(qRed(C)) | (TColor(qGreen(C)) << 8) | (TColor(qBlue(C)) << 16); }

// The lock of a bitmap's drawing surface: taken while a thread reads or draws
// the pixels that another thread may also reach (recursive).
class TCanvas {
public:
    void Lock() { FMutex.lock(); }
    void Unlock() { FMutex.unlock(); }
    bool TryLock() { return FMutex.try_lock(); }

private:
    std::recursive_mutex FMutex;
};

class MOVREL_API TBitmap {
public:
    TBitmap() = default;
    // A bitmap of the size and format; raises Exception when the pixels cannot
    // be allocated. New pixels: 24-bit black, 1-bit 0, 32-bit transparent;
    // with Initialize false they are left as allocated (for a caller that
    // writes every pixel at once).
    TBitmap(int Width, int Height, TPixelFormat Format, bool Initialize = true);
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    bool Empty() const { return FImage.isNull(); }
    TPixelFormat PixelFormat() const { return FFormat; }
    // Reallocates (content lost) when size or format change.
    void SetSize(int Width, int Height);
    void SetPixelFormat(TPixelFormat Format);

    QImage& Image() { return FImage; }
    const QImage& Image() const { return FImage; }
    uint8_t* ScanLine(int Y) { return FImage.scanLine(Y); }
    const uint8_t* ScanLine(int Y) const { return FImage.constScanLine(Y); }
    int BytesPerLine() const { return static_cast<int>(FImage.bytesPerLine()); }

    TCanvas& Canvas() { return FCanvas; }

    // Takes over an image of the matching QImage format (see above); returns
    // false and keeps the old pixels when the format does not match.
    bool Assign(QImage Image, TPixelFormat Format);
    // The QImage format that stands for a pixel format.
    static QImage::Format QtFormat(TPixelFormat Format);
    // Whole-image pixel reading for tests and tools (slow, per pixel).
    TColor Pixel(int X, int Y) const;

private:
    void Allocate(int Width, int Height, TPixelFormat Format, bool Initialize = true);

    QImage FImage;
    TPixelFormat FFormat = pf24bit;
    TCanvas FCanvas;
};

// Scoped lock of a bitmap's canvas.
class TCanvasLocker {
public:
    explicit TCanvasLocker(TBitmap* Bmp) : FCanvas(Bmp ? &Bmp->Canvas() : nullptr) { if (FCanvas) FCanvas->Lock(); }
    ~TCanvasLocker() { if (FCanvas) FCanvas->Unlock(); }
    TCanvasLocker(const TCanvasLocker&) = delete;
    TCanvasLocker& operator=(const TCanvasLocker&) = delete;

private:
    TCanvas* FCanvas;
};
