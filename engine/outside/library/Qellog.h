// The function library's log: one line per message, appended to a file that
// several threads and several processes share. Each line is written whole
// under a thread lock and an exclusive lock on the file itself, which keeps
// the lines of different processes apart; a file that grows too large is
// rotated under the same lock.
#pragma once

#include "MovrelExport.h"

#include <cstdint>
#include <mutex>
#include <string>

class MOVREL_API TLog {
public:
    // MutexName names the cross-process lock in the original platform's
    // terms; here the exclusive lock on the log file plays its part.
    TLog(const std::string& FileName, const std::string& MutexName = std::string());
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    // One line as it is.
    void LogMsg(const std::string& Text);
    // One line behind a time stamp "yyyy-mm-dd hh:nn:ss.zzz ".
    void LogTimeMsg(const std::string& Text);

    // Rotation: a line that would take the file beyond MaxSize bytes goes to
    // a fresh file, the full one being renamed to OldFileName (an older one
    // of that name is replaced). Every process writing to the file follows
    // to the fresh one. MaxSize 0: no rotation.
    void SetRotation(int64_t MaxSize, const std::string& OldFileName);

    const std::string& FileName() const { return FFileName; }
    const std::string& MutexName() const { return FMutexName; }

private:
    void WriteLine(const std::string& Line);

    std::string FFileName;
    std::string FMutexName;
    int64_t FMaxSize = 0;
    std::string FOldFileName;
    std::mutex FLock;
    int FFd = -1;
};

// The one log of the process, shared by the program and the engine; nullptr
// before the program starts its log and after it stops it.
extern MOVREL_API TLog* LogObj;

// Writes one time-stamped message line through LogObj when it exists.
MOVREL_API void MsgOut(const std::string& Text);
