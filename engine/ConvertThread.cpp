#include "ConvertThread.h"

#include "BaseImage2Video.h"
#include "FFEncoderMemory.h"
#include "FFUtils.h"
#include "GIFImage.h"
#include "Gif2Video.h"
#include "Image2Video.h"
#include "MovrelPreview.h"
#include "Qelfunction.h"

#include <QFile>
#include <QImageReader>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <queue>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_set>

const char UserCancelText[] = "User Cancel";

namespace {

// The engine class for a source, by the kind of its file.
std::unique_ptr<TBaseImage2Video> CreateEngine(const TConvertFlagV* Task, const TConfigFlagV* Config)
{
    switch (ImageType(Task->SourceFile)) {
    case IMAGE_TYPE_GIF:
        return std::make_unique<TGif2Video>(Task, Config);
    default:
        // Still pictures; a file that is no picture at all fails there with its name.
        return std::make_unique<TImage2Video>(Task, Config);
    }
}

// The address a posted error text travels with: a copy kept for the life of
// the process, one per distinct text. The receiver reads it when the message
// arrives, which may be after this thread object is gone (starting the next
// batch frees the previous thread at once, its messages still queued).
const char* KeptErrorText(const std::string& Text)
{
    static std::mutex lock;
    static auto* texts = new std::unordered_set<std::string>;  // never freed: nodes keep their addresses
    std::lock_guard<std::mutex> g(lock);
    return texts->insert(Text).first->c_str();
}

// The cores this process may run on.
int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The memory the system can give without swapping (MemAvailable), -1 when
// it does not say.
int64_t AvailableMemory()
{
    std::ifstream info("/proc/meminfo");
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string key;
        int64_t kib = -1;
        if (fields >> key >> kib && key == "MemAvailable:")
            return kib * 1024;
    }
    return -1;
}

// What one task of an ordinary GIF holds besides its encoder's share of the
// batch's budget: canvas, frame cache, frames decoded ahead, picture buffers.
constexpr int64_t MemoryPerTask = int64_t(160) << 20;

// The work a task is expected to take, so the largest start first and the
// batch does not end on one large task alone: the pixels of the video's
// frames and of the GIF's frames decoded (a picture sequence: the GIF's
// frames drawn and written); and the video's picture, whose encoder may
// take much of the shared memory. 0 when the source cannot be read (the
// task fails quickly then).
struct TTaskSize {
    double Work = 0;
    double VideoPixels = 0;  // the video's picture, 0 when no video is coded
};

TTaskSize TaskSize(const TConvertFlagV& Task, TConvertMode Mode)
{
    const TVideoOutputConfig& vc = Task.VideoConfig;
    try {
        if (ImageType(Task.SourceFile) == IMAGE_TYPE_GIF) {
            TGIFImage gif;
            gif.LoadFromFile(Task.SourceFile, TGIFLoadMode::Layout);
            const double screen = double(gif.Width()) * gif.Height();
            const double decoded = screen * gif.Images.Count();
            if (Mode != cmVideo)
                return {2 * decoded, 0};
            const double video = Task.OriginalSize ? screen : double(vc.Width) * vc.Height;
            return {decoded + video * GifTaskVideoFrameCount(&gif, Task), video};
        }
        // Opened by the bytes of its name, whatever their encoding.
        QFile file;
        const QSize size = OpenFileBytes(file, Task.SourceFile) ? QImageReader(&file).size() : QSize();
        const double picture = size.isValid() ? double(size.width()) * size.height() : 0;
        if (Mode != cmVideo)
            return {picture, 0};
        const double video = Task.OriginalSize ? picture : double(vc.Width) * vc.Height;
        const double frames =
            Task.Duration > 0 ? std::max(1.0, double(Task.Duration) * std::max(vc.FrameRate, 1) / Unit_Nano) : 1;
        return {picture + video * frames, video};
    } catch (const std::exception&) {
        return {};
    }
}

