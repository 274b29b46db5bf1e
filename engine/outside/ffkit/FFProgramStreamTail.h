// The end of an MPEG program stream's video, written so that players read
// the length the video decodes to.
#pragma once

#include "FFHandles.h"

#include <deque>

struct AVFormatContext;
struct AVPacket;

// The program stream muxer stamps a pack with the time of the first picture
// that starts in it. The pictures of a still stretch take a few bytes each,
// so dozens of them share one pack and one stamp, and a player that reads
// the length off the last stamps of the file finds the video up to a second
// shorter than it plays. The last video packets are held back and padded
// with zero bytes (the stuffing MPEG video allows before a start code), so
// that each of them begins a pack of its own and carries its own stamp.
// For any other container the packets pass straight to the muxer.
class TProgramStreamTail {
public:
    // Follows the video stream VideoIndex of Out (a muxer set up, header or not).
    void Start(const AVFormatContext* Out, int VideoIndex);
    // av_interleaved_write_frame, or held back: takes the packet's data.
    int Write(AVFormatContext* Out, AVPacket* Pkt);
    // Writes the packets held back, padded; before av_write_trailer.
    int Finish(AVFormatContext* Out);
    bool Active() const { return FActive; }

private:
    bool FActive = false;
    int FVideoIndex = -1;
    int FPadTo = 0;
    size_t FHeldPackets = 2;
    std::deque<TAVPacketPtr> FHeld;
};
