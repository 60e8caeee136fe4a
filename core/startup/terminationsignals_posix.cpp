#include "core/startup/terminationsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace velmo {

namespace {

// The handler may only do async-signal-safe work: it writes the signal's number
// into a socket that the event loop watches.
int g_signalSocket[2] = {-1, -1};
std::atomic<int> g_received{0};

void onTerminationSignal(int signal)
{
    const int savedErrno = errno;
    const char number = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalSocket[0], &number, 1);
    errno = savedErrno;
}

} // namespace

void quitEventLoopOnTerminationSignals()
{
    if (g_signalSocket[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSocket) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalSocket[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char number = 0;
        if (::read(g_signalSocket[1], &number, 1) != 1)
            return;
        notifier->setEnabled(false);
        int expected = 0;
        g_received.compare_exchange_strong(expected, number);
        QCoreApplication::exit(128 + number);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void dieOfTerminationSignal()
{
    const int signal = g_received.load();
    if (signal == 0)
        return;
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
}

} // namespace velmo
