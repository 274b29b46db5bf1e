#include "FFVideoQuality.h"

#include "YUVConvert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Every encoder codes one-pass to an average bit rate, which alone spends
// almost nothing on the first pictures of a short or still clip and lets hard
// pictures fall apart. A quantiser ceiling keeps every picture at a quality
// worth watching, at the cost of a rate above the target where a picture
// needs it. The ceiling follows the bits per pixel the task grants, so a
// higher quality setting also raises the floor.

// Bits per pixel of the middle quality for an encoder, and the ceiling there.
struct TFloor {
    double MiddleBitsPerPixel;
    double MiddleMaxQ;
    int MinMaxQ, MaxMaxQ;
};
constexpr TFloor X264Floor = {0.10, 30, 24, 34};         // x264's QP scale, 0-51
constexpr TFloor MpegFloor = {0.16, 8, 3, 12};           // MPEG-4, H.263 kin, WMV: 1-31
constexpr TFloor Mpeg12Floor = {0.22, 8, 3, 12};         // MPEG-1/2: 1-31

bool IsMpegFamily(const std::string& Encoder)
{
    for (const char* name : {"mpeg4", "libxvid", "msmpeg4", "msmpeg4v2", "wmv1", "wmv2", "flv", "h263", "h263p",
                             "mpeg1video", "mpeg2video"})
        if (Encoder == name)
            return true;
    return false;
}

double BitsPerPixel(const AVCodecContext* Enc)
{
    const double rate = Enc->framerate.num > 0 && Enc->framerate.den > 0 ? av_q2d(Enc->framerate) : 25.0;
    const double pixels = static_cast<double>(Enc->width) * Enc->height * rate;
    return pixels > 0 ? Enc->bit_rate / pixels : 0;
}

} // namespace

int MaxQuantiser(const std::string& Encoder, double BitsPerPixel)
{
    const bool x264 = Encoder == "libx264";
    if (!x264 && !IsMpegFamily(Encoder))
        return 0;
    const TFloor& f = x264 ? X264Floor
                           : (Encoder == "mpeg1video" || Encoder == "mpeg2video") ? Mpeg12Floor : MpegFloor;
    if (BitsPerPixel <= 0)
        return f.MaxMaxQ;
    const double ratio = BitsPerPixel / f.MiddleBitsPerPixel;
    // x264's QP rises by 6 when the quantiser step doubles; the MPEG
    // family's quantiser is the step itself. Either way about twice the bits
    // buy half the step.
    const double q = x264 ? f.MiddleMaxQ - 4.0 * std::log2(ratio) : f.MiddleMaxQ / ratio;
    return std::clamp(static_cast<int>(std::lround(q)), f.MinMaxQ, f.MaxMaxQ);
}

void SetRateControl(AVCodecContext* Enc, const std::string& Encoder, AVDictionary** Options)
{
    if (!Enc || Enc->bit_rate <= 0)
        return;
    const int qmax = MaxQuantiser(Encoder, BitsPerPixel(Enc));
    if (qmax <= 0)
        return;
    Enc->qmax = qmax;
    if (Encoder == "libx264")
        return;  // x264 keeps its own key-frame distance (250) and rate tolerance
    Enc->qmin = 2;
    // libavcodec's rate control tolerates 4 Mbit of deviation by default, so
    // small videos came out at the finest quantiser and several times their
    // rate; one second's worth keeps the average near the target.
    Enc->bit_rate_tolerance = static_cast<int>(std::min<int64_t>(Enc->bit_rate, INT32_MAX));
    // A key picture every 10 seconds instead of every 12 pictures: GIFs
    // change little from picture to picture, and key pictures took most of
    // the rate.
    const double rate = Enc->framerate.num > 0 && Enc->framerate.den > 0 ? av_q2d(Enc->framerate) : 25.0;
    Enc->gop_size = std::max(1, static_cast<int>(std::lround(rate * 10)));
}

void SetColourDescription(AVCodecContext* Enc)
{
    if (!Enc)
        return;
    const bool hd = YuvIsBt709(Enc->height);
    Enc->color_primaries = AVCOL_PRI_BT709;
    Enc->color_trc = AVCOL_TRC_BT709;
    Enc->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
    Enc->color_range = AVCOL_RANGE_MPEG;
}

int Mpeg4SimpleLevel(int Width, int Height, double FrameRate, long long BitRate)
{
    struct TLevel {
        int Indication;
        long MacroblocksPerFrame;
        long MacroblocksPerSecond;
        long long BitRate;
    };
    // ISO/IEC 14496-2 Simple profile levels 1, 2, 3, 4a, 5 and 6.
    static const TLevel Levels[] = {
        {1, 99, 1485, 64000},        {2, 396, 5940, 128000},      {3, 396, 11880, 384000},
        {4, 1200, 36000, 4000000},   {5, 1620, 40500, 8000000},   {6, 3600, 108000, 12000000},
    };
    const long mbs = static_cast<long>((Width + 15) / 16) * ((Height + 15) / 16);
    const double mbRate = mbs * FrameRate;
    for (const TLevel& l : Levels)
        if (mbs <= l.MacroblocksPerFrame && mbRate <= l.MacroblocksPerSecond && BitRate <= l.BitRate)
            return l.Indication;
    return 6;
}

void SetPspProfile(AVCodecContext* Enc, const std::string& Encoder, AVDictionary** Options)
{
    if (!Enc)
        return;
    if (Encoder == "mpeg4") {
        const double rate = Enc->framerate.den ? av_q2d(Enc->framerate) : 25.0;
        Enc->profile = FF_PROFILE_MPEG4_SIMPLE;
        Enc->level = Mpeg4SimpleLevel(Enc->width, Enc->height, rate, Enc->bit_rate);
    } else if (Encoder == "libx264") {
        av_dict_set(Options, "profile", "main", 0);
    }
}
