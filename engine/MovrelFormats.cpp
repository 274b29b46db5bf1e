// The table of output formats and encoders.
#include "MovrelFormats.h"

#include <algorithm>
#include <cctype>
#include <cmath>

// A row names only the fields it sets; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// ----------------------------------------------------------------- encoders ---
namespace {

// Quality floors of the rate controls (FFVideoQuality.cpp tells how they
// were measured): x264's rate factor at the middle quality and its range
// (0 would code lossless); the quantiser ceilings of libavcodec's MPEG-4
// part 2, of its H.263 kin (FLV, MS MPEG-4, WMV), of MPEG-1/2 and of Xvid.
constexpr TQualityFloor X264Factor = {0.10, 24, 1, 28};
constexpr TQualityFloor Mpeg4Floor = {0.16, 10, 3, 12};
constexpr TQualityFloor H263Floor = {0.16, 9, 3, 12};
constexpr TQualityFloor Mpeg12Floor = {0.22, 8, 3, 12};
constexpr TQualityFloor XvidFloor = {0.16, 8, 3, 12};
// libvpx's VP9 rate factor (its constrained quality level, 0-63). The rate
// is a ceiling in libvpx's constrained quality: the factor is the best
// quality the encoder need not go beyond. At 8 steps for twice the bits it
// reaches 4 at twice the middle rate, where a screen recording came within
// 1.3 dB of libvpx's plain average rate at the same rate (at 16 it lost 10
// dB, as libvpx stopped at the factor with half the bits spent).
constexpr TQualityFloor Vp9Factor = {0.08, 12, 4, 40, 8};
// SVT-AV1's rate factor (0-63) moves by about 14 for twice the bits on GIF
// content (dithered sprites took 2.7, 2.0, 1.3 and 0.7 MB at 20, 30, 40 and
// 50); capped at the rate (SVT-AV1's capped rate factor).
constexpr TQualityFloor Av1Factor = {0.07, 30, 8, 55, 14};

// x264 keeps, per picture in flight, the picture with its borders, its
// half-pel planes and its lowres copy (about four times the 4:2:0 picture);
// eight pictures whatever the threads; the medium preset looks 40 frames ahead.
constexpr TEncoderMemory X264Memory = {6, 8, 40};
// SVT-AV1 (preset 8) took about 100 bytes a pixel with one thread and 25
// more for each further one (4K: 0.86 GB with one, 1.7 GB with four), and
// has no lookahead to bound here: counted as four pictures of 20 bytes a
// pixel fixed and two for each thread.
constexpr TEncoderMemory SvtAv1Memory = {20, 4, 0};

} // namespace

