/*
 * Puts a music file under a finished video: video packets are copied without re-encoding, while
 * the music is decoded, resampled and encoded to match. StartMerge checks the options, runs one
 * MergeRun on a temporary file and commits it. In MergeRun the video's packet times drive
 * everything: CopyVideoWithAudio asks ProduceAudio for samples up to each time, which pulls music
 * from MusicSource through the resampler into a FIFO and takes encoder frames out of it. Failures
 * raised by FFFail end in OnError and a false result; other exceptions pass to the caller.
 */
#include "AudioVideoMerge.h"

#include "FFEncoder.h"
#include "FFHandles.h"
#include "FFKitInternal.h"
#include "FFProgramStreamTail.h"
#include "FFUtils.h"
#include "Qelfunction.h"
#include "Qellog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

// A failure of the merge itself (TFFError, see FFKitInternal.h) goes to
// OnError; every other exception (the progress callback's cancel) passes
// through StartMerge.

// A new packet / frame; without memory for one the merge fails.
TAVPacketPtr NewPacket()
{
    TAVPacketPtr packet(av_packet_alloc());
    if (!packet)
        FFFail("Out of memory");
    return packet;
}

TAVFramePtr NewFrame()
{
    TAVFramePtr frame(av_frame_alloc());
    if (!frame)
        FFFail("Out of memory");
    return frame;
}

// -------------------------------------------------------------- music ---
// Decodes the music file frame by frame; Open again to play it once more.
class MusicSource {
public:
    ~MusicSource() { Close(); }

    // Can be called on an open source: everything of the previous pass is closed first, so a loop
    // gets a fresh demuxer and decoder.
    void Open(const std::string& Path)
    {
        Close();
        FPath = Path;
        AVFormatContext* fmt = nullptr;
        int ret = avformat_open_input(&fmt, FileUrl(Path).c_str(), nullptr, nullptr);
        // Handed to the owner before the check, so later failures release it; after a failed open
        // the pointer is null.
        FFmt.reset(fmt);
        if (ret < 0)
            FFFail("Cannot open the music file " + Path, ret);
        ret = avformat_find_stream_info(FFmt.get(), nullptr);
        if (ret < 0)
            FFFail("Cannot read the music file " + Path, ret);
        const AVCodec* codec = nullptr;
        FStream = av_find_best_stream(FFmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (FStream == AVERROR_STREAM_NOT_FOUND)
            FFFail("The music file is not an audio file: " + Path);
        if (FStream < 0 || !codec)
            FFFail("No decoder for the audio of the music file " + Path);
        FDec.reset(avcodec_alloc_context3(codec));
        if (!FDec)
            FFFail("Out of memory");
        ret = avcodec_parameters_to_context(FDec.get(), FFmt->streams[FStream]->codecpar);
        if (ret < 0)
            FFFail("Cannot read the music file " + Path, ret);
        // Gives the decoder the unit of the packets' timestamps.
        FDec->pkt_timebase = FFmt->streams[FStream]->time_base;
        ret = avcodec_open2(FDec.get(), codec, nullptr);
        if (ret < 0)
            FFFail("Cannot open the audio decoder of " + Path, ret);
        // A replay begins with input to read; a flag left from the last pass would end the music
        // early.
        FInputEnded = false;
    }

    void Close()
    {
        FDec.reset();
        FFmt.reset();
        FStream = -1;
    }

    // The next decoded frame; false at the end of the music. Damaged parts
    // are skipped as players skip them.
    bool Receive(AVFrame* Frame)
    {
        // Takes a finished frame if there is one, and otherwise feeds the decoder one more packet
        // and tries again. A decoder may need several packets for a frame or give several frames
        // for one packet, so neither side is counted.
        for (;;) {
            int ret = avcodec_receive_frame(FDec.get(), Frame);
            if (ret == 0)
                return true;
            if (ret == AVERROR_EOF)
                return false;
            if (ret != AVERROR(EAGAIN) && ret != AVERROR_INVALIDDATA)
                FFFail("Cannot decode the music file " + FPath, ret);
            // The decoder has been flushed and still has nothing to give, so reading on would loop
            // forever.
            if (FInputEnded)
                return false;
            ret = av_read_frame(FFmt.get(), FPacket.get());
            if (ret < 0) {
                // End of file, or a truncated file: what was read is played.
                FInputEnded = true;
                // An empty packet switches the decoder to draining; the following rounds fetch the
                // frames it still holds back.
                ret = avcodec_send_packet(FDec.get(), nullptr);
                if (ret < 0 && ret != AVERROR_EOF)
                    return false;
                continue;
            }
            // Packets of other streams, such as cover art, are dropped below.
            if (FPacket->stream_index == FStream) {
                ret = avcodec_send_packet(FDec.get(), FPacket.get());
                if (ret < 0 && ret != AVERROR_INVALIDDATA && ret != AVERROR(EAGAIN)) {
                    av_packet_unref(FPacket.get());
                    FFFail("Cannot decode the music file " + FPath, ret);
                }
            }
            av_packet_unref(FPacket.get());
        }
    }

private:
    std::string FPath;
    TAVInputPtr FFmt;
    TAVCodecContextPtr FDec;
    int FStream = -1;
    bool FInputEnded = false;
    TAVPacketPtr FPacket = NewPacket();
};

// ------------------------------------------------------- sample rate ---
// Whether the container stores audio of the codec at Rate. FLV has a field
// of four rates for most codecs (48 kHz only for MP3, written as 44.1 kHz);
// AAC and Speex carry their own. The other containers take any rate.
bool ContainerAcceptsRate(const std::string& Muxer, AVCodecID Codec, int Rate)
{
    // AAC at 48000 Hz therefore passes for FLV, while another codec outside the listed exceptions
    // is refused at that rate.
    if (Muxer != "flv" || Codec == AV_CODEC_ID_AAC || Codec == AV_CODEC_ID_SPEEX)
        return true;
    return Rate == 44100 || Rate == 22050 || Rate == 11025 || (Rate == 48000 && Codec == AV_CODEC_ID_MP3);
}

// The rate nearest to Wanted that both the encoder and the container accept;
// the encoder's nearest when they share none.
int ChooseSampleRate(const AVCodec* Codec, const std::string& Muxer, int Wanted)
{
    std::vector<int> rates;
    // The encoder's list ends with a zero. Without a list the encoder names no limits, so the
    // wanted rate and some usual ones are tried.
    if (Codec->supported_samplerates)
        for (const int* r = Codec->supported_samplerates; *r; ++r)
            rates.push_back(*r);
    else
        rates = {Wanted, 48000, 44100, 22050, 11025};
    int best = 0;
    int bestAny = 0;
    // For MP3 in FLV with 32000 wanted and 44100, 32000 and 22050 offered, bestAny is 32000, but
    // the container refuses it; 22050 is 9950 away and 44100 is 12100, so best is 22050. On equal
    // distance the rate listed first stays.
    for (int r : rates) {
        if (bestAny == 0 || std::abs(r - Wanted) < std::abs(bestAny - Wanted))
            bestAny = r;
        if (ContainerAcceptsRate(Muxer, Codec->id, r) && (best == 0 || std::abs(r - Wanted) < std::abs(best - Wanted)))
            best = r;
    }
    return best ? best : bestAny;
}

// ---------------------------------------------------------------- run ---
class MergeRun {
public:
    // Option is kept by reference and must outlive the run.
    MergeRun(const TAVMergeOption& Option, std::string TargetFile, std::function<void(const std::string&)> Log)
        : FOpt(Option), FTarget(std::move(TargetFile)), FLog(std::move(Log))
    {
    }

