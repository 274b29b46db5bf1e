/*
 * Holds the settings, the list of conversion tasks and the project that hands them to a worker
 * thread. AddFile builds a task from the default settings and the picture itself, other functions
 * edit it, and StartConvert turns the checked tasks into flag records for the worker. The output
 * size and frame rate feed the bitrate, so code that changes the size mode, format or quality has
 * to call UpdateVideoBitrate afterwards. The list owns its tasks and deletes them, while the
 * project ends its worker before the tasks go.
 */
#include "ZelProj.h"

#include "ProgramInfo.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

// ======================================================= configuration ===

TZelConfig* AppConfig = nullptr;

const std::vector<std::string>& ImageTypeIdentifiers()
{
    static const std::vector<std::string> ids = {"itBMP", "itJPEG", "itPNG"};
    return ids;
}

const std::vector<std::string>& VideoQualityIdentifiers()
{
    static const std::vector<std::string> ids = {"vqLow", "vqMiddle", "vqHigh", "vqCustom"};
    return ids;
}

const std::vector<std::string>& VideoFormatIdentifiers()
{
    // Built once, on the first call. Apart from vfNone, a name is "vf" plus the format's number,
    // so renumbering the formats also changes their names.
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> v;
        for (int i = 0; i < VideoFormatCount; ++i)
            v.push_back(i == vfNone ? std::string("vfNone") : "vf" + std::to_string(i));
        return v;
    }();
    return ids;
}

bool SameFloatValue(double A, double B)
{
    // The tolerance follows the smaller magnitude but is at least 1e-12. For values near 1000 it
    // is 1e-9, so 1000 and 1000.0000000005 count as equal; against 0 the floor of 1e-12 applies.
    // NaN equals nothing, not even itself.
    const double resolution = std::max(std::min(std::fabs(A), std::fabs(B)) * 1e-12, 1e-12);
    return std::fabs(A - B) <= resolution;
}

TZelConfig::TZelConfig()
{
    ProjectName = "Zel";
    FileName = ConfigPath() + ConfigFileName;
    CreateSubObjects();
}

const TPropTable& TZelConfig::ClassProps()
{
    using C = TZelConfig;
    // Built once, on top of the base class's table. Each entry names a getter and a setter, so a
    // value set by name goes through the same range checks and change notice as one set in code.
    static const TPropTable table = TPropTableBuilder<C>(TBaseConfig::ClassProps())
        .Boolean("InstallTracked", &C::InstallTracked, &C::SetInstallTracked)
        .Enumeration("DefImageFormat", ImageTypeIdentifiers(), &C::DefImageFormat, &C::SetDefImageFormat)
        .Integer("DefImageQuality", &C::DefImageQuality, &C::SetDefImageQuality)
        .WString("DefOutputDir", &C::DefOutputDir, &C::SetDefOutputDir)
        .Boolean("DefUseInputDir", &C::DefUseInputDir, &C::SetDefUseInputDir)
        .Integer("DefVersion", &C::DefVersion, &C::SetDefVersion)
        .Integer("DefFPS", &C::DefFPS, &C::SetDefFPS)
        .Boolean("PreviewLoop", &C::PreviewLoop, &C::SetPreviewLoop)
        .Enumeration("DefVideoQuality", VideoQualityIdentifiers(), &C::DefVideoQuality, &C::SetDefVideoQuality)
        .Enumeration("DefVideoFormat", VideoFormatIdentifiers(), &C::DefVideoFormat, &C::SetDefVideoFormat)
        .Integer("DefVideoBitrate", &C::DefVideoBitrate, &C::SetDefVideoBitrate)
        .String("DefOutputSuffix", &C::DefOutputSuffix, &C::SetDefOutputSuffix)
        .Float("DefImageStays", &C::DefImageStays, &C::SetDefImageStays)
        .Integer("PartnerStatus", &C::PartnerStatus, &C::SetPartnerStatus)
        .Boolean("DefExactTiming", &C::DefExactTiming, &C::SetDefExactTiming)
        .Integer("TasksAtOnce", &C::TasksAtOnce, &C::SetTasksAtOnce)
        .Table();
    return table;
}

