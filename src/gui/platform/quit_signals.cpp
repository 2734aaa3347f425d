#include "platform/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Never destroyed: the exit handler reads it after static objects have begun to go.
std::vector<PendingWrites> &pendingWrites()
{
    static auto *const writes = new std::vector<PendingWrites>;
    return *writes;
}

void writePending()
{
    for (const PendingWrites writes : pendingWrites())
        writes();
}

// exit() on the GUI thread while the QApplication lives: Qt's xcb plugin on a lost connection.
// After main() has returned, the windows have written everything as they went.
void writePendingAtExit()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        writePending();
}

int signalPipe[2] = {-1, -1};
bool signalTaken = false; // the loop has read a signal and ends (GUI thread)

// Only what is safe in a signal handler: one byte into the pipe.
void onSignal(int number)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void onSignalRead()
{
    unsigned char byte = 0;
    ssize_t n = 0;
    do {
        n = ::read(signalPipe[0], &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1)
        return;
    // Taken also where the event dispatcher hands out socket notifiers inside a GET's wait
    // (glib's does): the loop's end then waits for the command, whose GET ends at once.
    signalTaken = true;
    writePending();
    QCoreApplication::exit(128 + byte);
}

} // namespace

void addPendingWrites(PendingWrites writes)
{
    if (pendingWrites().empty())
        std::atexit(writePendingAtExit);
    pendingWrites().push_back(writes);
}

void installQuitSignals()
{
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { onSignalRead(); });
    // The loop the signal ended has ended: a loop run after it (a test's) has its GETs again.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, notifier,
                     [] { signalTaken = false; });
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action { };
        if (::sigaction(number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue; // ignored by who started us (nohup): stays so
        action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

bool quitSignalCame()
{
    if (signalTaken)
        return true;
    if (signalPipe[0] < 0)
        return false;
    pollfd waiting{signalPipe[0], POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
}

} // namespace platform
