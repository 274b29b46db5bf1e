#include "FrameTiming.h"

#include "FFUtils.h"
#include "Qelfunction.h"

#include <algorithm>
#include <climits>
#include <cmath>

int DurationFrameCount(int64_t Duration, int FrameRate)
{
    if (Duration <= 0 || FrameRate <= 0)
        return 0;
    const int64_t seconds = Duration / Unit_Nano;
    const int64_t rest = Duration % Unit_Nano;
    if (seconds >= INT32_MAX / FrameRate)
        return INT32_MAX;
    const int64_t n = seconds * FrameRate + (rest * FrameRate + Unit_Nano - 1) / Unit_Nano;
    return static_cast<int>(std::min<int64_t>(n, INT32_MAX));
}

namespace {

// The speed a task plays at: tiny values and values that are no number mean 1.
double EffectiveSpeed(double Speed)
{
    return std::fabs(Speed) > 1e-12 ? Speed : 1.0;
}

int ClampToInt(long double Value)
{
    if (!(Value > 0))
        return 0;
    return Value >= INT32_MAX ? INT32_MAX : static_cast<int>(Value);
}

} // namespace

std::vector<TPictureStep> PictureSteps(const std::vector<int>& FrameTimes, double Speed, int64_t Duration)
{
    // A negative speed plays at its magnitude; one that is no finite number at 1.
    double speed = std::fabs(EffectiveSpeed(Speed));
    if (!std::isfinite(speed))
        speed = 1;
    int64_t play = 0;   // one play's length before the speed, ms
    for (int t : FrameTimes)
        play += std::max(t, 0);
    std::vector<TPictureStep> steps;
    if (play <= 0)
        return steps;
    const auto at = [speed](long double Ms) { return static_cast<int64_t>(std::llround(Ms / speed)); };
    // The end of the video, ms; one play without a duration.
    const int64_t end = std::max<int64_t>(1, Duration > 0 ? (Duration + 999) / 1000 : at(play));
    // Plays until the end: a limit keeps a tiny GIF over a long duration
    // within reason (each step is a picture).
    constexpr size_t MaxSteps = 1 << 22;
    for (int64_t from = 0; steps.size() < MaxSteps; from += play) {
        int64_t t = from;
        for (size_t i = 0; i < FrameTimes.size() && steps.size() < MaxSteps; ++i) {
            if (FrameTimes[i] < 0)
                continue;
            const int64_t start = at(t), stop = std::min(at(t + FrameTimes[i]), end);
            t += FrameTimes[i];
            if (start >= end)
                return steps;
            if (stop > start)
                steps.push_back({static_cast<int>(i), start, stop});
        }
        if (at(t) >= end)
            return steps;
    }
    return steps;
}

TFrameTiming::TFrameTiming(const std::vector<int>& FrameTimes, int FrameRate, double Speed, bool Exact)
    : FExact(Exact), FCounts(FrameTimes.size(), 0), FFrameRate(FrameRate)
{
    const size_t count = FrameTimes.size();
    if (!Exact) {
        const double speed = EffectiveSpeed(Speed);
        int64_t total = 0;
        for (size_t i = 0; i < count; ++i) {
            if (FrameTimes[i] < 0)
                continue;
            // Display time in milliseconds times the frame rate, in 64 bits
            // so that no delay and frame rate can overflow it.
            const double frames = static_cast<double>(int64_t(FrameTimes[i]) * FrameRate) / 1000.0 / speed;
            int64_t n = RoundHalfEven(frames);
            if (n <= 0)
                n = 1;
            // Keeps the sum of all counts within 32 bits.
            n = std::min<int64_t>(n, INT32_MAX / static_cast<int64_t>(count));
            FCounts[i] = static_cast<int>(n);
            total += n;
        }
        FPlayFrames = static_cast<int>(total);
        return;
    }

    // Exact mode. A negative speed plays at its magnitude; one that is no
    // finite number plays at 1.
    double speed = std::fabs(EffectiveSpeed(Speed));
    if (!std::isfinite(speed))
        speed = 1;
    FMsDivisor = 1000.0L * speed;
    int64_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        if (FrameTimes[i] < 0)
            continue;
        FVisible.push_back(static_cast<int>(i));
        FStarts.push_back(start);
        start += FrameTimes[i];
    }
    FStarts.push_back(start);
    if (FVisible.empty() || FrameRate <= 0)
        return;
    for (size_t j = 0; j < FVisible.size(); ++j)
        FCounts[static_cast<size_t>(FVisible[j])] = ClampToInt(Boundary(0, j + 1) - Boundary(0, j));
    FPlayFrames = ClampToInt(RawBoundary(static_cast<long double>(FStarts.back())));
}

