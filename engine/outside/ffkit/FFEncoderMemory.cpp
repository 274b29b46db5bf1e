#include "FFEncoderMemory.h"

#include <algorithm>

namespace {

// x264 keeps, per picture in flight, the picture with its borders, its
// half-pel planes and its lowres copy: about four times the 4:2:0 picture.
constexpr int64_t X264BytesPerPixel = 6;
// Pictures it holds whatever the threads: references, B-frames, the one
// being coded.
constexpr int64_t X264FixedPictures = 8;
// The medium preset's lookahead.
constexpr int X264DefaultLookahead = 40;

} // namespace

TEncoderThreads BoundEncoderThreads(const std::string& Codec, int Width, int Height, int Cores)
{
    TEncoderThreads bound;
    if (Codec != "libx264" || Width <= 0 || Height <= 0)
        return bound;
    const int64_t perPicture = int64_t(Width) * Height * X264BytesPerPixel;
    const int64_t pictures = EncoderMemoryBudget / perPicture;
    // x264's own choice: one and a half frame threads per core.
    const int64_t ownThreads = std::max(1, Cores) * 3 / 2;
    if (pictures >= X264FixedPictures + ownThreads + X264DefaultLookahead)
        return bound;
    if (pictures < X264FixedPictures + 1) {
        bound.Fits = false;
        return bound;
    }
    // Each frame thread holds its picture and one more waiting for the
    // lookahead's decision; the rest goes to the lookahead.
    const int64_t spare = pictures - X264FixedPictures;
    bound.Threads = static_cast<int>(std::clamp<int64_t>(spare / 4, 1, ownThreads));
    bound.Lookahead = static_cast<int>(std::clamp<int64_t>(spare - 2 * bound.Threads, 0, X264DefaultLookahead));
    return bound;
}

int64_t LargestEncoderPicture(const std::string& Codec)
{
    if (Codec != "libx264")
        return 0;
    return EncoderMemoryBudget / ((X264FixedPictures + 1) * X264BytesPerPixel);
}
