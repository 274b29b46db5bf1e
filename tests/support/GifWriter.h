// Writes small GIF files with giflib, so tests build the exact fixture they
// need (frame geometry, delays, disposal, transparency) instead of shipping
// binaries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GifFrameSpec {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;       // palette indexes, width * height, row by row
    int delay = 10;                    // hundredths of a second
    int disposal = 0;                  // 0 none, 1 keep, 2 background, 3 previous
    int transparentIndex = -1;         // -1: no transparent colour
    bool graphicControl = true;        // false: no graphic control extension at all
    bool interlace = false;
    std::vector<uint32_t> localPalette; // 0xRRGGBB; empty: use the global one
};

struct GifSpec {
    int width = 0, height = 0;
    std::vector<uint32_t> palette;     // global palette, 0xRRGGBB
    int backgroundIndex = 0;
    int loopCount = 0;                 // NETSCAPE2.0 loop count; -1: no loop extension
    std::vector<GifFrameSpec> frames;
};

// A frame of one colour index covering (left, top, width, height).
GifFrameSpec SolidFrame(int left, int top, int width, int height, uint8_t index,
                        int delay = 10, int disposal = 0, int transparentIndex = -1);

// Writes the GIF; returns false and fills *error when giflib refuses.
// Frames of zero width or height are written too (an image descriptor with
// an empty raster).
bool WriteGif(const std::string& path, const GifSpec& spec, std::string* error = nullptr);
// The same GIF file image in memory (tests cut or damage it before writing).
bool WriteGifBytes(std::vector<uint8_t>& bytes, const GifSpec& spec, std::string* error = nullptr);

// An empty GIF of the given logical screen with BasicPalette().
GifSpec Screen(int width, int height);

// The palette every test GIF can share: 0 black, 1 white, 2 red, 3 green,
// 4 blue, 5 yellow, 6 magenta, 7 cyan.
std::vector<uint32_t> BasicPalette();
