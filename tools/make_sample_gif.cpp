// Writes the sample animation the README's first command converts: a ball
// bouncing over a checkered floor, 160 x 120, 24 frames with mixed delays
// and partial frames.
#include "GifWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_gif OUT.gif\n");
        return 2;
    }
    const int W = 160, H = 120;
    GifSpec spec;
    spec.width = W;
    spec.height = H;
    spec.palette = {0x202840, 0xF0F0F0, 0xE04030, 0x40C060, 0x3070E0, 0xF0D040, 0x101010, 0x90A0C0};
    spec.backgroundIndex = 0;
    spec.loopCount = 0;

    // Frame 0: the full background, sky and a striped floor.
    GifFrameSpec bg;
    bg.width = W;
    bg.height = H;
    bg.pixels.resize(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            bg.pixels[y * W + x] = y < 90 ? 7 : (((x / 10) + (y / 10)) % 2 ? 3 : 1);
    bg.delay = 20;
    bg.disposal = 1;
    spec.frames.push_back(bg);

    // Then the ball's positions (a 32 x 32 box, index 6 outside the ball).
    const int R = 14, B = 32;
    for (int i = 0; i < 23; ++i) {
        double t = i / 23.0;
        int cx = 8 + static_cast<int>(t * (W - B - 16));
        int cy = 90 - B - static_cast<int>(std::fabs(std::sin(t * 3.14159 * 3)) * 50);
        GifFrameSpec f;
        f.left = cx;
        f.top = cy;
        f.width = B;
        f.height = B;
        f.pixels.resize(B * B);
        for (int y = 0; y < B; ++y)
            for (int x = 0; x < B; ++x) {
                int dx = x - B / 2, dy = y - B / 2;
                int d2 = dx * dx + dy * dy;
                f.pixels[y * B + x] = d2 <= R * R ? (d2 <= 25 ? 5 : 2) : 6;
            }
        f.delay = i % 6 == 5 ? 15 : 6;
        spec.frames.push_back(f);
    }
    // Each ball frame repaints the strip of rows that the previous and the
    // current ball touch, so nothing of the previous position stays behind.
    int prevTop = spec.frames[1].top, prevBottom = prevTop + B;
    for (size_t i = 1; i < spec.frames.size(); ++i) {
        GifFrameSpec& f = spec.frames[i];
        int top = std::min(prevTop, f.top), bottom = std::max(prevBottom, f.top + B);
        prevTop = f.top;
        prevBottom = f.top + B;
        GifFrameSpec strip;
        strip.left = 0;
        strip.top = top;
        strip.width = W;
        strip.height = bottom - top;
        strip.delay = f.delay;
        strip.disposal = 1;
        strip.pixels.resize(W * strip.height);
        for (int y = 0; y < strip.height; ++y)
            for (int x = 0; x < W; ++x) {
                int gy = top + y;
                uint8_t p = gy < 90 ? 7 : (((x / 10) + (gy / 10)) % 2 ? 3 : 1);
                int fx = x - f.left, fy = gy - f.top;
                if (fx >= 0 && fx < B && fy >= 0 && fy < B && f.pixels[fy * B + fx] != 6)
                    p = f.pixels[fy * B + fx];
                strip.pixels[y * W + x] = p;
            }
        f = strip;
    }

    std::string error;
    if (!WriteGif(argv[1], spec, &error)) {
        std::fprintf(stderr, "make_sample_gif: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", argv[1]);
    return 0;
}
