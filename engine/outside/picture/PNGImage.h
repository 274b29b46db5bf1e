// TPNGObject: a PNG picture made from a 24-bit bitmap, with an optional alpha
// channel kept as one byte per pixel (0 = transparent, 255 = opaque), and
// written as a PNG file image.
#pragma once

#include "Graphics.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

class QIODevice;

class TPNGObject {
public:
    TPNGObject() = default;
    TPNGObject(const TPNGObject&) = delete;
    TPNGObject& operator=(const TPNGObject&) = delete;

    // Takes the colours of a bitmap (any colour format; a 1-bit mask is not a
    // colour bitmap). Drops an alpha channel made before.
    void Assign(const TBitmap* Bmp);
    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    // Adds an alpha channel, fully opaque at first.
    void CreateAlpha();
    bool HasAlpha() const { return !FAlpha.empty(); }
    // The alpha bytes of row Y (Width() bytes); nullptr without alpha channel
    // or beyond the picture.
    uint8_t* AlphaScanline(int Y);

    // zlib level of the written file, 0 (none, fastest) to 9 (smallest).
    int CompressionLevel = 1;

    // Writes the PNG file image; raises Exception when it cannot be written.
    void SaveToStream(QIODevice* Stream) const;
    void SaveToStream(QByteArray& Stream) const;
    void SaveToFile(const std::string& FileName) const;
    // The picture as it is written: RGB32, or ARGB32 with the alpha channel.
    QImage ToImage() const;

private:
    QImage FImage;                 // RGB32
    std::vector<uint8_t> FAlpha;   // Width x Height, row by row; empty without alpha
};

// A PNG file image of the picture: 8-bit RGB, or RGBA when Alpha (one byte
// per pixel, row by row) is given or the picture has an alpha channel; zlib
// level 0-9. Empty when it cannot be made.
QByteArray EncodePng(const QImage& Image, const uint8_t* Alpha, int CompressionLevel);
// A PNG file image (RGBA) of a 24-bit bitmap, transparent where the 1-bit
// Mask (may be null) is 1 and opaque elsewhere; level 0-9. Empty when it
// cannot be made.
QByteArray EncodePngMasked(const TBitmap* Bmp, const TBitmap* Mask, int CompressionLevel);
// Writes Image as PNG with the zlib level (0-9); false when writing fails.
bool WritePngImage(const QImage& Image, QIODevice* Device, int CompressionLevel);
