/*
 * Draws small GIFs pixel by pixel, decodes written videos back to RGB with the FFmpeg libraries
 * and scores them against reference frames. The fixture half uses no clock or outside random
 * source, so one size and frame count gives the same picture on each run. For measuring,
 * EngineFrames draws what the engine would encode, and CompareWithReference decodes the output,
 * pairs the frames by index and sets each PSNR against what a plain 4:2:0 round trip of the same
 * frame reaches. Reference and decoded frames are both RGB888, so samples compare one to one.
 */
#include "QualityFixtures.h"

#include "BatchRunner.h"
#include "Gif2Video.h"
#include "Graphics.h"
#include "Image2Video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>

// ---------------------------------------------------------------- fixtures ---
namespace {

// Ordered-dither thresholds: each value 0 to 15 occurs once, so a level of n sixteenths switches
// on n of the 16 pixels in a tile. Callers index it with y & 3 and x & 3, which fixes the pattern
// to the screen.
const int Bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A small deterministic generator (no dependence on the C library's rand).
struct TRandom {
    // Must not start at 0: the shifts and XORs in Next turn 0 into 0 again, so the sequence would
    // stay there.
    uint32_t State;
    uint32_t Next()
    {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return State;
    }
};

// Pixels holds one palette index per pixel, row by row, Width x Height of them. Delay is in
// hundredths of a second, so 8 lasts two video frames at 25 fps. Fields not set here keep
// GifFrameSpec's defaults.
GifFrameSpec FullFrame(int Width, int Height, std::vector<uint8_t> Pixels, int Delay)
{
    GifFrameSpec f;
    f.width = Width;
    f.height = Height;
    f.pixels = std::move(Pixels);
    f.delay = Delay;
    return f;
}

// A colour ramp of 256 steps (night blue, sky, orange, a pale white) that
// photo-like GIFs dither over: neighbouring indexes are close colours.
std::vector<uint32_t> RampPalette()
{
    const double keys[5][3] = {{10, 20, 60}, {60, 120, 200}, {150, 190, 230}, {240, 150, 60}, {255, 245, 220}};
    std::vector<uint32_t> p;
    for (int i = 0; i < 256; ++i) {
        // Spreads 0 to 255 over the four segments between the five keys. Index 100 gives t =
        // 1.569, so it lies 0.569 of the way from key 1 to key 2 and becomes (111, 160, 217).
        const double t = i / 255.0 * 4;
        // The limit matters for i = 255 alone: t is exactly 4 there, and keys[k + 1] would be read
        // past the table. With k = 3 and f = 1 it yields the last key.
        const int k = std::min(3, static_cast<int>(t));
        const double f = t - k;
        uint32_t c = 0;
        for (int ch = 0; ch < 3; ++ch)
            c = c << 8 | static_cast<uint32_t>(std::lround(keys[k][ch] + (keys[k + 1][ch] - keys[k][ch]) * f));
        p.push_back(c);
    }
    return p;
}

// Indexes into RampPalette: smooth shapes and a little texture, ordered
// dithering of one ramp step.
std::vector<uint8_t> PhotoPicture(int Width, int Height, int Shift)
{
    std::vector<uint8_t> px(static_cast<size_t>(Width) * Height);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            // Shift moves the shapes and the texture left by that many pixels, but the Bayer
            // lookup below uses the bare x. The dither therefore stays in place while the picture
            // slides beneath it.
            const double u = (x + Shift) / double(Width), v = y / double(Height);
            double t = 0.15 + 0.55 * v + 0.1 * std::sin(5.0 * u + 1.5 * v);
            t += 0.35 * std::exp(-((u - 0.6) * (u - 0.6) + (v - 0.45) * (v - 0.45)) * 14.0);
            t += 0.03 * std::sin((x + Shift) * 0.7) * std::sin(y * 0.9);
            // An offset between 1/32 and 31/32 that decides whether floor goes up to the next
            // index. For t * 255 = 100.25 only the thresholds 12 to 15 reach 101, so a quarter of
            // the pixels take the brighter step.
            const double d = (Bayer4[y & 3][x & 3] + 0.5) / 16.0;
            px[static_cast<size_t>(y) * Width + x] =
                static_cast<uint8_t>(std::clamp(static_cast<int>(std::floor(t * 255 + d)), 0, 255));
        }
    }
    return px;
}

