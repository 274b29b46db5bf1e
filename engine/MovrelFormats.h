// The engine's output formats as a front end sees them: the format ordinals,
// what each format offers (extension, encoders, frame rates, audio
// defaults), the suggested bit rate, and the time units of durations.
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

// Video quality of the settings: 0 low, 1 middle, 2 high, 3 custom.
using TVQuality = uint8_t;
constexpr TVQuality vqLow = 0;
constexpr TVQuality vqMiddle = 1;
constexpr TVQuality vqHigh = 2;
constexpr TVQuality vqCustom = 3;

// Ordinal of the format table. The program offers vfAVI, vfPSP, vfMP4,
// vfWMV, vfMKV, vfFLV, vfMOV, vfMPEG2 and vfMPG, in that order.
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
constexpr TVideoFormat vfOGG = 25;
constexpr TVideoFormat vfNone = 38;    // no format
constexpr int VideoFormatCount = 39;   // ordinals 0 .. vfNone

// What one format offers. Video encoders are listed by the names the
// settings show ("H264", "MPEG4"), audio encoders by their encoder names
// ("aac", "libmp3lame"); frame rates as the settings show them ("23.976").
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
// Suggested video bit rate in bit/s for a frame size, rate and quality; 0
// for an ordinal out of range or vfNone.
MOVREL_API int VBitrate(int Format, int Width, int Height, int FrameRate, TVQuality Quality);
