// Animated WebP files: the RIFF chunks of the animation (VP8X, ANIM, ANMF).
#include "FFWebPFile.h"

#include <cstdio>
#include <memory>

namespace {

struct TFileCloser {
    void operator()(std::FILE* F) const { std::fclose(F); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

// Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more never reaches
// the sign bit of an int.
uint32_t Le32(const unsigned char* P)
{
    return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}

uint32_t Le24(const unsigned char* P)
{
    return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16);
}

bool Read(std::FILE* F, int64_t At, unsigned char* Into, size_t Size)
{
    return std::fseek(F, static_cast<long>(At), SEEK_SET) == 0 && std::fread(Into, 1, Size, F) == Size;
}

// Walks the chunks in file order and succeeds only if it met both an ANIM chunk and at least one
// ANMF; on failure the outputs may be partly filled.
bool ReadFrames(std::FILE* F, std::vector<TWebPFrame>& Frames, int& LoopCount)
{
    Frames.clear();
    LoopCount = -1;
    unsigned char head[12];
    if (!Read(F, 0, head, sizeof head) || Le32(head) != Le32(reinterpret_cast<const unsigned char*>("RIFF"))
        || Le32(head + 8) != Le32(reinterpret_cast<const unsigned char*>("WEBP")))
        return false;
    // The RIFF size leaves out the tag and the size field itself, hence the 8.
    const int64_t end = 8 + int64_t(Le32(head + 4));
    for (int64_t at = 12; at + 8 <= end;) {
        unsigned char chunk[8 + 16];
        // A file that ends early just stops the walk, and the frames found so far still count; a
        // cut-off ANMF header below fails the whole read.
        if (!Read(F, at, chunk, 8))
            break;
        const uint32_t size = Le32(chunk + 4);
        const std::string tag(reinterpret_cast<const char*>(chunk), 4);
        if (tag == "ANIM" && size >= 6 && Read(F, at + 8, chunk + 8, 6)) {
            // The loop count follows the four bytes of background colour, so it sits at 8 + 4 in
            // the buffer.
            LoopCount = int(chunk[12] | (chunk[13] << 8));
        } else if (tag == "ANMF" && size >= 16) {
            if (!Read(F, at + 8, chunk + 8, 16))
                return false;
            Frames.push_back({at, int(Le24(chunk + 8 + 12))});
        }
        // Chunks are padded to even length: a size of 17 moves on by 8 + 17 + 1 = 26 bytes.
        at += 8 + int64_t(size) + (size & 1);
    }
    return LoopCount >= 0 && !Frames.empty();
}

} // namespace

bool ReadWebPAnimation(const std::string& FileName, std::vector<TWebPFrame>& Frames, int& LoopCount)
{
    TFile f(std::fopen(FileName.c_str(), "rb"));
    return f && ReadFrames(f.get(), Frames, LoopCount);
}

bool SetWebPLastDuration(const std::string& FileName, int Milliseconds)
{
    if (Milliseconds < 0 || Milliseconds > 0xFFFFFF)
        return false;
    // Mode "r+b" keeps the existing contents, as only three bytes are overwritten in place.
    TFile f(std::fopen(FileName.c_str(), "r+b"));
    std::vector<TWebPFrame> frames;
    int loops = 0;
    if (!f || !ReadFrames(f.get(), frames, loops))
        return false;
    // ANMF: chunk header (8), X and Y (3 each), width and height minus one
    // (3 each), then the duration (3).
    const unsigned char duration[3] = {static_cast<unsigned char>(Milliseconds & 0xFF),
                                       static_cast<unsigned char>((Milliseconds >> 8) & 0xFF),
                                       static_cast<unsigned char>((Milliseconds >> 16) & 0xFF)};
    // Closing through release() lets a failed close be reported and keeps TFileCloser from closing
    // twice; if an earlier step fails, f still owns the file and closes it.
    return std::fseek(f.get(), static_cast<long>(frames.back().Offset + 8 + 12), SEEK_SET) == 0
           && std::fwrite(duration, 1, 3, f.get()) == 3 && std::fflush(f.get()) == 0
           && std::fclose(f.release()) == 0;
}
