// TConvertThreadV: runs one batch of conversion tasks on a worker thread.
#pragma once

#include "MovrelExport.h"
#include "MovrelFormats.h" // MaxOutputSide
#include "MovrelRecords.h"
#include "Qelclasses.h"

#include <string>
#include <vector>

// Why the task cannot be run in Mode, "" when it can: a video size (unless
// the original size is kept) or frame rate of 0 or less, or a side above
// MaxOutputSide; an input or music file
// that is no readable regular file (a FIFO or a device would block the
// reader), a video output that is a folder or a device, or a video output
// that is the input or the music file itself. Nothing is opened. The worker
// refuses such a task with this text; front ends may ask before they start.
MOVREL_API std::string TaskFileProblem(const TConvertFlagV& Task, TConvertMode Mode);

class MOVREL_API TConvertThreadV : public TSafeThread {
    Q_OBJECT
public:
    // Copies every record; the caller may release its own at once. The thread
    // starts suspended: call Resume.
    TConvertThreadV(const std::vector<const TConvertFlagV*>& TaskList, const TConfigFlagV* ConfigFlag);
    ~TConvertThreadV() override;

    void Cancel() { Terminate(); }

    int TaskCount() const { return static_cast<int>(Tasks.size()); }

    std::vector<TConvertFlagV> Tasks;
    TOverwriteFlag Overwrite = owOverwrite;
    TConfigFlagV Config;
    int TaskIndex = 0;
    std::string ErrMessage;          // travels in WM_CONVERT_ERROR as the address of a copy
                                     // that stays valid for the life of the process
    // The batch ended because the user cancelled it (ErrMessage is UserCancelText).
    bool Cancelled() const { return FCancelled; }

protected:
    void SafeExecute() override;
    void DoThreadError(const std::string& Message) override;

    void SynAskOverWrite();
    void PostErrMessage();

private:
    bool FCancelled = false;
};
