// TConvertThreadV: runs one batch of conversion tasks on a worker thread,
// several tasks at once.
#pragma once

#include "MovrelExport.h"
#include "MovrelFormats.h" // MaxOutputSide
#include "MovrelRecords.h"
#include "Qelclasses.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TEncoderMemoryBudget;

// Why the task cannot be run in Mode, "" when it can: a video size (unless
// the original size is kept) or frame rate of 0 or less, or a side above
// MaxOutputSide; an input or music file
// that is no readable regular file (a FIFO or a device would block the
// reader), a video output that is a folder or a device, or a video output
// that is the input or the music file itself. Nothing is opened. The worker
// refuses such a task with this text; front ends may ask before they start.
MOVREL_API std::string TaskFileProblem(const TConvertFlagV& Task, TConvertMode Mode);

// The tasks a batch converts at once when its record leaves the choice to
// the engine (TasksAtOnce 0): one per core the process may run on, fewer
// when the memory the system has available would not hold them.
MOVREL_API int AutoTasksAtOnce();

// A batch: the tasks are converted several at once (Config.TasksAtOnce),
// each on a thread of its own, the largest started first; every message
// carries the index of its task in the list given. Before a task whose
// output file exists starts, the prompt is asked about it on the UI thread,
// one question at a time, while the tasks that need no answer go on; "Yes to
// all" answers the rest, "No" skips the task, "Cancel" starts no further
// task (those running finish). A task that fails posts its error and the
// others go on; a cancel stops every running task (none leaves a partial
// file). The batch always ends with WM_CONVERT_FINISHED: the tasks converted
// and the lowest index among them (-1 for none).
class MOVREL_API TConvertThreadV : public TSafeThread {
    Q_OBJECT
public:
    // Copies every record; the caller may release its own at once. The thread
    // starts suspended: call Resume.
    TConvertThreadV(const std::vector<const TConvertFlagV*>& TaskList, const TConfigFlagV* ConfigFlag);
    ~TConvertThreadV() override;

    void Cancel() { Terminate(); }

    int TaskCount() const { return static_cast<int>(Tasks.size()); }
    // The tasks this batch runs at once: Config.TasksAtOnce, or
    // AutoTasksAtOnce for 0, never more than the tasks.
    int TasksAtOnce() const;

    std::vector<TConvertFlagV> Tasks;
    TOverwriteFlag Overwrite = owOverwrite; // the last answer of the prompt
    TConfigFlagV Config;
    int TaskIndex = 0; // the task the prompt asks about
    // The text of the last error posted; each WM_CONVERT_ERROR carries the
    // address of a copy that stays valid for the life of the process.
    std::string ErrMessage;
    // The user cancelled the batch (running tasks ended with UserCancelText).
    bool Cancelled() const { return FCancelled.load(); }
    // Tasks converted, and tasks that failed (refused, an error, cancelled),
    // so far; final once the thread has ended.
    int Converted() const { return FConverted.load(); }
    int Failed() const { return FFailed.load(); }
    // The memory the encoders of this batch share.
    const TEncoderMemoryBudget& EncoderMemory() const { return *FEncoderMemory; }

protected:
    void SafeExecute() override;
    void DoThreadError(const std::string& Message) override;

    // Asks the prompt about Tasks[TaskIndex] and stores its answer in Overwrite.
    void SynAskOverWrite();
    // Posts ErrMessage for TaskIndex.
    void PostErrMessage();

private:
    struct TSchedule;
    // The body: refusals, questions, the task threads.
    void RunBatch();
    // Converts task Index on the calling thread and posts its outcome; its
    // encoder may use Threads, more of Cores when few of its size fit in
    // the shared memory (0: Threads only).
    void RunTask(int Index, int Threads, int Cores);
    void PostTaskError(int Index, const std::string& Text, bool Cancel);

    std::unique_ptr<TEncoderMemoryBudget> FEncoderMemory;
    std::mutex FErrorLock; // ErrMessage, written by the task threads
    std::atomic<bool> FCancelled{false};
    std::atomic<int> FConverted{0};
    std::atomic<int> FFailed{0};
    std::atomic<int> FFirst{-1};
};
