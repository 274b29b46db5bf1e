#include "FFVideoQuality.h"

#include "MovrelFormats.h"
#include "YUVConvert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace {

// One-pass coding to an average bit rate alone spends almost nothing on the
// first pictures of a short or still clip and lets hard pictures fall apart.
//
// x264 codes at a constant rate factor (a quality, which gives the first
// picture of a clip the bits it needs) held by a buffer model (VBV) to at
// most the task's rate. Easy GIFs come out below the rate at that quality;
// hard ones (noise, dithered photos) at the rate. A quantiser ceiling on an
// average bit rate, tried first, wins over the rate wherever the two meet: a
// dithered 480 x 360 GIF came out at six times its rate, full-colour noise
// at twenty. The buffer holds four seconds of the rate and starts nine
// tenths full, so a clip's first pictures may take up to 3.6 seconds' worth
// at once: less, and one-pixel text on a short clip's first picture fell to
// 21 dB at the low quality. Easy content never fills it; a clip that is hard
// throughout ends up at most that much above its rate (a dithered clip of
// 20 seconds 6 % above, full-colour noise of three seconds half again).
//
// libavcodec's own encoders code to an average bit rate under a quantiser
// ceiling, which keeps every picture at a quality worth watching, at the
// cost of a rate above the target where a picture needs it. Their ceilings
// and x264's rate factor follow the bits per pixel the task grants, so a
// higher quality setting also raises the floor.
//
// Where floor and rate cannot both hold the floor wins, for a head start:
// the ceiling gives way (TRateCeiling) only once a clip is more than 3.6
// seconds' worth of its rate above it, as x264's buffer allows. At the
// middle quality dithered pixel art at the MPEG-4 part 2, FLV and WMV
// ceilings costs a fifth to a third more than its rate on a clip of two
// seconds; raising the ceiling far enough to hold the rate there (12 and
// more), or letting it give way within a second's worth, takes text to
// 21-29 dB, below the floor, on clips
// whose rate would have carried it at the ceiling (the first picture takes
// much of a short clip's bits, and the rate control pays them back at the
// ceiling). A long clip that changes all over every frame, which the
// ceiling alone wrote at five to six times its rate, ends near it; random
// pixels stay above it, as even the coarsest quantiser (31) costs more.

// The numbers of each encoder's floor (its quantiser ceiling, or x264's
// rate factor, at the middle quality's bits per pixel, and their range) are
// the engine's encoder table's (MovrelFormats.cpp): x264 keeps text and pixel
// art at 30 dB or within a fraction of a decibel of what 4:2:0 allows at or
// below the middle rate. libavcodec's encoders (quantiser 1-31) code with
// rate-distortion decisions and trellis quantisation (SetRateControl), which
// keep one-pixel text strokes at a coarser quantiser than plain decisions did
// (30 dB at 10 where they needed 8) and spend a fifth fewer bits there.
// MPEG-4 part 2 keeps text at 10; FLV and the MS MPEG-4 / WMV family lose a
// little more at one quantiser (30.2 dB at 10) and get 9 for a margin;
// MPEG-1/2 loses more still (29.7 dB at 10) and keeps 8. Xvid has no such
// decisions and keeps the ceiling plain decisions need.
constexpr double X264BufferSeconds = 4.0;
// Below this many pixels a picture has little to predict from (see RateFactor).
constexpr int SmallPicture = 320 * 240;
// libvpx's speed level for VP9 (see SetEncoderSpeed).
constexpr int Vp9SpeedLevel = 4;
// libvpx's quantiser may rise to its coarsest (63) where the rate presses:
// a limit below it (44) starved the first pictures of a short clip a little
// less (one-pixel text 31 dB instead of 28 at the low quality) but held
// dithered pixel art at three times its rate over twenty seconds, where the
// full range lands within a fifth of it.

// The encoder's row, when its rate control is one of Families.
const TVideoEncoderInfo* EncoderOf(const std::string& Encoder, std::initializer_list<TRateControl> Families)
{
    const TVideoEncoderInfo* e = FindVideoEncoderCode(Encoder);
    if (!e)
        return nullptr;
    for (TRateControl f : Families)
        if (e->RateControl == f)
            return e;
    return nullptr;
}

// The quantiser floor of an encoder coded under a ceiling; nullptr for the others.
const TQualityFloor* FloorOf(const std::string& Encoder)
{
    const TVideoEncoderInfo* e = EncoderOf(Encoder, {rcCeiling, rcFixedCeiling});
    return e ? &e->Floor : nullptr;
}

