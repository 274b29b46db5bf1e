// The function library's thread base and the message transport that stands
// in for window messages.
#pragma once

#include "MovrelExport.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

// ----------------------------------------------------- message transport ---
// A window handle is an opaque number naming a receiver made by AllocateHWnd.
// The receiver lives on the thread that made it (the UI thread); its handler
// runs there from the event loop. PostMessage may be called from any thread
// and never waits. Posting to 0 or to a released handle does nothing and
// returns false. Handles are never reused within a process.
using HWND = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using TMessageHandler = std::function<void(uint32_t Msg, WPARAM WParam, LPARAM LParam)>;
MOVREL_API HWND AllocateHWnd(TMessageHandler Handler);
// Releases the receiver; messages still queued for it are dropped. Call it on
// the thread that allocated the handle.
MOVREL_API void DeallocateHWnd(HWND Wnd);
MOVREL_API bool PostMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam);

// A thread that is created suspended, runs SafeExecute once and reports an
// exception leaving it through DoThreadError. Its creator destroys it;
// destruction asks it to terminate and waits for it.
class MOVREL_API TSafeThread : public QThread {
    Q_OBJECT
public:
    TSafeThread();
    ~TSafeThread() override;

    void Resume();                 // starts the suspended thread
    void Terminate();              // sets the terminated flag; the body looks at it
    bool Terminated() const { return FTerminated.load(); }
    // Waits for the thread to end. On the UI thread it keeps running the
    // thread's pending Synchronize calls meanwhile, so a thread that waits in
    // one of them can still finish.
    void WaitFor();
    // Runs Method on the UI thread and waits for it; runs it directly when
    // called on the UI thread (or when the process has no application
    // object). An exception in Method comes back to the caller.
    void Synchronize(const std::function<void()>& Method);

    // Pausing (from any thread but this one): while paused, the body waits
    // at its next pause point; a terminate ends the wait.
    void SetPaused(bool Paused);
    bool Paused() const;
    // A pause point of the body: waits while paused and not terminated.
    // Returns at once on the UI thread.
    void WaitWhilePaused();
    // A pause point before a question the body asks through Synchronize:
    // waits while paused (and not terminated); the body then asks and calls
    // EndQuestion. PauseForQuestion answers such a question first when it is
    // already on its way.
    void BeginQuestion();
    void EndQuestion();
    // On the UI thread: pauses the body and, if it is between BeginQuestion
    // and EndQuestion, runs its question now, so no question of the body
    // comes up while the caller asks one of its own. False (and not paused)
    // when the body's question is being answered already further down this
    // thread's stack.
    bool PauseForQuestion();

protected:
    virtual void SafeExecute() = 0;
    virtual void DoThreadError(const std::string& Message);
    void run() override;           // Execute: SafeExecute, exceptions to DoThreadError

private:
    // Runs the call the worker waits for, if any (UI thread only).
    void RunPendingSync();

    std::atomic<bool> FTerminated{false};
    mutable std::mutex FSyncLock;
    std::condition_variable FSyncCond;
    const std::function<void()>* FSyncCall = nullptr;  // guarded by FSyncLock
    std::exception_ptr FSyncError;                      // guarded by FSyncLock
    bool FSyncDone = false;                             // guarded by FSyncLock
    bool FSyncRunning = false;                          // guarded by FSyncLock
    bool FFinished = false;                             // guarded by FSyncLock
    bool FPaused = false;                               // guarded by FSyncLock
    bool FAsking = false;                               // guarded by FSyncLock: between BeginQuestion and EndQuestion
    std::condition_variable FPauseCond;                 // paused state or terminated changed
};

// PostMessage that first checks the receiver still exists; false when not.
MOVREL_API bool CheckPostMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam);
