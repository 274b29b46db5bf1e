// Owners of FFmpeg's objects: std::unique_ptr with the function that frees
// each kind, so every path out of a routine releases what it made. For the
// calls that make an object through an out-parameter, make it into a plain
// pointer and hand that to the owner at once.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

// The URL FFmpeg opens a local file by: the name's bytes as they are, after
// "file:", so that no part of a name ("a:b.mp4", any encoding) is taken for
// a protocol.
inline std::string FileUrl(const std::string& Path)
{
    return "file:" + Path;
}

struct TAVFrameFree {
    void operator()(AVFrame* Frame) const { av_frame_free(&Frame); }
};
struct TAVPacketFree {
    void operator()(AVPacket* Packet) const { av_packet_free(&Packet); }
};
struct TAVCodecContextFree {
    void operator()(AVCodecContext* Context) const { avcodec_free_context(&Context); }
};
// An input opened by avformat_open_input.
struct TAVInputClose {
    void operator()(AVFormatContext* Context) const { avformat_close_input(&Context); }
};
// An output context: its file closed when one was opened for it, then freed.
struct TAVOutputFree {
    void operator()(AVFormatContext* Context) const
    {
        if (Context->pb && !(Context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&Context->pb);
        avformat_free_context(Context);
    }
};
struct TSwsContextFree {
    void operator()(SwsContext* Context) const { sws_freeContext(Context); }
};
struct TSwrContextFree {
    void operator()(SwrContext* Context) const { swr_free(&Context); }
};
struct TAVAudioFifoFree {
    void operator()(AVAudioFifo* Fifo) const { av_audio_fifo_free(Fifo); }
};

using TAVFramePtr = std::unique_ptr<AVFrame, TAVFrameFree>;
using TAVPacketPtr = std::unique_ptr<AVPacket, TAVPacketFree>;
using TAVCodecContextPtr = std::unique_ptr<AVCodecContext, TAVCodecContextFree>;
using TAVInputPtr = std::unique_ptr<AVFormatContext, TAVInputClose>;
using TAVOutputPtr = std::unique_ptr<AVFormatContext, TAVOutputFree>;
using TSwsContextPtr = std::unique_ptr<SwsContext, TSwsContextFree>;
using TSwrContextPtr = std::unique_ptr<SwrContext, TSwrContextFree>;
using TAVAudioFifoPtr = std::unique_ptr<AVAudioFifo, TAVAudioFifoFree>;
