#include "FFProgramStreamTail.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The muxers' pack size when the caller sets none.
constexpr int DefaultPackSize = 2048;

bool IsProgramStream(const AVFormatContext* Out)
{
    if (!Out || !Out->oformat || !Out->oformat->name)
        return false;
    const std::string name = Out->oformat->name;
    return name == "mpeg" || name == "vob" || name == "dvd" || name == "svcd" || name == "vcd";
}

} // namespace

void TProgramStreamTail::Start(const AVFormatContext* Out, int VideoIndex)
{
    FHeld.clear();
    FVideoIndex = VideoIndex;
    FActive = IsProgramStream(Out) && VideoIndex >= 0 && VideoIndex < static_cast<int>(Out->nb_streams);
    if (!FActive)
        return;
    // The last picture shown, the one coded before it, and the pictures that
    // may be coded between them when the stream reorders.
    FHeldPackets = 2 + static_cast<size_t>(std::max(0, Out->streams[VideoIndex]->codecpar->video_delay));
    // A picture at least a pack long leaves no room for the start of the next
    // one in the pack where it starts.
    FPadTo = Out->packet_size > 0 ? static_cast<int>(Out->packet_size) : DefaultPackSize;
}

int TProgramStreamTail::Write(AVFormatContext* Out, AVPacket* Pkt)
{
    if (!FActive || Pkt->stream_index != FVideoIndex)
        return av_interleaved_write_frame(Out, Pkt);
    TAVPacketPtr held(av_packet_alloc());
    if (!held)
        return AVERROR(ENOMEM);
    av_packet_move_ref(held.get(), Pkt);
    FHeld.push_back(std::move(held));
    if (FHeld.size() <= FHeldPackets)
        return 0;
    TAVPacketPtr oldest = std::move(FHeld.front());
    FHeld.pop_front();
    return av_interleaved_write_frame(Out, oldest.get());
}

int TProgramStreamTail::Finish(AVFormatContext* Out)
{
    int ret = 0;
    while (!FHeld.empty()) {
        TAVPacketPtr p = std::move(FHeld.front());
        FHeld.pop_front();
        if (ret < 0)
            continue;   // the packets left are only released
        if (p->size < FPadTo) {
            const int old = p->size;
            if ((ret = av_packet_make_writable(p.get())) < 0 || (ret = av_grow_packet(p.get(), FPadTo - old)) < 0)
                continue;
            std::memset(p->data + old, 0, FPadTo - old);
        }
        ret = av_interleaved_write_frame(Out, p.get());
    }
    return ret;
}