// Whether the task's video encoder takes more than half the memory the
// encoders of the batch share (Budget), so that no two such run at once.
bool TaskIsHeavy(const TConvertFlagV& Task, const TTaskSize& Size, int Threads, int64_t Budget)
{
    if (Size.VideoPixels <= 0)
        return false;
    const std::string encoder = VideoEncoderOf(Task.VideoConfig);
    // A square of the same area: the bound depends on the area alone.
    const int side = static_cast<int>(std::sqrt(Size.VideoPixels));
    const TEncoderThreads bound = BoundEncoderThreads(
        encoder, side, side, static_cast<int>(std::thread::hardware_concurrency()), std::max(1, Threads));
    return bound.Fits && bound.Bytes * 2 > Budget;
}

} // namespace

int AutoTasksAtOnce()
{
    const int cores = UsableCores();
    const int64_t memory = AvailableMemory();
    const int byMemory = memory < 0 ? cores : static_cast<int>(std::max<int64_t>(1, memory / MemoryPerTask));
    return std::clamp(std::min(cores, byMemory), 1, 64);
}

std::string TaskFileProblem(const TConvertFlagV& Task, TConvertMode Mode)
{
    std::string problem = InputFileProblem(Task.SourceFile);
    if (!problem.empty())
        return "Cannot open the input file " + Task.SourceFile + ": " + problem;
    if (Mode != cmVideo)
        return std::string();  // pictures are checked by name as they are written
    const TVideoOutputConfig& vc = Task.VideoConfig;
    // Animated pictures keep each frame's own delay and take no music.
    const bool pictures = HasPictureTiming(vc.Format);
    if (vc.FrameRate <= 0 && !pictures)
        return "Invalid frame rate: " + std::to_string(vc.FrameRate);
    if (!Task.OriginalSize && (vc.Width <= 0 || vc.Height <= 0 || vc.Width > MaxOutputSide || vc.Height > MaxOutputSide))
        return "Invalid output size: " + std::to_string(vc.Width) + " x " + std::to_string(vc.Height);
    const bool music = !Task.MusicFile.empty() && !pictures;
    if (music && !(problem = InputFileProblem(Task.MusicFile)).empty())
        return "Cannot open the music file " + Task.MusicFile + ": " + problem;
    if (!(problem = OutputFileProblem(Task.OutputFile)).empty())
        return "Cannot write the output file " + Task.OutputFile + ": " + problem;
    if (SameFile(Task.SourceFile, Task.OutputFile))
        return "The output file is the input file:\n" + Task.OutputFile;
    if (music && SameFile(Task.MusicFile, Task.OutputFile))
        return "The output file is the music file:\n" + Task.OutputFile;
    return std::string();
}

// ------------------------------------------------------------- schedule ---
// The tasks that may start, handed to the task threads: the largest first
// when several run at once, else in list order. Questions about existing
// outputs add their tasks while the others run. A heavy task (an encoder
// that takes more than half the shared memory) is passed over while another
// heavy one runs, so that a task thread does not sit waiting for the memory
// while lighter tasks could run; it starts when nothing lighter is left.
struct TConvertThreadV::TSchedule {
    explicit TSchedule(bool LargestFirst) : FLargestFirst(LargestFirst) {}

    void Add(int Index, double Work, bool Heavy)
    {
        {
            std::lock_guard<std::mutex> g(FLock);
            FReady.push_back({FLargestFirst ? Work : 0.0, Index, Heavy});
        }
        FChanged.notify_one();
    }
    // No task is added any more (Halt: none of those waiting starts either).
    void EndAdding(bool Halt)
    {
        {
            std::lock_guard<std::mutex> g(FLock);
            FAdding = false;
            FHalted = FHalted || Halt;
        }
        FChanged.notify_all();
    }
    // The next task to start, -1 when none is left and none will come.
    int Next()
    {
        std::unique_lock<std::mutex> lk(FLock);
        FChanged.wait(lk, [this] { return FHalted || !FReady.empty() || !FAdding; });
        if (FHalted || FReady.empty())
            return -1;
        // The largest work first, then the lowest index; a heavy one only
        // when no heavy one runs or nothing else is ready.
        auto before = [](const TReady& a, const TReady& b) {
            return a.Work != b.Work ? a.Work > b.Work : a.Index < b.Index;
        };
        auto best = FReady.end(), bestLight = FReady.end();
        for (auto it = FReady.begin(); it != FReady.end(); ++it) {
            if (best == FReady.end() || before(*it, *best))
                best = it;
            if (!it->Heavy && (bestLight == FReady.end() || before(*it, *bestLight)))
                bestLight = it;
        }
        const auto chosen = best->Heavy && FHeavyRunning > 0 && bestLight != FReady.end() ? bestLight : best;
        const TReady task = *chosen;
        FReady.erase(chosen);
        if (task.Heavy) {
            ++FHeavyRunning;
            FHeavy.insert(task.Index);
        }
        return task.Index;
    }
    // Task Index has ended.
    void Done(int Index)
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FHeavy.erase(Index))
            --FHeavyRunning;
    }

