/*
 * Times three image operations on the picture that bench::photo() returns: Heal::fill over a 200 x
 * 200 box, Subjects::lifted over the whole picture, and Extend::grow with a region. Each loop
 * hands its result to DoNotOptimize so the call's work is kept, and each result is reported in
 * milliseconds.
 */
#include "core/imaging/Extend.h"
#include "core/imaging/Heal.h"
#include "core/imaging/Subjects.h"
#include "bench/support/Photo.h"

#include <benchmark/benchmark.h>

namespace {

using bench::photo;

void healBoxIn12Megapixels(benchmark::State& state)
{
    const QImage& picture = photo();
    for (auto _ : state) {
        auto healed = Heal::fill(picture, QRectF(1900, 1400, 200, 200));
        benchmark::DoNotOptimize(healed);
    }
}
// UseRealTime makes the reported time wall-clock time, so work the call runs on other threads
// counts too.
BENCHMARK(healBoxIn12Megapixels)->Unit(benchmark::kMillisecond)->UseRealTime();

void liftSubjectFrom12Megapixels(benchmark::State& state)
{
    const QImage& picture = photo();
    for (auto _ : state) {
        auto lifted = Subjects::lifted(picture);
        benchmark::DoNotOptimize(lifted);
    }
}
// Fixed at three rounds rather than letting the library pick the count.
BENCHMARK(liftSubjectFrom12Megapixels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void grow12MegapixelsByAQuarter(benchmark::State& state)
{
    const QImage& picture = photo();
    for (auto _ : state) {
        auto grown = Extend::grow(picture, QRectF(3500, 0, 1500, 3000));
        benchmark::DoNotOptimize(grown);
    }
}
BENCHMARK(grow12MegapixelsByAQuarter)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
