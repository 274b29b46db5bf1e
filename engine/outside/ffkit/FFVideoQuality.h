// How the encoding kit sets up a video encoder for the picture: a rate
// control that keeps the task's bit rate on average without letting any
// picture fall below a quality floor, the colour description that matches
// the frames' YUV conversion, and the profile and level a device checks.
#pragma once

#include "FFEncoderMemory.h"

#include <string>

struct AVCodecContext;
struct AVDictionary;

// Rate control for the encoder named Encoder (libx264, mpeg4, wmv2, flv,
// mpeg2video, ...) at the context's bit_rate. x264: a constant rate factor
// held to at most the bit rate by a buffer of four seconds; VP9 (libvpx): a
// rate factor as its constrained quality, the bit rate its most; SVT-AV1: a
// rate factor capped at the bit rate. libavcodec's own
// MPEG encoders: one-pass average bit rate with a quantiser ceiling, modes
// chosen by rate and distortion and trellis quantisation, their Lagrange
// multiplier held to the quantiser's range. Encoder-private settings go into
// Options (passed to avcodec_open2). Nothing changes when no bit rate is set.
// Strict: the rate is a limit that wins over every quality floor (a file
// that must fit in a size): no quantiser ceiling, libvpx's quantiser free.
void SetRateControl(AVCodecContext* Enc, const std::string& Encoder, AVDictionary** Options, bool Strict = false);

// The quantiser ceiling SetRateControl gives one of libavcodec's encoders at
// a number of bits per pixel (bit rate over pixels per second); 0 for an
// encoder it gives none (x264, MJPEG, ...).
int MaxQuantiser(const std::string& Encoder, double BitsPerPixel);

// x264's rate factor (CRF) at a number of bits per pixel, for pictures of
// Pixels pixels (0: of 320 x 240 or more).
int X264RateFactor(double BitsPerPixel, int Pixels = 0);

// The quantiser ceiling of libavcodec's encoders gives way, a step at a
// time, while the bits coded so far are more than a head start (HeadSeconds
// of the rate) above what the clip's length grants, and comes back a step at
// a time once they are within half of it. The first seconds of a clip, and
// a clip whose pictures need a little more than the rate, keep the ceiling
// throughout; a long clip that no ceiling can afford ends near its rate.
// Follow() goes before each picture is sent, on the thread that sends it.
class TRateCeiling {
public:
    static constexpr double HeadSeconds = 3.6;

    // Takes the ceiling SetRateControl gave Enc (none for x264, which its
    // buffer model holds, or for Xvid, which reads it only when opened).
    void Init(AVCodecContext* Enc, const std::string& Encoder);
    // Bits: video bits coded so far; Pictures: pictures sent so far.
    void Follow(AVCodecContext* Enc, int64_t Bits, int64_t Pictures);
    // The ceiling in force (0 when there is none).
    int MaxQ() const { return FActive ? FQ : 0; }

private:
    bool FActive = false;
    int FFloorQ = 0;   // the ceiling SetRateControl chose
    int FQ = 0;        // the ceiling now
    double FBitsPerPicture = 0;
    double FHeadBits = 0;
};

// Colour description of the frames (see YuvIsBt709): BT.709 primaries and
// transfer (the pictures are sRGB), the BT.709 matrix for pictures of 720
// lines and more and BT.601 below, limited range.
void SetColourDescription(AVCodecContext* Enc);

// Profile and level that match the stream a PSP is given (MPEG-4 Simple
// profile at the smallest level whose picture size, macroblock rate and bit
// rate the stream keeps within; H.264 Main profile, its level chosen by
// x264). Goes before avcodec_open2.
void SetPspProfile(AVCodecContext* Enc, const std::string& Encoder, AVDictionary** Options);

// MPEG-4 Simple profile level indication (1, 2, 3, 4 for 4a, 5, 6) for a
// picture size, frame rate and bit rate; 6 when even level 6 is exceeded.
int Mpeg4SimpleLevel(int Width, int Height, double FrameRate, long long BitRate);

// The encoder's speed settings for Cores (the machine's, or the share of
// them a task of a batch is given): VP9's speed level, row threads, tile
// columns and threads.
void SetEncoderSpeed(AVCodecContext* Enc, const std::string& Encoder, int Cores, AVDictionary** Options);

// Applies the bound on threads and lookahead that keeps the encoder's
// memory within its budget (BoundEncoderThreads), the way the encoder takes
// it.
void ApplyEncoderThreads(AVCodecContext* Enc, const std::string& Encoder, const TEncoderThreads& Bound,
                         AVDictionary** Options);

// The quality of an animated picture encoder: libwebp lossy at Quality
// (1-99), lossless at 100; APNG is lossless and takes none.
void SetPictureQuality(AVCodecContext* Enc, const std::string& Encoder, int Quality, AVDictionary** Options);