    ~MergeRun()
    {
        // The samples lie in one block that FConv[0] points to; it is freed before the pointer
        // array that holds its address.
        if (FConv) {
            av_freep(&FConv[0]);
            av_freep(&FConv);
        }
        av_channel_layout_uninit(&FSwrLayout);
    }

    // The name errors give the output.
    const std::string& Shown() const { return FOpt.ShownFileName.empty() ? FOpt.OutputFile : FOpt.ShownFileName; }

    void Execute()
    {
        // The order matters: the output stream copies the video's parameters, and the encoder
        // needs both the chosen container and the video's start time. Both output streams must
        // exist before the header is written.
        OpenVideo();
        CreateOutput();
        OpenEncoder();
        FMusic.Open(FOpt.AudioFiles.front());

        // Some muxers do their own input and output and must not get a file handle.
        if (!(FOut->oformat->flags & AVFMT_NOFILE)) {
            int ret = avio_open(&FOut->pb, FileUrl(FTarget).c_str(), AVIO_FLAG_WRITE);
            if (ret < 0)
                FFFail("Cannot create the output file " + Shown(), ret);
        }
        // The muxer may change the streams' time bases here, which is why packets are rescaled to
        // the stream's value when written and not to the one set earlier.
        int ret = avformat_write_header(FOut.get(), nullptr);
        if (ret < 0)
            FFFail("Cannot write the output file " + Shown(), ret);
        FTail.Start(FOut.get(), FOutVideo->index);

        Report(0);
        CopyVideoWithAudio();
        // Comes before the trailer, while packets can still be written to the container.
        ret = FTail.Finish(FOut.get());
        if (ret < 0)
            FFFail("Cannot write the output file " + Shown(), ret);
        ret = av_write_trailer(FOut.get());
        if (ret < 0)
            FFFail("Cannot write the output file " + Shown(), ret);
        // Closed explicitly because the last buffered bytes are written now, and a full disk may
        // show only in this result.
        ret = FOut->pb ? avio_closep(&FOut->pb) : 0;
        if (ret < 0)
            FFFail("Cannot write the output file " + Shown(), ret);
        FLog("AVMerge: video packets " + std::to_string(FVideoPackets) + ", audio samples " +
             std::to_string(FSamplesEncoded) + " at " + std::to_string(FEnc->sample_rate) + " Hz");
        Report(100);
    }

private:
    // Finds the video stream and the start, length and frame duration, all in that stream's time
    // base.
    void OpenVideo()
    {
        const std::string& path = FOpt.VideoFile;
        AVFormatContext* video = nullptr;
        int ret = avformat_open_input(&video, FileUrl(path).c_str(), nullptr, nullptr);
        FVideo.reset(video);
        if (ret < 0)
            FFFail("Cannot open the video file " + path, ret);
        ret = avformat_find_stream_info(FVideo.get(), nullptr);
        if (ret < 0)
            FFFail("Cannot read the video file " + path, ret);
        FVideoIndex = av_find_best_stream(FVideo.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (FVideoIndex < 0)
            FFFail("The video file has no video stream: " + path);
        AVStream* st = FVideo->streams[FVideoIndex];
        // Files need not begin at zero; the audio is placed relative to this time.
        FVideoStart = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        // Length, for progress only; the audio is cut by the packets themselves.
        if (st->duration > 0)
            FVideoLength = st->duration;
        else if (FVideo->duration > 0)
            FVideoLength = av_rescale_q(FVideo->duration, AV_TIME_BASE_Q, st->time_base);
        AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            FFrameDuration = av_rescale_q(1, av_inv_q(rate), st->time_base);
    }

    const AVOutputFormat* ChooseMuxer() const
    {
        const AVOutputFormat* fmt = nullptr;
        // The container of the format, as the encoder chose it (PSP and iPod
        // share the MP4 extension with their own muxers); the file name only
        // when no format is given.
        const int format = FOpt.VideoConfig.Format;
        // The range check comes first because format indexes the table.
        if (IsVideoFormat(format))
            fmt = av_guess_format(ALL_VFS[format].Muxer, nullptr, nullptr);
        if (!fmt)
            fmt = av_guess_format(nullptr, FOpt.OutputFile.c_str(), nullptr);
        if (!fmt)
            FFFail("Unknown output format: " + Shown());
        // MPEG-2 video belongs in an MPEG-2 program stream, not an MPEG-1 system stream.
        if (std::string(fmt->name) == "mpeg" &&
            FVideo->streams[FVideoIndex]->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO) {
            if (const AVOutputFormat* vob = av_guess_format("vob", nullptr, nullptr))
                fmt = vob;
        }
        return fmt;
    }

    void CreateOutput()
    {
        const AVOutputFormat* ofmt = ChooseMuxer();
        AVFormatContext* out = nullptr;
        int ret = avformat_alloc_output_context2(&out, ofmt, nullptr, FTarget.c_str());
        FOut.reset(out);
        if (ret < 0 || !FOut)
            FFFail("Cannot create the output file " + Shown(), ret);

        AVStream* in = FVideo->streams[FVideoIndex];
        FOutVideo = avformat_new_stream(FOut.get(), nullptr);
        if (!FOutVideo)
            FFFail("Out of memory");
        ret = avcodec_parameters_copy(FOutVideo->codecpar, in->codecpar);
        if (ret < 0)
            FFFail("Cannot copy the video stream", ret);
        // Keep the stream's tag only when the container knows it for this codec.
        const uint32_t tag = in->codecpar->codec_tag;
        // A tag from another container could make the file unreadable to players; 0 lets the muxer
        // choose its own.
        if (!ofmt->codec_tag || av_codec_get_id(ofmt->codec_tag, tag) != in->codecpar->codec_id)
            FOutVideo->codecpar->codec_tag = 0;
        // Only a definite no (0) is refused. A negative answer means the muxer does not know, and
        // then writing the header decides.
        if (avformat_query_codec(ofmt, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0)
            FFFail(std::string("The video codec ") + avcodec_get_name(in->codecpar->codec_id) +
                   " cannot be stored in a " + ofmt->name + " file");
        // A wish to the muxer, which may pick another unit when the header is written.
        FOutVideo->time_base = in->time_base;
        FOutVideo->avg_frame_rate = in->avg_frame_rate;
        FOutVideo->r_frame_rate = in->r_frame_rate;
        FOutVideo->sample_aspect_ratio = in->sample_aspect_ratio;
        FOutVideo->disposition = in->disposition;
        // A VP9 stream with a plane of transparency says so (WebM's alpha
        // mode, which the muxer writes for pictures with alpha); its packets
        // carry the plane with them.
        if (const AVDictionaryEntry* alpha = av_dict_get(in->metadata, "alpha_mode", nullptr, 0);
            alpha && std::atoi(alpha->value) == 1)
            FOutVideo->codecpar->format = AV_PIX_FMT_YUVA420P;
    }

    void OpenEncoder()
    {
        const AVOutputFormat* ofmt = FOut->oformat;
        const TVideoOutputConfig& cfg = FOpt.VideoConfig;
        const std::string name = TAudioVideoMerge::AudioEncoderName(cfg.AudioCodec, ofmt->name);
        const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
        // The name may be a codec's instead of an encoder's: amr_nb, for example, names a format,
        // and the lookup then takes an encoder registered for it.
        if (!codec) {
            if (const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(name.c_str()))
                codec = avcodec_find_encoder(desc->id);
        }
        // The container's default is used only when no encoder was configured and the muxer has no
        // usual one; a wrong configured name is reported instead.
        if (!codec && name.empty() && ofmt->audio_codec != AV_CODEC_ID_NONE)
            codec = avcodec_find_encoder(ofmt->audio_codec);
        if (!codec || codec->type != AVMEDIA_TYPE_AUDIO)
            FFFail("Unknown audio encoder: " + (cfg.AudioCodec.empty() ? name : cfg.AudioCodec));
        if (avformat_query_codec(ofmt, codec->id, FF_COMPLIANCE_NORMAL) == 0)
            FFFail(std::string("The audio encoder ") + codec->name + " cannot be used in a " + ofmt->name + " file");

        FEnc.reset(avcodec_alloc_context3(codec));
        if (!FEnc)
            FFFail("Out of memory");
        AVCodecContext* c = FEnc.get();

        // The encoder's first listed format is taken as it is; the resampler delivers the music in
        // it.
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;

        c->sample_rate = ChooseSampleRate(codec, ofmt->name, cfg.SampleRate > 0 ? cfg.SampleRate : 44100);

        // Channel layout: the default layout of the channel count, or a
        // supported layout with that count, or the encoder's first.
        const int channels = cfg.Channels > 0 ? std::min(cfg.Channels, 8) : 2;
        AVChannelLayout want;
        av_channel_layout_default(&want, channels);
        const AVChannelLayout* chosen = &want;
        if (codec->ch_layouts && codec->ch_layouts[0].nb_channels) {
            const AVChannelLayout* same = nullptr;
            const AVChannelLayout* sameCount = nullptr;
            // The list ends with an entry of zero channels. An exact match beats one with the same
            // channel count, for example when the encoder orders its speakers differently.
            for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
                if (!same && av_channel_layout_compare(l, &want) == 0)
                    same = l;
                if (!sameCount && l->nb_channels == channels)
                    sameCount = l;
            }
            chosen = same ? same : sameCount ? sameCount : &codec->ch_layouts[0];
        }
        int ret = av_channel_layout_copy(&c->ch_layout, chosen);
        // Released only after the copy, since chosen may point to it.
        av_channel_layout_uninit(&want);
        if (ret < 0)
            FFFail("Out of memory");

        c->bit_rate = cfg.AudioBitrate > 0 ? cfg.AudioBitrate : 128000;
        // One unit is one sample, so timestamps and sample counts can be added directly.
        c->time_base = AVRational{1, c->sample_rate};
        // Such containers keep the codec's setup data in the file header; the encoder must know
        // this before it is opened.
        if (FOut->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        ret = avcodec_open2(c, codec, nullptr);
        if (ret < 0)
            FFFail(std::string("Cannot open the audio encoder ") + codec->name, ret);

        FOutAudio = avformat_new_stream(FOut.get(), nullptr);
        if (!FOutAudio)
            FFFail("Out of memory");
        // Only the opened encoder has its setup data and frame size, so the stream is described
        // after avcodec_open2.
        ret = avcodec_parameters_from_context(FOutAudio->codecpar, c);
        if (ret < 0)
            FFFail("Cannot set up the audio stream", ret);
        FOutAudio->time_base = c->time_base;

        // Encoders that take any number of samples, as PCM does, get pieces of 1024.
        FFrameSize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || c->frame_size <= 0 ? 1024 : c->frame_size;
        // The size is only a start; the FIFO grows when more is written.
        FFifo.reset(av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, FFrameSize * 2));
        if (!FFifo)
            FFFail("Out of memory");
        // The video's start in samples: 9000 in a 1/90000 time base is 0.1 s, or 4410 samples at
        // 44100 Hz.
        FAudioStart = av_rescale_q(FVideoStart, FVideo->streams[FVideoIndex]->time_base, c->time_base);

        FLog("AVMerge: audio encoder " + std::string(codec->name) + ", " + std::to_string(c->sample_rate) + " Hz, " +
             std::to_string(c->ch_layout.nb_channels) + " channels, " + std::to_string(c->bit_rate) + " bit/s, " +
             (FOpt.MusicLoop ? "loop" : "once") + ", container " + ofmt->name);
    }

    // The video packets go out unchanged; before each, the music is encoded
    // up to that packet's time, so both streams stay interleaved.
    void CopyVideoWithAudio()
    {
        AVStream* in = FVideo->streams[FVideoIndex];
        TAVPacketPtr pkt = NewPacket();
        int64_t videoEnd = FVideoStart;    // end of the last video frame, stream units
        for (;;) {
            int ret = av_read_frame(FVideo.get(), pkt.get());
            if (ret == AVERROR_EOF)
                break;
            if (ret < 0)
                FFFail("Cannot read the video file " + FOpt.VideoFile, ret);
            // The video file's own sound and any other streams are left out.
            if (pkt->stream_index != FVideoIndex) {
                av_packet_unref(pkt.get());
                continue;
            }
            // Packets arrive in decoding order, so the decoding time decides how far the audio
            // must have come; the display time is used for the end of the picture.
            const int64_t when = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
            const int64_t shown = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : when;
            if (shown != AV_NOPTS_VALUE) {
                const int64_t dur = pkt->duration > 0 ? pkt->duration : FFrameDuration;
                // A maximum, because with reordered pictures the last packet is not necessarily
                // the last one shown.
                videoEnd = std::max(videoEnd, shown + dur);
            }
            if (when != AV_NOPTS_VALUE) {
                // Decoding may begin before the first picture is shown; such times count as zero.
                const int64_t rel = std::max<int64_t>(0, when - FVideoStart);
                // At 44100 Hz a packet one second in gives 44100: with frames of 1024, 43 frames
                // (44032 samples) go out and the remaining 68 wait for a later packet.
                ProduceAudio(av_rescale_q(rel, in->time_base, FEnc->time_base), false);
                // Held at 99 here; 100 is reported after the file is closed.
                if (FVideoLength > 0)
                    Report(static_cast<int>(std::min<int64_t>(99, rel * 100 / FVideoLength)));
            }

            pkt->stream_index = FOutVideo->index;
            av_packet_rescale_ts(pkt.get(), in->time_base, FOutVideo->time_base);
            // The byte position belongs to the source file and means nothing in the new one.
            pkt->pos = -1;
            // After the rescaling, because a coarser time base can make different times equal: 90
            // and 120 in 1/90000 both become 1 in 1/1000.
            KeepTimestampsIncreasing(pkt.get());
            ++FVideoPackets;
            ret = FTail.Write(FOut.get(), pkt.get());
            if (ret < 0)
                FFFail("Cannot write the output file " + Shown(), ret);
        }
        if (FVideoPackets == 0)
            FFFail("The video file has no video frames: " + FOpt.VideoFile);

        // The audio ends with the video (or earlier, when the music played
        // once is shorter).
        ProduceAudio(av_rescale_q(videoEnd - FVideoStart, in->time_base, FEnc->time_base), true);
        // Fetches the packets the encoder still holds back; no frame may follow.
        EncodeFrame(nullptr);
    }

    // A program stream read back gives some pictures the decoding time of the
    // one before (its packets carry only some of them); muxers refuse such a
    // stream. Decoding times are made strictly increasing, and no picture is
    // shown before it is decoded.
    void KeepTimestampsIncreasing(AVPacket* Pkt)
    {
        if (Pkt->dts == AV_NOPTS_VALUE)
            return;
        if (FLastDts != AV_NOPTS_VALUE && Pkt->dts <= FLastDts)
            Pkt->dts = FLastDts + 1;
        if (Pkt->pts != AV_NOPTS_VALUE && Pkt->pts < Pkt->dts)
            Pkt->pts = Pkt->dts;
        FLastDts = Pkt->dts;
    }

    // Encodes the music until Until samples were encoded, or the music is
    // over. Only whole encoder frames are sent before the final call; a short
    // frame is always the last one.
    void ProduceAudio(int64_t Until, bool Final)
    {
        // A target already reached does nothing, so repeated packet times are harmless.
        while (!FAudioDone && FSamplesEncoded < Until) {
            // With frames of 1024 and a final Until of 2500 the rounds send 1024, 1024 and 452
            // samples.
            const int64_t need = std::min<int64_t>(FFrameSize, Until - FSamplesEncoded);
            if (!Final && need < FFrameSize)
                return;
            // A single call may add nothing, for instance at the start of a new loop pass, so this
            // repeats until there is enough or the music is over.
            while (av_audio_fifo_size(FFifo.get()) < need && !FMusicDone)
                DecodeMore();
            // Less than need only when the music has ended.
            const int n = static_cast<int>(std::min<int64_t>(need, av_audio_fifo_size(FFifo.get())));
            if (n <= 0) {
                FAudioDone = true;
                return;
            }
            TAVFramePtr frame = NewFrame();
            frame->nb_samples = n;
            frame->format = FEnc->sample_fmt;
            frame->sample_rate = FEnc->sample_rate;
            int ret = av_channel_layout_copy(&frame->ch_layout, &FEnc->ch_layout);
            // Format, sample count and layout must be set before this, as they decide the buffer's
            // size.
            if (ret >= 0)
                ret = av_frame_get_buffer(frame.get(), 0);
            if (ret < 0)
                FFFail("Out of memory");
            if (av_audio_fifo_read(FFifo.get(), reinterpret_cast<void**>(frame->data), n) < n)
                FFFail("Cannot buffer the music samples");
            // Uses the count from before this frame, so the first frame starts exactly with the
            // video.
            frame->pts = FAudioStart + FSamplesEncoded;
            FSamplesEncoded += n;
            EncodeFrame(frame.get());
            // Encoders with a fixed frame size take a shorter frame only as the last, so nothing
            // more may be sent even if the video goes on.
            if (n < FFrameSize)
                FAudioDone = true;   // a short frame ends the stream
        }
    }

    // Decodes one more piece of music into the FIFO. At the end of the file
    // the music starts again (MusicLoop) or the resampler is drained.
    void DecodeMore()
    {
        TAVFramePtr frame = NewFrame();
        if (!FMusic.Receive(frame.get())) {
            // A pass without a single sample would make a looping file open again forever, so it
            // is an error.
            if (FSamplesThisPass == 0)
                FFFail("The music file holds no audio samples: " + FOpt.AudioFiles.front());
            if (FOpt.MusicLoop) {
                FSamplesThisPass = 0;
                // The resampler is kept, so the next pass joins on without a gap as long as the
                // format stays the same.
                FMusic.Open(FOpt.AudioFiles.front());
            } else {
                FMusicDone = true;
                // A null input makes the resampler give out the samples it kept for its filter;
                // without this the last moment of the music would be lost.
                if (FSwr)
                    Convert(nullptr, 0);
            }
            return;
        }
        if (frame->nb_samples <= 0)
            return;
        // Counted at the music's own rate; only zero or not zero matters.
        FSamplesThisPass += frame->nb_samples;
        SetupResampler(frame.get());
        Convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    // (Re)creates the resampler when the decoded format differs from the
    // one it was made for.
    void SetupResampler(const AVFrame* Frame)
    {
        AVChannelLayout inLayout;
        int ret;
        // Some files give a channel count without speaker positions. The default layout for that
        // count is assumed, since the resampler needs a known one.
        if (Frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || Frame->ch_layout.nb_channels == 0) {
            av_channel_layout_default(&inLayout, std::max(1, Frame->ch_layout.nb_channels));
            ret = 0;
        } else {
            ret = av_channel_layout_copy(&inLayout, &Frame->ch_layout);
        }
        if (ret < 0)
            FFFail("Out of memory");
        if (FSwr && Frame->format == FSwrFormat && Frame->sample_rate == FSwrRate &&
            av_channel_layout_compare(&inLayout, &FSwrLayout) == 0) {
            // The copied layout may own memory, so it is released when it is not kept.
            av_channel_layout_uninit(&inLayout);
            return;
        }
        FSwr.reset();
        av_channel_layout_uninit(&FSwrLayout);
        // A plain struct copy that takes over whatever inLayout owns; releasing inLayout as well
        // would free it twice.
        FSwrLayout = inLayout;
        FSwrFormat = Frame->format;
        FSwrRate = Frame->sample_rate;
        SwrContext* swr = nullptr;
        ret = swr_alloc_set_opts2(&swr, &FEnc->ch_layout, FEnc->sample_fmt, FEnc->sample_rate, &FSwrLayout,
                                  static_cast<AVSampleFormat>(FSwrFormat), FSwrRate, 0, nullptr);
        FSwr.reset(swr);
        if (ret < 0 || !FSwr)
            FFFail("Cannot convert the music's samples", ret);
        ret = swr_init(FSwr.get());
        if (ret < 0)
            FFFail("Cannot convert the music's samples", ret);
    }

    // Resamples Count samples into FConv and appends them to the FIFO; In is null to drain.
    void Convert(const uint8_t** In, int Count)
    {
        // An upper limit that includes samples still waiting inside: 1152 samples from 44100 to
        // 48000 Hz need room for at least 1254.
        const int room = swr_get_out_samples(FSwr.get(), Count);
        if (room < 0)
            FFFail("Cannot convert the music's samples", room);
        if (room == 0)
            return;
        // The buffer only grows, so after the first few frames there is usually no allocation.
        if (room > FConvSize) {
            if (FConv) {
                av_freep(&FConv[0]);
                av_freep(&FConv);
            }
            // Cleared before allocating, so a failure does not leave a size without a buffer.
            FConvSize = 0;
            int ret = av_samples_alloc_array_and_samples(&FConv, nullptr, FEnc->ch_layout.nb_channels, room,
                                                         FEnc->sample_fmt, 0);
            if (ret < 0)
                FFFail("Out of memory");
            FConvSize = room;
        }
        const int got = swr_convert(FSwr.get(), FConv, FConvSize, In, Count);
        if (got < 0)
            FFFail("Cannot convert the music's samples", got);
        if (got > 0 && av_audio_fifo_write(FFifo.get(), reinterpret_cast<void**>(FConv), got) < got)
            FFFail("Out of memory");
    }

    // Sends one frame, or null to drain, and writes all packets that are ready. Zero packets is
    // normal, as encoders collect input first.
    void EncodeFrame(AVFrame* Frame)
    {
        int ret = avcodec_send_frame(FEnc.get(), Frame);
        if (ret < 0)
            FFFail("Cannot encode the music", ret);
        TAVPacketPtr pkt = NewPacket();
        for (;;) {
            ret = avcodec_receive_packet(FEnc.get(), pkt.get());
            // EAGAIN means the encoder wants another frame, EOF that it is fully drained.
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return;
            if (ret < 0)
                FFFail("Cannot encode the music", ret);
            pkt->stream_index = FOutAudio->index;
            av_packet_rescale_ts(pkt.get(), FEnc->time_base, FOutAudio->time_base);
            ret = FTail.Write(FOut.get(), pkt.get());
            if (ret < 0)
                FFFail("Cannot write the output file " + Shown(), ret);
        }
    }

    void Report(int Percent)
    {
        // Progress does not go back or repeat a value. The callback may throw to cancel, which
        // unwinds the run.
        if (Percent <= FLastPercent)
            return;
        FLastPercent = Percent;
        if (FOpt.OnProgress)
            FOpt.OnProgress(static_cast<uint8_t>(Percent));
    }

    const TAVMergeOption& FOpt;
    std::string FTarget;
    std::function<void(const std::string&)> FLog;

    TAVInputPtr FVideo;
    int FVideoIndex = -1;
    // Start, length and frame duration are in the input stream's units; a length of 0 means
    // unknown and turns progress between 0 and 100 off.
    int64_t FVideoStart = 0;
    int64_t FVideoLength = 0;
    int64_t FFrameDuration = 0;
    int64_t FVideoPackets = 0;
    int64_t FLastDts = AV_NOPTS_VALUE;  // of the last video packet written, output units

    TAVOutputPtr FOut;
    TProgramStreamTail FTail;   // every packet goes through it
    AVStream* FOutVideo = nullptr;
    AVStream* FOutAudio = nullptr;

    TAVCodecContextPtr FEnc;
    int FFrameSize = 1024;
    // In samples at the encoder's rate, as is FSamplesEncoded.
    int64_t FAudioStart = 0;
    int64_t FSamplesEncoded = 0;
    // Set when no more audio may be sent: the music ran out or a short frame went out.
    bool FAudioDone = false;

    MusicSource FMusic;
    // The decoder has nothing more, though the FIFO may still hold samples.
    bool FMusicDone = false;
    // Samples decoded since the music was last opened.
    int64_t FSamplesThisPass = 0;

    TSwrContextPtr FSwr;
    AVChannelLayout FSwrLayout{};
    // The input format, rate and layout FSwr was made for; -1 matches no format.
    int FSwrFormat = -1;
    int FSwrRate = 0;
    uint8_t** FConv = nullptr;
    // Capacity of FConv in samples per channel.
    int FConvSize = 0;
    TAVAudioFifoPtr FFifo;

    // Below zero, so that the first report of 0 goes out.
    int FLastPercent = -1;
};

} // namespace

std::string TAudioVideoMerge::AudioEncoderName(const std::string& AudioCodec, const std::string& MuxerName)
{
    if (!AudioCodec.empty()) {
        // Encoders of other builds that this one does not have.
        struct Alias { const char* from; const char* to; };
        static const Alias aliases[] = {
            {"libfaac", "aac"}, {"faac", "aac"}, {"libvo_aacenc", "aac"}, {"libfdk_aac", "aac"},
            {"mp3", "libmp3lame"}, {"lame", "libmp3lame"}, {"vorbis", "libvorbis"},
            {"wma", "wmav2"}, {"wmav1", "wmav2"},
        };
        // A real encoder of that name wins over the alias: libfdk_aac is kept where FFmpeg has it
        // and becomes aac elsewhere.
        if (avcodec_find_encoder_by_name(AudioCodec.c_str()))
            return AudioCodec;
        for (const Alias& a : aliases)
            if (AudioCodec == a.from)
                return a.to;
        // Passed on unchanged, as the caller also tries it as a codec name and needs it for its
        // error text.
        return AudioCodec;
    }
    // No encoder named: the container's usual one.
    struct Usual { const char* muxer; const char* codec; };
    static const Usual usual[] = {
        {"mp4", "aac"}, {"mov", "aac"}, {"ipod", "aac"}, {"psp", "aac"}, {"3gp", "aac"},
        {"matroska", "aac"}, {"flv", "aac"}, {"avi", "libmp3lame"}, {"asf", "wmav2"},
        {"mpeg", "mp2"}, {"vob", "ac3"}, {"dvd", "ac3"}, {"svcd", "mp2"}, {"vcd", "mp2"},
        {"mpegts", "mp2"}, {"webm", "libvorbis"}, {"ogg", "libvorbis"},
    };
    for (const Usual& u : usual)
        if (MuxerName == u.muxer)
            return u.codec;
    // Empty tells OpenEncoder to take the muxer's own default.
    return std::string();
}

void TAudioVideoMerge::Log(const std::string& Text) const
{
    if (FOption.Log)
        FOption.Log->LogTimeMsg(Text);
}

bool TAudioVideoMerge::StartMerge()
{
    // Written under a temporary name and renamed when complete, so a failed
    // or cancelled merge leaves no partial file and keeps any earlier file.
    std::unique_ptr<TPartFile> part;
    FFLoggerNeeded();
    // Lives through the whole merge so that the error handler can still ask it for FFmpeg's last
    // message.
    TFFLogCapture capture;
    Log("AVMerge: " + FOption.VideoFile + " + " +
        (FOption.AudioFiles.empty() ? std::string() : FOption.AudioFiles.front()) + " -> " + FOption.OutputFile);
    try {
        if (FOption.AudioFiles.empty() || FOption.AudioFiles.front().empty())
            FFFail("No music file given");
        if (FOption.OutputFile.empty())
            FFFail("No output file given");
        // Compares the text of the names only; two spellings of one path count as different.
        if (FOption.VideoFile == FOption.OutputFile)
            FFFail("The video file and the output file are the same: " + FOption.OutputFile);
        try {
            // Turned into a merge failure, so that a temporary file that cannot be made is
            // reported through OnError like the rest.
            part = std::make_unique<TPartFile>(FOption.OutputFile);
        } catch (const Exception& e) {
            FFFail(e.Message());
        }
        {
            // The inner block destroys the run, and with it the open files, before the temporary
            // file is renamed.
            MergeRun run(FOption, part->Name(), [this](const std::string& t) { Log(t); });
            run.Execute();
        }
        std::string error;
        if (!part->Commit(&error))
            FFFail("Cannot create the output file " + (FOption.ShownFileName.empty() ? FOption.OutputFile : FOption.ShownFileName) + ": " + error);
        Log("AVMerge: done");
        return true;
    } catch (const TFFError& e) {
        // Unwinding has already destroyed the run, so its handles are gone when the temporary file
        // is dropped, and this happens before OnError is called.
        part.reset();
        // The code of the call that failed says little ("Invalid argument");
        // FFmpeg's own reason goes with it.
        std::string text = e.what();
        const std::string& reason = capture.LastError();
        // Added only when the text does not contain it yet, so the same reason is not shown twice.
        if (!reason.empty() && text.find(reason) == std::string::npos)
            text += " (" + reason + ")";
        Log("AVMerge error: " + text);
        if (FOption.OnError)
            FOption.OnError(text);
        return false;
    } catch (...) {
        // A cancel from the progress callback ends here: the temporary file is dropped and the
        // exception goes on without calling OnError.
        part.reset();
        Log("AVMerge: stopped");
        throw;
    }
}
