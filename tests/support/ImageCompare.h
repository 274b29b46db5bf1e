// Picture helpers for the compositor tests: reading reference pictures,
// comparing pixels, describing the first difference.
#pragma once

#include <QImage>

#include <cstdint>
#include <string>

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
