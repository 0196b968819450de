#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>

// Lets `perf record --control fifo:CTL,ACK -D -1` sample only the timed steps of a
// benchmark: with TQ_PERF_CTL and TQ_PERF_ACK naming those fifos, each timed step enables
// the recording and disables it after. TQ_PERF_STEPS picks which steps: "action" (the
// step itself), "undo" (the undo or redo after it) or, unset, both; TQ_PERF_ARG, when set,
// only those of benchmarks whose first argument it gives.
namespace tq::bench {

class PerfControl {
public:
    enum class Step { action, undo };

    static PerfControl& shared()
    {
        static PerfControl control;
        return control;
    }

    void enable(Step step, const benchmark::State& state) { send(step, state, "enable\n"); }
    void disable(Step step, const benchmark::State& state) { send(step, state, "disable\n"); }

private:
    PerfControl()
    {
        const QByteArray ctl = qgetenv("TQ_PERF_CTL");
        const QByteArray ack = qgetenv("TQ_PERF_ACK");
        if (ctl.isEmpty() || ack.isEmpty())
            return;
        m_ctl = std::fopen(ctl.constData(), "w");
        m_ack = std::fopen(ack.constData(), "r");
        const QByteArray steps = qgetenv("TQ_PERF_STEPS");
        m_action = steps.isEmpty() || steps == "action";
        m_undo = steps.isEmpty() || steps == "undo";
        const QByteArray arg = qgetenv("TQ_PERF_ARG");
        if (!arg.isEmpty())
            m_arg = arg.toLongLong();
    }

    void send(Step step, const benchmark::State& state, const char* command)
    {
        if (!m_ctl || !m_ack || !(step == Step::action ? m_action : m_undo))
            return;
        if (m_arg && state.range(0) != *m_arg)
            return;
        std::fputs(command, m_ctl);
        std::fflush(m_ctl);
        char reply[16];
        std::fgets(reply, sizeof reply, m_ack);
    }

    std::FILE* m_ctl = nullptr;
    std::FILE* m_ack = nullptr;
    bool m_action = false;
    bool m_undo = false;
    std::optional<int64_t> m_arg;
};

} // namespace tq::bench
