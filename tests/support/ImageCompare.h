// Picture helpers for the compositor tests: reading reference pictures,
// comparing pixels, describing the first difference.
#pragma once

#include "FFEncoder.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

class TBitmap;

// The opaque colour (0x00BBGGRR TColor) of a pixel of a 24-bit TBitmap.
uint32_t BmpPixel(const TBitmap* Bmp, int X, int Y);
// True when every pixel of (X, Y, W, H) of Bmp has the TColor.
bool RegionIs(const TBitmap* Bmp, int X, int Y, int W, int H, uint32_t Color, std::string* Where = nullptr);
// Same for a pf1bit mask and a bit value.
bool MaskRegionIs(const TBitmap* Mask, int X, int Y, int W, int H, int Bit, std::string* Where = nullptr);

// Compares a picture with an expected one pixel by pixel (RGB only); returns
// the number of differing pixels and describes the first one in *First.
int CountDifferences(const QImage& Actual, const QImage& Expected, std::string* First = nullptr);

// A YUV 4:2:0 picture in planes of its own, every byte Fill at first, with
// the encoding kit's buffer pointing at them.
struct TYuvPicture {
    std::vector<uint8_t> Planes[3];
    TYUVBuffer Buffer;
    TYuvPicture(int W, int H, uint8_t Fill = 0);
};