private:
    struct TReady {
        double Work;
        int Index;
        bool Heavy;
    };
    const bool FLargestFirst;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TReady> FReady;
    std::unordered_set<int> FHeavy;  // the heavy tasks running
    int FHeavyRunning = 0;
    bool FAdding = true;
    bool FHalted = false;
};

// ---------------------------------------------------------------- batch ---

TConvertThreadV::TConvertThreadV(const std::vector<const TConvertFlagV*>& TaskList, const TConfigFlagV* ConfigFlag)
    : FEncoderMemory(std::make_unique<TEncoderMemoryBudget>())
{
    Tasks.reserve(TaskList.size());
    for (const TConvertFlagV* t : TaskList)
        if (t)
            Tasks.push_back(*t);
    if (ConfigFlag)
        Config = *ConfigFlag;
}

TConvertThreadV::~TConvertThreadV()
{
    // Wait here, while the members the thread body uses still exist.
    Terminate();
    WaitFor();
}

int TConvertThreadV::TasksAtOnce() const
{
    const int wanted = Config.TasksAtOnce > 0 ? Config.TasksAtOnce : AutoTasksAtOnce();
    return std::max(1, std::min(wanted, TaskCount()));
}

void TConvertThreadV::SafeExecute()
{
    // Whatever happens, the batch ends with its count, after its errors.
    try {
        RunBatch();
    } catch (const std::exception& e) {
        DoThreadError(e.what());
    }
    CheckPostMessage(Config.Handle, Config.MsgFinished, static_cast<WPARAM>(FConverted.load()), FFirst.load());
}

void TConvertThreadV::RunBatch()
{
    // Task index and count share one 32-bit message parameter.
    if (Tasks.size() > static_cast<size_t>(MaxBatchTasks))
        RaiseError("Too many tasks in one batch: " + std::to_string(Tasks.size()) + " (at most " +
                   std::to_string(MaxBatchTasks) + ")");
    const int atOnce = TasksAtOnce();
    // The encoders share the cores; one task at a time leaves the choice to
    // its encoder. Threads pinned by the record stay as they are.
    int threads = Config.EncoderThreads;
    int cores = 0;
    if (threads <= 0 && atOnce > 1) {
        cores = UsableCores();
        threads = std::max(1, cores / atOnce);
    }
    TSchedule schedule(atOnce > 1);
    auto add = [&](int Index) {
        const TTaskSize size = atOnce > 1 ? TaskSize(Tasks[Index], Config.Mode) : TTaskSize();
        schedule.Add(Index, size.Work,
                     atOnce > 1 && TaskIsHeavy(Tasks[Index], size, threads, FEncoderMemory->Total()));
    };

    // Refused before anything is opened or asked; those whose output exists
    // are asked about below, the others may start at once.
    std::vector<int> asked;
    for (int i = 0; i < TaskCount(); ++i) {
        const std::string problem = TaskFileProblem(Tasks[i], Config.Mode);
        if (!problem.empty()) {
            FFailed += 1;
            PostTaskError(i, problem, false);
        } else if (Config.OnOverwritePrompt && FileExists(Tasks[i].OutputFile)) {
            asked.push_back(i);
        } else {
            add(i);
        }
    }

    auto work = [&] {
        for (int i = schedule.Next(); i >= 0; i = schedule.Next()) {
            RunTask(i, threads, cores);
            schedule.Done(i);
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < atOnce; ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer at once; with none, this thread converts after the questions
        }
    }
    struct TJoin {
        TSchedule& Schedule;
        std::vector<std::thread>& Workers;
        ~TJoin()
        {
            // Also when a question raised: nothing more starts, the running tasks end.
            Schedule.EndAdding(std::uncaught_exceptions() > 0);
            for (std::thread& t : Workers)
                t.join();
        }
    } join{schedule, workers};

    // One question at a time, before the task it concerns starts.
    bool halt = false;
    for (int i : asked) {
        if (Terminated())
            break;
        if (Overwrite != owOverwriteAll) {
            TaskIndex = i;
            // A paused batch asks when it goes on; a question on its way is
            // answered first by the one who pauses (PauseForQuestion).
            BeginQuestion();
            struct TQuestionEnd {
                TConvertThreadV* Thread;
                ~TQuestionEnd() { Thread->EndQuestion(); }
            } end{this};
            if (Terminated())
                break;
            Synchronize([this] { SynAskOverWrite(); });
        }
        if (Overwrite == owNo)
            continue;
        if (Overwrite == owCancel) {
            halt = true;
            break;
        }
        add(i);
    }
    schedule.EndAdding(halt);
    if (workers.empty())
        work();
}