// A 5 x 7 glyph made of one-pixel strokes, fixed per character code.
bool GlyphPixel(int Code, int X, int Y)
{
    // The seed depends on the character code alone, so a code has the same shape wherever and in
    // whichever frame it is drawn.
    TRandom rnd{static_cast<uint32_t>(Code * 2654435761u + 12345)};
    uint32_t bits[7];
    for (uint32_t& b : bits)
        b = rnd.Next();
    // Strokes: a vertical stem, one or two bars, a few dots.
    const int stem = Code % 3 == 0 ? 0 : (Code % 3 == 1 ? 4 : 2);
    if (X == stem && Y > 0)
        return true;
    // The bar rows are 0, 6 and one of 3 to 5 chosen by the code. A random bit per column breaks
    // them up, so about half of their pixels are set.
    if ((Y == 0 || Y == 3 + Code % 3 || Y == 6) && (bits[Y] >> X & 1))
        return true;
    // Sets a dot where three neighbouring random bits are all 0, about one pixel in eight. With X
    // up to 4 and Y up to 6 the shift is at most 18, within the 32 bits.
    return (bits[(X + Y) % 7] >> (X * 3 + Y) & 7) == 0;
}

} // namespace

GifSpec DitheredPixelArtGif(int Width, int Height, int Frames)
{
    GifSpec g;
    g.width = Width;
    g.height = Height;
    // A 16-colour palette of the kind pixel art uses.
    g.palette = {0x000000, 0x1D2B53, 0x7E2553, 0x008751, 0xAB5236, 0x5F574F, 0xC2C3C7, 0xFFF1E8,
                 0xFF004D, 0xFFA300, 0xFFEC27, 0x00E436, 0x29ADFF, 0x83769C, 0xFF77A8, 0xFFCCAA};
    for (int f = 0; f < Frames; ++f) {
        std::vector<uint8_t> px(static_cast<size_t>(Width) * Height);
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                // Sky dithered between two blues, ground between two greens.
                const bool ground = y > Height * 2 / 3;
                // Runs from 0 to 1 down the sky and again down the ground, so each has its own
                // full dither gradient.
                const double t = ground ? (y - Height * 2 / 3.0) / (Height / 3.0) : y / (Height * 2 / 3.0);
                // At t = 0.5 the left side is 8, which exceeds the thresholds 0 to 7 plus a half:
                // 8 of 16 pixels take the second colour.
                const bool second = t * 16 > Bayer4[y & 3][x & 3] + 0.5;
                // StillGif recognises the background by exactly these four indexes (1, 12, 3, 11),
                // so a change here has to be made there too.
                uint8_t c = ground ? (second ? 3 : 11) : (second ? 12 : 1);
                px[static_cast<size_t>(y) * Width + x] = c;
            }
        }
        // Sprites: a few 16 x 16 blocks with a checker pattern and an outline.
        for (int s = 0; s < 4; ++s) {
            // Sprite s moves 2 + s pixels right per frame and wraps before its 16 pixels would
            // cross the right edge. At Width 160 and frame 10, sprite 3 is at (120 + 50) % 144 =
            // 26. The lower limit of 1 keeps the modulus from being 0 in narrow pictures.
            const int sx = (s * Width / 4 + f * (2 + s)) % std::max(1, Width - 16);
            const int sy = Height / 4 + (s * 23 + f * 3) % std::max(1, Height / 2);
            // Clips at the bottom and right: in low pictures sy can lie closer than 16 rows to the
            // edge, and in narrow ones the sprite is wider than the screen.
            for (int y = 0; y < 16 && sy + y < Height; ++y)
                for (int x = 0; x < 16 && sx + x < Width; ++x) {
                    uint8_t c = ((x + y) & 1) ? static_cast<uint8_t>(8 + s) : 7;
                    if (x == 0 || y == 0 || x == 15 || y == 15)
                        c = 0;
                    px[static_cast<size_t>(sy + y) * Width + sx + x] = c;
                }
        }
        g.frames.push_back(FullFrame(Width, Height, std::move(px), 8));
    }
    return g;
}

GifSpec PhotoGradientGif(int Width, int Height, int Frames)
{
    GifSpec g;
    g.width = Width;
    g.height = Height;
    g.palette = RampPalette();
    for (int f = 0; f < Frames; ++f)
        g.frames.push_back(FullFrame(Width, Height, PhotoPicture(Width, Height, f), 8));
    return g;
}