// clang-format off
const TVideoEncoderInfo ALL_VENCODERS[] = {
    {.Name = "H264", .Encoder = "libx264", .Substitute = "mpeg4", .BitsFactor = 1.0,
     .RateControl = rcRateFactor, .Floor = X264Factor, .Memory = X264Memory},
    {.Name = "MPEG4", .Encoder = "mpeg4", .RateControl = rcCeiling, .Floor = Mpeg4Floor},
    {.Name = "XVID", .Encoder = "libxvid", .Substitute = "mpeg4", .RateControl = rcFixedCeiling, .Floor = XvidFloor},
    {.Name = "WMV2", .Encoder = "wmv2", .RateControl = rcCeiling, .Floor = H263Floor},
    {.Name = "WMV1", .Encoder = "wmv1", .RateControl = rcCeiling, .Floor = H263Floor},
    {.Name = "MSMPEG4", .Encoder = "msmpeg4", .RateControl = rcCeiling, .Floor = H263Floor},
    {.Name = "FLV", .Encoder = "flv", .RateControl = rcCeiling, .Floor = H263Floor},
    {.Name = "MPEG2", .Encoder = "mpeg2video", .BitsFactor = 2.2, .RateControl = rcCeiling, .Floor = Mpeg12Floor},
    {.Name = "MPEG1", .Encoder = "mpeg1video", .BitsFactor = 2.2, .RateControl = rcCeiling, .Floor = Mpeg12Floor},
    {.Name = "H263", .Encoder = "h263", .RateControl = rcCeiling, .Floor = H263Floor},
    {.Name = "MJPEG", .Encoder = "mjpeg", .BitsFactor = 6.0},
    {.Name = "DV", .Encoder = "dvvideo", .BitsFactor = 6.0},
    {.Name = "VP8", .Encoder = "libvpx", .Substitute = "mpeg4", .BitsFactor = 1.2},
    {.Name = "THEORA", .Encoder = "libtheora", .Substitute = "mpeg4", .BitsFactor = 1.2},
    {.Name = "RV10", .Encoder = "rv10"},
    {.Name = "VP9", .Encoder = "libvpx-vp9", .BitsFactor = 0.8, .RateControl = rcRateFactor, .Floor = Vp9Factor,
     .Alpha = true},
    // SVT-AV1 takes pictures of 64 x 64 pixels and more.
    {.Name = "AV1", .Encoder = "libsvtav1", .Substitute = "libaom-av1", .BitsFactor = 0.7,
     .RateControl = rcRateFactor, .Floor = Av1Factor, .Memory = SvtAv1Memory, .MinSide = 64},
    // The animated picture formats' encoders: no bit rate, a quality or none.
    {.Name = "WEBP", .Encoder = "libwebp_anim", .Alpha = true},
    {.Name = "APNG", .Encoder = "apng", .Alpha = true},
    // Named by their codes only.
    {.Encoder = "msmpeg4v2", .RateControl = rcCeiling, .Floor = H263Floor},
    {.Encoder = "h263p", .RateControl = rcCeiling, .Floor = H263Floor},
    // AV1 where FFmpeg has no SVT-AV1: libaom at the average rate.
    {.Encoder = "libaom-av1", .BitsFactor = 0.7},
};
// clang-format on
const int VideoEncoderCount = static_cast<int>(std::size(ALL_VENCODERS));

const TAudioEncoderInfo ALL_AENCODERS[] = {
    {"aac", ""}, {"libfaac", "aac"}, {"libfdk_aac", "aac"}, {"libvo_aacenc", "aac"}, {"libmp3lame", "mp2"},
    {"mp2", ""}, {"ac3", ""},        {"wmav2", ""},         {"libvorbis", "vorbis"}, {"pcm_s16le", ""},
    {"libopus", "libvorbis"},
};
const int AudioEncoderCount = static_cast<int>(std::size(ALL_AENCODERS));

namespace {

std::string Lower(std::string Text)
{
    for (char& c : Text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Text;
}

} // namespace

const TVideoEncoderInfo* FindVideoEncoder(const std::string& Name)
{
    std::string key;
    for (char c : Name)
        if (c != ' ' && c != '.' && c != '-')
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const TVideoEncoderInfo& e : ALL_VENCODERS)
        if (e.Name[0] && key == e.Name)
            return &e;
    return FindVideoEncoderCode(Lower(Name));
}

const TVideoEncoderInfo* FindVideoEncoderCode(const std::string& Encoder)
{
    for (const TVideoEncoderInfo& e : ALL_VENCODERS)
        if (Encoder == e.Encoder)
            return &e;
    return nullptr;
}

const TAudioEncoderInfo* FindAudioEncoder(const std::string& Encoder)
{
    for (const TAudioEncoderInfo& e : ALL_AENCODERS)
        if (Encoder == e.Encoder)
            return &e;
    return nullptr;
}

// ------------------------------------------------------------------ formats ---
namespace {

constexpr const char* AnyRates = "10;12;15;20;23.976;24;25;29.97;30";
constexpr const char* DeviceRates = "15;20;23.976;24;25;29.97;30";
constexpr const char* FilmRates = "23.976;24;25;29.97;30";

} // namespace

