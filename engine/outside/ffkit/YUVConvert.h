// The function library's YUV conversion: a picture into the encoding kit's
// planar YUV 4:2:0 buffer in limited (16-235) range, the layout every
// encoder of the kit expects. Pictures of 720 lines and more take BT.709
// coefficients, as players expect of HD video; smaller ones BT.601. Each
// chroma sample is the mean of its 2 x 2 block of pixels, so a part of a
// picture converts alone to the very bytes it has within the whole: a
// picture that changed in a small rectangle is converted only there.
#pragma once

#include "FFEncoder.h"
#include "Graphics.h"

class QImage;

// True when a picture of Height lines is converted with BT.709 coefficients
// (and its video tagged so), false for BT.601.
constexpr bool YuvIsBt709(int Height) { return Height >= 720; }

// Converts Image (any QImage format; 24-bit RGB and 32-bit RGB are read in
// place, other formats are converted first) into Buffer, whose Width and
// Height must equal the image's size. False when they differ or Buffer has
// no planes.
bool Bmp2YUV(const QImage& Image, TYUVBuffer& Buffer);

// The same for the part of Image within Changed (widened to even left and
// top edges, clipped to the picture); the rest of Buffer is left as it is.
bool Bmp2YUVRect(const QImage& Image, TYUVBuffer& Buffer, const TRect& Changed);
