// Frame timing: how many video frames a GIF task has, and which GIF frame
// each video frame shows. Plain arithmetic over the frames' display times;
// reading the GIF and drawing its frames happen elsewhere.
//
// Two modes:
// - frame (the default): every GIF frame is rounded on its own to whole video
//   frames (ties to even, at least one), and the video repeats that pattern.
//   A 10-hundredths frame is 2.5 video frames at 25 fps and becomes 2, so
//   such a GIF plays 20 % fast.
// - exact: video frame k shows the GIF frame a browser shows at time k / fps.
//   GIF frame i of play p covers the video frames from round(start x fps) to
//   round(end x fps) (halves up), start and end counted from the beginning of
//   the video (speed applied), so the video lasts as long as the GIF plays,
//   within one video frame, over any number of replays. A frame too short to reach a
//   video frame of its own is passed over (the next one covers it); the first
//   and the last frame of every play are always shown, when the play has
//   room for two video frames (one: the first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Video frames for a requested duration (the encoding kit's time units,
// Unit_Nano per second) at FrameRate, rounded up; computed in integers so a
// whole number of frames is never counted one too many. 0 for a duration or
// frame rate of 0 or less; INT32_MAX at most.
int DurationFrameCount(int64_t Duration, int FrameRate);

// One picture of an animation that keeps the GIF's own delays (APNG,
// WebP): the GIF frame it shows and when, in milliseconds from the start.
struct TPictureStep {
    int Frame = 0;
    int64_t Start = 0;
    int64_t End = 0;
};

// The steps of such an animation: every visible GIF frame for its own
// display time (FrameTimes as for TFrameTiming; Speed the same way; times
// rounded to whole milliseconds where each frame starts, so they add up to
// the GIF's length). One play, or with a Duration above 0 (Unit_Nano units)
// the plays that fill it, the last one cut where it ends. A frame that
// rounds to no time is left out.
std::vector<TPictureStep> PictureSteps(const std::vector<int>& FrameTimes, double Speed, int64_t Duration);

class TFrameTiming {
public:
    TFrameTiming() = default;
    // FrameTimes: display time of every GIF frame in milliseconds, after the
    // reader's delay rules; a negative time marks a frame that is never shown
    // (an empty rectangle): it takes no time. Speed: 2 plays twice as fast; a
    // magnitude of 1e-12 or less (or no number) means 1.
    TFrameTiming(const std::vector<int>& FrameTimes, int FrameRate, double Speed, bool Exact);

    bool Exact() const { return FExact; }
    // Video frames each GIF frame takes in one play (in exact mode, in the
    // first play: later plays may differ by one here and there); 0 for a
    // frame that is never shown.
    const std::vector<int>& FrameCounts() const { return FCounts; }
    // Video frames of one play (the sum of FrameCounts).
    int PlayFrames() const { return FPlayFrames; }
    // Video frames of the whole video: a Duration above 0 wins (the GIF
    // repeats and is cut where the duration ends), then LoopCount extra
    // replays, else one play. In exact mode a GIF with a visible frame gets
    // at least one video frame.
    int VideoFrameCount(int64_t Duration, int32_t LoopCount) const;
    // The GIF frame that the 1-based video frame FrameNumber shows; frames
    // beyond one play continue with the next play. 0 when no frame is
    // visible.
    int FrameAt(int FrameNumber) const;

private:
    // Exact mode: the video frame at which the global time of play Play plus
    // the start of visible frame J (0 .. visible count) begins, before and
    // after keeping the first and last frame of the play.
    long double RawBoundary(long double Ms) const;
    long double Boundary(int64_t Play, size_t J) const;

    bool FExact = false;
    std::vector<int> FCounts;
    int FPlayFrames = 0;
    // Exact mode.
    std::vector<int> FVisible;        // indexes of the visible frames
    std::vector<int64_t> FStarts;     // start of each visible frame in one play, ms; last entry: the play's length
    int FFrameRate = 0;
    long double FMsDivisor = 1000;    // milliseconds per second over the speed
};