// Rows by ordinal. The offered formats also say where the program lists
// them, which extension they own, how the program's descriptions name them
// and how their icon looks.
// A row's lines group its identity, its video, its audio and what the
// program shows of it.
// clang-format off
const TVideoOutputInfo ALL_VFS[VideoFormatCount] = {
    /* 0 */ {.Ext = ".mpg", .Name = "VCD", .Muxer = "vcd", .DefaultVideoCodec = "MPEG1", .VideoCodecs = "MPEG1",
             .FrameRates = "25;29.97", .DefaultAudioCodec = "mp2", .AudioCodecs = "mp2",
             .DefaultChannels = 2, .DefaultAudioBitrate = 224000, .DefaultSampleRate = 44100},
    /* 1 */ {.Ext = ".mpg", .Name = "SVCD", .Muxer = "svcd", .DefaultVideoCodec = "MPEG2", .VideoCodecs = "MPEG2",
             .FrameRates = "25;29.97", .DefaultAudioCodec = "mp2", .AudioCodecs = "mp2",
             .DefaultChannels = 2, .DefaultAudioBitrate = 224000, .DefaultSampleRate = 44100},
    /* 2 */ {.Ext = ".vob", .Name = "DVD", .Muxer = "dvd", .DefaultVideoCodec = "MPEG2", .VideoCodecs = "MPEG2",
             .FrameRates = "25;29.97", .DefaultAudioCodec = "ac3", .AudioCodecs = "ac3;mp2",
             .DefaultChannels = 2, .DefaultAudioBitrate = 192000, .DefaultSampleRate = 48000},
    /* 3 */ {.Ext = ".3gp", .Name = "3GP", .Muxer = "3gp", .DefaultVideoCodec = "H263", .VideoCodecs = "H263;MPEG4;H264",
             .FrameRates = "10;12;15", .DefaultAudioCodec = "aac", .AudioCodecs = "aac",
             .DefaultChannels = 1, .DefaultAudioBitrate = 32000, .DefaultSampleRate = 22050, .FastStart = true},
    /* 4 */ {.Ext = ".avi", .Name = "AVI", .Muxer = "avi", .DefaultVideoCodec = "MPEG4", .VideoCodecs = "MPEG4;XVID;H264",
             .FrameRates = AnyRates, .DefaultAudioCodec = "libmp3lame", .AudioCodecs = "libmp3lame;mp2;ac3",
             .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100,
             .Offer = 1, .OwnsExtension = true, .FamilyName = "AVI",
             .Icon = "avi", .IconText = "AVI", .IconColour = 0x3478DC},
    /* 5 */ {.Ext = ".flv", .Name = "FLV", .Muxer = "flv", .DefaultVideoCodec = "FLV", .VideoCodecs = "FLV;H264",
             .FrameRates = AnyRates, .DefaultAudioCodec = "libmp3lame", .AudioCodecs = "libmp3lame;aac",
             .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100,
             .Offer = 6, .OwnsExtension = true, .FamilyName = "FLV",
             .Icon = "flv", .IconText = "FLV", .IconColour = 0xC82832},
    /* 6 */ {.Ext = ".mp4", .Name = "iPod", .Muxer = "ipod", .DefaultVideoCodec = "H264", .VideoCodecs = "H264;MPEG4",
             .FrameRates = DeviceRates, .DefaultAudioCodec = "aac", .AudioCodecs = "aac",
             .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100, .FastStart = true},
    /* 7 */ {.Ext = ".mkv", .Name = "MKV", .Muxer = "matroska", .DefaultVideoCodec = "H264", .VideoCodecs = "H264;MPEG4;XVID;AV1",
             .FrameRates = AnyRates, .DefaultAudioCodec = "aac", .AudioCodecs = "aac;libvorbis;libmp3lame;ac3",
             .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100,
             .Offer = 5, .OwnsExtension = true, .FamilyName = "MKV",
             .Icon = "mkv", .IconText = "MKV", .IconColour = 0x7846BE},
    /* 8 */ {.Ext = ".mov", .Name = "MOV", .Muxer = "mov", .DefaultVideoCodec = "H264", .VideoCodecs = "H264;MPEG4",
             .FrameRates = AnyRates, .DefaultAudioCodec = "aac", .AudioCodecs = "aac;ac3",
             .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100, .FastStart = true,
             .Offer = 7, .OwnsExtension = true, .FamilyName = "MOV",
             .Icon = "mov", .IconText = "MOV", .IconColour = 0x465A6E},
    /* 9 */ {.Ext = ".mp4", .Name = "MP4", .Muxer = "mp4", .DefaultVideoCodec = "H264", .VideoCodecs = "H264;MPEG4;XVID;AV1",
             .FrameRates = AnyRates, .DefaultAudioCodec = "aac", .AudioCodecs = "aac;libmp3lame",
             .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100, .FastStart = true,
             .Offer = 3, .OwnsExtension = true, .FamilyName = "MP4",
             .Icon = "mp4", .IconText = "MP4", .IconColour = 0xDC5A28},
    // A PSP checks the stream's profile, and its muxer wants an audio track.
    /* 10 */ {.Ext = ".mp4", .Name = "PSP", .Muxer = "psp", .DefaultVideoCodec = "MPEG4", .VideoCodecs = "MPEG4;H264",
              .FrameRates = DeviceRates, .DefaultAudioCodec = "aac", .AudioCodecs = "aac",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 48000,
              .NeedsAudio = true, .FastStart = true,
              .Offer = 2, .FamilyName = "PSP",
              .Icon = "psp", .IconText = "PSP", .IconColour = 0x282830,
              .OwnVideoCodecOnly = true, .Profile = dpPSP},
    /* 11 */ {.Ext = ".mp4", .Name = "iPhone", .Muxer = "ipod", .DefaultVideoCodec = "H264", .VideoCodecs = "H264;MPEG4",
              .FrameRates = DeviceRates, .DefaultAudioCodec = "aac", .AudioCodecs = "aac",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100, .FastStart = true},
    /* 12 */ {.Ext = ".mp4", .Name = "Apple TV", .Muxer = "mp4", .DefaultVideoCodec = "H264", .VideoCodecs = "H264;MPEG4",
              .FrameRates = FilmRates, .DefaultAudioCodec = "aac", .AudioCodecs = "aac",
              .DefaultChannels = 2, .DefaultAudioBitrate = 160000, .DefaultSampleRate = 48000, .FastStart = true},
    /* 13 */ {.Ext = ".wmv", .Name = "Zune", .Muxer = "asf", .DefaultVideoCodec = "WMV2", .VideoCodecs = "WMV2;WMV1",
              .FrameRates = DeviceRates, .DefaultAudioCodec = "wmav2", .AudioCodecs = "wmav2",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100},
    /* 14 */ {.Ext = ".wmv", .Name = "WMV", .Muxer = "asf", .DefaultVideoCodec = "WMV2", .VideoCodecs = "WMV2;WMV1;MSMPEG4",
              .FrameRates = AnyRates, .DefaultAudioCodec = "wmav2", .AudioCodecs = "wmav2",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100,
              .Offer = 4, .OwnsExtension = true, .FamilyName = "WMV",
              .Icon = "wmv", .IconText = "WMV", .IconColour = 0x28965A},
    /* 15 */ {.Ext = ".mpg", .Name = "MPEG-1", .Muxer = "mpeg", .DefaultVideoCodec = "MPEG1", .VideoCodecs = "MPEG1",
              .FrameRates = FilmRates, .DefaultAudioCodec = "mp2", .AudioCodecs = "mp2",
              .DefaultChannels = 2, .DefaultAudioBitrate = 224000, .DefaultSampleRate = 44100},
    /* 16 */ {.Ext = ".mpg", .Name = "MPEG2", .Muxer = "vob", .DefaultVideoCodec = "MPEG2", .VideoCodecs = "MPEG2",
              .FrameRates = "25", .DefaultAudioCodec = "ac3", .AudioCodecs = "ac3;mp2",
              .DefaultChannels = 2, .DefaultAudioBitrate = 192000, .DefaultSampleRate = 48000,
              .Offer = 8, .FamilyName = "MPEG-2",
              .Icon = "mpeg2", .IconText = "MPG", .IconColour = 0x1482A0},
    /* 17 */ {.Ext = ".mpg", .Name = "MPG", .Muxer = "vob", .DefaultVideoCodec = "MPEG2", .VideoCodecs = "MPEG2",
              .FrameRates = "30", .DefaultAudioCodec = "ac3", .AudioCodecs = "ac3;mp2",
              .DefaultChannels = 2, .DefaultAudioBitrate = 192000, .DefaultSampleRate = 48000,
              .Offer = 9, .OwnsExtension = true, .FamilyName = "MPEG-2",
              .Icon = "mpeg2", .IconText = "MPG", .IconColour = 0x1482A0},
    /* 18 */ {.Ext = ".3g2", .Name = "3G2", .Muxer = "3g2", .DefaultVideoCodec = "H263", .VideoCodecs = "H263;MPEG4",
              .FrameRates = "10;12;15", .DefaultAudioCodec = "aac", .AudioCodecs = "aac",
              .DefaultChannels = 1, .DefaultAudioBitrate = 32000, .DefaultSampleRate = 22050},
    /* 19 */ {.Ext = ".asf", .Name = "ASF", .Muxer = "asf", .DefaultVideoCodec = "MSMPEG4", .VideoCodecs = "MSMPEG4;WMV2;WMV1",
              .FrameRates = AnyRates, .DefaultAudioCodec = "wmav2", .AudioCodecs = "wmav2",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100},
    /* 20 */ {.Ext = ".dv", .Name = "DV", .Muxer = "dv", .DefaultVideoCodec = "DV", .VideoCodecs = "DV",
              .FrameRates = "25;29.97", .DefaultAudioCodec = "pcm_s16le", .AudioCodecs = "pcm_s16le",
              .DefaultChannels = 2, .DefaultAudioBitrate = 1536000, .DefaultSampleRate = 48000},
    /* 21 */ {.Ext = ".m4v", .Name = "M4V", .Muxer = "ipod", .DefaultVideoCodec = "H264", .VideoCodecs = "H264;MPEG4",
              .FrameRates = DeviceRates, .DefaultAudioCodec = "aac", .AudioCodecs = "aac",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100, .FastStart = true},
    /* 22 */ {.Ext = ".avi", .Name = "MJPEG AVI", .Muxer = "avi", .DefaultVideoCodec = "MJPEG", .VideoCodecs = "MJPEG",
              .FrameRates = AnyRates, .DefaultAudioCodec = "pcm_s16le", .AudioCodecs = "pcm_s16le;libmp3lame",
              .DefaultChannels = 2, .DefaultAudioBitrate = 1411200, .DefaultSampleRate = 44100},
    /* 23 */ {.Ext = ".swf", .Name = "SWF", .Muxer = "swf", .DefaultVideoCodec = "FLV", .VideoCodecs = "FLV",
              .FrameRates = "10;12;15;20;24;25;30", .DefaultAudioCodec = "libmp3lame", .AudioCodecs = "libmp3lame",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100},
    // The web's video: VP9 (with transparency) or AV1, and Opus.
    /* 24 */ {.Ext = ".webm", .Name = "WebM", .Muxer = "webm", .DefaultVideoCodec = "VP9", .VideoCodecs = "VP9;AV1",
              .FrameRates = AnyRates, .DefaultAudioCodec = "libopus", .AudioCodecs = "libopus",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 48000,
              .Offer = 10, .OwnsExtension = true, .FamilyName = "WebM",
              .Icon = "webm", .IconText = "WBM", .IconColour = 0x3C8C2C, .Alpha = true},
    /* 25 */ {.Ext = ".ogv", .Name = "OGG", .Muxer = "ogg", .DefaultVideoCodec = "THEORA", .VideoCodecs = "THEORA",
              .FrameRates = AnyRates, .DefaultAudioCodec = "libvorbis", .AudioCodecs = "libvorbis",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100},
    /* 26 */ {.Ext = ".ts", .Name = "MPEG-TS", .Muxer = "mpegts", .DefaultVideoCodec = "H264", .VideoCodecs = "H264;MPEG2",
              .FrameRates = AnyRates, .DefaultAudioCodec = "aac", .AudioCodecs = "aac;mp2;ac3",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 48000},
    /* 27 */ {.Ext = ".m2ts", .Name = "M2TS", .Muxer = "mpegts", .DefaultVideoCodec = "H264", .VideoCodecs = "H264;MPEG2",
              .FrameRates = FilmRates, .DefaultAudioCodec = "ac3", .AudioCodecs = "ac3;aac",
              .DefaultChannels = 2, .DefaultAudioBitrate = 192000, .DefaultSampleRate = 48000},
    /* 28 */ {.Ext = ".wmv", .Name = "Xbox 360", .Muxer = "asf", .DefaultVideoCodec = "WMV2", .VideoCodecs = "WMV2",
              .FrameRates = FilmRates, .DefaultAudioCodec = "wmav2", .AudioCodecs = "wmav2",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100},
    /* 29 */ {.Ext = ".mp4", .Name = "PS3", .Muxer = "mp4", .DefaultVideoCodec = "H264", .VideoCodecs = "H264;MPEG4",
              .FrameRates = FilmRates, .DefaultAudioCodec = "aac", .AudioCodecs = "aac",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 48000, .FastStart = true},
    /* 30 */ {.Ext = ".mp4", .Name = "BlackBerry", .Muxer = "mp4", .DefaultVideoCodec = "MPEG4", .VideoCodecs = "MPEG4;H264",
              .FrameRates = "15;20;24;25;30", .DefaultAudioCodec = "aac", .AudioCodecs = "aac",
              .DefaultChannels = 2, .DefaultAudioBitrate = 96000, .DefaultSampleRate = 44100, .FastStart = true},
    /* 31 */ {.Ext = ".mp4", .Name = "Android", .Muxer = "mp4", .DefaultVideoCodec = "H264", .VideoCodecs = "H264;MPEG4",
              .FrameRates = AnyRates, .DefaultAudioCodec = "aac", .AudioCodecs = "aac",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100, .FastStart = true},
    /* 32 */ {.Ext = ".mp4", .Name = "iPad", .Muxer = "ipod", .DefaultVideoCodec = "H264", .VideoCodecs = "H264",
              .FrameRates = FilmRates, .DefaultAudioCodec = "aac", .AudioCodecs = "aac",
              .DefaultChannels = 2, .DefaultAudioBitrate = 160000, .DefaultSampleRate = 48000, .FastStart = true},
    /* 33 */ {.Ext = ".3gp", .Name = "Nokia", .Muxer = "3gp", .DefaultVideoCodec = "MPEG4", .VideoCodecs = "MPEG4;H263",
              .FrameRates = "10;12;15;20;25", .DefaultAudioCodec = "aac", .AudioCodecs = "aac",
              .DefaultChannels = 1, .DefaultAudioBitrate = 64000, .DefaultSampleRate = 22050, .FastStart = true},
    /* 34 */ {.Ext = ".rm", .Name = "RM", .Muxer = "rm", .DefaultVideoCodec = "RV10", .VideoCodecs = "RV10",
              .FrameRates = "10;12;15;20;25;30", .DefaultAudioCodec = "ac3", .AudioCodecs = "ac3",
              .DefaultChannels = 2, .DefaultAudioBitrate = 128000, .DefaultSampleRate = 44100},
    /* 35 */ {.Ext = ".mp4", .Name = "HD MP4", .Muxer = "mp4", .DefaultVideoCodec = "H264", .VideoCodecs = "H264",
              .FrameRates = FilmRates, .DefaultAudioCodec = "aac", .AudioCodecs = "aac;ac3",
              .DefaultChannels = 2, .DefaultAudioBitrate = 192000, .DefaultSampleRate = 48000, .FastStart = true},
    /* 36 */ {.Ext = ".mkv", .Name = "HD MKV", .Muxer = "matroska", .DefaultVideoCodec = "H264", .VideoCodecs = "H264",
              .FrameRates = FilmRates, .DefaultAudioCodec = "ac3", .AudioCodecs = "ac3;aac",
              .DefaultChannels = 2, .DefaultAudioBitrate = 384000, .DefaultSampleRate = 48000},
    /* 37 */ {.Ext = ".wmv", .Name = "HD WMV", .Muxer = "asf", .DefaultVideoCodec = "WMV2", .VideoCodecs = "WMV2",
              .FrameRates = FilmRates, .DefaultAudioCodec = "wmav2", .AudioCodecs = "wmav2",
              .DefaultChannels = 2, .DefaultAudioBitrate = 192000, .DefaultSampleRate = 48000},
    /* 38 */ {},  // vfNone
    // Animated pictures: every GIF frame keeps its own delay, its
    // transparency and the GIF's loop count.
    /* 39 */ {.Ext = ".webp", .Name = "WebP", .Muxer = "webp", .DefaultVideoCodec = "WEBP", .VideoCodecs = "WEBP",
              .Offer = 11, .OwnsExtension = true, .FamilyName = "animated WebP",
              .Icon = "webp", .IconText = "WBP", .IconColour = 0x1E7896,
              .Timing = ptFrameDelays, .Coding = pcQuality, .Alpha = true},
    /* 40 */ {.Ext = ".apng", .Name = "APNG", .Muxer = "apng", .DefaultVideoCodec = "APNG", .VideoCodecs = "APNG",
              .Offer = 12, .OwnsExtension = true, .FamilyName = "animated PNG",
              .Icon = "apng", .IconText = "APNG", .IconColour = 0xB4503C,
              .Timing = ptFrameDelays, .Coding = pcLossless, .Alpha = true},
};
// clang-format on

