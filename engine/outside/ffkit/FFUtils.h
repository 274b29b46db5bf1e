// The encoding kit's utility unit: time units, the table of output formats
// with their encoders, encoder names and suggested bit rates.
#pragma once

// Time units (Unit_Nano, the same unit as FFmpeg's AV_TIME_BASE, StrToPTS,
// FormatPTS), the format ordinals and VBitrate are part of the engine's
// public surface and declared there.
#include "MovrelFormats.h"

#include <cstdint>
#include <string>

// Encoder name of a video encoder as the settings show it ("H264" gives
// "libx264", "XVID" gives "libxvid"). Names that already are encoder names
// come back unchanged (lower case); an empty text gives an empty text, which
// means the format's default encoder.
std::string VideoEncoderCode(const std::string& CodecName);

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

// The table behind VideoFormatInfo and VBitrate, by ordinal (TVideoFormat).
extern const TVideoOutputInfo ALL_VFS[VideoFormatCount];
