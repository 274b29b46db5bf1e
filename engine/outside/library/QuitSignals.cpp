#include "QuitSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One socket pair for the process, made by the first call: [1] is written by
// the handler, [0] read by the notifiers. Both ends never block, so neither a
// handler nor a second notifier on the same end can hang.
int SignalPipe[2] = {-1, -1};

void OnSignal(int Signal)
{
    const char c = static_cast<char>(Signal);
    [[maybe_unused]] ssize_t n = ::write(SignalPipe[1], &c, 1);
}

} // namespace

QObject* HandleQuitSignals(std::initializer_list<int> Signals, std::function<void(int Signal)> OnQuit,
                           QObject* Parent)
{
    if (SignalPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalPipe) != 0)
            return nullptr;
    } else {
        // Signals an earlier call's notifier left unread are not this one's.
        char stale = 0;
        while (::read(SignalPipe[0], &stale, 1) == 1) {
        }
    }
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, Parent);
    // Each signal is heard: a quit request the program could not honour at
    // once (one that arrived while a message box ran before the main event
    // loop) must not leave it deaf to the next.
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [OnQuit = std::move(OnQuit)]() {
        char c = 0;
        if (::read(SignalPipe[0], &c, 1) != 1)
            return;
        OnQuit(static_cast<unsigned char>(c));
    });
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int signal : Signals)
        sigaction(signal, &sa, nullptr);
    return notifier;
}
