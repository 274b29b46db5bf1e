// Writes the GIFs the video benchmark converts:
//   make_bench_gif OUT.gif FRAMES WIDTH HEIGHT
// A full first frame (a colour field), then partial frames: a 96 x 72 tile
// with a moving pattern that wanders over the picture and is kept (disposal
// 1), so the canvas changes in part from frame to frame. Delay 4 (40 ms):
// one video frame per GIF frame at 25 fps.
#include "GifWriter.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_bench_gif OUT.gif FRAMES WIDTH HEIGHT\n");
        return 2;
    }
    const int N = std::atoi(argv[2]), W = std::atoi(argv[3]), H = std::atoi(argv[4]);
    if (N < 1 || W < 96 || H < 72) {
        std::fprintf(stderr, "make_bench_gif: at least 1 frame of 96 x 72\n");
        return 2;
    }
    GifSpec spec;
    spec.width = W;
    spec.height = H;
    for (int i = 0; i < 256; ++i) {  // a smooth palette: hue-like ramps
        int r = (i * 7) & 0xFF, g = (i * 3 + 60) & 0xFF, b = (255 - i) & 0xFF;
        spec.palette.push_back(static_cast<uint32_t>((r << 16) | (g << 8) | b));
    }
    GifFrameSpec bg;
    bg.width = W;
    bg.height = H;
    bg.pixels.resize(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            bg.pixels[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>((x / 4 + y / 3) & 0xFF);
    bg.delay = 4;
    bg.disposal = 1;
    spec.frames.push_back(bg);

    const int TW = 96, TH = 72;
    for (int i = 1; i < N; ++i) {
        GifFrameSpec f;
        f.width = TW;
        f.height = TH;
        f.left = (i * 13) % (W - TW);
        f.top = (i * 7) % (H - TH);
        f.pixels.resize(TW * TH);
        for (int y = 0; y < TH; ++y)
            for (int x = 0; x < TW; ++x)
                f.pixels[y * TW + x] = static_cast<uint8_t>(((x + i) ^ (y * 2 - i)) & 0xFF);
        f.delay = 4;
        f.disposal = 1;
        spec.frames.push_back(f);
    }
    std::string error;
    if (!WriteGif(argv[1], spec, &error)) {
        std::fprintf(stderr, "make_bench_gif: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
