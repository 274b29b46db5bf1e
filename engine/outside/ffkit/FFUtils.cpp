#include "FFUtils.h"

#include "Qelfunction.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// ------------------------------------------------------------ time units ---
int64_t StrToPTS(const std::string& Text)
{
    // Up to three ':'-separated fields; the last may carry a fraction.
    std::vector<std::string> parts;
    std::string cur;
    for (char c : Text) {
        if (c == ':') {
            parts.push_back(cur);
            cur.clear();
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            cur += c;
        }
    }
    parts.push_back(cur);
    if (parts.size() > 3)
        return -1;
    int64_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p.empty())
            return -1;
        bool last = i + 1 == parts.size();
        size_t dot = p.find('.');
        if (dot != std::string::npos && !last)
            return -1;
        std::string whole = p.substr(0, dot);
        std::string frac = dot == std::string::npos ? std::string() : p.substr(dot + 1);
        if (whole.empty() && frac.empty())
            return -1;
        for (char c : whole + frac)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return -1;
        if (whole.size() > 9)
            return -1;
        int64_t v = whole.empty() ? 0 : std::stoll(whole);
        if (i > 0 && v >= 60)  // minutes and seconds after an hour or minute field
            return -1;
        total = total * 60 + v;
        if (last) {
            total *= Unit_Nano;
            int64_t scale = Unit_Nano / 10;
            for (size_t k = 0; k < frac.size() && scale > 0; ++k, scale /= 10)
                total += (frac[k] - '0') * scale;
        }
    }
    return total;
}

std::string FormatPTS(int64_t PTS, int Decimals)
{
    Decimals = std::clamp(Decimals, 0, 6);
    bool negative = PTS < 0;
    uint64_t v = negative ? static_cast<uint64_t>(-(PTS + 1)) + 1 : static_cast<uint64_t>(PTS);
    uint64_t unit = 1;
    for (int i = Decimals; i < 6; ++i)
        unit *= 10;
    v = (v + unit / 2) / unit;  // round to the digits shown
    uint64_t perSecond = static_cast<uint64_t>(Unit_Nano) / unit;
    uint64_t frac = v % perSecond;
    uint64_t secs = v / perSecond;
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%s%02llu:%02llu:%02llu", negative ? "-" : "",
                          static_cast<unsigned long long>(secs / 3600),
                          static_cast<unsigned long long>(secs / 60 % 60),
                          static_cast<unsigned long long>(secs % 60));
    if (Decimals > 0)
        std::snprintf(buf + n, sizeof buf - n, ".%0*llu", Decimals, static_cast<unsigned long long>(frac));
    return buf;
}

// ---------------------------------------------------------- encoder names ---
namespace {

struct TCodecName {
    const char* Display;
    const char* Encoder;
};

const TCodecName VideoCodecNames[] = {
    {"H264", "libx264"},        {"MPEG4", "mpeg4"},       {"XVID", "libxvid"},
    {"WMV2", "wmv2"},           {"WMV1", "wmv1"},         {"MSMPEG4", "msmpeg4"},
    {"FLV", "flv"},             {"MPEG2", "mpeg2video"},  {"MPEG1", "mpeg1video"},
    {"H263", "h263"},           {"MJPEG", "mjpeg"},       {"DV", "dvvideo"},
    {"VP8", "libvpx"},          {"THEORA", "libtheora"},  {"RV10", "rv10"},
};

} // namespace

std::string VideoEncoderCode(const std::string& CodecName)
{
    std::string key = UpperCase(CodecName);
    key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c == ' ' || c == '.' || c == '-'; }),
              key.end());
    for (const TCodecName& n : VideoCodecNames)
        if (key == n.Display)
            return n.Encoder;
    return LowerCase(CodecName);
}

// ------------------------------------------------------------ format table ---
namespace {

const char* const AnyRates = "10;12;15;20;23.976;24;25;29.97;30";

} // namespace

