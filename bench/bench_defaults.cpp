/*
 * Times the shared Defaults store: reading a bool, reading a ten-entry string list, and writing a
 * double. Each read benchmark stores its key before the loop, so the timed reads find a stored
 * value rather than the fallback.
 */
#include "platform/Defaults.h"

#include <benchmark/benchmark.h>

// Views read settings while they lay out; these reads must stay cheap.
static void BM_DefaultsBoolRead(benchmark::State& state)
{
    Defaults& defaults = Defaults::standard();
    defaults.set(QStringLiteral("showChat"), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(defaults.boolOr(QStringLiteral("showChat"), false));
}
BENCHMARK(BM_DefaultsBoolRead);

static void BM_DefaultsStringListRead(benchmark::State& state)
{
    Defaults& defaults = Defaults::standard();
    QStringList recent;
    for (int i = 0; i < 10; ++i)
        recent << QStringLiteral("/documents/drawing-%1.lq").arg(i);
    defaults.set(QStringLiteral("recentDocuments"), recent);
    for (auto _ : state)
        benchmark::DoNotOptimize(defaults.stringListOr(QStringLiteral("recentDocuments")));
}
BENCHMARK(BM_DefaultsStringListRead);

static void BM_DefaultsWrite(benchmark::State& state)
{
    Defaults& defaults = Defaults::standard();
    double radius = 1;
    // Incrementing on each write stores a new value every time (2, 3, 4 and so on), never a repeat
    // of the last one.
    for (auto _ : state)
        defaults.set(QStringLiteral("brushRadius"), radius += 1);
}
BENCHMARK(BM_DefaultsWrite);