GifSpec TextGif(int Width, int Height, int Frames)
{
    GifSpec g;
    g.width = Width;
    g.height = Height;
    g.palette = {0xFFFFFF, 0x000000, 0x1030A0, 0x808080};
    // A cell is 6 x 10 pixels around a 5 x 7 glyph, with 4 pixels of margin left and right. At
    // least one cell is always laid out and the glyph loop does not clip, so the picture must be 9
    // x 9 pixels or larger.
    const int lineHeight = 10, charWidth = 6, columns = std::max(1, (Width - 8) / charWidth);
    const int lines = std::max(1, (Height - 4) / lineHeight);
    // A page of text typed a few characters per frame.
    const int perFrame = std::max(1, columns * lines / std::max(1, Frames));
    for (int f = 0; f < Frames; ++f) {
        std::vector<uint8_t> px(static_cast<size_t>(Width) * Height, 0);
        // A third of the page is there from the start. With 275 cells and 10 frames, perFrame is
        // 27 and the first frame shows 27 + 91 = 118 cells; the seventh reaches the full page, and
        // the frames after it repeat it.
        const int typed = (f + 1) * perFrame + columns * lines / 3;
        for (int cell = 0; cell < std::min(typed, columns * lines); ++cell) {
            const int line = cell / columns, col = cell % columns;
            // Depends on the cell's position only, so text already typed stays unchanged as more
            // is added and just the new cells differ between frames.
            const int code = (line * 31 + col * 7) % 61;
            if (code % 9 == 0)  // every ninth cell a space
                continue;
            const uint8_t ink = line == 0 ? 2 : 1;
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx)
                    if (GlyphPixel(code, gx, gy))
                        px[static_cast<size_t>(2 + line * lineHeight + gy) * Width + 4 + col * charWidth + gx] = ink;
        }
        g.frames.push_back(FullFrame(Width, Height, std::move(px), 8));
    }
    return g;
}

GifSpec StillGif(int Width, int Height)
{
    GifSpec g;
    g.width = Width;
    g.height = Height;
    // The photo in the first 240 colours of the ramp, the pixel art's
    // sprites over its lower half in the last 16.
    GifSpec art = DitheredPixelArtGif(Width, Height, 1);
    g.palette = RampPalette();
    for (int i = 0; i < 16; ++i)
        g.palette[240 + i] = art.palette[i];
    std::vector<uint8_t> px = PhotoPicture(Width, Height, 0);
    for (size_t i = 0; i < px.size(); ++i) {
        // Squeezes 0 to 255 into 0 to 239 (128 becomes 119, 255 becomes 239), so no photo pixel
        // lands on the 16 entries just replaced by the pixel art's colours.
        px[i] = static_cast<uint8_t>(px[i] * 239 / 255);
        const uint8_t a = art.frames[0].pixels[i];
        if (static_cast<int>(i) / Width > Height / 2 && a != 1 && a != 12 && a != 3 && a != 11)
            px[i] = static_cast<uint8_t>(240 + a);  // sprites only, not the dithered sky and ground
    }
    g.frames.push_back(FullFrame(Width, Height, std::move(px), 10));
    return g;
}

GifSpec OnePixelLinesGif(int Width, int Height)
{
    GifSpec g = Screen(Width, Height);
    std::vector<uint8_t> px(static_cast<size_t>(Width) * Height, 1);
    // The lines fall on rows and columns 1, 5, 9 and so on, which leaves three pixels of
    // background between neighbours.
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            if (x % 4 == 1 || y % 4 == 1)
                px[static_cast<size_t>(y) * Width + x] = 0;
    g.frames.push_back(FullFrame(Width, Height, std::move(px), 10));
    return g;
}

std::vector<QualityFixture> QualityFixtures(int Width, int Height, int Frames)
{
    return {{"pixelart", DitheredPixelArtGif(Width, Height, Frames)},
            {"photo", PhotoGradientGif(Width, Height, Frames)},
            {"text", TextGif(Width, Height, Frames)},
            {"still", StillGif(Width, Height)}};
}

