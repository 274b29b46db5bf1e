// The function library's thread base and the message transport that stands
// in for window messages.
#pragma once

#include "Movrel.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <string>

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

// Posts Msg to Wnd unless Wnd is 0 or no longer registered.
bool CheckPostMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam);
