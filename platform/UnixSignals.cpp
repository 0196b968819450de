#include "platform/UnixSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <ctime>
#include <algorithm>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
sem_t g_terminating;
// The first termination signal, which the process ends with when the quit is cut short.
std::atomic<int> g_firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets it");
std::atomic<long long> g_graceMilliseconds{UnixSignals::defaultGraceTime.count()};
// When the first termination signal came, in ms of the monotonic clock; 0 before.
std::atomic<long long> g_signalledAt{0};

long long monotonicMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now); // async-signal-safe
    return (long long)(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Ends the process a while after the first termination signal, whatever the main thread
// is doing: a long layout or open holds the main thread, and an orderly quit writing a
// very large snapshot could outlast the session's patience. What the quit has not written
// by then is left; the recovery folder still holds the last complete snapshot.
void watchTermination()
{
    while (::sem_wait(&g_terminating) != 0) {
    }
    std::this_thread::sleep_for(UnixSignals::graceTime());
    std::fputs("Tavelquill: the quit did not finish in time; ending now\n", stderr);
    std::fflush(stderr);
    // As a shell reports a process the signal ended: the quit did not run its course.
    std::_Exit(128 + g_firstSignal.load());
}

void startWatchdog()
{
    static const bool started = [] {
        if (::sem_init(&g_terminating, 0, 0) != 0)
            return false;
        std::thread(watchTermination).detach();
        return true;
    }();
    (void)started;
}

void handleSignal(int number)
{
    int none = 0;
    if (g_firstSignal.compare_exchange_strong(none, number))
        g_signalledAt.store(std::max(1LL, monotonicMilliseconds()));
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    ::sem_post(&g_terminating); // async-signal-safe
}

} // namespace

std::chrono::milliseconds UnixSignals::graceTime() { return std::chrono::milliseconds(g_graceMilliseconds.load()); }
void UnixSignals::setGraceTime(std::chrono::milliseconds time) { g_graceMilliseconds.store(time.count()); }

std::chrono::milliseconds UnixSignals::timeLeft()
{
    const long long since = g_signalledAt.load();
    const long long passed = since == 0 ? 0 : monotonicMilliseconds() - since;
    return std::chrono::milliseconds(std::max(0LL, g_graceMilliseconds.load() - passed));
}

UnixSignals::UnixSignals(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    startWatchdog();
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

UnixSignals::~UnixSignals()
{
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::signal(number, SIG_DFL);
    if (g_pipe[0] >= 0) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
}

void UnixSignals::readSignal()
{
    unsigned char byte = 0;
    if (::read(g_pipe[0], &byte, 1) == 1)
        Q_EMIT terminationRequested(byte);
}