// Ordinal: ext, name, muxer, default video, video encoders, frame rates,
// default audio, audio encoders, channels, audio bit rate, sample rate,
// needs audio.
const TVideoOutputInfo ALL_VFS[VideoFormatCount] = {
    /* 0 */ {".mpg", "VCD", "vcd", "MPEG1", "MPEG1", "25;29.97", "mp2", "mp2", 2, 224000, 44100, false},
    /* 1 */ {".mpg", "SVCD", "svcd", "MPEG2", "MPEG2", "25;29.97", "mp2", "mp2", 2, 224000, 44100, false},
    /* 2 */ {".vob", "DVD", "dvd", "MPEG2", "MPEG2", "25;29.97", "ac3", "ac3;mp2", 2, 192000, 48000, false},
    /* 3 */ {".3gp", "3GP", "3gp", "H263", "H263;MPEG4;H264", "10;12;15", "aac", "aac", 1, 32000, 22050, false},
    /* 4 */ {".avi", "AVI", "avi", "MPEG4", "MPEG4;XVID;H264", AnyRates, "libmp3lame", "libmp3lame;mp2;ac3", 2, 128000, 44100, false},
    /* 5 */ {".flv", "FLV", "flv", "FLV", "FLV;H264", AnyRates, "libmp3lame", "libmp3lame;aac", 2, 128000, 44100, false},
    /* 6 */ {".mp4", "iPod", "ipod", "H264", "H264;MPEG4", "15;20;23.976;24;25;29.97;30", "aac", "aac", 2, 128000, 44100, false},
    /* 7 */ {".mkv", "MKV", "matroska", "H264", "H264;MPEG4;XVID", AnyRates, "aac", "aac;libvorbis;libmp3lame;ac3", 2, 128000, 44100, false},
    /* 8 */ {".mov", "MOV", "mov", "H264", "H264;MPEG4", AnyRates, "aac", "aac;ac3", 2, 128000, 44100, false},
    /* 9 */ {".mp4", "MP4", "mp4", "H264", "H264;MPEG4;XVID", AnyRates, "aac", "aac;libmp3lame", 2, 128000, 44100, false},
    /* 10 */ {".mp4", "PSP", "psp", "MPEG4", "MPEG4;H264", "15;20;23.976;24;25;29.97;30", "aac", "aac", 2, 128000, 48000, true},
    /* 11 */ {".mp4", "iPhone", "ipod", "H264", "H264;MPEG4", "15;20;23.976;24;25;29.97;30", "aac", "aac", 2, 128000, 44100, false},
    /* 12 */ {".mp4", "Apple TV", "mp4", "H264", "H264;MPEG4", "23.976;24;25;29.97;30", "aac", "aac", 2, 160000, 48000, false},
    /* 13 */ {".wmv", "Zune", "asf", "WMV2", "WMV2;WMV1", "15;20;23.976;24;25;29.97;30", "wmav2", "wmav2", 2, 128000, 44100, false},
    /* 14 */ {".wmv", "WMV", "asf", "WMV2", "WMV2;WMV1;MSMPEG4", AnyRates, "wmav2", "wmav2", 2, 128000, 44100, false},
    /* 15 */ {".mpg", "MPEG-1", "mpeg", "MPEG1", "MPEG1", "23.976;24;25;29.97;30", "mp2", "mp2", 2, 224000, 44100, false},
    /* 16 */ {".mpg", "MPEG2", "vob", "MPEG2", "MPEG2", "25", "ac3", "ac3;mp2", 2, 192000, 48000, false},
    /* 17 */ {".mpg", "MPG", "vob", "MPEG2", "MPEG2", "30", "ac3", "ac3;mp2", 2, 192000, 48000, false},
    /* 18 */ {".3g2", "3G2", "3g2", "H263", "H263;MPEG4", "10;12;15", "aac", "aac", 1, 32000, 22050, false},
    /* 19 */ {".asf", "ASF", "asf", "MSMPEG4", "MSMPEG4;WMV2;WMV1", AnyRates, "wmav2", "wmav2", 2, 128000, 44100, false},
    /* 20 */ {".dv", "DV", "dv", "DV", "DV", "25;29.97", "pcm_s16le", "pcm_s16le", 2, 1536000, 48000, false},
    /* 21 */ {".m4v", "M4V", "ipod", "H264", "H264;MPEG4", "15;20;23.976;24;25;29.97;30", "aac", "aac", 2, 128000, 44100, false},
    /* 22 */ {".avi", "MJPEG AVI", "avi", "MJPEG", "MJPEG", AnyRates, "pcm_s16le", "pcm_s16le;libmp3lame", 2, 1411200, 44100, false},
    /* 23 */ {".swf", "SWF", "swf", "FLV", "FLV", "10;12;15;20;24;25;30", "libmp3lame", "libmp3lame", 2, 128000, 44100, false},
    /* 24 */ {".webm", "WebM", "webm", "VP8", "VP8", AnyRates, "libvorbis", "libvorbis", 2, 128000, 44100, false},
    /* 25 */ {".ogv", "OGG", "ogg", "THEORA", "THEORA", AnyRates, "libvorbis", "libvorbis", 2, 128000, 44100, false},
    /* 26 */ {".ts", "MPEG-TS", "mpegts", "H264", "H264;MPEG2", AnyRates, "aac", "aac;mp2;ac3", 2, 128000, 48000, false},
    /* 27 */ {".m2ts", "M2TS", "mpegts", "H264", "H264;MPEG2", "23.976;24;25;29.97;30", "ac3", "ac3;aac", 2, 192000, 48000, false},
    /* 28 */ {".wmv", "Xbox 360", "asf", "WMV2", "WMV2", "23.976;24;25;29.97;30", "wmav2", "wmav2", 2, 128000, 44100, false},
    /* 29 */ {".mp4", "PS3", "mp4", "H264", "H264;MPEG4", "23.976;24;25;29.97;30", "aac", "aac", 2, 128000, 48000, false},
    /* 30 */ {".mp4", "BlackBerry", "mp4", "MPEG4", "MPEG4;H264", "15;20;24;25;30", "aac", "aac", 2, 96000, 44100, false},
    /* 31 */ {".mp4", "Android", "mp4", "H264", "H264;MPEG4", AnyRates, "aac", "aac", 2, 128000, 44100, false},
    /* 32 */ {".mp4", "iPad", "ipod", "H264", "H264", "23.976;24;25;29.97;30", "aac", "aac", 2, 160000, 48000, false},
    /* 33 */ {".3gp", "Nokia", "3gp", "MPEG4", "MPEG4;H263", "10;12;15;20;25", "aac", "aac", 1, 64000, 22050, false},
    /* 34 */ {".rm", "RM", "rm", "RV10", "RV10", "10;12;15;20;25;30", "ac3", "ac3", 2, 128000, 44100, false},
    /* 35 */ {".mp4", "HD MP4", "mp4", "H264", "H264", "23.976;24;25;29.97;30", "aac", "aac;ac3", 2, 192000, 48000, false},
    /* 36 */ {".mkv", "HD MKV", "matroska", "H264", "H264", "23.976;24;25;29.97;30", "ac3", "ac3;aac", 2, 384000, 48000, false},
    /* 37 */ {".wmv", "HD WMV", "asf", "WMV2", "WMV2", "23.976;24;25;29.97;30", "wmav2", "wmav2", 2, 192000, 48000, false},
    /* 38 */ {"", "", "", "", "", "", "", "", 0, 0, 0, false},
};

