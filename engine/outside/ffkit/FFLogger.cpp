// The encoding kit's logger: FFmpeg's log entries passed on to one handler.
#include "FFKitInternal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <iterator>
#include <map>
#include <cstdio>

uint64_t CurrentThreadId() { return static_cast<uint64_t>(::syscall(SYS_gettid)); }

namespace {

struct TLogEntry {
    uint64_t ThreadId;
    int Level;
    std::string Text;
    const TFFEncoder* Owner;   // nullptr: no encoder's
};

std::mutex LogLock;            // guards the handlers, the owners and the queue
TFFLogEvent LogHandler;
// An empty handler still marks its encoder as living; entries of such an encoder go to LogHandler.
std::map<const TFFEncoder*, TFFLogEvent> OwnerHandlers;  // every living encoder
// The contexts serve as keys only; an entry must go before its context is freed, since a later one
// may get the same address.
std::map<const void*, const TFFEncoder*> ContextOwners;
std::deque<TLogEntry> LogQueue;
// When the queue is full, the newest entries are dropped.
constexpr size_t MaxQueuedEntries = 1000;
thread_local int KitCallDepth = 0;  // > 0 while this thread runs a kit call
thread_local const TFFEncoder* ThreadOwner = nullptr;
thread_local TFFLogCapture* ThreadCapture = nullptr;

// Picks the handler under LogLock but calls a copy after unlocking, so a handler may itself log or
// set handlers without deadlocking.
void RaiseLogEntry(const TLogEntry& e)
{
    TFFLogEvent handler;
    {
        std::lock_guard<std::mutex> g(LogLock);
        auto owner = e.Owner ? OwnerHandlers.find(e.Owner) : OwnerHandlers.end();
        if (owner != OwnerHandlers.end() && owner->second)
            handler = owner->second;
        else if (!e.Owner || owner != OwnerHandlers.end())
            handler = LogHandler;   // an encoder that is gone hears nothing more
        else
            return;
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

// FFmpeg's levels grow with detail, so everything up to AV_LOG_ERROR, panic and fatal included,
// becomes 0, while verbose and debug become 3.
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
    // The capture is served first, on the thread that made the entry, so it gets errors even when
    // they are queued or the queue is full.
    if (ThreadCapture && e.Level == 0)
        ThreadCapture->Add(e.Text);
    // Outside a kit call the entry waits for DrainLogQueue, which TKitCall runs on entry and exit.
    if (KitCallDepth > 0) {
        RaiseLogEntry(e);
        return;
    }
    std::lock_guard<std::mutex> g(LogLock);
    if (LogQueue.size() < MaxQueuedEntries)
        LogQueue.push_back(std::move(e));
}

void AvLogCallback(void* Avcl, int Level, const char* Fmt, va_list Vl)
{
    if (Level > av_log_get_level())
        return;
    // Longer text is cut to 1023 characters.
    char line[1024];
    int printPrefix = 1;
    va_list copy;
    va_copy(copy, Vl);
    av_log_format_line2(Avcl, Level, Fmt, copy, line, sizeof line, &printPrefix);
    va_end(copy);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return;
    // A registered context overrides the thread's owner, because FFmpeg's helper threads have no
    // ThreadOwner of their own.
    const TFFEncoder* owner = ThreadOwner;
    if (Avcl) {
        std::lock_guard<std::mutex> g(LogLock);
        auto it = ContextOwners.find(Avcl);
        if (it != ContextOwners.end())
            owner = it->second;
    }
    SubmitLogEntry({CurrentThreadId(), KitLevel(Level), std::move(text), owner});
}

} // namespace

TLogOwnerScope::TLogOwnerScope(const TFFEncoder* Owner) : FPrevious(ThreadOwner)
{
    // With a null Owner the enclosing scope's owner stays in force.
    if (Owner)
        ThreadOwner = Owner;
}

TLogOwnerScope::~TLogOwnerScope()
{
    ThreadOwner = FPrevious;
}

void RegisterLogContext(const void* Context, const TFFEncoder* Owner)
{
    if (!Context)
        return;
    std::lock_guard<std::mutex> g(LogLock);
    ContextOwners[Context] = Owner;
}

void UnregisterLogContext(const void* Context)
{
    if (!Context)
        return;
    std::lock_guard<std::mutex> g(LogLock);
    ContextOwners.erase(Context);
}

void AddLogOwner(const TFFEncoder* Owner)
{
    std::lock_guard<std::mutex> g(LogLock);
    OwnerHandlers[Owner];
}

// Owner, its contexts and its queued entries go under one lock. An entry DrainLogQueue has already
// taken out is dropped by RaiseLogEntry, which no longer finds Owner.
void RemoveLogOwner(const TFFEncoder* Owner)
{
    std::lock_guard<std::mutex> g(LogLock);
    OwnerHandlers.erase(Owner);
    for (auto it = ContextOwners.begin(); it != ContextOwners.end();)
        it = it->second == Owner ? ContextOwners.erase(it) : std::next(it);
    LogQueue.erase(std::remove_if(LogQueue.begin(), LogQueue.end(),
                                  [Owner](const TLogEntry& e) { return e.Owner == Owner; }),
                   LogQueue.end());
}

void TFFEncoder::SetOnLog(TFFLogEvent Handler)
{
    std::lock_guard<std::mutex> g(LogLock);
    OwnerHandlers[this] = std::move(Handler);
}

TFFLogCapture::TFFLogCapture() : FPrevious(ThreadCapture)
{
    ThreadCapture = this;
}

TFFLogCapture::~TFFLogCapture()
{
    ThreadCapture = FPrevious;
}

void DrainLogQueue()
{
    std::deque<TLogEntry> pending;
    {
        std::lock_guard<std::mutex> g(LogLock);
        // Swapped out so that the handlers run without LogLock, which RaiseLogEntry takes itself.
        pending.swap(LogQueue);
    }
    for (const TLogEntry& e : pending)
        RaiseLogEntry(e);
}

TKitCall::TKitCall(const TFFEncoder* Owner) : FOwner(Owner)
{
    // Raised before draining, so that what a handler logs meanwhile is raised at once instead of
    // queued; the destructor drains before lowering it for the same reason.
    ++KitCallDepth;
    DrainLogQueue();
}

TKitCall::~TKitCall()
{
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
    // Level is already on the kit's scale and skips KitLevel.
    SubmitLogEntry({CurrentThreadId(), Level, Text, ThreadOwner});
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
