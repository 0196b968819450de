#include "core/boolean/PathBoolean.h"
#include "tests/boolean/ShapeSampling.h"

#include <benchmark/benchmark.h>

// Each operation runs twice on the same inputs: once through our curve-keeping
// booleans and once through QPainterPath's own (which turns curves into lines),
// so one run shows the ratio.

namespace {

struct CurvedPair {
    QPainterPath a;
    QPainterPath b;
};

const CurvedPair& curvedPair()
{
    static const CurvedPair pair = [] {
        return CurvedPair{shapes::wave({500, 500}, 400, 2000, 60, 0.08), shapes::wave({620, 540}, 380, 2000, 45, 0.1)};
    }();
    return pair;
}

} // namespace

static void BM_UnionCurved2000(benchmark::State& state)
{
    const CurvedPair& pair = curvedPair();
    for (auto _ : state)
        benchmark::DoNotOptimize(PathBoolean::combine(pair.a, pair.b, BooleanOp::Union));
}
BENCHMARK(BM_UnionCurved2000)->Unit(benchmark::kMillisecond);

static void BM_UnionCurved2000_QPainterPath(benchmark::State& state)
{
    const CurvedPair& pair = curvedPair();
    for (auto _ : state)
        benchmark::DoNotOptimize(pair.a.united(pair.b));
}
BENCHMARK(BM_UnionCurved2000_QPainterPath)->Unit(benchmark::kMillisecond);
