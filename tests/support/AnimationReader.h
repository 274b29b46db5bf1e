// Reads the animations the engine writes back the way a viewer shows them:
// animated WebP through libwebp's own decoder (libwebpdemux), APNG and WebM
// through the ffmpeg command's decoders (libvpx for VP9, with its plane of
// transparency), each picture as straight ARGB with the time it is shown.
#pragma once

#include <QImage>

#include <string>
#include <vector>

struct TAnimation {
    bool Ok = false;
    std::string Error;
    int Width = 0;
    int Height = 0;
    // How often the animation plays (0 for ever); -1 when the file does not say.
    int Plays = -1;
    std::vector<QImage> Pictures;      // QImage::Format_ARGB32, straight alpha
    std::vector<int> Durations;        // milliseconds each picture is shown

    int TotalMs() const;
};

// Animated (or still) WebP: libwebp's animation decoder; Plays from the file's loop count.
TAnimation ReadWebP(const std::string& FileName);
// APNG: the pictures from ffmpeg's APNG decoder; the delays and the plays
// from the file's own chunks (fcTL, acTL); a plain PNG is one picture.
TAnimation ReadApng(const std::string& FileName);
// A video stream with transparency (WebM with VP9) at its frame rate, decoded
// by libvpx: every frame with its duration (1000 / FrameRate ms).
TAnimation ReadVideoWithAlpha(const std::string& FileName, int Width, int Height, double FrameRate);

// Compares an animation picture with a composed one: where the composed
// picture is opaque the colours may differ by at most ColourTolerance in
// any channel (the mean difference of a channel over those pixels at most
// MeanTolerance); transparency must
// agree everywhere (alpha above 127 against opaque). With Chroma420 the
// colour is checked only where the pixel's 2 x 2 block is of one opaque
// colour (4:2:0 video has one colour per block). Returns a description of
// the first failure, "" when they agree.
std::string ComparePictures(const QImage& Got, const QImage& Want, int ColourTolerance, double MeanTolerance,
                            bool Chroma420 = false);
