// Generated GIFs that show how well each output format keeps a picture, and
// the measuring tools the picture-quality test and benchmark share: decoding
// a written video with the FFmpeg libraries, the engine's own composed
// frames as the reference, PSNR and the bound a lossless 4:2:0 round trip of
// the reference reaches.
#pragma once

#include "GifWriter.h"
#include "Movrel.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- fixtures ---
// Pixel art: a 16-colour palette, ordered-dithered backgrounds and sprites
// moving a few pixels per frame.
GifSpec DitheredPixelArtGif(int Width, int Height, int Frames);
// A photo-like picture: smooth colour gradients with texture, dithered over
// a 256-colour ramp, panning a pixel per frame.
GifSpec PhotoGradientGif(int Width, int Height, int Frames);
// Text: glyphs of one-pixel strokes on a white page (a blue first line),
// typed a few characters per frame.
GifSpec TextGif(int Width, int Height, int Frames);
// One frame of the photo-like picture with the pixel art's sprites: a still.
GifSpec StillGif(int Width, int Height);
// Black one-pixel lines (every fourth row and column) on white, one frame.
GifSpec OnePixelLinesGif(int Width, int Height);

struct QualityFixture {
    const char* Name;
    GifSpec Gif;
};
// The four fixtures above at Width x Height, each Frames frames long (the
// still has one).
std::vector<QualityFixture> QualityFixtures(int Width, int Height, int Frames);

// ---------------------------------------------------------------- decoding ---
// How the reader turns YUV into RGB: as the stream's tags say (untagged
// streams as BT.601, as FFmpeg does), or as a player that ignores the tags
// and takes BT.709 for pictures of 720 lines and more, BT.601 below.
enum class TYuvReading { FollowTags, AssumeHdIs709 };

struct DecodedVideo {
    bool Ok = false;
    std::string Error;
    int Width = 0;
    int Height = 0;
    double FrameRate = 0;
    // Colour tags of the video stream as FFmpeg names them ("bt709",
    // "smpte170m", "tv", "unknown", ...).
    std::string Primaries, Transfer, Matrix, Range;
    int Profile = -99;            // the decoder's profile and level (FFmpeg's numbers)
    int Level = -99;
    std::vector<QImage> Frames;   // RGB888, in presentation order
    int64_t VideoBytes = 0;       // all video packets
    // Video bit rate: VideoBytes x 8 over the frames' duration.
    double BitRate() const;
};

DecodedVideo DecodeVideo(const std::string& FileName, TYuvReading Reading = TYuvReading::FollowTags);

// ------------------------------------------------------------- reference ---
// The frames the engine hands to the encoder (its composed canvas stretched
// to the output size), drawn by the engine's own GIF or still-picture task
// object for Task (OutputFile is not touched). Empty when the source cannot
// be read.
std::vector<QImage> EngineFrames(const TConvertFlagV& Task);

// Converts Task into its video on the calling thread with the engine's task
// object alone (no worker thread); the engine's error text, empty on success.
std::string ConvertAlone(const TConvertFlagV& Task, const std::string& TempDir);

// ------------------------------------------------------------- measuring ---
// PSNR over the R, G and B samples of two RGB888 pictures of one size; 99
// for identical pictures.
double Psnr(const QImage& A, const QImage& B);
// Picture through YUV 4:2:0 (limited range, BT.709 or BT.601) and back, with
// nothing lost but what 4:2:0 loses.
QImage RoundTrip420(const QImage& Picture, bool Bt709);

// One output compared with its reference frame by frame.
struct QualityReport {
    bool Ok = false;
    std::string Error;
    int Frames = 0;
    double MinPsnr = 0;           // worst frame
    double MeanPsnr = 0;
    double BoundAtWorst = 0;      // the 4:2:0 round trip's PSNR of the worst frame
    double MinBound = 0;          // lowest 4:2:0 round-trip PSNR of any frame
    // Mean PSNR against the reference's 4:2:0 round trip: the loss of the
    // encoder alone, without what 4:2:0 itself loses.
    double MeanCodecPsnr = 0;
    // Worst of (frame PSNR - min(30, round trip - 3)): >= 0 when every frame
    // is at least 30 dB or within 3 dB of its round trip.
    double WorstMargin = 0;
    int WorstFrame = 0;           // 1-based frame of WorstMargin
    double BitRate = 0;           // bit/s of the video stream
};

// Decodes Output and compares it with Reference (frame counts must match).
QualityReport CompareWithReference(const std::string& Output, const std::vector<QImage>& Reference);
