// The GDI+ object layer: images loaded from files or encoded pictures in
// memory, 32-bit ARGB bitmaps, and a graphics object that draws on a TBitmap
// or a TGPBitmap. Built on QImage and QPainter; a TGPGraphics wraps one
// QPainter, which custom-draw hooks may use directly through Painter().
#pragma once

#include "MovrelExport.h"

#include "Graphics.h"

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>
#include <string>

using TGPPixelFormat = uint32_t;
constexpr TGPPixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr TGPPixelFormat PixelFormat32bppARGB = 0x0026200A;

enum class TGPStatus : uint8_t { Ok = 0, GenericError = 1, InvalidParameter = 2, OutOfMemory = 3, FileNotFound = 10,
                           UnknownImageFormat = 13 };

class MOVREL_API TGPImage {
public:
    TGPImage() = default;
    // Loads the picture; GetLastStatus tells whether that worked.
    explicit TGPImage(const std::string& FileName);
    // Decodes an encoded picture (BMP, PNG, JPEG, GIF ...) held in memory.
    TGPImage(const uint8_t* Data, size_t Size);
    virtual ~TGPImage() = default;
    TGPImage(const TGPImage&) = delete;
    TGPImage& operator=(const TGPImage&) = delete;

    // Loads a picture from a file or memory; raise an Exception with a clear
    // text when it cannot be read (the constructors above never raise).
    static std::unique_ptr<TGPImage> FromFile(const std::string& FileName);
    static std::unique_ptr<TGPImage> FromMemory(const uint8_t* Data, size_t Size);

    TGPStatus GetLastStatus() const { return FStatus; }
    int GetWidth() const { return FImage.width(); }
    int GetHeight() const { return FImage.height(); }
    QImage& Image() { return FImage; }
    const QImage& Image() const { return FImage; }

protected:
    QImage FImage;
    TGPStatus FStatus = TGPStatus::GenericError;
};

// A Width x Height bitmap; PixelFormat32bppARGB (the default) starts fully
// transparent (QImage::Format_ARGB32_Premultiplied), PixelFormat24bppRGB
// starts black (QImage::Format_RGB32).
class MOVREL_API TGPBitmap : public TGPImage {
public:
    TGPBitmap(int Width, int Height, TGPPixelFormat Format = PixelFormat32bppARGB);
};

// Draws Image stretched over Rect: a plain copy at the same size, bilinear
// where the picture grows, and where it shrinks an average over every source
// pixel a target pixel covers (bilinear sampling there reads only the pixels
// next to each sample point, so thin lines vanish and text breaks apart).
void DrawStretched(QPainter& Painter, const QRect& Rect, const QImage& Image);

class MOVREL_API TGPGraphics {
public:
    // Draws on a TBitmap (pf24bit or pf32bit) or on a TGPImage/TGPBitmap.
    // Bilinear interpolation, anti-aliasing on.
    explicit TGPGraphics(TBitmap* Bmp);
    explicit TGPGraphics(TGPImage* Image);
    ~TGPGraphics();
    TGPGraphics(const TGPGraphics&) = delete;
    TGPGraphics& operator=(const TGPGraphics&) = delete;

    TGPStatus GetLastStatus() const { return FPainter.isActive() ? TGPStatus::Ok : TGPStatus::InvalidParameter; }
    // Draws the whole image stretched into (X, Y, Width, Height); the aspect
    // ratio is not kept.
    TGPStatus DrawImage(const TGPImage* Image, int X, int Y, int Width, int Height);
    TGPStatus DrawImage(const QImage& Image, int X, int Y, int Width, int Height);
    // Draws at natural size.
    TGPStatus DrawImage(const TGPImage* Image, int X, int Y);
    QPainter& Painter() { return FPainter; }

private:
    QPainter FPainter;
};
