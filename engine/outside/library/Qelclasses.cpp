#include "Qelclasses.h"

#include "Qelfunction.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <unordered_map>

// ----------------------------------------------------- message transport ---
namespace {

const QEvent::Type MessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class TMessageEvent : public QEvent {
public:
    TMessageEvent(uint32_t AMsg, WPARAM AWParam, LPARAM ALParam)
        : QEvent(MessageEventType), Msg(AMsg), WParam(AWParam), LParam(ALParam) {}
    uint32_t Msg;
    WPARAM WParam;
    LPARAM LParam;
};

class TMessageReceiver : public QObject {
public:
    explicit TMessageReceiver(TMessageHandler AHandler) : FHandler(std::move(AHandler)) {}

    // Deletes the receiver, or, while its handler runs (a handler may show a
    // message box, whose event loop may release the handle), once the
    // handler has returned: the handler and what it holds stay alive for
    // the whole call. Messages still queued are dropped either way.
    void Release()
    {
        if (FDispatching == 0) {
            delete this;
            return;
        }
        FReleased = true;
        QCoreApplication::removePostedEvents(this, MessageEventType);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != MessageEventType)
            return QObject::event(e);
        if (FReleased)
            return true;
        auto* m = static_cast<TMessageEvent*>(e);
        ++FDispatching;
        struct TDone {
            TMessageReceiver* R;
            ~TDone()
            {
                if (--R->FDispatching == 0 && R->FReleased)
                    delete R;
            }
        } done{this};
        if (FHandler)
            FHandler(m->Msg, m->WParam, m->LParam);
        return true;
    }

private:
    TMessageHandler FHandler;
    int FDispatching = 0;
    bool FReleased = false;
};

// Every live receiver by handle. Posting looks the receiver up and queues its
// event under the same lock that DeallocateHWnd takes to remove it, so a post
// never reaches a receiver that is being destroyed.
std::mutex& WindowsLock()
{
    static std::mutex m;
    return m;
}
std::unordered_map<HWND, TMessageReceiver*>& Windows()
{
    static std::unordered_map<HWND, TMessageReceiver*> w;
    return w;
}
HWND NextHandle = 1;

} // namespace

HWND AllocateHWnd(TMessageHandler Handler)
{
    auto* r = new TMessageReceiver(std::move(Handler));
    std::lock_guard<std::mutex> g(WindowsLock());
    HWND h = NextHandle++;
    Windows()[h] = r;
    return h;
}

void DeallocateHWnd(HWND Wnd)
{
    TMessageReceiver* r = nullptr;
    {
        std::lock_guard<std::mutex> g(WindowsLock());
        auto it = Windows().find(Wnd);
        if (it == Windows().end())
            return;
        r = it->second;
        Windows().erase(it);
    }
    // Deleting the receiver removes the events still queued for it.
    if (r->thread() == QThread::currentThread())
        r->Release();
    else
        r->deleteLater();
}

bool PostMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam)
{
    if (Wnd == 0)
        return false;
    std::lock_guard<std::mutex> g(WindowsLock());
    auto it = Windows().find(Wnd);
    if (it == Windows().end())
        return false;
    QCoreApplication::postEvent(it->second, new TMessageEvent(Msg, WParam, LParam));
    return true;
}

bool CheckPostMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam)
{
    // PostMessage already looks the receiver up under the registry lock.
    return PostMessage(Wnd, Msg, WParam, LParam);
}

// ------------------------------------------------------------ TSafeThread ---
namespace {

QThread* UIThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app ? app->thread() : nullptr;
}

} // namespace

TSafeThread::TSafeThread()
{
    // The thread object answers Synchronize calls from the UI thread, so it
    // must live there (queued calls to it run on its thread).
    QThread* ui = UIThread();
    if (ui && thread() != ui)
        moveToThread(ui);
}

TSafeThread::~TSafeThread()
{
    Terminate();
    WaitFor();
}

void TSafeThread::Resume()
{
    {
        std::lock_guard<std::mutex> g(FSyncLock);
        FFinished = false;
    }
    start();
}

void TSafeThread::Terminate()
{
    {
        // Under the lock the paused body waits with, so it cannot miss it.
        std::lock_guard<std::mutex> g(FSyncLock);
        FTerminated = true;
    }
    FPauseCond.notify_all();
}

void TSafeThread::SetPaused(bool Paused)
{
    {
        std::lock_guard<std::mutex> g(FSyncLock);
        FPaused = Paused;
    }
    FPauseCond.notify_all();
}

bool TSafeThread::Paused() const
{
    std::lock_guard<std::mutex> g(FSyncLock);
    return FPaused;
}