// ---------------------------------------------------------------- decoding ---
namespace {

// FFmpeg's name functions return null for values they do not know, and a std::string must not be
// built from null.
const char* NameOr(const char* Name) { return Name ? Name : "unknown"; }

// YUV of Frame as RGB888 with the given matrix and range.
QImage YuvToRgb(const AVFrame* Frame, int Colorspace, bool FullRange)
{
    QImage out(Frame->width, Frame->height, QImage::Format_RGB888);
    SwsContext* ctx = sws_getContext(Frame->width, Frame->height, static_cast<AVPixelFormat>(Frame->format),
                                     Frame->width, Frame->height, AV_PIX_FMT_RGB24,
                                     SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                     nullptr);
    if (!ctx)
        return QImage();
    const int* coefs = sws_getCoefficients(Colorspace);
    // Has to come before sws_scale, or swscale's default matrix and range would apply. The output
    // is full-range RGB; brightness 0 with contrast and saturation 1 << 16 (1.0 in 16.16 fixed
    // point) leaves the levels alone.
    sws_setColorspaceDetails(ctx, coefs, FullRange ? 1 : 0, coefs, 1, 0, 1 << 16, 1 << 16);
    uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    // QImage pads its rows to a multiple of 4 bytes: a picture 5 pixels wide has 15 bytes of
    // samples but a stride of 16.
    int dstStride[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
    sws_scale(ctx, Frame->data, Frame->linesize, 0, Frame->height, dst, dstStride);
    sws_freeContext(ctx);
    return out;
}

int SwsMatrix(AVColorSpace Space)
{
    switch (Space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    // Untagged streams end up here, as do the BT.601 tags themselves.
    default:
        return SWS_CS_ITU601;
    }
}

} // namespace

double DecodedVideo::BitRate() const
{
    // Without frames or a known rate there is no duration to divide by. Otherwise 250000 bytes in
    // 50 frames at 25 fps, which is 2 s, give 1000000 bit/s.
    if (Frames.empty() || FrameRate <= 0)
        return 0;
    return VideoBytes * 8.0 * FrameRate / static_cast<double>(Frames.size());
}

DecodedVideo DecodeVideo(const std::string& FileName, TYuvReading Reading)
{
    DecodedVideo r;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Every way out of DecodeVideo goes through here, so the FFmpeg objects are released on
    // success and failure alike; the ones not yet created are null, which the free functions
    // accept. An empty text means success.
    auto done = [&](const std::string& Error) {
        r.Error = Error;
        r.Ok = Error.empty();
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
        av_packet_free(&pkt);
        av_frame_free(&frame);
        return r;
    };
    if (!pkt || !frame)
        return done("out of memory");
    if (avformat_open_input(&fmt, FileName.c_str(), nullptr, nullptr) < 0)
        return done("cannot open " + FileName);
    if (avformat_find_stream_info(fmt, nullptr) < 0)
        return done("no stream information in " + FileName);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return done("no video stream in " + FileName);
    AVStream* st = fmt->streams[index];
    dec = avcodec_alloc_context3(codec);
    if (!dec || avcodec_parameters_to_context(dec, st->codecpar) < 0 || avcodec_open2(dec, codec, nullptr) < 0)
        return done("cannot open the decoder");
    const AVCodecParameters* par = st->codecpar;
    r.Width = par->width;
    r.Height = par->height;
    // The average rate has a numerator of 0 when it is unknown; the stream's base rate is used
    // then. If that has no denominator either, FrameRate stays 0 and so does BitRate.
    const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
    r.FrameRate = rate.den ? av_q2d(rate) : 0;
    r.Primaries = NameOr(av_color_primaries_name(par->color_primaries));
    r.Transfer = NameOr(av_color_transfer_name(par->color_trc));
    r.Matrix = NameOr(av_color_space_name(par->color_space));
    r.Range = NameOr(av_color_range_name(par->color_range));

    // Takes out all frames the decoder has ready. Needing more input and being fully drained are
    // both normal ends; only other errors or a failed conversion return false. Emptying the
    // decoder after each packet also leaves it free to accept the next one.
    auto take = [&]() -> bool {
        for (;;) {
            int ret = avcodec_receive_frame(dec, frame);
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0)
                return false;
            int matrix;
            bool full;
            if (Reading == TYuvReading::FollowTags) {
                matrix = SwsMatrix(frame->colorspace);
                // The YUVJ pixel formats mean full range by themselves, even when the range tag is
                // not set.
                full = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P ||
                       frame->format == AV_PIX_FMT_YUVJ444P;
            } else {
                matrix = frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
                full = false;
            }
            QImage img = YuvToRgb(frame, matrix, full);
            av_frame_unref(frame);
            if (img.isNull())
                return false;
            r.Frames.push_back(std::move(img));
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == index) {
            // Counts the chosen stream only, so audio packets do not raise the bit rate.
            r.VideoBytes += pkt->size;
            if (avcodec_send_packet(dec, pkt) < 0 || !take()) {
                av_packet_unref(pkt);
                return done("decoding failed");
            }
        }
        av_packet_unref(pkt);
    }
    // A null packet starts draining: frames the decoder held back for reordering come out now.
    // Without it the last ones would be missing and the frame count would not match the reference.
    if (avcodec_send_packet(dec, nullptr) < 0 || !take())
        return done("decoding failed at the end");
    // Read before done, which frees the decoder.
    r.Profile = dec->profile;
    r.Level = dec->level;
    return done("");
}