void TConvertThreadV::RunTask(int Index, int Threads, int Cores)
{
    // A paused batch starts no task until it goes on.
    WaitWhilePaused();
    if (Terminated())
        return; // cancelled before it started: nothing to report
    const TConvertFlagV& task = Tasks[static_cast<size_t>(Index)];
    bool done = false;
    bool cancel = false;
    std::string error;
    try {
        std::unique_ptr<TBaseImage2Video> engine = CreateEngine(&task, &Config);
        engine->Task.Index = Index;
        engine->Task.Count = TaskCount();
        // Every look at the cancel is also where a paused batch waits.
        engine->Task.Cancelled = [this] {
            WaitWhilePaused();
            return Terminated();
        };
        engine->Task.Threads = Threads;
        engine->Task.Cores = Cores;
        engine->Task.EncoderMemory = FEncoderMemory.get();
        if (Config.Mode == cmVideo) {
            engine->ConvertToVideo();
            error = engine->ErrMessage;
            cancel = engine->UserCancelled;
            if (error.empty()) {
                engine->PostSuccessMessage();
                done = true;
            }
        } else {
            engine->ConvertToImageSerial(); // posts its own task done
            done = true;
        }
    } catch (const EUserCancel&) {
        cancel = true;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unknown error";
    }
    if (done) {
        FConverted += 1;
        int first = FFirst.load();
        while ((first < 0 || Index < first) && !FFirst.compare_exchange_weak(first, Index)) {}
        return;
    }
    // A task broken off by the cancel reports the cancel, whatever it was doing.
    cancel = cancel || Terminated();
    FFailed += 1;
    if (cancel)
        FCancelled = true;
    PostTaskError(Index, cancel ? std::string(UserCancelText) : error, cancel);
}

void TConvertThreadV::PostTaskError(int Index, const std::string& Text, bool Cancel)
{
    {
        std::lock_guard<std::mutex> g(FErrorLock);
        ErrMessage = Text;
    }
    // A cancel travels as UserCancelText itself: its receiver knows it by the address.
    const char* text = Cancel ? UserCancelText : KeptErrorText(Text);
    PostMessage(Config.Handle, Config.MsgError, reinterpret_cast<WPARAM>(text), Index);
}

void TConvertThreadV::DoThreadError(const std::string& Message)
{
    TSafeThread::DoThreadError(Message);
    {
        std::lock_guard<std::mutex> g(FErrorLock);
        ErrMessage = Message;
    }
    PostErrMessage();
}

void TConvertThreadV::SynAskOverWrite()
{
    if (Config.OnOverwritePrompt)
        Overwrite = Config.OnOverwritePrompt(Tasks[TaskIndex].OutputFile);
}

void TConvertThreadV::PostErrMessage()
{
    PostTaskError(TaskIndex, ErrMessage, ErrMessage == UserCancelText);
}

// The meta-object code of the header's classes, compiled with this unit.
#include "moc_ConvertThread.cpp"