void TSafeThread::WaitWhilePaused()
{
    if (QThread::currentThread() == UIThread())
        return;
    std::unique_lock<std::mutex> lk(FSyncLock);
    FPauseCond.wait(lk, [this] { return !FPaused || FTerminated.load(); });
}

void TSafeThread::BeginQuestion()
{
    std::unique_lock<std::mutex> lk(FSyncLock);
    if (QThread::currentThread() != UIThread())
        FPauseCond.wait(lk, [this] { return !FPaused || FTerminated.load(); });
    FAsking = true;
}

void TSafeThread::EndQuestion()
{
    {
        std::lock_guard<std::mutex> g(FSyncLock);
        FAsking = false;
    }
    FSyncCond.notify_all();
}

bool TSafeThread::PauseForQuestion()
{
    std::unique_lock<std::mutex> lk(FSyncLock);
    if (FAsking && FSyncRunning)
        return false;  // its question is open, below the caller
    FPaused = true;
    // A question already on its way is asked first: the body set FAsking
    // and posts it (or has posted it) through Synchronize.
    while (FAsking && isRunning()) {
        if (FSyncCall && !FSyncDone && !FSyncRunning) {
            lk.unlock();
            RunPendingSync();
            lk.lock();
            continue;
        }
        FSyncCond.wait(lk);
    }
    return true;
}

void TSafeThread::WaitFor()
{
    if (QThread::currentThread() == this)
        return;  // a thread cannot wait for itself
    if (QThread::currentThread() != UIThread() || !isRunning()) {
        wait();
        // The thread set FFinished under this lock as its last step: taking
        // it orders everything the thread did before what the caller does
        // next (the destructors), also for tools that cannot see inside wait.
        std::lock_guard<std::mutex> g(FSyncLock);
        return;
    }
    // On the UI thread: serve the worker's Synchronize calls until it ends.
    std::unique_lock<std::mutex> lk(FSyncLock);
    for (;;) {
        FSyncCond.wait(lk, [this] { return FFinished || (FSyncCall && !FSyncDone && !FSyncRunning); });
        if (FSyncCall && !FSyncDone && !FSyncRunning) {
            lk.unlock();
            RunPendingSync();
            lk.lock();
            continue;
        }
        if (FFinished)
            break;
    }
    lk.unlock();
    wait();
}

void TSafeThread::RunPendingSync()
{
    const std::function<void()>* call = nullptr;
    {
        std::lock_guard<std::mutex> g(FSyncLock);
        // Once only: a call that runs an event loop of its own (a dialog)
        // must not be entered again by the queued bridge call meanwhile.
        if (!FSyncCall || FSyncDone || FSyncRunning)
            return;
        call = FSyncCall;
        FSyncRunning = true;
    }
    std::exception_ptr error;
    try {
        (*call)();
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> g(FSyncLock);
        FSyncError = error;
        FSyncDone = true;
        FSyncRunning = false;
    }
    FSyncCond.notify_all();
}

void TSafeThread::Synchronize(const std::function<void()>& Method)
{
    QThread* ui = UIThread();
    if (!ui || QThread::currentThread() == ui) {
        Method();
        return;
    }
    std::unique_lock<std::mutex> lk(FSyncLock);
    FSyncCall = &Method;
    FSyncDone = false;
    FSyncError = nullptr;
    lk.unlock();
    // Whoever comes first runs it: the UI thread's event loop, or a WaitFor
    // that is waiting for this thread. The queued call is dropped if the
    // thread object is destroyed first.
    QMetaObject::invokeMethod(this, [this] { RunPendingSync(); }, Qt::QueuedConnection);
    FSyncCond.notify_all();
    lk.lock();
    FSyncCond.wait(lk, [this] { return FSyncDone; });
    FSyncCall = nullptr;
    std::exception_ptr error = FSyncError;
    FSyncError = nullptr;
    lk.unlock();
    if (error)
        std::rethrow_exception(error);
}

void TSafeThread::DoThreadError(const std::string&) {}

void TSafeThread::run()
{
    try {
        SafeExecute();
    } catch (const std::exception& e) {
        DoThreadError(e.what());
    } catch (...) {
        DoThreadError("Unknown error");
    }
    // Notified under the lock: once a waiter sees FFinished it may go on to
    // destroy this object, and nothing of it is touched after the unlock.
    std::lock_guard<std::mutex> g(FSyncLock);
    FFinished = true;
    FSyncCond.notify_all();
}

// The meta-object code of the header's classes, compiled with this unit.
#include "moc_Qelclasses.cpp"
