// The engine's output formats and encoders, one table that every front end
// reads: for each format its extension, display name, muxer, default and
// allowed video and audio encoders, frame rates, whether it carries
// transparency and where the program offers it; for each video encoder its
// rate control, its memory rule and the bits it needs; the suggested bit
// rate; and the time units of durations.
//
// Adding a format is one row of ALL_VFS (engine/MovrelFormats.cpp) and, for
// an encoder the table does not know yet, one row of ALL_VENCODERS.
#pragma once

#include "MovrelExport.h"

#include <cstdint>
#include <string>
#include <vector>

// Time units per second of every duration the engine takes and reports.
constexpr int64_t Unit_Nano = 1000000;

// "h:mm:ss.zzz" (also "mm:ss.zzz", "ss.zzz", "ss") to time units; negative
// when the text is not a duration.
MOVREL_API int64_t StrToPTS(const std::string& Text);
// Time units as "hh:mm:ss" followed by Decimals (0-6) digits of the second.
MOVREL_API std::string FormatPTS(int64_t PTS, int Decimals = 3);

// The largest side of a video frame the encoders take.
constexpr int MaxOutputSide = 16384;

// Video quality of the settings: 0 low, 1 middle, 2 high, 3 custom.
using TVQuality = uint8_t;
constexpr TVQuality vqLow = 0;
constexpr TVQuality vqMiddle = 1;
constexpr TVQuality vqHigh = 2;
constexpr TVQuality vqCustom = 3;

// Ordinal of the format table (the index of its row in ALL_VFS).
using TVideoFormat = uint8_t;
constexpr TVideoFormat vfVCD = 0;
constexpr TVideoFormat vfSVCD = 1;
constexpr TVideoFormat vfDVD = 2;
constexpr TVideoFormat vfAVI = 4;
constexpr TVideoFormat vfFLV = 5;
constexpr TVideoFormat vfIPod = 6;
constexpr TVideoFormat vfMKV = 7;
constexpr TVideoFormat vfMOV = 8;
constexpr TVideoFormat vfMP4 = 9;
constexpr TVideoFormat vfPSP = 10;
constexpr TVideoFormat vfWMV = 14;
constexpr TVideoFormat vfMPEG1 = 15;
constexpr TVideoFormat vfMPEG2 = 16;   // MPEG-2 at 25 frames per second
constexpr TVideoFormat vfMPG = 17;     // MPEG-2 at 30 frames per second
constexpr TVideoFormat vfWebM = 24;    // VP9 (or AV1) with Opus
constexpr TVideoFormat vfOGG = 25;
constexpr TVideoFormat vfNone = 38;    // no format: the row of empty texts
constexpr TVideoFormat vfWebP = 39;    // animated WebP, each picture its own delay
constexpr TVideoFormat vfAPNG = 40;    // animated PNG, each picture its own delay
constexpr int VideoFormatCount = 41;   // rows of ALL_VFS; a new format's row goes at the end

// Format is the ordinal of a row that is a format (not vfNone, not beyond the table).
constexpr bool IsVideoFormat(int Format)
{
    return Format >= 0 && Format < VideoFormatCount && Format != vfNone;
}

// ----------------------------------------------------------------- encoders ---
// How the encoding kit holds a video encoder to the task's bit rate.
enum TRateControl : uint8_t {
    // The encoder's own control of the average bit rate; nothing else set.
    rcBitrate,
    // A constant rate factor that follows the bits per pixel the rate grants
    // (Floor: the factor at the middle quality and its range), held to at
    // most the rate: by a buffer model of four seconds (x264), as the
    // encoder's constrained quality (libvpx's VP9) or its capped rate factor
    // (SVT-AV1).
    rcRateFactor,
    // The average bit rate under a quantiser ceiling that follows the bits
    // per pixel (Floor), with modes chosen by rate and distortion and trellis
    // quantisation; the ceiling gives way on a long clip that stays above
    // the rate (libavcodec's MPEG family).
    rcCeiling,
    // The same ceiling held throughout, with the encoder's plain decisions
    // (Xvid, which reads its settings only when opened).
    rcFixedCeiling,
};

