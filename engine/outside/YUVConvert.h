// The function library's YUV conversion: a picture into the encoding kit's
// planar YUV 4:2:0 buffer, through libswscale with BT.601 coefficients and
// limited (16-235) range, the layout every encoder of the kit expects.
#pragma once

#include "FFEncoder.h"

class QImage;

// Converts Image (any QImage format; 24-bit RGB and 32-bit RGB are read in
// place, other formats are converted first) into Buffer, whose Width and
// Height must equal the image's size. False when they differ or the
// conversion cannot be set up. One conversion context per thread is kept
// and reused, so per-frame calls allocate nothing.
bool Bmp2YUV(const QImage& Image, TYUVBuffer& Buffer);
