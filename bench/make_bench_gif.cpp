// Writes the GIFs the benchmarks convert:
//   make_bench_gif OUT.gif FRAMES WIDTH HEIGHT
//   make_bench_gif OUT.gif SHAPE
//
// The first form: a full first frame (a colour field), then partial frames:
// a 96 x 72 tile with a moving pattern that wanders over the picture and is
// kept (disposal 1), so the canvas changes in part from frame to frame.
//
// The shapes of the second form, each a kind of GIF met in practice:
//   partial    500 frames 480 x 360: a full first frame, then rectangles of
//              a quarter of the screen whose pixels are partly transparent
//   long       3000 frames 160 x 120, every frame full and opaque
//   large      60 frames 1920 x 1080, every frame full and opaque
//   disposal2  300 frames 400 x 400: sprites on a transparent screen, each
//              frame restored to the background after it is shown
//   screen     600 frames 800 x 600, a screen recording: a full first
//              frame, then small changed rectangles (a typing cursor, a
//              moving pointer, a scrolled line)
//   sprites    500 frames 480 x 360 without a full frame: partly transparent
//              rectangles of a quarter of the screen, kept (disposal 1), on
//              the background
// Delay 4 (40 ms): one video frame per GIF frame at 25 fps.
#include "GifWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::vector<uint32_t> RampPalette()
{
    std::vector<uint32_t> p;
    for (int i = 0; i < 256; ++i) {  // a smooth palette: hue-like ramps
        int r = (i * 7) & 0xFF, g = (i * 3 + 60) & 0xFF, b = (255 - i) & 0xFF;
        p.push_back(static_cast<uint32_t>((r << 16) | (g << 8) | b));
    }
    return p;
}

GifFrameSpec Field(int W, int H, int Seed)
{
    GifFrameSpec f;
    f.width = W;
    f.height = H;
    f.pixels.resize(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            f.pixels[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>((x / 4 + y / 3 + Seed) & 0xFF);
    f.delay = 4;
    f.disposal = 1;
    return f;
}

GifFrameSpec Tile(int L, int T, int W, int H, int Seed, int Transparent)
{
    GifFrameSpec f;
    f.left = L;
    f.top = T;
    f.width = W;
    f.height = H;
    f.pixels.resize(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t v = static_cast<uint8_t>(((x + Seed) ^ (y * 2 - Seed)) & 0xFF);
            if (Transparent >= 0 && ((x / 8 + y / 8 + Seed) % 3 == 0))
                v = static_cast<uint8_t>(Transparent);
            f.pixels[static_cast<size_t>(y) * W + x] = v;
        }
    f.delay = 4;
    f.disposal = 1;
    f.transparentIndex = Transparent;
    return f;
}

GifSpec Tiles(int N, int W, int H)
{
    GifSpec spec;
    spec.width = W;
    spec.height = H;
    spec.palette = RampPalette();
    spec.frames.push_back(Field(W, H, 0));
    const int TW = 96, TH = 72;
    for (int i = 1; i < N; ++i) {
        GifFrameSpec f = Tile((i * 13) % (W - TW), (i * 7) % (H - TH), TW, TH, i, -1);
        f.transparentIndex = -1;
        spec.frames.push_back(f);
    }
    return spec;
}

bool Shape(const std::string& Name, GifSpec& Spec)
{
    Spec = GifSpec();
    Spec.palette = RampPalette();
    if (Name == "partial") {
        Spec.width = 480;
        Spec.height = 360;
        Spec.frames.push_back(Field(480, 360, 0));
        for (int i = 1; i < 500; ++i)
            Spec.frames.push_back(Tile((i * 37) % 240, (i * 23) % 180, 240, 180, i, 255));
    } else if (Name == "long") {
        Spec.width = 160;
        Spec.height = 120;
        for (int i = 0; i < 3000; ++i)
            Spec.frames.push_back(Field(160, 120, i));
    } else if (Name == "large") {
        Spec.width = 1920;
        Spec.height = 1080;
        for (int i = 0; i < 60; ++i)
            Spec.frames.push_back(Field(1920, 1080, i * 5));
    } else if (Name == "disposal2") {
        Spec.width = 400;
        Spec.height = 400;
        Spec.backgroundIndex = 0;
        for (int i = 0; i < 300; ++i) {
            GifFrameSpec f = Tile((i * 11) % 280, (i * 17) % 280, 120, 120, i, 0);
            f.disposal = 2;
            Spec.frames.push_back(f);
        }
    } else if (Name == "sprites") {
        Spec.width = 480;
        Spec.height = 360;
        for (int i = 0; i < 500; ++i)
            Spec.frames.push_back(Tile((i * 37) % 240, (i * 23) % 180, 240, 180, i, 255));
    } else if (Name == "screen") {
        Spec.width = 800;
        Spec.height = 600;
        GifFrameSpec desk;
        desk.width = 800;
        desk.height = 600;
        desk.pixels.resize(800 * 600);
        for (int y = 0; y < 600; ++y)   // a window with text lines on a plain desktop
            for (int x = 0; x < 800; ++x) {
                uint8_t v = 200;
                if (x > 60 && x < 740 && y > 40 && y < 560)
                    v = ((y - 40) % 18 < 11 && (x * 7 + y) % 9 < 5) ? 10 : 250;
                desk.pixels[static_cast<size_t>(y) * 800 + x] = v;
            }
        desk.delay = 4;
        desk.disposal = 1;
        Spec.frames.push_back(desk);
        for (int i = 1; i < 600; ++i) {
            GifFrameSpec f;
            if (i % 3 == 0) {          // a typed character
                f.left = 70 + (i * 8) % 640;
                f.top = 44 + ((i / 80) * 18) % 500;
                f.width = 8;
                f.height = 12;
            } else if (i % 3 == 1) {   // the pointer moving
                f.left = (i * 5) % 780;
                f.top = (i * 3) % 580;
                f.width = 16;
                f.height = 20;
            } else {                   // a line of text redrawn
                f.left = 62;
                f.top = 44 + (i % 28) * 18;
                f.width = 676;
                f.height = 18;
            }
            f.pixels.resize(static_cast<size_t>(f.width) * f.height);
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    f.pixels[static_cast<size_t>(y) * f.width + x] =
                        static_cast<uint8_t>(((x * 3 + y + i) % 7 < 3) ? 10 : 250);
            f.delay = 4;
            f.disposal = 1;
            Spec.frames.push_back(f);
        }
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    GifSpec spec;
    if (argc == 3) {
        if (!Shape(argv[2], spec)) {
            std::fprintf(stderr, "make_bench_gif: unknown shape %s (partial, long, large, disposal2, screen, sprites)\n",
                         argv[2]);
            return 2;
        }
    } else if (argc == 5) {
        const int N = std::atoi(argv[2]), W = std::atoi(argv[3]), H = std::atoi(argv[4]);
        if (N < 1 || W < 96 || H < 72) {
            std::fprintf(stderr, "make_bench_gif: at least 1 frame of 96 x 72\n");
            return 2;
        }
        spec = Tiles(N, W, H);
    } else {
        std::fprintf(stderr, "usage: make_bench_gif OUT.gif FRAMES WIDTH HEIGHT\n"
                             "       make_bench_gif OUT.gif partial|long|large|disposal2|screen|sprites\n");
        return 2;
    }
    std::string error;
    if (!WriteGif(argv[1], spec, &error)) {
        std::fprintf(stderr, "make_bench_gif: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
