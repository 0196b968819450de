#pragma once

#include <benchmark/benchmark.h>

#include <ctime>

namespace tq::bench {

// CPU time of the whole process (every thread) over a benchmark's loop,
// reported per iteration as the counter "cpu_all_ms". On a shared machine
// the wall time of parallel work swings with the load; the sum over threads
// swings far less, so paired runs compare on it.
class ProcessTime {
public:
    explicit ProcessTime(benchmark::State& state) : m_state(state), m_start(now()) {}
    ~ProcessTime()
    {
        if (m_state.iterations() > 0)
            m_state.counters["cpu_all_ms"] = (now() - m_start) * 1e3 / double(m_state.iterations());
    }
    ProcessTime(const ProcessTime&) = delete;
    ProcessTime& operator=(const ProcessTime&) = delete;

private:
    static double now()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

    benchmark::State& m_state;
    double m_start;
};

} // namespace tq::bench
