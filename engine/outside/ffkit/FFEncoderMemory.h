// How many threads and how much lookahead the video encoder may use for a
// picture size, so that the pictures it holds stay within a fixed budget of
// memory whatever size the task asks for; and the budget the encoders of one
// batch share when several run at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

// Memory the video encoders may take for the pictures they hold: one
// encoder alone, or all the encoders of a batch together.
constexpr int64_t EncoderMemoryBudget = int64_t(1) << 30;   // 1 GiB

struct TEncoderThreads {
    bool Fits = true;      // false: even one thread without lookahead exceeds the budget
    int Threads = 0;       // 0: as many as the encoder is given (none given: its own choice)
    int Lookahead = -1;    // frames of rate-control lookahead; -1: the preset's own
    int64_t Bytes = 0;     // what the encoder's pictures take with these threads and lookahead
};

// The bound for encoder Codec (FFmpeg's encoder name) at Width x Height on a
// machine of Cores cores, given Threads threads (0: the encoder's own
// choice for Cores), by the encoder's memory rule (TEncoderMemory of the
// engine's encoder table). Only x264 holds enough pictures to need one: at
// ordinary sizes (1080p and below) it keeps its threads and lookahead.
TEncoderThreads BoundEncoderThreads(const std::string& Codec, int Width, int Height, int Cores, int Threads = 0);

// The largest picture, in pixels, Codec can encode within the budget (0: no
// bound).
int64_t LargestEncoderPicture(const std::string& Codec);

// The memory the encoders of a batch share. A task reserves what its
// encoder will hold (TEncoderThreads::Bytes) before it opens the encoder and
// releases it once the encoder is gone; a reservation that does not fit
// waits until enough is released. Reservations are granted in the order
// they were asked for, except that a later one may pass those waiting when
// it fits beside what is held and the reservations that passed the first in
// line, itself included, leave room for it: small GIFs go on beside a large
// one that waits for another large one (a batch started with its largest
// tasks would otherwise run them one by one with the cores idle), and the
// large one still gets its turn once the encoders held before it are gone.
// Thread-safe.
class TEncoderMemoryBudget {
public:
    explicit TEncoderMemoryBudget(int64_t Total = EncoderMemoryBudget) : FTotal(Total) {}
    TEncoderMemoryBudget(const TEncoderMemoryBudget&) = delete;
    TEncoderMemoryBudget& operator=(const TEncoderMemoryBudget&) = delete;

    // Waits until Bytes fit beside the reservations held (a reservation
    // larger than the whole budget waits until it is the only one) and takes
    // them: true. Stop is asked every few milliseconds while waiting; when it
    // says true, nothing is taken: false. Bytes of 0 or less take nothing.
    // Passed, when given, tells whether the reservation passed others; it is
    // handed back to Release.
    bool Reserve(int64_t Bytes, const std::function<bool()>& Stop, bool* Passed = nullptr);
    void Release(int64_t Bytes, bool Passed = false);

    int64_t Total() const { return FTotal; }
    int64_t Used() const;
    // The most that was ever reserved at one time.
    int64_t Peak() const;
    // Reservations that had to wait for others to be released.
    int Waits() const;

private:
    const int64_t FTotal;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    struct TWaiting {
        uint64_t Ticket;
        int64_t Bytes;
    };
    std::deque<TWaiting> FQueue; // the reservations waiting, oldest first
    uint64_t FNextTicket = 0;
    int64_t FUsed = 0;
    int64_t FPassing = 0;        // held by reservations that passed others
    int64_t FPeak = 0;
    int FWaits = 0;
};
