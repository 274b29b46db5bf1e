#include "FFEncoder.h"

#include "FFEncoderMemory.h"

#include "FFUtils.h"
#include "FFVideoQuality.h"
#include "FFWebPFile.h"
#include "YUVConvert.h"

#include "FFKitInternal.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <map>

std::atomic<bool> GEnabledSynchronize{true};

namespace {

// SVT-AV1 writes its settings to standard error at every start (its log
// level "info"); only its errors are kept, unless the environment asks for
// more. Set while the library loads, before any thread runs.
const bool SvtLogLevelSet = [] { return ::setenv("SVT_LOG", "1", 0) == 0; }();

} // namespace

std::string AvErr(int Code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(Code, buf, sizeof buf);
    return buf;
}

void FFFail(const std::string& Text)
{
    throw TFFError(Text);
}

void FFFail(const std::string& What, int Code)
{
    throw TFFError(What + ": " + AvErr(Code));
}

bool PathExists(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

void RaiseEvent(const TFFEncoder* Owner, const std::function<void()>& Event)
{
    QCoreApplication* app = QCoreApplication::instance();
    const bool synchronize = Owner ? Owner->SynchronizeEvents : GEnabledSynchronize.load();
    if (!synchronize || !app || QThread::currentThread() == app->thread()) {
        Event();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        app, [&] {
            try {
                Event();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

namespace {

std::mutex KitLock;

} // namespace

void InitInputOptions(TInputOptions& Options) { Options = TInputOptions(); }
void InitOutputOptions(TOutputOptions& Options) { Options = TOutputOptions(); }

void FF_Lock_FFVCL() { KitLock.lock(); }
void FF_Unlock_FFVCL() { KitLock.unlock(); }

// ----------------------------------------------------------------- encoder ---
TFFEncoder::TFFEncoder() : SynchronizeEvents(GEnabledSynchronize)
{
    AddLogOwner(this);
}

TFFEncoder::~TFFEncoder()
{
    {
        TKitCall call(this);
        ClearTasks();
    }
    RemoveLogOwner(this);
}

bool TFFEncoder::Attempt(const std::function<void()>& Step)
{
    FLastErrMessage.clear();
    try {
        Step();
        return true;
    } catch (const TFFError& e) {
        FLastErrMessage = e.what();
        return false;
    }
}

namespace {

// Checks the FFmpeg libraries in use, and those of the library folder
// LibPath when there is one.
void LoadLibraries(const std::string& LibPath)
{
    struct TLib {
        std::string Name;
        const char* VersionSymbol;
        unsigned Built;   // the version this build was compiled against
        unsigned InUse;   // the version of the library the dynamic linker found
    };
#define FF_SONAME(lib, major) std::string("lib" lib ".so.") + std::to_string(major)
    const TLib libs[] = {
        {FF_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), "avutil_version", LIBAVUTIL_VERSION_INT, avutil_version()},
        {FF_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR), "swresample_version", LIBSWRESAMPLE_VERSION_INT,
         swresample_version()},
        {FF_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR), "swscale_version", LIBSWSCALE_VERSION_INT, swscale_version()},
        {FF_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), "avcodec_version", LIBAVCODEC_VERSION_INT, avcodec_version()},
        {FF_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), "avformat_version", LIBAVFORMAT_VERSION_INT,
         avformat_version()},
    };
#undef FF_SONAME
    // The engine is linked against the FFmpeg libraries: the dynamic linker
    // found them (the system's, or those of a resource/FFDLL/ folder beside
    // the engine, which its search path names first). They must be of the
    // major versions this build was compiled against.
    for (const TLib& lib : libs)
        if ((lib.InUse >> 16) != (lib.Built >> 16))
            FFFail(lib.Name + " in use has version " + std::to_string(lib.InUse >> 16) + ", this build needs "
                   + std::to_string(lib.Built >> 16));
    // A library folder is optional. A library file in it must be a working
    // FFmpeg library of the right version: a broken one is reported, not
    // passed over.
    if (LibPath.empty() || !PathExists(LibPath))
        return;
    const std::string folder = LibPath.back() == '/' ? LibPath : LibPath + '/';
    for (const TLib& lib : libs) {
        const std::string path = folder + lib.Name;
        if (!PathExists(path))
            continue;
        // The handle is kept for the life of the process: the engine's code
        // is bound to these libraries.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            const char* why = ::dlerror();
            FFFail("Cannot load " + path + ": " + (why ? why : "unknown error"));
        }
        auto version = reinterpret_cast<unsigned (*)()>(::dlsym(handle, lib.VersionSymbol));
        if (!version)
            FFFail(path + " is not an FFmpeg library (no " + lib.VersionSymbol + ")");
        if ((version() >> 16) != (lib.Built >> 16))
            FFFail(path + " has version " + std::to_string(version() >> 16) + ", this build needs "
                   + std::to_string(lib.Built >> 16));
    }
}

