// The encoding kit's coding thread: codes and muxes the pictures of one
// encoder task while the next one is drawn.
#include "FFKitInternal.h"

// Drains the encoder until it asks for more input or is fully flushed; both end in 0, so this
// serves after each frame and after the null frame RunTask sends at the end. Bits may be null, as
// it is for audio.
int WritePackets(AVFormatContext* Out, TProgramStreamTail& Tail, AVCodecContext* Enc, AVStream* St, AVPacket* Pkt,
                 int64_t* Bits)
{
    for (;;) {
        int ret = avcodec_receive_packet(Enc, Pkt);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return ret;
        // The size is read first, because Tail.Write takes the data.
        if (Bits)
            *Bits += int64_t(Pkt->size) * 8;
        av_packet_rescale_ts(Pkt, Enc->time_base, St->time_base);
        Pkt->stream_index = St->index;
        ret = Tail.Write(Out, Pkt);  // takes the packet's data
        if (ret < 0)
            return ret;
    }
}

// The drawing thread alone adds to the queue, so room found here is still there when it calls Put.
bool TCodingThread::WaitForRoom()
{
    std::unique_lock<std::mutex> lk(FLock);
    FCond.wait(lk, [this] { return FQueue.size() < 2 || FFailed; });
    return !FFailed;
}

bool TCodingThread::Put(AVFrame* Picture)
{
    // The clone is a second reference to the picture, held by the queue until Run has coded it.
    TAVFramePtr ref(av_frame_clone(Picture));
    std::unique_lock<std::mutex> lk(FLock);
    if (!ref && !FFailed) {
        FFailed = true;
        FError = "Out of memory";
    }
    FCond.wait(lk, [this] { return FQueue.size() < 2 || FFailed; });
    if (FFailed)
        return false;
    FQueue.push_back(std::move(ref));
    FCond.notify_all();
    return true;
}

// Pictures still queued are coded before the thread ends, so Coded and Failed are final once this
// returns.
void TCodingThread::Finish()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FEnd = true;
    }
    FCond.notify_all();
    if (FThread.joinable())
        FThread.join();
}

int TCodingThread::Coded()
{
    std::lock_guard<std::mutex> g(FLock);
    return FCoded;
}

bool TCodingThread::Failed(std::string& Error)
{
    std::lock_guard<std::mutex> g(FLock);
    if (FFailed)
        Error = FError;
    return FFailed;
}

void TCodingThread::Run()
{
    TLogOwnerScope owner(FTask.Owner);  // what FFmpeg logs here is the encoder's
    for (;;) {
        TAVFramePtr picture;
        bool failed;
        {
            std::unique_lock<std::mutex> lk(FLock);
            FCond.wait(lk, [this] { return !FQueue.empty() || FEnd; });
            // Empty after the wait means FEnd is set and nothing is left to code.
            if (FQueue.empty())
                return;
            picture = std::move(FQueue.front());
            FQueue.pop_front();
            // After a failure, queued pictures are still taken out and released, but neither coded
            // nor counted.
            failed = FFailed;
        }
        // The place in the queue is free before coding starts, so drawing can go on meanwhile.
        FCond.notify_all();
        std::string error;
        if (!failed) {
            try {
                Code(picture.get());
            } catch (const TFFError& e) {
                error = e.what();
            }
        }
        picture.reset();
        {
            std::lock_guard<std::mutex> g(FLock);
            if (!error.empty()) {
                FFailed = true;
                FError = error;
            } else if (!failed) {
                ++FCoded;
            }
        }
        FCond.notify_all();
    }
}

// FCoded is read without FLock because this thread alone changes it.
void TCodingThread::Code(AVFrame* Picture)
{
    TFFEncoder::TTask& t = FTask;
    // The picture's number (its time counts milliseconds with variable timing).
    const int64_t n = t.VariableTiming ? FCoded + 1 : Picture->pts + 1;
    // Comes before the send: VideoBits then holds only what the earlier pictures produced.
    t.Ceiling.Follow(t.VEnc.get(), t.VideoBits, n - 1);
    int ret = avcodec_send_frame(t.VEnc.get(), Picture);
    if (ret < 0)
        FFFail("Error encoding video frame " + std::to_string(n), ret);
    if ((ret = WritePackets(t.Out.get(), t.Tail, t.VEnc.get(), t.VStream, t.Packet.get(), &t.VideoBits)) < 0)
        FFFail("Error writing video frame " + std::to_string(n), ret);
    if (t.AEnc) {
        // Audio is filled up to the end of picture n. At 25 pictures a second and 48000 Hz,
        // picture 1 gives 1920, so two 1024-sample frames go out and AudioNextPts becomes 2048.
        int64_t until = av_rescale_q(n, t.VEnc->time_base, t.AEnc->time_base);
        while (t.AudioNextPts < until) {
            t.AFrame->pts = t.AudioNextPts;
            t.AudioNextPts += t.AFrame->nb_samples;
            if ((ret = avcodec_send_frame(t.AEnc.get(), t.AFrame.get())) < 0)
                FFFail("Error encoding audio", ret);
            if ((ret = WritePackets(t.Out.get(), t.Tail, t.AEnc.get(), t.AStream, t.Packet.get())) < 0)
                FFFail("Error writing audio", ret);
        }
    }
}
