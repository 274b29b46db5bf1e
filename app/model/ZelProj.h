// The program's model: the global configuration (this section), the
// conversion task, the task list and the project.
#pragma once

#include "BaseProj.h"
#include "Movrel.h"
#include "ProgramInfo.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// ======================================================= configuration ===

// The format a fresh configuration offers: the first of the offered formats
// (the formats, vfNone and vqLow .. vqCustom come with the engine's
// MovrelFormats.h).
TVideoFormat DefaultVideoFormat();

// Identifiers the configuration file writes for these enumerations
// (index = ordinal).
const std::vector<std::string>& ImageTypeIdentifiers();    // itBMP, itJPEG, itPNG
const std::vector<std::string>& VideoQualityIdentifiers(); // vqLow .. vqCustom
const std::vector<std::string>& VideoFormatIdentifiers();  // vf0 .. vf37, vfNone (vf<ordinal> for every other row)

// The name of the settings file, in ConfigPath().
constexpr const char* ConfigFileName = "ConfigSet.zelset";

// The program-wide defaults, kept in ConfigPath() + ConfigFileName.
class TZelConfig : public TBaseConfig {
public:
    TZelConfig();
    // For the persistence framework; a configuration is always a root.
    explicit TZelConfig(TPersistBase*) : TZelConfig() {}

    static const TPropTable& ClassProps();
    const TPropTable& Props() const override { return ClassProps(); }
    std::string ClassName() const override { return "TZelConfig"; }
    TProjObj* NewInstance(TPersistBase*) const override { return new TZelConfig(); }

    // Plain fields: writing them never calls Changed. The partner-status
    // thread writes the first and the last while the UI thread reads them.
    bool InstallTracked() const { return FInstallTracked.load(std::memory_order_relaxed); }
    void SetInstallTracked(bool Value) { FInstallTracked.store(Value, std::memory_order_relaxed); }
    bool PreviewLoop() const { return FPreviewLoop; }
    void SetPreviewLoop(bool Value) { FPreviewLoop = Value; }
    // Tasks a batch converts at once: 0 (the default, also for a settings
    // file that says nothing of it) leaves it to the engine, which follows
    // the cores and the memory; 1 is one after the other. A value outside
    // 0-MaxTasksAtOnce is taken as 0. Not a default of new tasks: changing
    // it is no change of the defaults.
    int32_t TasksAtOnce() const { return FTasksAtOnce; }
    void SetTasksAtOnce(int32_t Value) { FTasksAtOnce = Value >= 0 && Value <= MaxTasksAtOnce ? Value : 0; }
    static constexpr int32_t MaxTasksAtOnce = 64;
    int32_t PartnerStatus() const { return FPartnerStatus.load(std::memory_order_relaxed); }
    void SetPartnerStatus(int32_t Value) { FPartnerStatus.store(Value, std::memory_order_relaxed); }

    // Comparing setters: an equal value changes nothing, another one is
    // stored and reported with Changed.
    uint8_t DefImageFormat() const { return FDefImageFormat; }
    void SetDefImageFormat(uint8_t Value);
    uint8_t DefImageQuality() const { return FDefImageQuality; }
    // 1-100; any other value is taken as DefaultImageQuality.
    void SetDefImageQuality(int32_t Value);
    static constexpr uint8_t DefaultImageQuality = 100;
    const std::string& DefOutputDir() const { return FDefOutputDir; }
    void SetDefOutputDir(const std::string& Value);
    bool DefUseInputDir() const { return FDefUseInputDir; }
    void SetDefUseInputDir(bool Value);
    uint8_t DefVersion() const { return FDefVersion; }
    void SetDefVersion(uint8_t Value);
    int32_t DefFPS() const { return FDefFPS; }
    void SetDefFPS(int32_t Value);
    uint8_t DefVideoQuality() const { return FDefVideoQuality; }
    void SetDefVideoQuality(uint8_t Value);
    TVideoFormat DefVideoFormat() const { return FDefVideoFormat; }
    void SetDefVideoFormat(TVideoFormat Value);
    int32_t DefVideoBitrate() const { return FDefVideoBitrate; }
    void SetDefVideoBitrate(int32_t Value);
    const std::string& DefOutputSuffix() const { return FDefOutputSuffix; }
    void SetDefOutputSuffix(const std::string& Value);
    // Two values closer than 1e-12 times the smaller magnitude (at least
    // 1e-12) count as equal.
    double DefImageStays() const { return FDefImageStays; }
    void SetDefImageStays(double Value);
    // New tasks keep the GIF's exact timing instead of rounding each frame
    // to whole video frames (the default, also for a settings file that says
    // nothing of it). Stored last, so older files load unchanged.
    bool DefExactTiming() const { return FDefExactTiming; }
    void SetDefExactTiming(bool Value);