// A task reading from the frame input URL names.
std::unique_ptr<TFFEncoder::TTask> NewTask(const std::string& URL, const TInputOptions& Options)
{
    if (Options.FileFormat != "frameinput")
        FFFail("Unsupported input format: " +
               (Options.FileFormat.empty() ? std::string("(none)") : Options.FileFormat));
    if (!FrameInputRegistered)
        FFFail("Input format frameinput is not registered");
    auto task = std::make_unique<TFFEncoder::TTask>();
    int id = -1, bpp = 0;
    std::string type, pixfmt;
    size_t pos = 0;
    while (pos <= URL.size()) {
        size_t end = URL.find(';', pos);
        if (end == std::string::npos)
            end = URL.size();
        std::string item = URL.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty())
            continue;
        size_t eq = item.find('=');
        if (eq == std::string::npos)
            FFFail("Invalid frameinput URL item: " + item);
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (key == "a") {
            if (std::sscanf(value.c_str(), "%d", &id) != 1)
                id = -1;
        } else if (key == "r") {
            if (std::sscanf(value.c_str(), "%d/%d", &task->Rate.num, &task->Rate.den) != 2)
                task->Rate = {0, 1};
        } else if (key == "s") {
            if (std::sscanf(value.c_str(), "%d*%d", &task->InWidth, &task->InHeight) != 2)
                task->InWidth = task->InHeight = 0;
        } else if (key == "bpp") {
            bpp = std::atoi(value.c_str());
        } else if (key == "t") {
            type = value;
        } else if (key == "pf") {
            pixfmt = value;
        }
    }
    if (!FindAdapter(id))
        FFFail("No frame input with id " + std::to_string(id) + " in " + URL);
    // "r=0/1": each picture has a duration of its own, counted in milliseconds.
    task->VariableTiming = task->Rate.num == 0 && task->Rate.den == 1;
    if (task->VariableTiming)
        task->Rate = {1000, 1};
    if (task->Rate.num <= 0 || task->Rate.den <= 0)
        FFFail("Invalid frame rate in " + URL);
    if (bpp == 24 && type == "yuv" && pixfmt == "yuv420p")
        task->InFormat = AV_PIX_FMT_YUV420P;
    else if (bpp == 32 && type == "yuv" && pixfmt == "yuva420p")
        task->InFormat = AV_PIX_FMT_YUVA420P;
    else if (bpp == 32 && type == "rgb" && pixfmt == "bgra")
        task->InFormat = AV_PIX_FMT_BGRA;
    else
        FFFail("Unsupported frame layout in " + URL);
    // Halved chroma needs even sizes; packed pixels take any.
    const bool even = task->InFormat != AV_PIX_FMT_BGRA;
    if (task->InWidth <= 0 || task->InHeight <= 0 || (even && (task->InWidth % 2 || task->InHeight % 2)) ||
        task->InWidth > 16384 || task->InHeight > 16384)
        FFFail("Invalid frame size in " + URL + (even ? " (even sizes up to 16384 only)" : " (up to 16384)"));
    task->AdapterId = id;
    return task;
}

} // namespace

bool TFFEncoder::LoadAVLib(const std::string& LibPath)
{
    TKitCall call(this);
    return Attempt([&] { LoadLibraries(LibPath); });
}

