#pragma once

#include "tests/agents/AgentFixtures.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <time.h>
#include <algorithm>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// A child process that acts as another user of this machine (uid and gid 65534, the
// usual "nobody"), for the tests of the agent server's user check. Only root can become
// another user; elsewhere the tests that need it skip.
//
// The child is forked from the test, which runs threads, so what it does may only make
// async-signal-safe calls (such as agentfixtures::connectLoopback and writeAll, and
// copyUntilClosed below), on bytes prepared before the fork.
namespace otheruser {

constexpr uid_t Nobody = 65534;

// Why this run cannot act as another user; empty when it can.
inline QString unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("Acting as another user (uid 65534) needs root; this check runs where the tests run as root.");
    return {};
}

// Copies what `from` sends into `to` until it closes (a reset ends it too).
inline void copyUntilClosed(int from, int to)
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::recv(from, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (ssize_t at = 0; at < got;) {
            const ssize_t wrote = ::write(to, chunk + at, size_t(got - at));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return;
            at += wrote;
        }
    }
}

// A flood of connections, for a child: opens connection after connection to the port,
// each sending `start` and never reading, `pauseUs` microseconds apart, holding the
// latest `held` of them open (older ones are closed), and writes a byte to `out` for
// each. Goes on until `in` reaches end of file; 0, or 1 when a connection failed.
inline int flood(quint16 port, const QByteArray& start, int held, int pauseUs, int in, int out)
{
    constexpr int most = 512;
    int open[most];
    held = std::clamp(held, 1, most);
    for (long made = 0;; ++made) {
        pollfd stop{in, POLLIN, 0};
        if (::poll(&stop, 1, 0) > 0)
            break;
        const int slot = int(made % held);
        if (made >= held)
            ::close(open[slot]);
        open[slot] = agentfixtures::connectLoopback(port);
        if (open[slot] < 0)
            return 1;
        agentfixtures::writeAll(open[slot], start.constData(), start.size());
        if (::write(out, "c", 1) != 1)
            return 1;
        const timespec pause{0, long(pauseUs) * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return 0;
}

// One child process as user 65534. `work` gets the child's end of two pipes: `out`, whose
// bytes the test reads with output(), and `in`, which reads end of file once the test
// calls finish() (or the test ends); it returns the child's exit code.
class Child {
public:
    using Work = std::function<int(int in, int out)>;

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        finish();
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }

    // Forks the child; false when that failed.
    bool start(const Work& work)
    {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return false;
        }
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(runChild(work, toChild[0], fromChild[1]));
        ::close(toChild[0]);
        ::close(fromChild[1]);
        if (pid < 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            return false;
        }
        m_pid = pid;
        m_in = toChild[1];
        m_out = fromChild[0];
        ::fcntl(m_out, F_SETFL, ::fcntl(m_out, F_GETFL) | O_NONBLOCK);
        return true;
    }

    // Everything the child has written so far.
    const QByteArray& output()
    {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(m_out, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            m_output.append(chunk, qsizetype(got));
        }
        return m_output;
    }

    // Starts a child that floods 127.0.0.1:port (see `flood`): some 200 connections a
    // second, each holding the start of a request, the latest 300 of them held open; true
    // once 100 are made.
    bool startFlood(quint16 port)
    {
        static const QByteArray requestStart =
            "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{";
        if (!start([port](int in, int out) { return flood(port, requestStart, 300, 5000, in, out); }))
            return false;
        return tq::test::waitUntil([&] { return output().size() >= 100; }, 30000);
    }

    // Lets the child's `in` reach end of file.
    void finish()
    {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
    }

    // Turns the event loop (the server the child talks to runs on it) until the child has
    // ended; its exit code, or none when it has not ended in time or was killed.
    std::optional<int> wait(int timeoutMs = 30000)
    {
        int status = 0;
        const bool ended = tq::test::waitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs);
        if (!ended)
            return std::nullopt;
        m_pid = -1;
        output();
        if (!WIFEXITED(status))
            return std::nullopt;
        return WEXITSTATUS(status);
    }

private:
    static int runChild(const Work& work, int in, int out)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Only the two pipes stay open, as descriptors 3 and 4: the test's own sockets
        // must not live on in the child.
        const int high = 100;
        const int inCopy = ::fcntl(in, F_DUPFD, high);
        const int outCopy = ::fcntl(out, F_DUPFD, high);
        if (inCopy < 0 || outCopy < 0 || ::dup2(inCopy, 3) != 3 || ::dup2(outCopy, 4) != 4)
            return 120;
        if (::syscall(SYS_close_range, 5u, ~0u, 0u) != 0) {
            for (int fd = 5; fd < 4096; ++fd)
                ::close(fd);
        }
        // The raw calls change this thread only, which is the child's only one.
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, Nobody, Nobody, Nobody) != 0
            || ::syscall(SYS_setresuid, Nobody, Nobody, Nobody) != 0)
            return 121;
        return work(3, 4);
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    QByteArray m_output;
};

} // namespace otheruser

// Skips the running test where it cannot act as another user.
#define TQ_SKIP_UNLESS_OTHER_USER()                                               \
    do {                                                                         \
        if (const QString why = otheruser::unavailable(); !why.isEmpty())        \
            QSKIP(qPrintable(why));                                              \
    } while (false)