// The rate factor of an encoder of the rcRateFactor family for pictures of
// Pixels pixels (0: of 320 x 240 or more).
int RateFactor(const TQualityFloor& f, double BitsPerPixel, int Pixels)
{
    if (BitsPerPixel <= 0)
        return f.MaxMaxQ;
    // The factor moves by StepsPerDoubling when the bits per pixel double
    // (x264's QP rises by 6 when the quantiser step doubles; twice the bits
    // buy about two thirds of that: 4).
    double q = f.MiddleMaxQ - f.StepsPerDoubling * std::log2(BitsPerPixel / f.MiddleBitsPerPixel);
    // A small picture has little to predict from: at one rate factor its
    // details come out coarser than a large picture's (small GIFs of fine
    // colour detail fell 4 dB below what 4:2:0 allows at x264's 24). Its
    // bits are few, so it is given a finer factor: what a quarter more bits
    // would buy (x264: 2 steps) for each halving of the area below 320 x 240,
    // three times that at the most.
    if (Pixels > 0 && Pixels < SmallPicture)
        q -= std::min(1.5, 0.5 * std::log2(double(SmallPicture) / Pixels)) * f.StepsPerDoubling;
    return std::clamp(static_cast<int>(std::lround(q)), f.MinMaxQ, f.MaxMaxQ);
}

// The encoder's frame rate; 25 when it has none.
double FrameRateOf(const AVCodecContext* Enc)
{
    return Enc->framerate.num > 0 && Enc->framerate.den > 0 ? av_q2d(Enc->framerate) : 25.0;
}

double BitsPerPixel(const AVCodecContext* Enc)
{
    const double pixels = static_cast<double>(Enc->width) * Enc->height * FrameRateOf(Enc);
    return pixels > 0 ? Enc->bit_rate / pixels : 0;
}

} // namespace

int MaxQuantiser(const std::string& Encoder, double BitsPerPixel)
{
    const TQualityFloor* floor = FloorOf(Encoder);
    if (!floor)
        return 0;
    const TQualityFloor& f = *floor;
    if (BitsPerPixel <= 0)
        return f.MaxMaxQ;
    // The MPEG family's quantiser is the step itself: about twice the bits
    // buy half the step.
    const double q = f.MiddleMaxQ / (BitsPerPixel / f.MiddleBitsPerPixel);
    return std::clamp(static_cast<int>(std::lround(q)), f.MinMaxQ, f.MaxMaxQ);
}

int X264RateFactor(double BitsPerPixel, int Pixels)
{
    const TVideoEncoderInfo* x264 = FindVideoEncoderCode("libx264");
    return x264 ? RateFactor(x264->Floor, BitsPerPixel, Pixels) : 0;
}

void SetRateControl(AVCodecContext* Enc, const std::string& Encoder, AVDictionary** Options, bool Strict)
{
    if (!Enc || Enc->bit_rate <= 0)
        return;
    if (const TVideoEncoderInfo* e = EncoderOf(Encoder, {rcRateFactor})) {
        // SVT-AV1's capped rate factor lets content its factor cannot afford
        // pass the cap (noise at five times it): where the rate is a limit,
        // its own average rate holds it.
        if (Strict && Encoder == "libsvtav1")
            return;
        // Each keeps its own key-frame distance (x264 250, libvpx and
        // SVT-AV1 theirs).
        const int factor = RateFactor(e->Floor, BitsPerPixel(Enc), Enc->width * Enc->height);
        av_dict_set_int(Options, "crf", factor, 0);
        if (Encoder == "libvpx-vp9") {
            // A rate factor with a bit rate is libvpx's constrained quality:
            // the rate is the most it spends on average.
            Enc->qmin = 0;
            Enc->qmax = 63;
            return;
        }
        Enc->rc_max_rate = Enc->bit_rate;
        Enc->rc_buffer_size =
            static_cast<int>(std::min<double>(Enc->bit_rate * X264BufferSeconds, INT32_MAX));
        return;
    }
    int qmax = MaxQuantiser(Encoder, BitsPerPixel(Enc));
    if (qmax <= 0)
        return;
    if (Strict)
        qmax = 31;   // the coarsest quantiser: the rate alone holds the size
    Enc->qmax = qmax;
    Enc->qmin = 2;
    // libavcodec's rate control tolerates 4 Mbit of deviation by default, so
    // small videos came out at the finest quantiser and several times their
    // rate. Its correction grows with the deviation, and the average of a
    // clip settles at a share of the tolerance above the target: half a
    // second's worth keeps a clip of two seconds within a tenth or so of
    // it, where a whole second let it drift a fifth above.
    Enc->bit_rate_tolerance = static_cast<int>(std::min<int64_t>(Enc->bit_rate / 2, INT32_MAX));
    if (EncoderOf(Encoder, {rcCeiling})) {
        // The rate control chooses a Lagrange multiplier (lambda) per
        // picture and derives the quantiser from it; the quantiser is held
        // within qmin..qmax, the multiplier within lmin..lmax, which default
        // to the whole range. Held to the same range, the multiplier never
        // weighs bits as if the quantiser were coarser than it is, so the
        // decisions below stay sound (with the default range, trellis
        // quantisation under a ceiling of 10 dropped text strokes to 21 dB).
        av_dict_set_int(Options, "lmin", static_cast<int64_t>(Enc->qmin) * FF_QP2LAMBDA, 0);
        av_dict_set_int(Options, "lmax", static_cast<int64_t>(Enc->qmax) * FF_QP2LAMBDA, 0);
        // Macroblock modes chosen by rate and distortion, and coefficients
        // by trellis quantisation: at one quantiser a fifth fewer bits for
        // text and a little for pixel art, and a finer picture, so the
        // ceiling costs less where it holds the quality.
        av_dict_set(Options, "mbd", "rd", 0);
        av_dict_set(Options, "trellis", "1", 0);
    }
    // A key picture every 10 seconds instead of every 12 pictures: GIFs
    // change little from picture to picture, and key pictures took most of
    // the rate.
    Enc->gop_size = std::max(1, static_cast<int>(std::lround(FrameRateOf(Enc) * 10)));
}

