// The function library's YUV conversion: a picture into the encoding kit's
// planar YUV 4:2:0 buffer, through libswscale in limited (16-235) range, the
// layout every encoder of the kit expects. Pictures of 720 lines and more
// take BT.709 coefficients, as players expect of HD video; smaller ones
// BT.601.
#pragma once

#include "FFEncoder.h"

class QImage;

// True when a picture of Height lines is converted with BT.709 coefficients
// (and its video tagged so), false for BT.601.
constexpr bool YuvIsBt709(int Height) { return Height >= 720; }

// Converts Image (any QImage format; 24-bit RGB and 32-bit RGB are read in
// place, other formats are converted first) into Buffer, whose Width and
// Height must equal the image's size. False when they differ or the
// conversion cannot be set up. One conversion context per thread is kept
// and reused, so per-frame calls allocate nothing.
bool Bmp2YUV(const QImage& Image, TYUVBuffer& Buffer);