// Where a rate control sets its quality floor: the bits per pixel of the
// middle quality, the quantiser (or rate factor) it gives there, and the
// range the quantiser is held to. A rate factor moves by StepsPerDoubling
// when the bits per pixel double (x264's by 4: its QP rises by 6 when the
// quantiser step doubles, and twice the bits buy about two thirds of that).
struct TQualityFloor {
    double MiddleBitsPerPixel = 0;
    double MiddleMaxQ = 0;
    int MinMaxQ = 0;
    int MaxMaxQ = 0;
    double StepsPerDoubling = 4;
};

// What the pictures an encoder holds cost, so that large pictures get fewer
// threads and a shorter lookahead instead of unbounded memory. An encoder
// with BytesPerPixel 0 is never bound.
struct TEncoderMemory {
    int BytesPerPixel = 0; // per picture in flight (borders, half-pel planes, lowres copy)
    int FixedPictures = 0; // held whatever the threads: references, B-frames, the one coded
    int Lookahead = 0;     // frames of lookahead of the preset the kit uses
};

// One video encoder: the name the settings show, FFmpeg's encoder and what
// the kit needs to know to drive it.
struct MOVREL_API TVideoEncoderInfo {
    const char* Name = "";       // as the settings show it ("H264"); "" for an encoder only named by code
    const char* Encoder = "";    // FFmpeg's encoder ("libx264")
    const char* Substitute = ""; // FFmpeg's encoder used when this one is missing; "" none
    // Bits a picture needs next to H.264's for the same look (suggested bit rates).
    double BitsFactor = 1.6;
    TRateControl RateControl = rcBitrate;
    TQualityFloor Floor;
    TEncoderMemory Memory;
    bool Alpha = false;            // codes a picture's transparency
    // The smallest picture side the encoder takes (SVT-AV1: 64); 0 any.
    int MinSide = 0;
};

// The video encoders the formats name, and a few more a task may name.
MOVREL_API extern const TVideoEncoderInfo ALL_VENCODERS[];
MOVREL_API extern const int VideoEncoderCount;

// The encoder whose settings name (any case; blanks, dots and dashes left
// out: "h.264") or whose FFmpeg name (any case) Name is; nullptr for none.
MOVREL_API const TVideoEncoderInfo* FindVideoEncoder(const std::string& Name);
// The encoder whose FFmpeg name is exactly Encoder; nullptr for none.
MOVREL_API const TVideoEncoderInfo* FindVideoEncoderCode(const std::string& Encoder);

// An audio encoder the formats name, with the one used in its place by an
// FFmpeg that lacks it.
struct MOVREL_API TAudioEncoderInfo {
    const char* Encoder = "";
    const char* Substitute = "";
};
MOVREL_API extern const TAudioEncoderInfo ALL_AENCODERS[];
MOVREL_API extern const int AudioEncoderCount;
MOVREL_API const TAudioEncoderInfo* FindAudioEncoder(const std::string& Encoder);

// ------------------------------------------------------------------ formats ---
// How a format times its pictures.
enum TPictureTiming : uint8_t {
    ptFrameRate,   // a video stream at one of FrameRates
    ptFrameDelays, // animated pictures: each keeps its own delay, no frame rate (FrameRates "")
};

// How the encoder of a format with picture timing codes a picture.
enum TPictureCoding : uint8_t {
    pcLossless,     // every pixel kept (APNG)
    pcQuality,      // lossy at the task's quality (1-99), lossless at 100 (WebP)
};

// What the kit must do for a device that checks the stream it is given.
enum TDeviceProfile : uint8_t {
    dpNone,
    dpPSP, // MPEG-4 Simple profile at the level the stream keeps, H.264 Main profile
};

