// Placeholder implementation; the worker-thread work replaces it.
#include "Qelclasses.h"

#include "Qelfunction.h"

TSafeThread::TSafeThread() = default;

TSafeThread::~TSafeThread()
{
    // The flag must be set before waiting: a body that polls Terminated() ends only when it sees
    // it. Waiting for a thread that was never started returns at once.
    Terminate();
    WaitFor();
}

void TSafeThread::Resume() { start(); }
void TSafeThread::Terminate() { FTerminated = true; }
void TSafeThread::WaitFor() { wait(); }
void TSafeThread::Synchronize(const std::function<void()>& Method) { Method(); }
void TSafeThread::DoThreadError(const std::string&) {}

void TSafeThread::run()
{
    // Qt does not allow exceptions to leave run(), so their text is handed to DoThreadError, on
    // this same thread.
    try {
        SafeExecute();
    } catch (const std::exception& e) {
        DoThreadError(e.what());
    }
}

HWND AllocateHWnd(TMessageHandler) { return 0; }
void DeallocateHWnd(HWND) {}
bool PostMessage(HWND, uint32_t, WPARAM, LPARAM) { return false; }
bool CheckPostMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam)
{
    return PostMessage(Wnd, Msg, WParam, LParam);
}
