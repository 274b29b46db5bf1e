// Reads an MPEG program stream the way a player's demuxer does and checks
// its video timestamps: every PES packet that carries a PTS must carry the
// one of the first picture (access unit) that starts in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramStreamCheck {
    bool Ok = false;              // the file could be read
    std::string Error;
    int Pictures = 0;             // MPEG video pictures found
    int TimedPackets = 0;         // video PES packets carrying a PTS
    // One text per packet whose PTS is not its first picture's ("PES 12:
    // PTS 1.240 s is picture 31's, its first picture is 30").
    std::vector<std::string> Mismatches;
};

// FrameRate: the video's frames per second (pictures are FrameRate apart).
ProgramStreamCheck CheckProgramStreamTimestamps(const std::string& FileName, double FrameRate);