void TRateCeiling::Init(AVCodecContext* Enc, const std::string& Encoder)
{
    FActive = false;
    if (!Enc || Enc->bit_rate <= 0 || !EncoderOf(Encoder, {rcCeiling}) || Enc->qmax <= 0)
        return;
    FFloorQ = FQ = Enc->qmax;
    FBitsPerPicture = Enc->bit_rate / FrameRateOf(Enc);
    FHeadBits = HeadSeconds * Enc->bit_rate;
    FActive = true;
}

void TRateCeiling::Follow(AVCodecContext* Enc, int64_t Bits, int64_t Pictures)
{
    if (!FActive)
        return;
    const double over = static_cast<double>(Bits) - FBitsPerPicture * static_cast<double>(Pictures);
    int q = FQ;
    if (over > FHeadBits && q < 31)
        ++q;
    else if (over < FHeadBits / 2 && q > FFloorQ)
        --q;
    if (q == FQ)
        return;
    // The quantiser and the Lagrange multiplier move together (see
    // SetRateControl); the encoder reads both again for every picture.
    if (av_opt_set_int(Enc->priv_data, "lmax", static_cast<int64_t>(q) * FF_QP2LAMBDA, 0) < 0)
        return;
    Enc->qmax = q;
    FQ = q;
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
        Enc->profile = FF_PROFILE_MPEG4_SIMPLE;
        Enc->level = Mpeg4SimpleLevel(Enc->width, Enc->height, FrameRateOf(Enc), Enc->bit_rate);
    } else if (Encoder == "libx264") {
        av_dict_set(Options, "profile", "main", 0);
    }
}

// ------------------------------------------------------------------ speed ---
// SVT-AV1: preset 8 and threads by picture size.
// VP9 (libvpx): the "good" deadline at speed level 4 with rows coded in
// parallel. On GIF content level 4 was faster than 5 (libvpx's fastest
// there) at every shape of bench/vp9_bench.sh (a small long strip: half the
// time and a fifth of the bytes, 3 dB finer; a screen recording: 0.6 of the
// time), and a sixth to a third of the wall time of libvpx's defaults.
void SetEncoderSpeed(AVCodecContext* Enc, const std::string& Encoder, int Cores, AVDictionary** Options)
{
    if (!Enc)
        return;
    Cores = std::max(1, Cores);
    if (Encoder == "libvpx-vp9") {
        av_dict_set(Options, "deadline", "good", 0);
        av_dict_set_int(Options, "cpu-used", Vp9SpeedLevel, 0);
        av_dict_set_int(Options, "row-mt", 1, 0);
        // libvpx's own tile columns: as many as the width allows (each 256
        // pixels at least), one thread each.
        Enc->thread_count = std::min(Cores, 16);
    } else if (Encoder == "libsvtav1") {
        // Preset 8: a screen recording 2 dB better than at 10 for a tenth
        // more time. Two threads up to about half a million pixels, one more
        // for each half million after (SVT-AV1's own choice, every core,
        // took more memory and was slower on GIF sizes).
        av_dict_set_int(Options, "preset", 8, 0);
        const int64_t pixels = int64_t(Enc->width) * Enc->height;
        // Never more than the cores given (a share of one: one thread).
        Enc->thread_count = static_cast<int>(std::clamp<int64_t>(1 + pixels / 500000, std::min(2, Cores), Cores));
    }
}

void ApplyEncoderThreads(AVCodecContext* Enc, const std::string& Encoder, const TEncoderThreads& Bound,
                         AVDictionary** Options)
{
    if (!Enc)
        return;
    if (Bound.Threads > 0)
        Enc->thread_count = Bound.Threads;
    if (Bound.Lookahead >= 0 && Encoder == "libx264")
        av_dict_set_int(Options, "rc-lookahead", Bound.Lookahead, 0);
    // SVT-AV1 is told its threads ("logical processors") in its own settings.
    if (Encoder == "libsvtav1" && Enc->thread_count > 0)
        av_dict_set(Options, "svtav1-params", ("lp=" + std::to_string(Enc->thread_count)).c_str(), 0);
}

void SetPictureQuality(AVCodecContext* Enc, const std::string& Encoder, int Quality, AVDictionary** Options)
{
    if (!Enc)
        return;
    if (Encoder == "libwebp_anim") {
        // The top quality keeps every pixel; below it the quality is
        // libwebp's own (1-99).
        if (Quality >= 100) {
            av_dict_set_int(Options, "lossless", 1, 0);
        } else {
            av_dict_set_int(Options, "lossless", 0, 0);
            av_dict_set_int(Options, "quality", std::clamp(Quality, 1, 99), 0);
        }
    }
}
