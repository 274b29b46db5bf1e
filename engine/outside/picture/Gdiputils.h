// GDI+ helpers of the function library.
#pragma once

#include "MovrelExport.h"

#include "GDIPlus.h"
#include "Graphics.h"

// A new bitmap (the caller owns it) with Bmp's pixels in the GDI+ pixel
// format: PixelFormat24bppRGB gives a pf24bit bitmap, PixelFormat32bppARGB a
// pf32bit one. Raises Exception for other formats or an empty bitmap.
TBitmap* ChangeBitmapPixelFormat(const TBitmap* Bmp, TGPPixelFormat Format);

// ---- picture files
#include <QByteArray>

#include <cstdint>
#include <string>

// The image as a BMP (ImageType 0, 24-bit), PNG (2, with its alpha channel)
// or JPEG (1 and every other value, with Quality 1-100) file image.
QByteArray EncodeGPImage(const TGPImage* Image, uint8_t ImageType, int Quality);
// Writes that file image as FileName (through a part file, WriteWholeFile).
// Raises Exception with a clear text when the file cannot be written.
void SaveGPImage(const TGPImage* Image, const std::string& FileName, uint8_t ImageType, int Quality);
// The size of the picture in the file as the picture reader sees it, without
// decoding all of it; false (both 0) when the file is not a readable picture.
MOVREL_API bool GPImageSize(const std::string& FileName, int& Width, int& Height);