// ------------------------------------------------------------- reference ---
std::vector<QImage> EngineFrames(const TConvertFlagV& Task)
{
    std::vector<QImage> frames;
    TConfigFlagV config = DefaultConfig("");
    // The extension alone, in either case, picks the engine; the file's content is not looked at.
    const bool gif = QFileInfo(QString::fromStdString(Task.SourceFile)).suffix().compare("gif", Qt::CaseInsensitive) == 0;
    std::unique_ptr<TBaseImage2Video> engine;
    int w = Task.VideoConfig.Width, h = Task.VideoConfig.Height;
    if (gif) {
        auto g = std::make_unique<TGif2Video>(&Task, &config);
        // Preparation comes first: the size below is read from Gif, and the frame count and
        // drawing further down use the engine in this state.
        g->CreateGifObj();
        g->InitGifBackup();
        g->CalSubFrameNums();
        if (Task.OriginalSize) {
            w = g->Gif->Width();
            h = g->Gif->Height();
        }
        engine = std::move(g);
    } else {
        auto s = std::make_unique<TImage2Video>(&Task, &config);
        if (Task.OriginalSize) {
            s->GPImageSize();
            w = s->ImageWidth;
            h = s->ImageHeight;
        }
        engine = std::move(s);
    }
    if (!engine->SetOutputSize(w, h))
        return frames;
    // Takes its size from the engine after SetOutputSize rather than from w and h, so it matches
    // what the engine settled on.
    TBitmap target(engine->OutWidth, engine->OutHeight, pf24bit);
    const int count = engine->VideoFrameCount();
    // Frame numbers start at 1 and must rise one by one, as GIF frames build on the canvas left by
    // earlier ones. If drawing fails, the shorter list is returned, and CompareWithReference
    // reports the differing count.
    for (int n = 1; n <= count; ++n) {
        if (engine->FFDrawFrame(&target, n) != 0)
            break;
        frames.push_back(target.Image().convertToFormat(QImage::Format_RGB888));
    }
    return frames;
}

std::string ConvertAlone(const TConvertFlagV& Task, const std::string& TempDir)
{
    TConfigFlagV config = DefaultConfig(TempDir);
    std::unique_ptr<TBaseImage2Video> engine;
    if (QFileInfo(QString::fromStdString(Task.SourceFile)).suffix().compare("gif", Qt::CaseInsensitive) == 0)
        engine = std::make_unique<TGif2Video>(&Task, &config);
    else
        engine = std::make_unique<TImage2Video>(&Task, &config);
    // A failure can arrive as an exception or as ErrMessage; both become the returned text.
    try {
        engine->ConvertToVideo();
    } catch (const std::exception& e) {
        return e.what();
    }
    return engine->ErrMessage;
}

