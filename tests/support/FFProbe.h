// Reads written videos back with the ffprobe and ffmpeg commands, so tests
// check files the way a player sees them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProbeStream {
    std::string CodecType;     // "video", "audio"
    std::string CodecName;     // "h264", "mpeg4", ...
    int Width = 0;
    int Height = 0;
    double FrameRate = 0;      // r_frame_rate
    int64_t Frames = -1;       // frames decoded by ffprobe (-count_frames)
    int64_t BitRate = -1;      // bit/s, -1 when ffprobe does not say
};

struct ProbeResult {
    bool Ok = false;
    std::string Error;         // ffprobe's complaint when not Ok
    std::string FormatName;    // "mov,mp4,m4a,3gp,3g2,mj2", "avi", ...
    double Duration = 0;       // seconds
    int64_t BitRate = -1;      // the whole file's, bit/s
    int64_t Size = 0;
    std::vector<ProbeStream> Streams;

    const ProbeStream* Video() const;
    const ProbeStream* Audio() const;
};

ProbeResult ProbeVideo(const std::string& FileName);

// Every frame of the file's video stream as RGB24 rows (Width * Height * 3
// bytes each), decoded by the ffmpeg command; empty on failure.
std::vector<std::vector<uint8_t>> DecodeFramesRGB(const std::string& FileName, int Width, int Height);

// Mean absolute difference per channel of two RGB24 pictures of equal size.
double MeanAbsError(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B);
