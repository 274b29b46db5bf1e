// JPEG pictures written with libjpeg. Colour is sampled in full (4:4:4) at
// quality 90 and above, where halving the colour resolution would cost pixel
// art and text far more than the quality asked for; below 90 the colour
// planes are halved both ways (4:2:0), as usual for photographs.
#pragma once

#include <QByteArray>

class QImage;
class QIODevice;

// The quality from which colour keeps its full resolution.
constexpr int JpegFullChromaQuality = 90;

// A baseline JPEG file image of the picture (alpha ignored) at Quality
// (1-100); empty when it cannot be made.
QByteArray EncodeJpeg(const QImage& Image, int Quality);
// Writes Image as JPEG at Quality; false when encoding or writing fails.
bool WriteJpegImage(const QImage& Image, QIODevice* Device, int Quality);
