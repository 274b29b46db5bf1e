#include "ConvertThread.h"

#include "BaseImage2Video.h"
#include "GIFImage.h"
#include "Gif2Video.h"
#include "Image2Video.h"
#include "Qelfunction.h"

#include <memory>
#include <mutex>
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

} // namespace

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

TConvertThreadV::TConvertThreadV(const std::vector<const TConvertFlagV*>& TaskList, const TConfigFlagV* ConfigFlag)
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

void TConvertThreadV::SafeExecute()
{
    int done = 0;
    int first = -1;
    // Task index and count share one 32-bit message parameter.
    if (Tasks.size() > static_cast<size_t>(MaxBatchTasks))
        RaiseError("Too many tasks in one batch: " + std::to_string(Tasks.size()) + " (at most " +
                   std::to_string(MaxBatchTasks) + ")");
    for (int i = 0; i < static_cast<int>(Tasks.size()); ++i) {
        TaskIndex = i;
        const TConvertFlagV& task = Tasks[i];
        // Refused before anything is opened or asked: the batch stops as
        // after any failed task.
        ErrMessage = TaskFileProblem(task, Config.Mode);
        if (!ErrMessage.empty()) {
            PostErrMessage();
            break;
        }
        // A paused batch waits here between tasks, and before its question.
        WaitWhilePaused();
        if (Overwrite != owOverwriteAll && FileExists(task.OutputFile)) {
            {
                BeginQuestion();
                struct TQuestionEnd {
                    TConvertThreadV* Thread;
                    ~TQuestionEnd() { Thread->EndQuestion(); }
                } end{this};
                Synchronize([this] { SynAskOverWrite(); });
            }
            if (Overwrite == owNo)
                continue;
            if (Overwrite == owCancel)
                break;
        }
        std::unique_ptr<TBaseImage2Video> engine = CreateEngine(&task, &Config);
        engine->Task.Index = i;
        engine->Task.Count = TaskCount();
        // Every look at the cancel is also where a paused batch waits.
        engine->Task.Cancelled = [this] {
            WaitWhilePaused();
            return Terminated();
        };
        try {
            if (Config.Mode == cmVideo) {
                engine->ConvertToVideo();
                ErrMessage = engine->ErrMessage;
                FCancelled = engine->UserCancelled;
                if (!ErrMessage.empty()) {
                    PostErrMessage();
                    break;
                }
                engine->PostSuccessMessage();
            } else {
                engine->ConvertToImageSerial();
            }
        } catch (const EUserCancel&) {
            FCancelled = true; // reported by DoThreadError, as every exception of a task
            throw;
        }
        done += 1;
        if (first == -1)
            first = TaskIndex;
    }
    if (ErrMessage.empty() || FCancelled)
        CheckPostMessage(Config.Handle, Config.MsgFinished, static_cast<WPARAM>(done), first);
}

void TConvertThreadV::DoThreadError(const std::string& Message)
{
    TSafeThread::DoThreadError(Message);
    ErrMessage = Message;
    PostErrMessage();
}

void TConvertThreadV::SynAskOverWrite()
{
    if (Config.OnOverwritePrompt)
        Overwrite = Config.OnOverwritePrompt(Tasks[TaskIndex].OutputFile);
}

void TConvertThreadV::PostErrMessage()
{
    // A cancel travels as UserCancelText itself: its receiver knows it by the address.
    const char* text = FCancelled ? UserCancelText : KeptErrorText(ErrMessage);
    PostMessage(Config.Handle, Config.MsgError, reinterpret_cast<WPARAM>(text), TaskIndex);
}

// The meta-object code of the header's classes, compiled with this unit.
#include "moc_ConvertThread.cpp"