long double TFrameTiming::RawBoundary(long double Ms) const
{
    // Halves go up, never to the even neighbour: a frame exactly one video
    // frame long (from 1.5 to 2.5, say) must keep that video frame.
    return std::floor(Ms * FFrameRate / FMsDivisor + 0.5L);
}

long double TFrameTiming::Boundary(int64_t Play, size_t J) const
{
    const size_t visible = FVisible.size();
    const long double playLength = static_cast<long double>(FStarts.back());
    const long double first = RawBoundary(Play * playLength);
    const long double last = RawBoundary((Play + 1) * playLength);
    if (J == 0)
        return first;
    if (J >= visible)
        return last;
    // Inner boundaries stay clear of the play's ends, so its first and last
    // frames keep a video frame each; a play of one video frame gives it to
    // the first.
    const long double low = std::min(first + 1, last);
    const long double high = std::max(last - 1, low);
    return std::clamp(RawBoundary(Play * playLength + FStarts[J]), low, high);
}

int TFrameTiming::VideoFrameCount(int64_t Duration, int32_t LoopCount) const
{
    if (Duration > 0)
        return DurationFrameCount(Duration, FFrameRate);
    if (!FExact) {
        const int64_t n = (LoopCount > 0 ? int64_t(LoopCount) + 1 : 1) * FPlayFrames;
        return n >= INT32_MAX ? INT32_MAX : static_cast<int>(n);
    }
    if (FVisible.empty() || FFrameRate <= 0)
        return 0;
    const int64_t plays = LoopCount > 0 ? int64_t(LoopCount) + 1 : 1;
    return std::max(1, ClampToInt(RawBoundary(plays * static_cast<long double>(FStarts.back()))));
}

int TFrameTiming::FrameAt(int FrameNumber) const
{
    if (!FExact) {
        int64_t n = FrameNumber;
        if (FPlayFrames > 0 && n > FPlayFrames)
            n = (n - 1) % FPlayFrames + 1;
        int64_t sum = 0;
        for (size_t i = 0; i < FCounts.size(); ++i) {
            sum += FCounts[i];
            if (sum >= n)
                return static_cast<int>(i);
        }
        return 0;
    }

    if (FVisible.empty())
        return 0;
    const long double k = FrameNumber - 1;   // 0-based video frame
    const long double playLength = static_cast<long double>(FStarts.back());
    const long double framesPerPlay = playLength * FFrameRate / FMsDivisor;
    if (k < 0 || !(framesPerPlay > 0))
        return FVisible.front();
    // The play whose video frames hold k: estimated, then checked against
    // the rounded play boundaries (at most a step either way).
    const long double estimate = std::floor((k + 0.5L) / framesPerPlay);
    int64_t play = estimate > 1e15L ? int64_t(1e15) : static_cast<int64_t>(estimate);
    bool found = false;
    for (int step = 0; step < 4 && !found; ++step) {
        if (play > 0 && RawBoundary(play * playLength) > k)
            --play;
        else if (RawBoundary((play + 1) * playLength) <= k)
            ++play;
        else
            found = true;
    }
    if (!found)
        return FVisible.front();
    // The first visible frame whose end lies beyond k.
    size_t lo = 0, hi = FVisible.size() - 1;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (Boundary(play, mid + 1) > k)
            hi = mid;
        else
            lo = mid + 1;
    }
    return FVisible[lo];
}