namespace {
// Calls Changed only when the value really differs, so assigning the same setting again does not
// mark the configuration as changed. The comparison is exact, which is why SetDefImageStays does
// not use it.
template <class T>
void SetIfChanged(TZelConfig& Config, T& Field, const T& Value)
{
    if (Field == Value)
        return;
    Field = Value;
    Config.Changed();
}
} // namespace

void TZelConfig::SetDefImageFormat(uint8_t Value) { SetIfChanged(*this, FDefImageFormat, Value); }
void TZelConfig::SetDefImageQuality(int32_t Value)
{
    // A quality outside 1-100 (a settings file edited by hand: -1, 255) is
    // the default, not the low byte of what was written (-1 showed as 255).
    const uint8_t quality = Value >= 1 && Value <= 100 ? static_cast<uint8_t>(Value) : DefaultImageQuality;
    SetIfChanged(*this, FDefImageQuality, quality);
}
void TZelConfig::SetDefOutputDir(const std::string& Value) { SetIfChanged(*this, FDefOutputDir, Value); }
void TZelConfig::SetDefUseInputDir(bool Value) { SetIfChanged(*this, FDefUseInputDir, Value); }
void TZelConfig::SetDefVersion(uint8_t Value) { SetIfChanged(*this, FDefVersion, Value); }
void TZelConfig::SetDefFPS(int32_t Value) { SetIfChanged(*this, FDefFPS, Value); }
void TZelConfig::SetDefVideoQuality(uint8_t Value) { SetIfChanged(*this, FDefVideoQuality, Value); }
void TZelConfig::SetDefVideoFormat(TVideoFormat Value) { SetIfChanged(*this, FDefVideoFormat, Value); }
void TZelConfig::SetDefVideoBitrate(int32_t Value) { SetIfChanged(*this, FDefVideoBitrate, Value); }
void TZelConfig::SetDefOutputSuffix(const std::string& Value) { SetIfChanged(*this, FDefOutputSuffix, Value); }
void TZelConfig::SetDefExactTiming(bool Value) { SetIfChanged(*this, FDefExactTiming, Value); }

void TZelConfig::SetDefImageStays(double Value)
{
    // An exact comparison would report rounding noise in the last digits as a change.
    if (SameFloatValue(FDefImageStays, Value))
        return;
    FDefImageStays = Value;
    Changed();
}

// ============================================================= project ===

// ----------------------------------------------------------- task list ---

TZelTaskList::~TZelTaskList()
{
    Clear();
}

// Takes over the task, which must come from new and be in the list only once, because Clear
// deletes every entry. The result is the index of the new last entry.
int TZelTaskList::Add(TZelTask* Task)
{
    FItems.push_back(Task);
    return Count() - 1;
}

void TZelTaskList::Delete(int Index)
{
    TZelTask* task = Items(Index);
    // Index must be valid here. The entry leaves the list before the task is destroyed, so FItems
    // never holds a pointer to a deleted task.
    FItems.erase(FItems.begin() + Index);
    delete task;
}

void TZelTaskList::Remove(TZelTask* Task)
{
    const int index = IndexOf(Task);
    // A task that is not in this list is left alone and not deleted.
    if (index >= 0)
        Delete(index);
}

void TZelTaskList::Clear()
{
    // SelectedList points to the same tasks without owning them, so it is emptied before they are
    // deleted.
    SelectedList.clear();
    for (TZelTask* task : FItems)
        delete task;
    FItems.clear();
}

