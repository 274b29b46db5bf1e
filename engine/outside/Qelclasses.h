// The function library's thread base and the message transport that stands
// in for window messages.
#pragma once

#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// ----------------------------------------------------- message transport ---
// A window handle is an opaque number naming a receiver made by AllocateHWnd.
// The receiver lives on the thread that made it (the UI thread); its handler
// runs there from the event loop. PostMessage may be called from any thread
// and never waits. Posting to 0 or to a released handle does nothing and
// returns false.
using HWND = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using TMessageHandler = std::function<void(uint32_t Msg, WPARAM WParam, LPARAM LParam)>;
HWND AllocateHWnd(TMessageHandler Handler);
void DeallocateHWnd(HWND Wnd);
bool PostMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam);

// A thread that is created suspended, runs SafeExecute once and reports an
// exception leaving it through DoThreadError. Its creator destroys it;
// destruction asks it to terminate and waits for it.
class TSafeThread : public QThread {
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
    // called on the UI thread. An exception in Method comes back to the caller.
    void Synchronize(const std::function<void()>& Method);

protected:
    virtual void SafeExecute() = 0;
    virtual void DoThreadError(const std::string& Message);
    void run() override;           // Execute: SafeExecute, exceptions to DoThreadError

private:
    std::atomic<bool> FTerminated{false};
};

// PostMessage that first checks the receiver still exists.
bool CheckPostMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam);
