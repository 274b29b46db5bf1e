// The encoding kit's logger: FFmpeg's log entries passed on to one handler.
#include "FFKitInternal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

uint64_t CurrentThreadId() { return static_cast<uint64_t>(::syscall(SYS_gettid)); }

namespace {

struct TLogEntry {
    // Taken when the entry is submitted, since a queued entry may be raised on another thread.
    uint64_t ThreadId;
    int Level;
    std::string Text;
};

std::mutex LogLock;            // guards the handler and the queue
TFFLogEvent LogHandler;
std::deque<TLogEntry> LogQueue;
constexpr size_t MaxQueuedEntries = 1000;
// A depth, not a flag, so the end of a nested kit call leaves the outer one active.
thread_local int KitCallDepth = 0;  // > 0 while this thread runs a kit call

void RaiseLogEntry(const TLogEntry& e)
{
    // The handler is copied under the lock but called without it, because LogLock is not recursive
    // and a handler may itself log or call SetOnLog. A handler just replaced can therefore still
    // receive an entry.
    TFFLogEvent handler;
    {
        std::lock_guard<std::mutex> g(LogLock);
        handler = LogHandler;
    }
    if (handler) {
        try {
            handler(e.ThreadId, e.Level, e.Text);
        } catch (...) {
            // A log handler must not break encoding.
        }
    } else if (e.Level <= 1) {
        std::fprintf(stderr, "%s\n", e.Text.c_str());
    }
}

// FFmpeg's levels grow with verbosity: fatal (8) and error (16) give 0, warning (24) 1, info (32)
// 2, verbose (40) 3.
int KitLevel(int AvLevel)
{
    if (AvLevel <= AV_LOG_ERROR)
        return 0;
    if (AvLevel <= AV_LOG_WARNING)
        return 1;
    if (AvLevel <= AV_LOG_INFO)
        return 2;
    return 3;
}

void SubmitLogEntry(TLogEntry e)
{
    if (KitCallDepth > 0) {
        RaiseLogEntry(e);
        return;
    }
    // Threads outside a kit call, such as codec workers, queue here until a kit call drains; once
    // 1000 entries wait, new ones are dropped.
    std::lock_guard<std::mutex> g(LogLock);
    if (LogQueue.size() < MaxQueuedEntries)
        LogQueue.push_back(std::move(e));
}

void AvLogCallback(void* Avcl, int Level, const char* Fmt, va_list Vl)
{
    // FFmpeg leaves level filtering to the callback.
    if (Level > av_log_get_level())
        return;
    char line[1024];
    int printPrefix = 1;
    va_list copy;
    va_copy(copy, Vl);
    av_log_format_line2(Avcl, Level, Fmt, copy, line, sizeof line, &printPrefix);
    va_end(copy);
    std::string text(line);
    // The stderr fallback adds its own line end.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return;
    SubmitLogEntry({CurrentThreadId(), KitLevel(Level), std::move(text)});
}

} // namespace

void DrainLogQueue()
{
    std::deque<TLogEntry> pending;
    {
        // Swapping empties the queue in one step and frees the lock, which RaiseLogEntry takes
        // again.
        std::lock_guard<std::mutex> g(LogLock);
        pending.swap(LogQueue);
    }
    for (const TLogEntry& e : pending)
        RaiseLogEntry(e);
}

TKitCall::TKitCall()
{
    ++KitCallDepth;
    DrainLogQueue();
}

TKitCall::~TKitCall()
{
    // Drained before the depth drops, so whatever a handler logs meanwhile on this thread is
    // delivered directly instead of queued.
    DrainLogQueue();
    --KitCallDepth;
}

void TFFLogger::SetOnLog(TFFLogEvent Handler)
{
    std::lock_guard<std::mutex> g(LogLock);
    LogHandler = std::move(Handler);
}

void TFFLogger::Log(int Level, const std::string& Text)
{
    SubmitLogEntry({CurrentThreadId(), Level, Text});
}

void FFLoggerNeeded()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(AvLogCallback); });
}

TFFLogger& FF_Logger()
{
    static TFFLogger logger;
    return logger;
}