int TZelTaskList::IndexOf(const TZelTask* Task) const
{
    auto it = std::find(FItems.begin(), FItems.end(), Task);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TZelTaskList::Exchange(TZelTask* TaskA, TZelTask* TaskB)
{
    const int a = IndexOf(TaskA), b = IndexOf(TaskB);
    // Both tasks must be in the list, otherwise the order stays as it is.
    if (a >= 0 && b >= 0)
        std::swap(FItems[static_cast<size_t>(a)], FItems[static_cast<size_t>(b)]);
}

void TZelTaskList::ClearSelection()
{
    for (TZelTask* task : FItems) {
        task->Selected = false;
        task->Focused = false;
    }
}

// Collects the selected tasks in list order; MoveSelectedUp and MoveSelectedDown rely on that
// order.
void TZelTaskList::FillSelectedList()
{
    SelectedList.clear();
    for (TZelTask* task : FItems)
        if (task->Selected)
            SelectedList.push_back(task);
}

void TZelTaskList::MoveSelectedUp()
{
    FillSelectedList();
    // Goes from the top down so that a selected block moves as one. With A, b, c and b, c
    // selected, b passes A, then c finds A above it and passes it too: b, c, A. A block already at
    // the top stays, because its first task has no prior and the others see a selected one.
    for (TZelTask* task : SelectedList) {
        TZelTask* prior = PriorOf(task);
        if (prior && !prior->Selected)
            Exchange(task, prior);
    }
}

void TZelTaskList::MoveSelectedDown()
{
    FillSelectedList();
    // Goes from the bottom up for the same reason. With a, b, C and a, b selected, b passes C
    // first and then a does: C, a, b. From the top, a would stay behind the selected b and the
    // block would break into a, C, b.
    for (auto it = SelectedList.rbegin(); it != SelectedList.rend(); ++it) {
        TZelTask* next = NextOf(*it);
        if (next && !next->Selected)
            Exchange(*it, next);
    }
}

TZelTask* TZelTaskList::NextOf(const TZelTask* Task) const
{
    const int index = IndexOf(Task);
    // Without the index >= 0 test a task missing from the list, at index -1, would get the first
    // task as its next one.
    return index >= 0 && index + 1 < Count() ? FItems[static_cast<size_t>(index + 1)] : nullptr;
}

TZelTask* TZelTaskList::PriorOf(const TZelTask* Task) const
{
    const int index = IndexOf(Task);
    return index > 0 ? FItems[static_cast<size_t>(index - 1)] : nullptr;
}

// ------------------------------------------------------ derived values ---

void LoadSourceInfo(TZelTask* Task)
{
    // Fills in what depends on the picture: kind, sizes, background and frame count. The fields
    // are assigned only after the file has been read, so an exception on the way leaves the task
    // unchanged.
    const int kind = ImageType(Task->SourceFile);
    if (kind != IMAGE_TYPE_BMP && kind != IMAGE_TYPE_JPEG && kind != IMAGE_TYPE_PNG && kind != IMAGE_TYPE_GIF)
        RaiseError("Invalid file type:\r\n" + Task->SourceFile);

    if (kind == IMAGE_TYPE_GIF) {
        TGIFImage gif;
        gif.SetAnimate(false);
        gif.LoadFromFile(Task->SourceFile);
        int frames = 0;
        // Frames without any area are not counted, so FrameCount can be lower than the number of
        // images in the file.
        for (int i = 0; i < gif.Images.Count(); ++i)
            if (gif.Images[i]->Width() != 0 && gif.Images[i]->Height() != 0)
                ++frames;
        Task->InputKind = static_cast<uint8_t>(kind);
        Task->BackgroundColor = gif.GetBackgroundColorEx();
        // The output size starts equal to the source size. SourceWidth and SourceHeight then stay
        // as the base for scaling, while Width and Height follow the size mode.
        Task->Width = Task->SourceWidth = gif.Width();
        Task->Height = Task->SourceHeight = gif.Height();
        Task->SourceBackgroundColor = Task->BackgroundColor;
        Task->FrameCount = frames;
        return;
    }

    int width = 0, height = 0;
    if (!GPImageSize(Task->SourceFile, width, height))
        RaiseError("Cannot read the picture:\r\n" + Task->SourceFile);
    Task->InputKind = static_cast<uint8_t>(kind);
    Task->Width = Task->SourceWidth = width;
    Task->Height = Task->SourceHeight = height;
    Task->BackgroundColor = 0;
    Task->SourceBackgroundColor = 0;
    Task->FrameCount = 1;
}

// Scales from the source size, not from the current output size, so repeated calls do not add up:
// 300x200 at smQuarter is 75x50 every time. It also lets ApplySizeMode pass the task's own Width
// and Height as the results. KeepCustom decides what smCustom means: the task's present size when
// true, the source size (factor 1) when false.
void ScaledSize(const TZelTask* Task, TSizeMode Mode, bool KeepCustom, int32_t& Width, int32_t& Height)
{
    if (Mode == smCustom && KeepCustom) {
        Width = Task->Width;
        Height = Task->Height;
        return;
    }
    double factor = 1;
    switch (Mode) {
    case smQuarter: factor = 0.25; break;
    case smHalf: factor = 0.5; break;
    case smDouble: factor = 2; break;
    case smTriple: factor = 3; break;
    default: break;
    }
    Width = static_cast<int32_t>(RoundHalfEven(Task->SourceWidth * factor));
    Height = static_cast<int32_t>(RoundHalfEven(Task->SourceHeight * factor));
}

void ApplySizeMode(TZelTask* Task)
{
    ScaledSize(Task, Task->SizeMode, true, Task->Width, Task->Height);
}

int DefaultFrameRate(TVideoFormat Format)
{
    // This test comes first because the format is about to be looked up; a number past the last
    // format gets the common 25.
    if (Format >= VideoFormatCount)
        return 25;
    const std::string text = VideoFormatInfo(Format).DefaultFrameRate;
    // Only a text made of digits reaches stoi: "30" gives 30, while an empty text or "29.97" gives
    // 25.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 25;
    return std::stoi(text);
}

// Takes the codecs and sound settings that belong to the format, replacing the task's own.
// VideoBitrate is not touched, so callers set a custom one or call UpdateVideoBitrate next.
// TakeFrameRate false keeps the task's present frame rate.
void SetVideoFormat(TZelTask* Task, TVideoFormat Format, uint8_t Quality, bool TakeFrameRate)
{
    Task->VideoFormat = Format;
    Task->VideoQuality = Quality;
    const TVideoFormatInfo info = VideoFormatInfo(Format);
    Task->VideoCodec = info.DefaultVideoCodec;
    if (TakeFrameRate)
        Task->FrameRate = DefaultFrameRate(Format);
    Task->AudioCodec = info.DefaultAudioCodec;
    Task->Channels = info.DefaultChannels;
    Task->AudioBitrate = info.DefaultAudioBitrate;
    Task->SampleRate = info.DefaultSampleRate;
}

void UpdateVideoBitrate(TZelTask* Task)
{
    // The order matters: the bitrate below is computed from the size set here and from the frame
    // rate, which a fixed-rate format may still replace.
    ApplySizeMode(Task);
    // Rounds up to a multiple of 4 for the bitrate only: 321 gives 324 / 4 * 4 = 324, and 320
    // stays 320. The task keeps its unrounded size.
    const int w4 = (Task->Width + 3) / 4 * 4;
    const int h4 = (Task->Height + 3) / 4 * 4;
    // A format that plays at one rate only (the MPEG-2 formats) takes it.
    if (const int fixed = FixedFrameRate(Task->VideoFormat))
        Task->FrameRate = fixed;
    // A custom bitrate is the user's own number and must survive changes of size or format.
    if (Task->VideoQuality != vqCustom)
        Task->VideoBitrate = VBitrate(Task->VideoFormat, w4, h4, Task->FrameRate, Task->VideoQuality);
}

TVideoFormat ExtToVideoFormat(const std::string& Extension)
{
    return FormatOfExtension(Extension);
}

std::string OfferedVideoExtensions()
{
    std::string list;
    // The format value is used directly as an index into ALL_VFS, so the entries of that table
    // have to stand in the order of the values.
    for (TVideoFormat f : OfferedFormats())
        if (ALL_VFS[f].OwnsExtension)
            list += (list.empty() ? "" : " ") + std::string(ALL_VFS[f].Ext);
    return list;
}

TVideoFormat DefaultVideoFormat()
{
    // The order of OfferedFormats decides the default, since its first entry is taken; vfNone
    // means that nothing is offered.
    return OfferedFormats().empty() ? vfNone : OfferedFormats().front();
}

bool IsOfferedVideoFormat(TVideoFormat Format)
{
    return Format != vfNone;
}

std::string VideoFormatExt(TVideoFormat Format)
{
    return VideoFormatInfo(Format).Ext;
}

const std::vector<TVideoFormatEntry>& OfferedVideoFormats()
{
    // Filled on the first call and kept, so later changes to what OfferedFormats returns would not
    // show up here.
    static const std::vector<TVideoFormatEntry> formats = [] {
        std::vector<TVideoFormatEntry> list;
        for (TVideoFormat f : OfferedFormats()) {
            const TVideoFormatInfo info = VideoFormatInfo(f);
            list.push_back({f, info.Ext, info.Description});
        }
        return list;
    }();
    return formats;
}

// ------------------------------------------------------------- project ---

TZelProj::TZelProj()
{
    // A project can exist without a configuration; its output settings then keep their initial
    // values.
    if (AppConfig) {
        UseInputDir = AppConfig->DefUseInputDir();
        OutputDir = AppConfig->DefOutputDir();
    }
}

TZelProj::~TZelProj()
{
    // The worker has to end before the tasks are deleted.
    EndConvertThread();
    Tasks.Clear();
}

void TZelProj::EndConvertThread()
{
    delete ConvertThread; // waits for a running worker
    // The Cancel, Pause and Resume calls test this pointer, so it must not keep the address of the
    // deleted thread.
    ConvertThread = nullptr;
}

namespace {
const TZelConfig& Defaults()
{
    static const TZelConfig builtIn;
    // AppConfig is looked at on each call, so a configuration created later replaces the built-in
    // defaults from then on.
    return AppConfig ? *AppConfig : builtIn;
}

std::string CanonicalPath(const std::string& FileName)
{
    return CanonicalFileName(FileName);
}
} // namespace

TZelTask* TZelProj::AddFile(const std::string& FileName)
{
    const TZelConfig& config = Defaults();
    // A FIFO or a device would block the reader: only regular files are read.
    const std::string problem = InputFileProblem(FileName);
    if (!problem.empty())
        RaiseError("Cannot open " + FileName + ": " + problem);
    // The unique_ptr keeps the task until the picture has been read, so a failure there frees it
    // and leaves the list as it was.
    auto task = std::make_unique<TZelTask>();
    // Relative to the current folder now; outputs go next to it by default.
    task->SourceFile = AbsoluteFileName(FileName);   // the name's bytes, whatever their encoding
    task->OutputName = PureFileName(task->SourceFile);
    task->SizeMode = smOriginal;
    task->AutoBackground = true;
    task->ImageFormat = config.DefImageFormat();
    task->ImageQuality = config.DefImageQuality();
    SetVideoFormat(task.get(), config.DefVideoFormat(), config.DefVideoQuality(), true);
    // SetVideoFormat does not set a bitrate, and UpdateVideoBitrate leaves a custom one alone, so
    // with vqCustom the number has to come from here.
    if (config.DefVideoQuality() == vqCustom)
        task->VideoBitrate = config.DefVideoBitrate();
    task->MusicLoop = true;
    task->ExactTiming = config.DefExactTiming();
    // Must run before UpdateVideoBitrate, which scales the source size read here.
    LoadSourceInfo(task.get());
    UpdateVideoBitrate(task.get());
    task->Checked = true;
    TZelTask* added = task.release();
    Tasks.Add(added);
    return added;
}

TZelTask* TZelProj::FindTask(const std::string& FileName) const
{
    // Both names go through the same conversion, so they are compared in one form. If a file was
    // added twice, the task nearer the top is returned.
    const std::string wanted = CanonicalPath(FileName);
    for (int i = 0; i < Tasks.Count(); ++i)
        if (CanonicalPath(Tasks[i]->SourceFile) == wanted)
            return Tasks[i];
    return nullptr;
}

// Resets the output settings of the project and of all its tasks to the defaults. Size mode,
// background, music, speed and looping stay as the user set them.
void TZelProj::ApplyDefaults(bool RenameOutputs)
{
    const TZelConfig& config = Defaults();
    OutputDir = config.DefOutputDir();
    UseInputDir = config.DefUseInputDir();
    for (int i = 0; i < Tasks.Count(); ++i) {
        TZelTask* task = Tasks[i];
        task->ImageFormat = config.DefImageFormat();
        task->ImageQuality = config.DefImageQuality();
        task->ExactTiming = config.DefExactTiming();
        SetVideoFormat(task, config.DefVideoFormat(), config.DefVideoQuality(), true);
        if (config.DefVideoQuality() == vqCustom)
            task->VideoBitrate = config.DefVideoBitrate();
        UpdateVideoBitrate(task);
        // Built from the source name and not from the present output name, so calling this again
        // does not append the suffix twice.
        if (RenameOutputs)
            task->OutputName = PureFileName(task->SourceFile) + config.DefOutputSuffix();
    }
}

void TZelProj::ApplyToAll(const TZelTask* Source, bool IncludeSize)
{
    for (int i = 0; i < Tasks.Count(); ++i) {
        TZelTask* task = Tasks[i];
        // The source is normally in this same list and already has the values.
        if (task == Source)
            continue;
        if (IncludeSize) {
            task->SizeMode = Source->SizeMode;
            // The mode is copied and then applied to each task's own picture: with smHalf a
            // 200x200 source becomes 100x100 and a 100x80 one 50x40.
            ApplySizeMode(task);
        }
        task->FrameRate = Source->FrameRate;
        task->AutoBackground = Source->AutoBackground;
        // With an automatic background each task keeps the colour it has, as a colour belonging to
        // another picture would not fit.
        if (!Source->AutoBackground)
            task->BackgroundColor = Source->BackgroundColor;
        task->ImageFormat = Source->ImageFormat;
        task->ImageQuality = Source->ImageQuality;
        task->MusicFile = Source->MusicFile;
        task->MusicLoop = Source->MusicLoop;
        task->Speed = Source->Speed;
        task->VideoFormat = Source->VideoFormat;
        task->VideoCodec = Source->VideoCodec;
        task->VideoQuality = Source->VideoQuality;
        if (Source->VideoQuality == vqCustom)
            task->VideoBitrate = Source->VideoBitrate;
        task->TargetSize = Source->TargetSize;
        task->AudioCodec = Source->AudioCodec;
        task->AudioBitrate = Source->AudioBitrate;
        task->Channels = Source->Channels;
        task->SampleRate = Source->SampleRate;
        // Runs once format, quality, frame rate and size are in place, because the bitrate is
        // worked out for each task's own size. The loop settings that follow do not enter into it.
        UpdateVideoBitrate(task);
        task->LoopMode = Source->LoopMode;
        task->Duration = Source->Duration;
        task->LoopCount = Source->LoopCount;
        task->ExactTiming = Source->ExactTiming;
    }
}

std::string TZelProj::OutputFolder(const TZelTask* Task) const
{
    // Beside the source file the folder differs from task to task, so without a task there is none
    // to name and the result is empty.
    if (UseInputDir)
        return Task ? ExtractFilePath(Task->SourceFile) : std::string();
    return OutputDir;
}

std::string TZelProj::OutputFileName(const TZelTask* Task) const
{
    // Task must not be null here, although OutputFolder accepts that. Nothing is put between the
    // parts, so the folder has to bring its trailing '/' and the format its dot.
    return OutputFolder(Task) + Task->OutputName + VideoFormatExt(Task->VideoFormat);
}

TZelTask* TZelProj::CheckedTask(int N) const
{
    int count = 0;
    // N counts from 0 among the checked tasks only, the same numbering as the records of
    // MakeConvertFlags. With tasks 0, 2 and 3 checked, N = 1 returns task 2. An N outside the
    // checked ones gives nullptr.
    for (int i = 0; i < Tasks.Count(); ++i)
        if (Tasks[i]->Checked && ++count == N + 1)
            return Tasks[i];
    return nullptr;
}

std::vector<TConvertFlagV> TZelProj::MakeConvertFlags(bool ImageMode) const
{
    std::vector<TConvertFlagV> flags;
    for (int i = 0; i < Tasks.Count(); ++i) {
        const TZelTask* task = Tasks[i];
        if (!task->Checked)
            continue;
        TConvertFlagV f;
        f.SourceFile = task->SourceFile;
        // For images the output is a folder, and the prefix set below gives the pictures names
        // that show their source. For video it is one complete file name.
        f.OutputFile = ImageMode ? OutputFolder(task) : OutputFileName(task);
        f.AutoBackground = task->AutoBackground;
        f.BackgroundColor = task->BackgroundColor;
        f.ImageFormat = task->ImageFormat;
        f.ImageQuality = task->ImageQuality;
        // smOriginal sets both flags, a scaled mode sets only PadToStep, and smCustom sets
        // neither, so a size typed by the user is not marked for padding.
        f.OriginalSize = task->SizeMode == smOriginal;
        f.PadToStep = task->SizeMode != smCustom;
        if (ImageMode)
            f.ImagePrefix = PureFileName(task->SourceFile) + "_";
        f.MusicFile = task->MusicFile;
        f.MusicLoop = task->MusicLoop;
        f.VideoConfig.Format = task->VideoFormat;
        f.VideoConfig.Width = task->Width;
        f.VideoConfig.Height = task->Height;
        f.VideoConfig.FrameRate = task->FrameRate;
        f.VideoConfig.VideoBitrate = task->VideoBitrate;
        f.VideoConfig.VideoCodec = task->VideoCodec;
        f.VideoConfig.AudioBitrate = task->AudioBitrate;
        f.VideoConfig.SampleRate = task->SampleRate;
        f.VideoConfig.Channels = task->Channels;
        f.VideoConfig.AudioCodec = task->AudioCodec;
        f.Speed = task->Speed;
        // Only the value that belongs to the loop mode is passed on and the other becomes 0. A
        // task in lmTimes with LoopCount 3 and a leftover Duration of 10 hands over 0 and 3.
        f.Duration = task->LoopMode == lmDuration ? task->Duration : 0;
        f.LoopCount = task->LoopMode == lmTimes ? task->LoopCount : 0;
        f.ExactTiming = task->ExactTiming;
        f.TargetSize = task->VideoQuality == vqFitSize ? task->TargetSize : 0;
        flags.push_back(std::move(f));
    }
    return flags;
}

TConfigFlagV TZelProj::MakeConfigFlag(HWND Handle, bool ImageMode, TCustomDrawGIFProc OnCustomDraw,
                                      TOverwritePromptProc OnOverwritePrompt) const
{
    TConfigFlagV c;
    c.Handle = Handle;
    SetConvertMessages(c);
    c.TempDir = TempDir;
    c.OnCustomDraw = std::move(OnCustomDraw);
    c.Mode = ImageMode ? cmImageSerial : cmVideo;
    // ProgramDir has to end with '/', as nothing is inserted here.
    c.LibPath = ProgramDir + "resource/FFDLL/";
    c.OnOverwritePrompt = std::move(OnOverwritePrompt);
    c.Log = LogObj;
    // Without a configuration this is 0 and not a number of tasks chosen here.
    c.TasksAtOnce = AppConfig ? AppConfig->TasksAtOnce() : 0;
    return c;
}

void TZelProj::StartConvert(HWND Handle, bool ImageMode, TCustomDrawGIFProc OnCustomDraw,
                            TOverwritePromptProc OnOverwritePrompt)
{
    // Any earlier worker is ended first, so at most one exists per project; the caller may wait
    // here until it has stopped.
    EndConvertThread();
    const std::vector<TConvertFlagV> flags = MakeConvertFlags(ImageMode);
    const TConfigFlagV config = MakeConfigFlag(Handle, ImageMode, std::move(OnCustomDraw), std::move(OnOverwritePrompt));
    std::vector<const TConvertFlagV*> list;
    list.reserve(flags.size());
    // The list points into flags, which is complete by now. Adding records afterwards could move
    // them in memory and leave these pointers dangling.
    for (const TConvertFlagV& f : flags)
        list.push_back(&f);
    ConvertThread = new TConvertThreadV(list, &config);
    // Started only when ConvertThread already holds the worker, so that a cancel or pause can
    // reach it from the beginning.
    ConvertThread->Resume();
}

void TZelProj::CancelConvert()
{
    // Only passes on the request; the thread object stays until EndConvertThread deletes it.
    if (ConvertThread)
        ConvertThread->Cancel();
}

bool TZelProj::PauseConvert()
{
    // With no worker there is nothing to hold up, so the answer is true; otherwise the worker
    // decides. ResumeConvert is the counterpart that lets it go on.
    return !ConvertThread || ConvertThread->PauseForQuestion();
}

void TZelProj::ResumeConvert()
{
    if (ConvertThread)
        ConvertThread->SetPaused(false);
}
