#pragma once

#include <functional>

// Runs body(i) for every i in [0, count) on the application's shared pool
// (Workers::Pool::shared) and the calling thread, returning when all are done. Helpers are
// only started on threads that are free at once, so nested use cannot deadlock: the caller
// works through whatever no helper took. `body` must be safe to call concurrently for
// different i.
//
// Helpers never take the shared pool's last `spareThreads` threads, which the pool has
// above the cores: a drawing asked for while a long loop runs starts at once rather than
// queueing behind it. The caller and its helpers together use at most as many threads as
// there are cores. Qt's global pool is never used: the raster engine shares a long fill made
// on any thread outside it out over it and waits for the pieces, so a thread of ours there
// would make the main thread's paints wait for our work.
// On a thread of a background pool (Workers::Turn::background) the loop runs on that thread
// alone, never on helpers that would take a core at the shared pool's turn.
// Called from work that runs in a Workers::DropScope, the loop stops taking items once that
// work is dropped (its results are then incomplete, for the work to throw away).
void parallelFor(int count, const std::function<void(int)>& body);

// As parallelFor, for bodies that paint with QPainter: a calling thread outside the shared
// pool only waits while pool threads paint (it paints itself only when no pool thread is
// free), so a frame's strips and the main thread never paint at once. The main thread's
// pieces run on Qt's global pool, whose threads' fills the raster engine never shares out
// again; it waits for them and paints nothing else meanwhile. Every other thread's pieces
// run on the shared pool, and the raster engine shares their long fills out over Qt's pool.
void parallelPaint(int count, const std::function<void(int)>& body);

constexpr int spareThreads = 2;
