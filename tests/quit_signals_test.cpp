#include "QuitSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

namespace {

// The test's own signals, so that nothing else in the process reacts.
class QuitSignalsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        std::signal(SIGUSR1, SIG_DFL);
        std::signal(SIGUSR2, SIG_DFL);
    }
};

// The handler runs on the event loop for every signal, in their order (a
// program that could not honour the first quit request hears the next), and
// a deleted notifier hears nothing more.
TEST_F(QuitSignalsTest, EverySignalOnTheEventLoopInOrder)
{
    std::vector<int> heard;
    std::unique_ptr<QObject> notifier(HandleQuitSignals({SIGUSR1, SIGUSR2}, [&](int S) { heard.push_back(S); },
                                                        nullptr));
    ASSERT_NE(notifier, nullptr);
    std::raise(SIGUSR2);
    std::raise(SIGUSR1);
    EXPECT_TRUE(heard.empty());  // nothing runs inside the signal handler
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 2; }, 10000));
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, (std::vector<int>{SIGUSR2, SIGUSR1}));

    notifier.reset();
    std::raise(SIGUSR1);
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, (std::vector<int>{SIGUSR2, SIGUSR1}));
}

// A later call starts afresh: it hears its own first signal, not one an
// earlier notifier left unread, and only the signals it names.
TEST_F(QuitSignalsTest, ALaterCallHearsOnlyItsOwnSignals)
{
    std::vector<int> first, second;
    std::unique_ptr<QObject> a(HandleQuitSignals({SIGUSR1}, [&](int S) { first.push_back(S); }, nullptr));
    ASSERT_NE(a, nullptr);
    std::raise(SIGUSR1);  // written; a is gone before the loop runs
    a.reset();

    std::unique_ptr<QObject> b(HandleQuitSignals({SIGUSR2}, [&](int S) { second.push_back(S); }, nullptr));
    ASSERT_NE(b, nullptr);
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_TRUE(second.empty());
    std::raise(SIGUSR2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.empty(); }, 10000));
    EXPECT_EQ(second, std::vector<int>{SIGUSR2});
    EXPECT_TRUE(first.empty());
}

} // namespace
