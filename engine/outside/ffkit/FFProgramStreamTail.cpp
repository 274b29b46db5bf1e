#include "FFProgramStreamTail.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <string>

namespace {

// The packets held back: the last picture, the one coded before it and room
// for two B pictures between them in coding order.
constexpr size_t HeldPackets = 4;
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
    FActive = IsProgramStream(Out) && VideoIndex >= 0;
    // A picture larger than two packs leaves no room for the start of another
    // one in the pack where it starts.
    FPadTo = 2 * (Out && Out->packet_size > 0 ? static_cast<int>(Out->packet_size) : DefaultPackSize);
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
    if (FHeld.size() <= HeldPackets)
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
