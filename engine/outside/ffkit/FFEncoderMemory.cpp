#include "FFEncoderMemory.h"

#include "MovrelFormats.h"

#include <algorithm>
#include <chrono>

namespace {

// The encoder's memory rule; none (BytesPerPixel 0) for an encoder that is
// never bound.
TEncoderMemory MemoryOf(const std::string& Codec)
{
    const TVideoEncoderInfo* encoder = FindVideoEncoderCode(Codec);
    return encoder ? encoder->Memory : TEncoderMemory();
}

} // namespace

TEncoderThreads BoundEncoderThreads(const std::string& Codec, int Width, int Height, int Cores, int Threads)
{
    TEncoderThreads bound;
    const TEncoderMemory rule = MemoryOf(Codec);
    if (rule.BytesPerPixel <= 0 || Width <= 0 || Height <= 0)
        return bound;
    const int64_t perPicture = int64_t(Width) * Height * rule.BytesPerPixel;
    const int64_t pictures = EncoderMemoryBudget / perPicture;
    // The threads given, or the encoder's own choice: one and a half frame
    // threads per core. Each frame thread holds its picture and one more
    // waiting for the lookahead's decision.
    const int64_t given = Threads > 0 ? Threads : std::max(1, Cores) * 3 / 2;
    if (pictures >= rule.FixedPictures + 2 * given + rule.Lookahead) {
        bound.Bytes = (rule.FixedPictures + 2 * given + rule.Lookahead) * perPicture;
        return bound;
    }
    if (pictures < rule.FixedPictures + 1) {
        bound.Fits = false;
        return bound;
    }
    // The rest beside the fixed pictures goes to the threads first, then to
    // the lookahead.
    const int64_t spare = pictures - rule.FixedPictures;
    bound.Threads = static_cast<int>(std::clamp<int64_t>(spare / 4, 1, given));
    bound.Lookahead = static_cast<int>(std::clamp<int64_t>(spare - 2 * bound.Threads, 0, rule.Lookahead));
    bound.Bytes = (rule.FixedPictures + 2 * bound.Threads + bound.Lookahead) * perPicture;
    return bound;
}

int64_t LargestEncoderPicture(const std::string& Codec)
{
    const TEncoderMemory rule = MemoryOf(Codec);
    if (rule.BytesPerPixel <= 0)
        return 0;
    return EncoderMemoryBudget / ((rule.FixedPictures + 1) * int64_t(rule.BytesPerPixel));
}

// ------------------------------------------------------------- the budget ---

bool TEncoderMemoryBudget::Reserve(int64_t Bytes, const std::function<bool()>& Stop, bool* Passed)
{
    if (Passed)
        *Passed = false;
    if (Bytes <= 0)
        return true;
    std::unique_lock<std::mutex> lk(FLock);
    const uint64_t ticket = FNextTicket++;
    FQueue.push_back({ticket, Bytes});
    // First in line: when it fits beside what is held (alone when it is
    // larger than the whole). Later: when it fits beside what is held and
    // the first in line would fit beside every reservation that passed it.
    auto first = [&] { return FQueue.front().Ticket == ticket; };
    auto fits = [&] {
        if (first())
            return FUsed == 0 || FUsed + Bytes <= FTotal;
        return FUsed + Bytes <= FTotal && FPassing + Bytes + FQueue.front().Bytes <= FTotal;
    };
    bool waited = false;
    while (!fits()) {
        waited = true;
        // Stop is the caller's (a cancel, a paused batch): asked outside the lock.
        lk.unlock();
        const bool stop = Stop && Stop();
        lk.lock();
        if (stop) {
            FQueue.erase(std::find_if(FQueue.begin(), FQueue.end(),
                                      [&](const TWaiting& w) { return w.Ticket == ticket; }));
            lk.unlock();
            FChanged.notify_all();
            return false;
        }
        if (!fits())
            FChanged.wait_for(lk, std::chrono::milliseconds(20));
    }
    const bool passed = !first();
    FQueue.erase(std::find_if(FQueue.begin(), FQueue.end(), [&](const TWaiting& w) { return w.Ticket == ticket; }));
    FUsed += Bytes;
    if (passed)
        FPassing += Bytes;
    FPeak = std::max(FPeak, FUsed);
    FWaits += waited;
    lk.unlock();
    if (Passed)
        *Passed = passed;
    // The next in line may fit beside this one.
    FChanged.notify_all();
    return true;
}

void TEncoderMemoryBudget::Release(int64_t Bytes, bool Passed)
{
    if (Bytes <= 0)
        return;
    {
        std::lock_guard<std::mutex> g(FLock);
        FUsed = std::max<int64_t>(0, FUsed - Bytes);
        if (Passed)
            FPassing = std::max<int64_t>(0, FPassing - Bytes);
    }
    FChanged.notify_all();
}

int64_t TEncoderMemoryBudget::Used() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FUsed;
}

int64_t TEncoderMemoryBudget::Peak() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FPeak;
}

int TEncoderMemoryBudget::Waits() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FWaits;
}
