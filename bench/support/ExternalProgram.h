#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

namespace tq::bench {

// Times another program on `input` (written to a temporary file that
// replaces "%in" in the arguments; "%out" becomes a file beside it), one run
// per iteration. A missing or failing program skips the benchmark with a
// reason instead of failing the run. When `ours` is given it is timed once
// per iteration as well and the counter "ours_over_theirs" reports the ratio
// of the two times.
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
    qint64 theirs = 0;
    qint64 mine = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.start(program, args);
        if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            state.SkipWithError("the program failed");
            return;
        }
        theirs += timer.nsecsElapsed();
        if (ours) {
            state.PauseTiming();
            timer.restart();
            ours();
            mine += timer.nsecsElapsed();
            state.ResumeTiming();
        }
    }
    if (ours && theirs > 0)
        state.counters["ours_over_theirs"] = double(mine) / double(theirs);
}

} // namespace tq::bench
