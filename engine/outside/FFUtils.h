// The encoding kit's utility unit: time units, the table of output formats
// with their encoders, encoder names and suggested bit rates.
#pragma once

#include <cstdint>
#include <string>

// Time units per second of every duration the kit and the engine exchange
// (the same unit as FFmpeg's AV_TIME_BASE).
constexpr int64_t Unit_Nano = 1000000;

// "h:mm:ss.zzz" (also "mm:ss.zzz", "ss.zzz", "ss") to time units; negative
// when the text is not a duration.
int64_t StrToPTS(const std::string& Text);
// Time units as "hh:mm:ss" followed by Decimals (0-6) digits of the second.
std::string FormatPTS(int64_t PTS, int Decimals = 3);

// Encoder name of a video encoder as the settings show it ("H264" gives
// "libx264", "XVID" gives "libxvid"). Names that already are encoder names
// come back unchanged (lower case); an empty text gives an empty text, which
// means the format's default encoder.
std::string VideoEncoderCode(const std::string& CodecName);

// Video quality of the settings: 0 low, 1 middle, 2 high, 3 custom.
using TVQuality = uint8_t;
constexpr TVQuality vqLow = 0;
constexpr TVQuality vqMiddle = 1;
constexpr TVQuality vqHigh = 2;
constexpr TVQuality vqCustom = 3;

// One output format of the kit's table. Lists are ";"-separated. Video
// encoders are listed by their display names (see VideoEncoderCode), audio
// encoders by their encoder names.
struct TVideoOutputInfo {
    const char* Ext;               // file extension with its dot; "" for none
    const char* Name;              // display name
    const char* Muxer;             // FFmpeg muxer name
    const char* DefaultVideoCodec; // display name
    const char* VideoCodecs;
    const char* FrameRates;        // frames per second the format offers
    const char* DefaultAudioCodec;
    const char* AudioCodecs;
    int DefaultChannels;
    int DefaultAudioBitrate;       // bit/s
    int DefaultSampleRate;         // Hz
    bool NeedsAudio;               // the muxer refuses a file without an audio stream

    // The default frame rate as text: "25" when the format offers it, else
    // the last rate it lists.
    std::string DefFPS() const;
    // Suggested video bit rate in bit/s for a frame size, rate and quality.
    int VBitrate(int Width, int Height, int FrameRate, TVQuality Quality) const;
};

// Format ordinals (TVideoFormat) the program offers, in its order.
constexpr int vfNone = 38;
constexpr int VideoFormatCount = 39;  // ordinals 0 .. 38
extern const TVideoOutputInfo ALL_VFS[VideoFormatCount];

// Same as ALL_VFS[Format].VBitrate; 0 for an ordinal out of range or vfNone.
int VBitrate(int Format, int Width, int Height, int FrameRate, TVQuality Quality);
