// The function library's bitmap primitives. They work row by row on the
// pixels of TBitmap (see Graphics.h for the formats) and clip every block to
// the destination and the source, so a block that reaches beyond either
// changes only the pixels both have; a block wholly outside changes nothing.
//
// "24-bit" arguments are pf24bit bitmaps; a source in another colour format
// is converted first (slower). "1-bit" arguments are pf1bit masks.
#pragma once

#include "Graphics.h"

#include <cstdint>
#include <vector>

// Raster operations of BmpBitBlt1 (the GDI values).
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t SRCPAINT = 0x00EE0086;   // dest | src
constexpr uint32_t SRCAND = 0x008800C6;     // dest & src
constexpr uint32_t SRCINVERT = 0x00660046;  // dest ^ src

// Fills the whole bitmap, or the rectangle of it, with the colour.
void ScanLineFillBmpBit24(TBitmap* Bmp, TColor Color);
void ScanLineFillBmpBit24(TBitmap* Bmp, const TRect& R, TColor Color);
// Sets every bit of the mask, or of the rectangle of it, to Bit.
void ScanLineFillBmpBit1(TBitmap* Bmp, bool Bit);
void ScanLineFillBmpBit1(TBitmap* Bmp, const TRect& R, bool Bit);

// Copies the Width x Height block of Src at (SX, SY) to Dest at (X, Y).
void BmpBitBlt24(TBitmap* Dest, int X, int Y, int Width, int Height, const TBitmap* Src, int SX, int SY);
// As BmpBitBlt24, but copies only the pixels whose bit in Mask (a 1-bit
// bitmap of Src's size, read at the same position as Src) is 0.
void TransparentBltBmp24(TBitmap* Dest, int X, int Y, int Width, int Height, const TBitmap* Src, int SX, int SY,
                         const TBitmap* Mask);
// Combines the block of the 1-bit Src into the 1-bit Dest with a raster
// operation (SRCCOPY, SRCAND, SRCPAINT or SRCINVERT; others raise).
void BmpBitBlt1(TBitmap* Dest, int X, int Y, int Width, int Height, const TBitmap* Src, int SX, int SY, uint32_t Rop);

// A new 24-bit copy of a bitmap (the caller owns it).
TBitmap* ScanLineCopyBmpBit24(const TBitmap* Src);
// A new 1-bit copy of the Width x Height top-left block of a mask (the caller
// owns it); nullptr when Mask is nullptr. Parts beyond the mask are 1.
TBitmap* CopyBitmapMask(const TBitmap* Mask, int Width, int Height);
// Fills Rows (sized by the caller: rows x columns) with the mask's bits, one
// byte 0 or 1 per pixel; cells beyond the mask are left alone.
void ExtractBmpBit1(const TBitmap* Mask, std::vector<std::vector<uint8_t>>& Rows);

// Draws a Width x Height block of palette indexes (rows Stride bytes apart)
// at (X, Y) of the 24-bit Dest in the colours of Colors (256 entries). With
// TransparentIndex >= 0 the pixels of that index leave Dest as it is. The
// 1-bit DestMask, when given, becomes 0 where a pixel was drawn. Clips to Dest.
void DrawIndexedBlock(TBitmap* Dest, TBitmap* DestMask, int X, int Y, int Width, int Height, const uint8_t* Indices,
                      int Stride, const uint32_t* Colors, int TransparentIndex);