// ------------------------------------------------------------- measuring ---
double Psnr(const QImage& A, const QImage& B)
{
    const QImage a = A.convertToFormat(QImage::Format_RGB888), b = B.convertToFormat(QImage::Format_RGB888);
    // Pictures that cannot be compared get 0, the worst score, so a failed conversion never passes
    // for a good match.
    if (a.size() != b.size() || a.isNull())
        return 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uint8_t* p = a.constScanLine(y);
        const uint8_t* q = b.constScanLine(y);
        // Stops at the last sample, since the padding bytes at the end of a row are not picture
        // data.
        for (int x = 0; x < a.width() * 3; ++x) {
            const double d = double(p[x]) - double(q[x]);
            sum += d * d;
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    if (mse <= 0)
        return 99;
    // A difference of 8 in every sample gives an MSE of 64 and 30.07 dB. The cap keeps nearly
    // identical pictures from scoring above identical ones.
    return std::min(99.0, 10.0 * std::log10(255.0 * 255.0 / mse));
}

QImage RoundTrip420(const QImage& Picture, bool Bt709)
{
    const QImage src = Picture.convertToFormat(QImage::Format_RGB888);
    AVFrame* yuv = av_frame_alloc();
    if (!yuv)
        return QImage();
    // Format and size must be set before av_frame_get_buffer, which works out the planes from
    // them.
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = src.width();
    yuv->height = src.height();
    QImage out;
    if (av_frame_get_buffer(yuv, 0) >= 0) {
        SwsContext* ctx = sws_getContext(src.width(), src.height(), AV_PIX_FMT_RGB24, src.width(), src.height(),
                                         AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr,
                                         nullptr);
        if (ctx) {
            const int* coefs = sws_getCoefficients(Bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
            // Full-range RGB in, limited-range YUV out. YuvToRgb below is given the same matrix
            // and range, so the way back undoes this step and the loss left is that of 4:2:0 and
            // rounding.
            sws_setColorspaceDetails(ctx, coefs, 1, coefs, 0, 0, 1 << 16, 1 << 16);
            const uint8_t* srcData[4] = {src.constBits(), nullptr, nullptr, nullptr};
            int srcStride[4] = {static_cast<int>(src.bytesPerLine()), 0, 0, 0};
            sws_scale(ctx, srcData, srcStride, 0, src.height(), yuv->data, yuv->linesize);
            sws_freeContext(ctx);
            out = YuvToRgb(yuv, Bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601, false);
        }
    }
    av_frame_free(&yuv);
    return out;
}

QualityReport CompareWithReference(const std::string& Output, const std::vector<QImage>& Reference)
{
    QualityReport q;
    DecodedVideo v = DecodeVideo(Output);
    if (!v.Ok) {
        q.Error = v.Error;
        return q;
    }
    // Frames are paired by index, so one dropped or doubled frame would set all later ones against
    // the wrong picture.
    if (v.Frames.size() != Reference.size()) {
        q.Error = "decoded " + std::to_string(v.Frames.size()) + " frames, the engine drew " +
                  std::to_string(Reference.size());
        return q;
    }
    q.Frames = static_cast<int>(v.Frames.size());
    q.BitRate = v.BitRate();
    // Higher than any PSNR or margin can be, so the first frame replaces these.
    q.MinPsnr = 1e9;
    q.MinBound = 1e9;
    q.WorstMargin = 1e9;
    double sum = 0, codecSum = 0;
    for (int i = 0; i < q.Frames; ++i) {
        if (v.Frames[i].size() != Reference[i].size()) {
            q.Error = "frame size differs from the reference";
            return q;
        }
        const double p = Psnr(v.Frames[i], Reference[i]);
        const QImage roundTrip = RoundTrip420(Reference[i], Reference[i].height() >= 720);
        const double bound = Psnr(roundTrip, Reference[i]);
        codecSum += Psnr(v.Frames[i], roundTrip);
        // With a bound of 28 dB a frame needs 25, so 26 gives a margin of 1. With a bound of 40 it
        // needs 30, so 29 gives -1.
        const double margin = p - std::min(30.0, bound - 3.0);
        sum += p;
        // The lowest PSNR and the lowest margin can belong to different frames: 27 dB with a bound
        // of 28 has margin 2, while 29 dB with a bound of 40 has -1. BoundAtWorst goes with the
        // former, WorstFrame with the latter.
        if (p < q.MinPsnr) {
            q.MinPsnr = p;
            q.BoundAtWorst = bound;
        }
        q.MinBound = std::min(q.MinBound, bound);
        if (margin < q.WorstMargin) {
            q.WorstMargin = margin;
            q.WorstFrame = i + 1;
        }
    }
    q.MeanPsnr = q.Frames ? sum / q.Frames : 0;
    q.MeanCodecPsnr = q.Frames ? codecSum / q.Frames : 0;
    q.Ok = true;
    return q;
}