int TFFEncoder::AddTask(const std::string& URL, const TInputOptions& Options)
{
    TKitCall call(this);
    std::unique_ptr<TTask> task;
    if (!Attempt([&] { task = NewTask(URL, Options); }))
        return -1;
    task->Owner = this;
    TFrameInputAdapter* adapter = FindAdapter(task->AdapterId);
    if (adapter && adapter->OnReadHeader)
        RaiseEvent(this, adapter->OnReadHeader);
    task->HeaderRead = true;
    FTasks.push_back(std::move(task));
    return static_cast<int>(FTasks.size()) - 1;
}

void TFFEncoder::RemoveTask(int TaskIndex)
{
    TKitCall call(this);
    if (TaskIndex < 0 || TaskIndex >= static_cast<int>(FTasks.size()) || !FTasks[TaskIndex])
        return;
    // A task that never ran leaves no file behind.
    FTasks[TaskIndex]->CloseOutput(true);
    FTasks[TaskIndex]->CloseInput();
    FTasks[TaskIndex].reset();
}

void TFFEncoder::ClearTasks()
{
    for (int i = 0; i < static_cast<int>(FTasks.size()); ++i)
        RemoveTask(i);
    FTasks.clear();
}

namespace {

const AVCodec* FindEncoder(std::string& Name, bool Audio, std::vector<std::string>& Notes)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(Name.c_str());
    if (codec)
        return codec;
    // The nearest encoder this FFmpeg has, as the encoder table names it.
    std::string nearest;
    if (Audio) {
        if (const TAudioEncoderInfo* a = FindAudioEncoder(Name))
            nearest = a->Substitute;
    } else if (const TVideoEncoderInfo* v = FindVideoEncoderCode(Name)) {
        nearest = v->Substitute;
    }
    if (nearest.empty())
        return nullptr;
    codec = avcodec_find_encoder_by_name(nearest.c_str());
    if (codec) {
        Notes.push_back(std::string(Audio ? "Audio" : "Video") + " encoder " + Name + " is not available, using " +
                        nearest);
        Name = nearest;
    }
    return codec;
}

bool SupportsPixFmt(const AVCodec* Codec, AVPixelFormat Fmt)
{
    if (!Codec->pix_fmts)
        return true;
    for (const AVPixelFormat* p = Codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == Fmt)
            return true;
    return false;
}

int PickSampleRate(const AVCodec* Codec, int Wanted)
{
    if (!Codec->supported_samplerates)
        return Wanted;
    int best = 0;
    for (const int* r = Codec->supported_samplerates; *r; ++r) {
        if (*r == Wanted)
            return Wanted;
        if (!best || std::abs(*r - Wanted) < std::abs(best - Wanted))
            best = *r;
    }
    return best;
}

// The encoder's stream-wide side data (its buffer model, among others) goes
// with the stream, as the ffmpeg command does: the MPEG program stream muxer
// sizes its buffers from it and reports underflows without it.
int CopyCodedSideData(const AVCodecContext* Enc, AVStream* St)
{
    for (int i = 0; i < Enc->nb_coded_side_data; ++i) {
        const AVPacketSideData& sd = Enc->coded_side_data[i];
        auto* copy = static_cast<uint8_t*>(av_memdup(sd.data, sd.size));
        if (!copy)
            return AVERROR(ENOMEM);
        int ret = av_stream_add_side_data(St, sd.type, copy, sd.size);
        if (ret < 0) {
            av_free(copy);
            return ret;
        }
    }
    return 0;
}

// Threads: those given, or 0 for as many as the machine has.
void SetThreads(AVCodecContext* Ctx, const AVCodec* Codec, int Threads)
{
    const int threaded = AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_OTHER_THREADS;
    Ctx->thread_count = (Codec->capabilities & threaded) ? std::max(Threads, 0) : 1;
}

} // namespace

