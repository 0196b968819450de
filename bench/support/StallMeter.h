#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace tq::bench {

// CPU time of the calling thread, in seconds.
inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Minor page faults the calling thread has taken: memory it touched for the first time
// since the system gave it (or took it back).
inline long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The longest the main thread went without turning its event loop while the meter ran:
// a timer asks to run every millisecond and the longest gap between its runs is kept,
// in wall time and in the main thread's CPU time (a loaded machine stretches the first
// by the time it gives the thread no core; the second is the work itself).
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const double cpu = threadSeconds();
            m_longest = std::max(m_longest, now - m_last);
            m_longestBusy = std::max(m_longestBusy, cpu - m_lastCpu);
            if (m_listStalls && now - m_last > listedStall)
                std::fprintf(stderr, "stall while %s: %.1f ms, main thread busy %.1f ms\n", phase, double(now - m_last) / 1e6,
                        (cpu - m_lastCpu) * 1e3);
            m_last = now;
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_lastCpu = threadSeconds();
        m_timer.start();
    }
    // What the benchmark is doing, named when stalls are listed.
    const char* phase = "opening";
    double longestMs() const { return double(m_longest) / 1e6; }
    double longestBusyMs() const { return m_longestBusy * 1e3; }
    // As longestMs, the gap still open since the last run counted too.
    double longestToNowMs() const { return double(std::max(m_longest, m_clock.nsecsElapsed() - m_last)) / 1e6; }
    // Starts measuring afresh.
    void restart()
    {
        m_last = m_clock.nsecsElapsed();
        m_lastCpu = threadSeconds();
        m_longest = 0;
        m_longestBusy = 0;
    }

private:
    // With TQ_BENCH_STALLS set, every stall over 20 ms is listed on stderr with its phase.
    static constexpr qint64 listedStall = 20000000;
    const bool m_listStalls = qEnvironmentVariableIsSet("TQ_BENCH_STALLS");
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    double m_lastCpu = 0;
    double m_longestBusy = 0;
};

} // namespace tq::bench