// Suggested bit rate: the encoder's share of pixels per second times a
// number of bits per pixel.
//
//   bit rate = Width x Height x FrameRate x BitsPerPixel(codec, quality)
//
// BitsPerPixel is 0.06 / 0.10 / 0.16 for H.264 at low / middle / high
// quality (custom counts as middle); the older codecs need more for the same
// picture: MPEG-4 part 2, WMV, FLV and the other H.263 kin x 1.6, MPEG-1 and
// MPEG-2 x 2.2, Motion JPEG and DV x 6. The result is clamped to
// 64 kbit/s .. 25 Mbit/s and rounded to whole kbit/s. Example: 480 x 360 at
// 25 fps in MP4 gives 259 / 432 / 691 kbit/s.
int TVideoOutputInfo::VBitrate(int Width, int Height, int FrameRate, TVQuality Quality) const
{
    if (Width <= 0 || Height <= 0 || FrameRate <= 0 || Muxer[0] == '\0')
        return 0;
    static const double BitsPerPixel[3] = {0.06, 0.10, 0.16};
    double bpp = BitsPerPixel[(Quality >= vqLow && Quality <= vqHigh) ? Quality : vqMiddle];
    std::string codec = VideoEncoderCode(DefaultVideoCodec);
    double factor = 1.6;
    if (codec == "libx264" || codec == "libvpx" || codec == "libtheora")
        factor = codec == "libx264" ? 1.0 : 1.2;
    else if (codec == "mpeg2video" || codec == "mpeg1video")
        factor = 2.2;
    else if (codec == "mjpeg" || codec == "dvvideo")
        factor = 6.0;
    double rate = static_cast<double>(Width) * Height * FrameRate * bpp * factor;
    rate = std::clamp(rate, 64000.0, 25000000.0);
    return static_cast<int>(std::lround(rate / 1000.0)) * 1000;
}

int VBitrate(int Format, int Width, int Height, int FrameRate, TVQuality Quality)
{
    if (Format < 0 || Format >= vfNone)
        return 0;
    return ALL_VFS[Format].VBitrate(Width, Height, FrameRate, Quality);
}

std::string TVideoOutputInfo::DefFPS() const
{
    std::string last;
    const std::string rates = FrameRates;
    size_t start = 0;
    while (start <= rates.size()) {
        size_t end = rates.find(';', start);
        if (end == std::string::npos)
            end = rates.size();
        const std::string rate = rates.substr(start, end - start);
        if (rate == "25")
            return rate;
        if (!rate.empty())
            last = rate;
        start = end + 1;
    }
    return last;
}

namespace {

std::vector<std::string> SplitList(const char* List)
{
    std::vector<std::string> items;
    const std::string text = List;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

} // namespace

TVideoFormatInfo VideoFormatInfo(TVideoFormat Format)
{
    const TVideoFormat f = Format < VideoFormatCount ? Format : vfNone;
    const TVideoOutputInfo& e = ALL_VFS[f];
    TVideoFormatInfo info;
    info.Format = f;
    info.Ext = e.Ext;
    info.Description = e.Name;
    info.VideoCodecs = SplitList(e.VideoCodecs);
    info.DefaultVideoCodec = e.DefaultVideoCodec;
    info.AudioCodecs = SplitList(e.AudioCodecs);
    info.DefaultAudioCodec = e.DefaultAudioCodec;
    info.FrameRates = SplitList(e.FrameRates);
    info.DefaultFrameRate = e.DefFPS();
    info.DefaultSampleRate = e.DefaultSampleRate;
    info.DefaultChannels = e.DefaultChannels;
    info.DefaultAudioBitrate = e.DefaultAudioBitrate;
    return info;
}
