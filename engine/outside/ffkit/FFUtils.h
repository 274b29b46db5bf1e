// The encoding kit's utility unit: time units and encoder names. The table
// of output formats and encoders is the engine's (MovrelFormats.h).
#pragma once

// Time units (Unit_Nano, the same unit as FFmpeg's AV_TIME_BASE, StrToPTS,
// FormatPTS), the format table (ALL_VFS) and VBitrate are part of the
// engine's public surface and declared there.
#include "MovrelFormats.h"

#include <cstdint>
#include <string>

// Encoder name of a video encoder as the settings show it ("H264" gives
// "libx264", "XVID" gives "libxvid"). Names that already are encoder names
// come back unchanged (lower case); an empty text gives an empty text, which
// means the format's default encoder.
std::string VideoEncoderCode(const std::string& CodecName);
