// The message transport (AllocateHWnd / PostMessage) and the thread base
// TSafeThread with its UI-thread bridge.
#include "Qelclasses.h"
#include "Qelfunction.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Received {
    uint32_t Msg;
    WPARAM WParam;
    LPARAM LParam;
    bool OnUIThread;
};

// Pumps the event loop until Done() or a generous limit (a hang guard, not a
// timing assertion).
template <class Pred>
void PumpUntil(Pred Done)
{
    QDeadlineTimer limit(20000);
    while (!Done() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class TTestThread : public TSafeThread {
public:
    std::function<void(TTestThread*)> Body;
    std::string Error;
    ~TTestThread() override { Terminate(); WaitFor(); }

protected:
    void SafeExecute() override { Body(this); }
    void DoThreadError(const std::string& Message) override { Error = Message; }
};

} // namespace

TEST(Transport, HandleZeroAndUnknownHandlesPostNothing)
{
    EXPECT_FALSE(PostMessage(0, 1, 2, 3));
    EXPECT_FALSE(CheckPostMessage(0, 1, 2, 3));
    EXPECT_FALSE(PostMessage(static_cast<HWND>(-1), 1, 2, 3));
}

TEST(Transport, MessagesFromAnyThreadArriveInOrderOnTheUIThread)
{
    std::vector<Received> got;
    HWND h = AllocateHWnd([&](uint32_t m, WPARAM w, LPARAM l) {
        got.push_back({m, w, l, QThread::currentThread() == QCoreApplication::instance()->thread()});
    });
    ASSERT_NE(h, 0u);
    const int N = 500;
    std::thread worker([&] {
        for (int i = 0; i < N; ++i)
            EXPECT_TRUE(PostMessage(h, 0x17EE, static_cast<WPARAM>(i) | (7u << 16), -i));
    });
    worker.join();
    // Queued, not delivered yet: posting never waits for the receiver.
    EXPECT_TRUE(got.empty());
    PumpUntil([&] { return got.size() == static_cast<size_t>(N); });
    ASSERT_EQ(got.size(), static_cast<size_t>(N));
    for (int i = 0; i < N; ++i) {
        EXPECT_EQ(got[i].Msg, 0x17EEu);
        EXPECT_EQ(got[i].WParam & 0xFFFF, static_cast<WPARAM>(i));
        EXPECT_EQ(got[i].WParam >> 16, 7u);
        EXPECT_EQ(got[i].LParam, -i);
        EXPECT_TRUE(got[i].OnUIThread);
    }
    DeallocateHWnd(h);
}

TEST(Transport, ReleasedHandleDropsQueuedMessagesAndRefusesNewOnes)
{
    int count = 0;
    HWND h = AllocateHWnd([&](uint32_t, WPARAM, LPARAM) { ++count; });
    EXPECT_TRUE(PostMessage(h, 1, 0, 0));
    DeallocateHWnd(h);
    EXPECT_FALSE(PostMessage(h, 1, 0, 0));
    EXPECT_FALSE(CheckPostMessage(h, 1, 0, 0));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(count, 0);
    HWND h2 = AllocateHWnd([](uint32_t, WPARAM, LPARAM) {});
    EXPECT_NE(h2, h);  // handles are not reused
    DeallocateHWnd(h2);
    DeallocateHWnd(h2);  // twice is harmless
}

// A handler may run an event loop of its own (a message box) in which its
// handle is released: what the handler holds lives until it returns, and
// the messages still queued behind it are dropped.
TEST(Transport, HandleReleasedWhileItsHandlerRunsAnEventLoop)
{
    struct Guard {
        explicit Guard(bool* G) : Gone(G) {}
        ~Guard() { *Gone = true; }
        bool* Gone;
    };
    bool gone = false;
    bool aliveAfterTheLoop = false;
    int calls = 0;
    HWND h = 0;
    auto guard = std::make_shared<Guard>(&gone);
    h = AllocateHWnd([&, guard](uint32_t, WPARAM, LPARAM) {
        ++calls;
        QEventLoop box;
        QTimer::singleShot(0, &box, [&] {
            PostMessage(h, 2, 0, 0);   // queued behind this call
            DeallocateHWnd(h);         // released from the nested loop
            box.quit();
        });
        box.exec();
        aliveAfterTheLoop = !gone && guard.use_count() > 0;
    });
    guard.reset();
    ASSERT_TRUE(PostMessage(h, 1, 0, 0));
    PumpUntil([&] { return gone; });
    EXPECT_TRUE(aliveAfterTheLoop);
    EXPECT_TRUE(gone);
    EXPECT_EQ(calls, 1);
}

TEST(SafeThread, CreatedSuspendedRunsOnceAfterResume)
{
    std::atomic<int> runs{0};
    auto* t = new TTestThread;
    t->Body = [&](TTestThread*) { ++runs; };
    EXPECT_FALSE(t->isRunning());
    EXPECT_EQ(runs.load(), 0);
    t->Resume();
    t->WaitFor();
    EXPECT_EQ(runs.load(), 1);
    delete t;
}

TEST(SafeThread, ExceptionGoesToDoThreadError)
{
    TTestThread t;
    t.Body = [](TTestThread*) { RaiseError("bad thing"); };
    t.Resume();
    t.WaitFor();
    EXPECT_EQ(t.Error, "bad thing");
}

TEST(SafeThread, SynchronizeRunsOnTheUIThreadServedByTheEventLoop)
{
    TTestThread t;
    std::atomic<bool> ranOnUI{false};
    std::atomic<bool> finished{false};
    t.Body = [&](TTestThread* self) {
        self->Synchronize([&] { ranOnUI = QThread::currentThread() == QCoreApplication::instance()->thread(); });
        finished = true;
    };
    t.Resume();
    PumpUntil([&] { return finished.load(); });
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(ranOnUI.load());
}

TEST(SafeThread, SynchronizeCarriesExceptionsBackToTheWorker)
{
    TTestThread t;
    t.Body = [](TTestThread* self) { self->Synchronize([] { RaiseError("from the UI thread"); }); };
    t.Resume();
    t.WaitFor();
    EXPECT_EQ(t.Error, "from the UI thread");
}

TEST(SafeThread, SynchronizeOnTheUIThreadRunsDirectly)
{
    TTestThread t;
    bool ran = false;
    t.Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(SafeThread, DestroyingAThreadWaitingInSynchronizeServesItInsteadOfDeadlocking)
{
    // No event loop runs here: only the waiting destructor can serve the
    // worker's calls (several, one after the other).
    std::atomic<int> served{0};
    std::atomic<bool> sawTerminate{false};
    auto* t = new TTestThread;
    t->Body = [&](TTestThread* self) {
        for (int i = 0; i < 3; ++i)
            self->Synchronize([&] { ++served; });
        while (!self->Terminated())
            QThread::msleep(1);
        sawTerminate = true;
    };
    t->Resume();
    delete t;  // Terminate + WaitFor
    EXPECT_EQ(served.load(), 3);
    EXPECT_TRUE(sawTerminate.load());
    // The queued bridge calls of the destroyed thread object are dropped.
    QCoreApplication::processEvents();
}

TEST(SafeThread, ACallThatRunsAnEventLoopIsNotEnteredAgain)
{
    // A waiting destructor serves the call; the call runs an event loop of
    // its own (as a dialog does), in which the queued bridge call for the
    // same request arrives. The call must still run exactly once.
    int calls = 0;
    int depth = 0, deepest = 0;
    auto* t = new TTestThread;
    t->Body = [&](TTestThread* self) {
        self->Synchronize([&] {
            ++calls;
            deepest = std::max(deepest, ++depth);
            QCoreApplication::processEvents();
            --depth;
        });
    };
    t->Resume();
    delete t;
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(deepest, 1);
}

TEST(SafeThread, DestroyingANeverStartedThreadReturns)
{
    auto* t = new TTestThread;
    t->Body = [](TTestThread*) {};
    delete t;
    SUCCEED();
}