// Suggested bit rate: the encoder's share of pixels per second times a
// number of bits per pixel.
//
//   bit rate = Width x Height x FrameRate x BitsPerPixel(quality) x BitsFactor(encoder)
//
// BitsPerPixel is 0.06 / 0.10 / 0.16 at low / middle / high quality (custom
// counts as middle), what H.264 needs; the format's default encoder needs
// BitsFactor times that (MPEG-4 part 2, WMV, FLV and the other H.263 kin
// 1.6, VP8 and Theora 1.2, VP9 0.8, AV1 0.7, MPEG-1 and MPEG-2 2.2, Motion JPEG and
// DV 6). The result is clamped to 64 kbit/s .. 25 Mbit/s and rounded to
// whole kbit/s. The animated picture formats have no bit rate (0).
// Example: 480 x 360 at 25 fps in MP4 gives 259 / 432 / 691 kbit/s.
int TVideoOutputInfo::VBitrate(int Width, int Height, int FrameRate, TVQuality Quality) const
{
    if (Width <= 0 || Height <= 0 || FrameRate <= 0 || Muxer[0] == '\0' || Timing != ptFrameRate)
        return 0;
    static const double BitsPerPixel[3] = {0.06, 0.10, 0.16};
    double bpp = BitsPerPixel[(Quality >= vqLow && Quality <= vqHigh) ? Quality : vqMiddle];
    const TVideoEncoderInfo* encoder = FindVideoEncoder(DefaultVideoCodec);
    const double factor = encoder ? encoder->BitsFactor : 1.6;
    double rate = static_cast<double>(Width) * Height * FrameRate * bpp * factor;
    rate = std::clamp(rate, 64000.0, 25000000.0);
    return static_cast<int>(std::lround(rate / 1000.0)) * 1000;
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

const TVideoOutputInfo& VideoFormatRow(int Format)
{
    return ALL_VFS[Format >= 0 && Format < VideoFormatCount ? Format : vfNone];
}

int VBitrate(int Format, int Width, int Height, int FrameRate, TVQuality Quality)
{
    return VideoFormatRow(Format).VBitrate(Width, Height, FrameRate, Quality);
}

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

const std::vector<TVideoFormat>& OfferedFormats()
{
    static const std::vector<TVideoFormat> offered = [] {
        std::vector<TVideoFormat> list;
        for (int f = 0; f < VideoFormatCount; ++f)
            if (ALL_VFS[f].Offer > 0)
                list.push_back(static_cast<TVideoFormat>(f));
        std::stable_sort(list.begin(), list.end(),
                         [](TVideoFormat A, TVideoFormat B) { return ALL_VFS[A].Offer < ALL_VFS[B].Offer; });
        return list;
    }();
    return offered;
}

TVideoFormat FormatOfExtension(const std::string& Ext)
{
    const std::string ext = Lower(Ext);
    for (TVideoFormat f : OfferedFormats())
        if (ALL_VFS[f].OwnsExtension && ext == ALL_VFS[f].Ext)
            return f;
    return vfNone;
}

int FixedFrameRate(TVideoFormat Format)
{
    const std::vector<std::string> rates = SplitList(VideoFormatRow(Format).FrameRates);
    if (rates.size() != 1 || rates[0].empty() ||
        !std::all_of(rates[0].begin(), rates[0].end(), [](unsigned char c) { return std::isdigit(c); }))
        return 0;
    return std::stoi(rates[0]);
}

bool HasPictureTiming(int Format)
{
    return IsVideoFormat(Format) && ALL_VFS[Format].Timing == ptFrameDelays;
}

bool CarriesAlpha(int Format, const std::string& Codec)
{
    if (!IsVideoFormat(Format) || !ALL_VFS[Format].Alpha)
        return false;
    const TVideoEncoderInfo* e = FindVideoEncoder(Codec.empty() ? std::string(ALL_VFS[Format].DefaultVideoCodec) : Codec);
    return e && e->Alpha;
}
