// How many threads and how much lookahead the video encoder may use for a
// picture size, so that the pictures it holds stay within a fixed budget of
// memory whatever size the task asks for.
#pragma once

#include <cstdint>
#include <string>

// Memory the video encoder may take for the pictures it holds.
constexpr int64_t EncoderMemoryBudget = int64_t(1) << 30;   // 1 GiB

struct TEncoderThreads {
    bool Fits = true;      // false: even one thread without lookahead exceeds the budget
    int Threads = 0;       // 0: the encoder's own choice
    int Lookahead = -1;    // frames of rate-control lookahead; -1: the preset's own
};

// The bound for encoder Codec (FFmpeg's encoder name) at Width x Height on a
// machine of Cores cores, by the encoder's memory rule (TEncoderMemory of
// the engine's encoder table). Only x264 holds enough pictures to need one:
// at ordinary sizes (1080p and below) it keeps its own choice.
TEncoderThreads BoundEncoderThreads(const std::string& Codec, int Width, int Height, int Cores);

// The largest picture, in pixels, Codec can encode within the budget (0: no
// bound).
int64_t LargestEncoderPicture(const std::string& Codec);