    // InstallTracked is false or PartnerStatus is 0.
    bool PartnerCheckNeeded() const { return !InstallTracked() || PartnerStatus() == 0; }
    // PartnerStatus is 2: the alternate support addresses apply.
    bool IsPartnerBuild() const { return PartnerStatus() == 2; }

private:
    std::atomic<bool> FInstallTracked{false};
    uint8_t FDefImageFormat = itPNG;
    uint8_t FDefImageQuality = DefaultImageQuality;
    std::string FDefOutputDir;
    bool FDefUseInputDir = true;
    uint8_t FDefVersion = 8;
    int32_t FDefFPS = 25;
    bool FPreviewLoop = false;
    uint8_t FDefVideoQuality = vqHigh;
    TVideoFormat FDefVideoFormat = DefaultVideoFormat();
    int32_t FDefVideoBitrate = 0;
    std::string FDefOutputSuffix;
    double FDefImageStays = 0;
    std::atomic<int32_t> FPartnerStatus{0};
    bool FDefExactTiming = true;
    int32_t FTasksAtOnce = 0;
};

// True when A and B differ by no more than 1e-12 times the smaller
// magnitude (at least 1e-12).
bool SameFloatValue(double A, double B);

// The configuration of this run: created with its defaults before the
// application object, loaded once at start-up, freed last.
extern TZelConfig* AppConfig;

// ============================================================= project ===

class TConvertThreadV;

// The video quality of a task beyond the configuration's four (vqLow ..
// vqCustom): the output fits in TargetSize bytes, its bit rate (WebP: its
// quality) following from it.
constexpr uint8_t vqFitSize = 4;

// How the output size follows the input size (the order of the size boxes).
enum TSizeMode : uint8_t { smQuarter = 0, smHalf, smOriginal, smDouble, smTriple, smCustom };
// How the GIF is repeated.
enum TLoopMode : uint8_t { lmNoLoop = 0, lmDuration, lmTimes };

// One input file with every output setting the user can give it. Tasks are
// plain objects; they are never saved.
class TZelTask {
public:
    std::string SourceFile;
    std::string OutputName;          // output file name without folder and extension
    int32_t FrameCount = 0;          // GIF: frames with a non-empty rectangle; still image: 1
    TSizeMode SizeMode = smQuarter;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t FrameRate = 0;
    TColor BackgroundColor = 0;
    bool AutoBackground = false;
    uint8_t ImageFormat = 0;         // itBMP, itJPEG, itPNG
    uint8_t ImageQuality = 0;
    int32_t SourceHeight = 0;
    int32_t SourceWidth = 0;
    TColor SourceBackgroundColor = 0;
    uint8_t InputKind = 0;           // ImageType code: 1 bitmap, 2 JPEG, 5 PNG, 6 GIF
    std::string MusicFile;
    bool MusicLoop = false;
    double Speed = 0;                // 0 keeps the GIF's own timing
    TLoopMode LoopMode = lmNoLoop;
    int64_t Duration = 0;            // Unit_Nano units, with lmDuration
    int32_t LoopCount = 0;           // replays, with lmTimes
    bool ExactTiming = true;         // the GIF's own timing instead of whole frames per GIF frame
    TVideoFormat VideoFormat = 0;
    int32_t VideoBitrate = 0;        // bit/s
    std::string VideoCodec;
    uint8_t VideoQuality = 0;        // vqLow .. vqCustom, vqFitSize
    int64_t TargetSize = 0;          // bytes the output fits in, with vqFitSize
    std::string AudioCodec;
    int32_t Channels = 0;
    int32_t AudioBitrate = 0;
    int32_t SampleRate = 0;
    bool Selected = false;
    bool Focused = false;
    bool Checked = false;
};