// One output format, one row of ALL_VFS. Lists are ";"-separated; video
// encoders are named as the settings show them (see TVideoEncoderInfo),
// audio encoders by FFmpeg's names.
struct MOVREL_API TVideoOutputInfo {
    const char* Ext = "";   // file extension with its dot; "" for none
    const char* Name = "";  // display name
    const char* Muxer = ""; // FFmpeg's muxer
    const char* DefaultVideoCodec = "";
    const char* VideoCodecs = "";
    const char* FrameRates = ""; // frames per second the format offers
    const char* DefaultAudioCodec = "";
    const char* AudioCodecs = "";
    int DefaultChannels = 0;
    int DefaultAudioBitrate = 0; // bit/s
    int DefaultSampleRate = 0;   // Hz
    bool NeedsAudio = false;     // the muxer refuses a file without an audio stream
    bool FastStart = false;      // the index goes to the front of the file (MP4 family)
    // Where the program offers the format: its place in the format list
    // (1 first), 0 not offered.
    int Offer = 0;
    // The offered format a file name's extension stands for (".mp4" is MP4,
    // not PSP, which shares it).
    bool OwnsExtension = false;
    // The name the program's descriptions give the format; formats that
    // share one (the two MPEG-2 rates) are told once.
    const char* FamilyName = "";
    // The program's icon of the format: Icon + ".png" in resource/Video/,
    // drawn as a strip of film in IconColour (0xRRGGBB) with IconText on it.
    // Formats may share an icon.
    const char* Icon = "";
    const char* IconText = "";
    uint32_t IconColour = 0;
    // The format codes with its default video encoder whatever the task names.
    bool OwnVideoCodecOnly = false;
    TDeviceProfile Profile = dpNone;
    TPictureTiming Timing = ptFrameRate;
    TPictureCoding Coding = pcLossless;  // with ptFrameDelays
    // Carries transparency (with an encoder that codes it): a GIF with
    // transparent pixels keeps them unless the task asks for a background
    // colour (TConvertFlagV::AutoBackground false).
    bool Alpha = false;

    // The default frame rate as text: "25" when the format offers it, else
    // the last rate it lists.
    std::string DefFPS() const;
    // Suggested video bit rate in bit/s for a frame size, rate and quality.
    int VBitrate(int Width, int Height, int FrameRate, TVQuality Quality) const;
};

// The format table, by ordinal.
MOVREL_API extern const TVideoOutputInfo ALL_VFS[VideoFormatCount];

// What one format offers, with the lists split. Video encoders are listed by
// the names the settings show ("H264", "MPEG4"), audio encoders by their
// encoder names ("aac", "libmp3lame"); frame rates as the settings show them
// ("23.976").
struct TVideoFormatInfo {
    TVideoFormat Format = vfNone;
    std::string Ext;                        // with its dot; empty for vfNone
    std::string Description;                // display name
    std::vector<std::string> VideoCodecs;
    std::string DefaultVideoCodec;
    std::vector<std::string> AudioCodecs;
    std::string DefaultAudioCodec;
    std::vector<std::string> FrameRates;
    // "25" when the format offers it, else the last rate it lists.
    std::string DefaultFrameRate;
    int32_t DefaultSampleRate = 0;          // Hz
    int32_t DefaultChannels = 0;
    int32_t DefaultAudioBitrate = 0;        // bit/s
};

// The format's entry; vfNone's (all empty) for an ordinal out of range.
MOVREL_API TVideoFormatInfo VideoFormatInfo(TVideoFormat Format);
// The format's row; vfNone's for an ordinal out of range.
MOVREL_API const TVideoOutputInfo& VideoFormatRow(int Format);
// Suggested video bit rate in bit/s for a frame size, rate and quality; 0
// for an ordinal out of range or vfNone.
MOVREL_API int VBitrate(int Format, int Width, int Height, int FrameRate, TVQuality Quality);

// The formats the program offers, in the order of its format list.
MOVREL_API const std::vector<TVideoFormat>& OfferedFormats();
// The offered format a file extension (with its dot, any case: ".MP4")
// stands for; vfNone for any other text.
MOVREL_API TVideoFormat FormatOfExtension(const std::string& Ext);
// The frame rate of a format that plays at one rate only (the two MPEG-2
// formats), 0 for a format that offers several or none.
MOVREL_API int FixedFrameRate(TVideoFormat Format);
// The format keeps each picture's own delay (no frame rate, no bit rate, no
// music): the animated picture formats.
MOVREL_API bool HasPictureTiming(int Format);
// The format carries transparency with the video encoder of the settings
// name Codec ("" the format's default): VP9 in WebM, WebP, APNG.
MOVREL_API bool CarriesAlpha(int Format, const std::string& Codec);
