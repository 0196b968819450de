#pragma once

#include <functional>

// Runs body(i) for every i in [0, count) on the global thread pool and the
// calling thread, returning when all are done. Helpers are only started on
// threads that are free at once, so nested use cannot deadlock: the caller
// works through whatever no helper took. `body` must be safe to call
// concurrently for different i.
//
// Qt's raster engine shares a long fill made on a thread outside the global pool
// (the main thread painting its widgets, any other thread drawing) out over that
// pool and waits for the pieces. So helpers never take the pool's last
// `spareThreads` threads, and the pool is given that many threads above the cores
// (on first use): such fills never queue behind helpers that draw for seconds.
// The caller and its helpers together use at most as many threads as there are cores.
// Called from work that runs in a Workers::DropScope, the loop stops taking items once that
// work is dropped (its results are then incomplete, for the work to throw away).
void parallelFor(int count, const std::function<void(int)>& body);

constexpr int spareThreads = 2;