// The ordered list of tasks; it owns them.
class TZelTaskList {
public:
    TZelTaskList() = default;
    ~TZelTaskList();
    TZelTaskList(const TZelTaskList&) = delete;
    TZelTaskList& operator=(const TZelTaskList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TZelTask* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    TZelTask* operator[](int Index) const { return Items(Index); }
    // Takes ownership.
    int Add(TZelTask* Task);
    // Removes and frees the task at Index / the given task.
    void Delete(int Index);
    void Remove(TZelTask* Task);
    void Clear();
    int IndexOf(const TZelTask* Task) const;

    // Swaps the places of two tasks of the list.
    void Exchange(TZelTask* TaskA, TZelTask* TaskB);
    void ClearSelection();
    // Move every block of selected tasks one place; a block that touches the
    // edge stays where it is.
    void MoveSelectedUp();
    void MoveSelectedDown();
    // The task after / before Task; nullptr at the edge or when Task is not listed.
    TZelTask* NextOf(const TZelTask* Task) const;
    TZelTask* PriorOf(const TZelTask* Task) const;

    // Scratch list of the selected tasks, refilled by the moves.
    std::vector<TZelTask*> SelectedList;

private:
    void FillSelectedList();
    std::vector<TZelTask*> FItems;
};

// One entry of the offered video formats.
struct TVideoFormatEntry {
    TVideoFormat Format;
    std::string Ext;    // with its dot
    std::string Name;   // display name
};

// Fills kind, sizes, frame count and background colour from SourceFile.
// Raises "Invalid file type:\r\n" + path for anything but BMP, JPEG, PNG and
// GIF, and the GIF reader's error for a GIF it cannot load.
void LoadSourceInfo(TZelTask* Task);
// The output size Mode gives for the task's input size (ties to even);
// with smCustom and KeepCustom the task's current size.
void ScaledSize(const TZelTask* Task, TSizeMode Mode, bool KeepCustom, int32_t& Width, int32_t& Height);
void ApplySizeMode(TZelTask* Task);
// Format, quality and the format's default codecs and audio values; the
// format's default frame rate too when TakeFrameRate. The bit rate stays.
void SetVideoFormat(TZelTask* Task, TVideoFormat Format, uint8_t Quality, bool TakeFrameRate);
// Size from the size mode, the frame rate of a format that plays at one rate
// only (the MPEG-2 formats), and the bit rate for the size rounded up to
// multiples of 4 (unless the quality is custom).
void UpdateVideoBitrate(TZelTask* Task);
// The offered format the extension (with its dot, any case) stands for, as
// the engine's format table says (".mpg" is the 30 fps MPEG-2); anything
// else vfNone.
TVideoFormat ExtToVideoFormat(const std::string& Extension);
bool IsOfferedVideoFormat(TVideoFormat Format);
// The format's file extension with its dot, as the encoding kit's format
// table gives it ("" for no format).
std::string VideoFormatExt(TVideoFormat Format);
// The extensions ExtToVideoFormat knows, blank-separated: ".avi .mp4 ...".
std::string OfferedVideoExtensions();
// The formats the program offers, in the order of the engine's table.
const std::vector<TVideoFormatEntry>& OfferedVideoFormats();
// The format's default frame rate as a number (25 when its text is none).
int DefaultFrameRate(TVideoFormat Format);

// The working set of one program run: tasks, where outputs go, the logo, and
// the worker of the last conversion. Projects are not saved.
class TZelProj {
public:
    TZelProj();
    // Frees the worker first (waiting for it), then the tasks.
    ~TZelProj();
    TZelProj(const TZelProj&) = delete;
    TZelProj& operator=(const TZelProj&) = delete;

    // A new task for FileName with the configuration's defaults, appended
    // and returned. Raises for an unsupported or unreadable file; then
    // nothing is added.
    TZelTask* AddFile(const std::string& FileName);
    // The first task whose SourceFile is the same file as FileName (both
    // made canonical and absolute, so a relative path or a symbolic link of
    // a listed file finds it), or nullptr.
    TZelTask* FindTask(const std::string& FileName) const;
    // Re-applies the configuration's defaults to the output folder rule and
    // to every task's format, codecs, bit rate and image settings.
    void ApplyDefaults(bool RenameOutputs);
    // Copies Source's output settings to every other task.
    void ApplyToAll(const TZelTask* Source, bool IncludeSize);
    // The folder outputs of Task go to, with trailing '/'.
    std::string OutputFolder(const TZelTask* Task) const;
    std::string OutputFileName(const TZelTask* Task) const;
    // The N-th checked task (from 0), or nullptr.
    TZelTask* CheckedTask(int N) const;
    // Starts a batch of the checked tasks on a new worker, after freeing
    // (and so waiting for) the previous one.
    void StartConvert(HWND Handle, bool ImageMode, TCustomDrawGIFProc OnCustomDraw,
                      TOverwritePromptProc OnOverwritePrompt);
    // Asks a running worker to stop; returns at once.
    void CancelConvert();
    // Pauses a running worker at its next pause point (a frame, a report,
    // the start of a task), after letting it ask an overwrite question that
    // was already on its way; false, and nothing paused, while such a
    // question is open further down the caller's stack. Resumed by
    // ResumeConvert or ended by CancelConvert.
    bool PauseConvert();
    void ResumeConvert();
    // Ends the worker of the previous conversion: asks it to stop, waits for
    // it and frees it. StartConvert does this too; a window calls it first
    // when it must change what that worker may still be reading.
    void EndConvertThread();

    // The job records StartConvert hands to the engine (one per checked task,
    // in list order) and its batch record; exposed for the command-line tools.
    std::vector<TConvertFlagV> MakeConvertFlags(bool ImageMode) const;
    TConfigFlagV MakeConfigFlag(HWND Handle, bool ImageMode, TCustomDrawGIFProc OnCustomDraw,
                                TOverwritePromptProc OnOverwritePrompt) const;

    std::string OutputDir;
    bool UseInputDir = false;
    TZelTaskList Tasks;
    bool UseLogo = false;
    std::string LogoFile;
    uint8_t LogoPosition = 0;   // 0 top left, 1 top right, 2 bottom left, 3 bottom right, 4 centre
    int32_t LogoMarginX = 0;
    int32_t LogoMarginY = 0;
    TConvertThreadV* ConvertThread = nullptr;
    // The program's folder (where a resource/FFDLL/ folder of other FFmpeg
    // builds may be put; the engine otherwise uses those the dynamic linker
    // found) and where the engine writes its temporary files; the program
    // sets both from its application object.
    std::string ProgramDir = ProgramFolder();
    std::string TempDir = DataPath() + "Temp/";
};
