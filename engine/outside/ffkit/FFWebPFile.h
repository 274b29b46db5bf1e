// Animated WebP files as the kit writes them: libwebp's animation encoder
// (behind FFmpeg's libwebp_anim) is never told when the last picture ends
// and gives it the mean display time of the others, so the kit writes the
// last picture's own time into the file afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One frame of an animated WebP file (an ANMF chunk).
struct TWebPFrame {
    int64_t Offset = 0;      // of the chunk in the file
    int Duration = 0;        // milliseconds
};

// The animation's frames and its loop count (0 for ever) as the file holds
// them; false for a file that is no animated WebP.
bool ReadWebPAnimation(const std::string& FileName, std::vector<TWebPFrame>& Frames, int& LoopCount);

// Sets the display time of the file's last frame to Milliseconds (at most
// 2^24 - 1); false when the file is no animated WebP or cannot be written.
bool SetWebPLastDuration(const std::string& FileName, int Milliseconds);