bool TFFEncoder::SetOutputFile(int TaskIndex, const std::string& FileName, const TOutputOptions& Options)
{
    TKitCall call(this);
    FNotes.clear();
    return Attempt([&] {
        if (TaskIndex < 0 || TaskIndex >= static_cast<int>(FTasks.size()) || !FTasks[TaskIndex])
            FFFail("No encoder task " + std::to_string(TaskIndex));
        TTask& t = *FTasks[TaskIndex];
        if (t.HasOutput())
            FFFail("The task already has an output file");
        if (FileName.empty())
            FFFail("No output file given");
        if (!Options.Overwrite && PathExists(FileName))
            FFFail("Output file exists: " + (Options.ShownFileName.empty() ? FileName : Options.ShownFileName));
        // Everything set up is released on failure (and the file removed).
        try {
            OpenOutput(t, FileName, Options);
        } catch (...) {
            t.CloseOutput(true);
            throw;
        }
    });
}

void TFFEncoder::OpenOutput(TTask& t, const std::string& FileName, const TOutputOptions& Options)
{
    const int format = Options.VideoFormat;
    const TVideoOutputInfo* info = IsVideoFormat(format) ? &ALL_VFS[format] : nullptr;
    std::string muxer = Options.FileFormat;
    if (muxer.empty() && info)
        muxer = info->Muxer;
    t.OutputFile = FileName;
    // Errors name the file the user asked for, not a temporary name of it.
    const std::string& shown = Options.ShownFileName.empty() ? FileName : Options.ShownFileName;
    t.ShownFile = shown;
    AVFormatContext* out = nullptr;
    int ret = avformat_alloc_output_context2(&out, nullptr, muxer.empty() ? nullptr : muxer.c_str(),
                                             FileName.c_str());
    t.Out.reset(out);
    if (ret < 0 || !t.Out)
        FFFail("No output format " + (muxer.empty() ? "for " + shown : muxer), ret);
    RegisterLogContext(t.Out.get(), this);

    // Muxing delay the MPEG program stream's buffer model starts with (the
    // ffmpeg command's default, 0.7 s); without it the muxer reports buffer
    // underflows for ordinary streams.
    t.Out->max_delay = 700000;

    // ---- video encoder
    std::string vname = VideoEncoderCode(Options.VideoCodec);
    if (vname.empty() && info)
        vname = VideoEncoderCode(info->DefaultVideoCodec);
    const AVCodec* vcodec = nullptr;
    if (vname.empty()) {
        vcodec = avcodec_find_encoder(t.Out->oformat->video_codec);
        if (vcodec)
            vname = vcodec->name;
    } else {
        vcodec = FindEncoder(vname, false, FNotes);
    }
    if (!vcodec)
        FFFail("Video encoder not found: " + (vname.empty() ? std::string("(none)") : vname));

    int width = t.InWidth, height = t.InHeight;
    if (!Options.FrameSize.empty() && av_parse_video_size(&width, &height, Options.FrameSize.c_str()) < 0)
        FFFail("Invalid frame size: " + Options.FrameSize);
    // The input's layout when the encoder takes it (a picture's
    // transparency, packed pixels); else 4:2:0 for a 4:2:0 input; else the
    // encoder's layout nearest the input (APNG's RGBA for B, G, R, A).
    AVPixelFormat pixfmt = t.InFormat;
    if (!SupportsPixFmt(vcodec, pixfmt)) {
        if (t.InFormat != AV_PIX_FMT_BGRA && SupportsPixFmt(vcodec, AV_PIX_FMT_YUV420P))
            pixfmt = AV_PIX_FMT_YUV420P;
        else
            pixfmt = avcodec_find_best_pix_fmt_of_list(vcodec->pix_fmts, t.InFormat, 1, nullptr);
        if (pixfmt == AV_PIX_FMT_NONE)
            pixfmt = vcodec->pix_fmts[0];
    }
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(pixfmt);
    const bool halved = layout && (layout->log2_chroma_w || layout->log2_chroma_h) && !(layout->flags & AV_PIX_FMT_FLAG_RGB);
    if (width <= 0 || height <= 0 || (halved && (width % 2 || height % 2)))
        FFFail("Invalid frame size: " + std::to_string(width) + "x" + std::to_string(height));
    if (const TVideoEncoderInfo* e = FindVideoEncoderCode(vcodec->name); e && (width < e->MinSide || height < e->MinSide))
        FFFail("The " + std::string(vcodec->name) + " encoder takes pictures of at least " + std::to_string(e->MinSide) +
               " x " + std::to_string(e->MinSide) + " pixels; the output size " + std::to_string(width) + " x " +
               std::to_string(height) + " is smaller: choose a larger size or another encoder");

    t.VEnc.reset(avcodec_alloc_context3(vcodec));
    if (!t.VEnc)
        FFFail("Out of memory");
    RegisterLogContext(t.VEnc.get(), this);
    AVCodecContext* v = t.VEnc.get();
    v->width = width;
    v->height = height;
    v->time_base = av_inv_q(t.Rate);
    v->framerate = t.VariableTiming ? AVRational{0, 1} : t.Rate;
    v->sample_aspect_ratio = {1, 1};
    v->pix_fmt = pixfmt;
    if (Options.VideoBitrate > 0 && !t.VariableTiming)
        v->bit_rate = Options.VideoBitrate;
    if (!(layout && (layout->flags & AV_PIX_FMT_FLAG_RGB)))
        SetColourDescription(v);
    if (t.Out->oformat->flags & AVFMT_GLOBALHEADER)
        v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    SetThreads(v, vcodec, Options.Threads);

    AVDictionary* vopts = nullptr;
    if (vname == "libx264") {
        // "libx264-<name>" names an x264 preset; "libx264-default" (and no
        // preset at all) is x264's own default, medium.
        std::string preset = "medium";
        const std::string prefix = "libx264-";
        if (Options.VideoPreset.rfind(prefix, 0) == 0 && Options.VideoPreset != "libx264-default")
            preset = Options.VideoPreset.substr(prefix.size());
        av_dict_set(&vopts, "preset", preset.c_str(), 0);
    }
    // Large pictures: fewer threads and a shorter lookahead keep the
    // encoder's memory bounded; beyond what one thread can do within the
    // bound, the size is refused.
    const TEncoderThreads bound = BoundEncoderThreads(
        vcodec->name, width, height, static_cast<int>(std::thread::hardware_concurrency()), Options.Threads);
    if (!bound.Fits) {
        av_dict_free(&vopts);
        FFFail("The output size " + std::to_string(width) + " x " + std::to_string(height) + " is too large for the " +
               std::string(vcodec->name) + " encoder: it takes at most " +
               std::to_string(LargestEncoderPicture(vcodec->name) / 1000000) +
               " megapixels a picture (for example 4096 x 2160); choose a smaller output size");
    }
    // A task given its share of the cores (a batch) keeps to it; alone, the
    // encoder's threads follow the machine's cores.
    SetEncoderSpeed(v, vname,
                    Options.Threads > 0 ? Options.Threads : static_cast<int>(std::thread::hardware_concurrency()),
                    &vopts);
    ApplyEncoderThreads(v, vname, bound, &vopts);
    SetRateControl(v, vname, &vopts, Options.StrictRate);
    if (t.VariableTiming)
        SetPictureQuality(v, vname, Options.Quality, &vopts);
    if (info && info->Profile == dpPSP)
        SetPspProfile(v, vname, &vopts);
    ret = avcodec_open2(v, vcodec, &vopts);
    av_dict_free(&vopts);
    if (ret < 0)
        FFFail("Could not open video encoder " + vname, ret);
    t.Ceiling.Init(v, vname);
    t.VideoBits = 0;

    t.VStream = avformat_new_stream(t.Out.get(), nullptr);
    if (!t.VStream)
        FFFail("Out of memory");
    t.VStream->time_base = v->time_base;
    if (!t.VariableTiming)
        t.VStream->avg_frame_rate = t.Rate;
    if ((ret = avcodec_parameters_from_context(t.VStream->codecpar, v)) < 0)
        FFFail("Could not set the video stream", ret);
    if ((ret = CopyCodedSideData(v, t.VStream)) < 0)
        FFFail("Could not set the video stream", ret);

    // The encoder's picture, written straight by the read-frame event when
    // the input has its size and layout; else an input picture is scaled.
    t.Packet.reset(av_packet_alloc());
    if (!t.Packet)
        FFFail("Out of memory");
    if (!t.FreePicture(ret))
        FFFail("Could not allocate a video frame", ret);
    if (width != t.InWidth || height != t.InHeight || v->pix_fmt != t.InFormat) {
        t.InFrame.reset(av_frame_alloc());
        if (!t.InFrame)
            FFFail("Out of memory");
        t.InFrame->format = t.InFormat;
        t.InFrame->width = t.InWidth;
        t.InFrame->height = t.InHeight;
        if ((ret = av_frame_get_buffer(t.InFrame.get(), 0)) < 0)
            FFFail("Could not allocate a video frame", ret);
        t.Sws.reset(sws_getContext(t.InWidth, t.InHeight, t.InFormat, width, height, v->pix_fmt,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!t.Sws)
            FFFail("Could not convert the frames to " + std::to_string(width) + "x" + std::to_string(height));
        // The input's colour matrix follows its size (see Bmp2YUV), the encoder's its own.
        if (t.InFormat != AV_PIX_FMT_BGRA) {
            const int* from = sws_getCoefficients(YuvIsBt709(t.InHeight) ? SWS_CS_ITU709 : SWS_CS_ITU601);
            const int* to = sws_getCoefficients(YuvIsBt709(height) ? SWS_CS_ITU709 : SWS_CS_ITU601);
            sws_setColorspaceDetails(t.Sws.get(), from, 0, to, 0, 0, 1 << 16, 1 << 16);
        }
    }

    // ---- a silent audio track, for the formats whose muxer needs one
    if (info && info->NeedsAudio) {
        std::string aname = Options.AudioCodec.empty() ? std::string(info->DefaultAudioCodec) : Options.AudioCodec;
        const AVCodec* acodec = FindEncoder(aname, true, FNotes);
        if (!acodec)
            FFFail("Audio encoder not found: " + aname);
        t.AEnc.reset(avcodec_alloc_context3(acodec));
        if (!t.AEnc)
            FFFail("Out of memory");
        RegisterLogContext(t.AEnc.get(), this);
        AVCodecContext* a = t.AEnc.get();
        a->sample_fmt = acodec->sample_fmts ? acodec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        a->sample_rate = PickSampleRate(acodec, Options.SampleRate > 0 ? Options.SampleRate : info->DefaultSampleRate);
        av_channel_layout_default(&a->ch_layout, Options.AudioChannels > 0 ? Options.AudioChannels
                                                                            : info->DefaultChannels);
        a->bit_rate = Options.AudioBitrate > 0 ? Options.AudioBitrate : info->DefaultAudioBitrate;
        a->time_base = {1, a->sample_rate};
        if (t.Out->oformat->flags & AVFMT_GLOBALHEADER)
            a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((ret = avcodec_open2(a, acodec, nullptr)) < 0)
            FFFail("Could not open audio encoder " + aname, ret);
        t.AStream = avformat_new_stream(t.Out.get(), nullptr);
        if (!t.AStream)
            FFFail("Out of memory");
        t.AStream->time_base = a->time_base;
        if ((ret = avcodec_parameters_from_context(t.AStream->codecpar, a)) < 0 ||
            (ret = CopyCodedSideData(a, t.AStream)) < 0)
            FFFail("Could not set the audio stream", ret);
        t.AFrame.reset(av_frame_alloc());
        if (!t.AFrame)
            FFFail("Out of memory");
        t.AFrame->format = a->sample_fmt;
        t.AFrame->sample_rate = a->sample_rate;
        t.AFrame->nb_samples = a->frame_size > 0 ? a->frame_size : 1024;
        if ((ret = av_channel_layout_copy(&t.AFrame->ch_layout, &a->ch_layout)) < 0 ||
            (ret = av_frame_get_buffer(t.AFrame.get(), 0)) < 0)
            FFFail("Could not allocate an audio frame", ret);
        av_samples_set_silence(t.AFrame->extended_data, 0, t.AFrame->nb_samples, a->ch_layout.nb_channels,
                               a->sample_fmt);
        t.AudioNextPts = 0;
    }

    // ---- file and header
    if (!(t.Out->oformat->flags & AVFMT_NOFILE)) {
        ret = avio_open(&t.Out->pb, FileUrl(FileName).c_str(), AVIO_FLAG_WRITE);
        if (ret < 0)
            FFFail("Could not open " + shown + " for writing", ret);
        t.FileCreated = true;
    }
    AVDictionary* muxopts = nullptr;
    if (Options.FastStart && info && info->FastStart)
        av_dict_set(&muxopts, "movflags", "+faststart", 0);
    // How often an animation plays: APNG counts the plays, WebP its loops
    // (each 0 for ever).
    const std::string muxname = t.Out->oformat->name;
    if (muxname == "apng")
        av_dict_set_int(&muxopts, "plays", std::clamp(Options.Plays, 0, 65535), 0);
    else if (muxname == "webp")
        av_dict_set_int(&muxopts, "loop", std::clamp(Options.Plays, 0, 65535), 0);
    ret = avformat_write_header(t.Out.get(), &muxopts);
    av_dict_free(&muxopts);
    if (ret < 0)
        FFFail("Could not write the header of " + shown, ret);
    t.Tail.Start(t.Out.get(), t.VStream->index);
}

bool TFFEncoder::Start(int StartIndex)
{
    TKitCall call(this);
    FLastErrMessage.clear();
    bool allOk = true;
    for (int i = std::max(StartIndex, 0); i < static_cast<int>(FTasks.size()); ++i) {
        if (!FTasks[i] || !FTasks[i]->HasOutput())
            continue;
        try {
            if (!RunTask(i))
                allOk = false;
        } catch (...) {
            FTasks[i]->CloseOutput(!KeepPartialOutput);
            FTasks[i]->CloseInput();
            throw;
        }
    }
    return allOk;
}

bool TFFEncoder::RunTask(int Index)
{
    TTask& t = *FTasks[Index];
    int frames = 0;
    bool finished = false;
    std::string error;

    // Fails with TFFError; an exception of an event handler passes through.
    auto encode = [&] {
        TFrameInputAdapter* adapter = FindAdapter(t.AdapterId);
        if (!adapter || !adapter->OnReadFrame)
            FFFail("The frame input of task " + std::to_string(Index) + " is gone");
        AVCodecContext* v = t.VEnc.get();
        TYUVBuffer buffer;
        buffer.Width = t.InWidth;
        buffer.Height = t.InHeight;
        TFrameInfo info;
        info.Width = t.InWidth;
        info.Height = t.InHeight;
        info.TaskIndex = Index;
        int ret = 0;
        int reported = 0;
        auto progress = [&](int Coded) {
            if (!OnProgress || Coded == reported)
                return;
            reported = Coded;
            TFFProgressInfo p;
            p.TaskIndex = Index;
            p.FrameNumber = Coded;
            p.CurrentDuration = t.VariableTiming ? t.PictureEnd * 1000
                                                 : av_rescale_q(Coded, v->time_base, {1, static_cast<int>(Unit_Nano)});
            RaiseEvent(this, [&] { OnProgress(p); });
        };
        {
            TCodingThread coder(t);  // stops (after the pictures handed over) on every way out
            for (int n = 1;; ++n) {
                // The wait for the coder comes before the read-frame event,
                // so that a cancel request made meanwhile is met there (the
                // input ends) rather than at the progress report after it.
                if (!coder.WaitForRoom())
                    break;
                // The input picture: the encoder's own, or the one to be scaled.
                AVFrame* coded = t.FreePicture(ret);
                if (!coded)
                    FFFail("Could not prepare a video frame", ret);
                AVFrame* picture = t.InFrame ? t.InFrame.get() : coded;
                for (int p = 0; p < 4; ++p) {
                    buffer.Data[p] = picture->data[p];
                    buffer.Linesize[p] = picture->linesize[p];
                }
                info.FrameNumber = n;
                info.PTS = t.VariableTiming ? t.PictureEnd * 1000
                                            : av_rescale_q(n - 1, v->time_base, {1, static_cast<int>(Unit_Nano)});
                info.Duration = 0;
                int result = -1;
                RaiseEvent(this, [&] { result = adapter->OnReadFrame(buffer, info); });
                if (result != 0)
                    break;
                if (t.InFrame)
                    sws_scale(t.Sws.get(), t.InFrame->data, t.InFrame->linesize, 0, t.InHeight, coded->data,
                              coded->linesize);
                if (t.VariableTiming) {
                    // Milliseconds, a whole one at least.
                    const int64_t ms = std::max<int64_t>(1, (info.Duration + 500) / 1000);
                    coded->pts = t.PictureEnd;
                    t.PictureEnd += ms;
                    t.LastDuration = ms;
                } else {
                    coded->pts = n - 1;
                }
                if (!coder.Put(coded))
                    break;
                DrainLogQueue();
                // Counted when handed to the coder, so the last picture's
                // report comes from inside the loop like every other one.
                progress(n);
            }
            coder.Finish();
            frames = coder.Coded();
            std::string failure;
            if (coder.Failed(failure))
                FFFail(failure);
        }
        DrainLogQueue();
        // Flush the encoders, then close the file.
        if ((ret = avcodec_send_frame(v, nullptr)) < 0 ||
            (ret = WritePackets(t.Out.get(), t.Tail, v, t.VStream, t.Packet.get())) < 0)
            FFFail("Error finishing the video stream", ret);
        if (t.AEnc) {
            if ((ret = avcodec_send_frame(t.AEnc.get(), nullptr)) < 0 ||
                (ret = WritePackets(t.Out.get(), t.Tail, t.AEnc.get(), t.AStream, t.Packet.get())) < 0)
                FFFail("Error finishing the audio stream", ret);
        }
        if ((ret = t.Tail.Finish(t.Out.get())) < 0)
            FFFail("Error finishing the video stream", ret);
        const std::string muxer = t.Out->oformat->name;
        // APNG's last picture is shown for its own time, not the one before's.
        if (t.VariableTiming && muxer == "apng" && t.LastDuration > 0 &&
            (ret = av_opt_set_q(t.Out->priv_data, "final_delay", AVRational{int(t.LastDuration), 1000}, 0)) < 0)
            FFFail("Error finishing " + t.ShownFile, ret);
        if ((ret = av_write_trailer(t.Out.get())) < 0)
            FFFail("Error finishing " + t.ShownFile, ret);
        if (!(t.Out->oformat->flags & AVFMT_NOFILE) && (ret = avio_closep(&t.Out->pb)) < 0)
            FFFail("Error closing " + t.ShownFile, ret);
        // libwebp gives the last picture of an animation the mean time of
        // the others; the file says its own (one picture is a still WebP).
        if (t.VariableTiming && muxer == "webp" && t.LastDuration > 0 && frames > 1 &&
            !SetWebPLastDuration(t.OutputFile, static_cast<int>(std::min<int64_t>(t.LastDuration, 0xFFFFFF))))
            FFFail("Error finishing " + t.ShownFile + ": not an animated WebP file as written");
    };

    try {
        encode();
        finished = true;
    } catch (const TFFError& e) {
        error = e.what();
    }
    DrainLogQueue();
    if (!finished) {
        FLastErrMessage = error;
        FF_Logger().Log(0, error);  // raised here: this thread is inside a kit call
    }
    t.FileCreated = t.FileCreated && !finished;  // a finished file is never deleted by the kit
    t.CloseOutput(!finished && !KeepPartialOutput);
    t.CloseInput();
    if (OnTerminate) {
        TFFTerminateInfo ti;
        ti.TaskIndex = Index;
        ti.Frames = frames;
        ti.Finished = finished;
        RaiseEvent(this, [&] { OnTerminate(ti); });
    }
    return finished;
}
