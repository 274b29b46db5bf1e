// GDI+ helpers of the function library.
#pragma once

#include "GDIPlus.h"
#include "Graphics.h"

// A new bitmap (the caller owns it) with Bmp's pixels in the GDI+ pixel
// format: PixelFormat24bppRGB gives a pf24bit bitmap, PixelFormat32bppARGB a
// pf32bit one. Raises Exception for other formats or an empty bitmap.
TBitmap* ChangeBitmapPixelFormat(const TBitmap* Bmp, TGPPixelFormat Format);
