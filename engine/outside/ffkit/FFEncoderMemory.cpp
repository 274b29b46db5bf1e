#include "FFEncoderMemory.h"

#include "MovrelFormats.h"

#include <algorithm>

namespace {

// The encoder's memory rule; none (BytesPerPixel 0) for an encoder that is
// never bound.
TEncoderMemory MemoryOf(const std::string& Codec)
{
    const TVideoEncoderInfo* encoder = FindVideoEncoderCode(Codec);
    return encoder ? encoder->Memory : TEncoderMemory();
}

} // namespace

TEncoderThreads BoundEncoderThreads(const std::string& Codec, int Width, int Height, int Cores)
{
    TEncoderThreads bound;
    const TEncoderMemory rule = MemoryOf(Codec);
    if (rule.BytesPerPixel <= 0 || Width <= 0 || Height <= 0)
        return bound;
    const int64_t perPicture = int64_t(Width) * Height * rule.BytesPerPixel;
    const int64_t pictures = EncoderMemoryBudget / perPicture;
    // The encoder's own choice: one and a half frame threads per core.
    const int64_t ownThreads = std::max(1, Cores) * 3 / 2;
    if (pictures >= rule.FixedPictures + ownThreads + rule.Lookahead)
        return bound;
    if (pictures < rule.FixedPictures + 1) {
        bound.Fits = false;
        return bound;
    }
    // Each frame thread holds its picture and one more waiting for the
    // lookahead's decision; the rest goes to the lookahead.
    const int64_t spare = pictures - rule.FixedPictures;
    bound.Threads = static_cast<int>(std::clamp<int64_t>(spare / 4, 1, ownThreads));
    bound.Lookahead = static_cast<int>(std::clamp<int64_t>(spare - 2 * bound.Threads, 0, rule.Lookahead));
    return bound;
}

int64_t LargestEncoderPicture(const std::string& Codec)
{
    const TEncoderMemory rule = MemoryOf(Codec);
    if (rule.BytesPerPixel <= 0)
        return 0;
    return EncoderMemoryBudget / ((rule.FixedPictures + 1) * int64_t(rule.BytesPerPixel));
}
