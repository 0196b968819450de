#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

#include <sys/resource.h>
#include <ctime>

namespace tq::bench {

// Times another program on `input` (written to a temporary file that
// replaces "%in" in the arguments; "%out" becomes a file beside it), one run
// per iteration. A missing or failing program skips the benchmark with a
// reason instead of failing the run. When `ours` is given it is timed once
// per iteration as well and the counter "ours_over_theirs" reports the ratio
// of the two times; "ours_cpu_over_theirs" the ratio of the CPU times over all
// threads (theirs from the finished child's usage), which swings far less
// with the machine's load, and "ours_cpu_ms" / "theirs_cpu_ms" the CPU times
// per run.
inline void runExternal(benchmark::State& state, const QString& program, const QStringList& arguments,
                        const QByteArray& input, const std::function<void()>& ours = {})
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError("not installed");
        return;
    }
    QTemporaryDir dir;
    const QString inputPath = dir.filePath(QStringLiteral("input.svg"));
    QFile file(inputPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size()) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    file.close();
    QStringList args = arguments;
    args.replaceInStrings(QStringLiteral("%in"), inputPath);
    args.replaceInStrings(QStringLiteral("%out"), dir.filePath(QStringLiteral("out.png")));
    const auto childrenCpu = [] {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    };
    const auto ownCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    qint64 theirs = 0;
    qint64 mine = 0;
    double theirsCpu = 0;
    double mineCpu = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double childrenBefore = childrenCpu();
        QProcess process;
        process.start(program, args);
        if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            state.SkipWithError("the program failed");
            return;
        }
        theirs += timer.nsecsElapsed();
        theirsCpu += childrenCpu() - childrenBefore;
        if (ours) {
            state.PauseTiming();
            timer.restart();
            const double cpuBefore = ownCpu();
            ours();
            mineCpu += ownCpu() - cpuBefore;
            mine += timer.nsecsElapsed();
            state.ResumeTiming();
        }
    }
    if (ours && theirs > 0)
        state.counters["ours_over_theirs"] = double(mine) / double(theirs);
    if (ours && theirsCpu > 0 && state.iterations() > 0) {
        state.counters["ours_cpu_over_theirs"] = mineCpu / theirsCpu;
        state.counters["ours_cpu_ms"] = mineCpu * 1e3 / double(state.iterations());
        state.counters["theirs_cpu_ms"] = theirsCpu * 1e3 / double(state.iterations());
    }
}

} // namespace tq::bench
