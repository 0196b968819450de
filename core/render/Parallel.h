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
// there are cores. Qt's global pool is left alone: the raster engine shares a long fill made
// on any thread outside it out over it and waits for the pieces, so a loop of ours there
// would make the main thread's paints wait for it.
// Called from work that runs in a Workers::DropScope, the loop stops taking items once that
// work is dropped (its results are then incomplete, for the work to throw away).
void parallelFor(int count, const std::function<void(int)>& body);

// As parallelFor, for bodies that paint with QPainter: the pieces are painted on threads of
// Qt's global pool, whose long fills the raster engine does not share out again (a thread
// outside that pool has each of its long fills cut in pieces, handed to the pool and waited
// for: painted on our own threads, every fill of every strip was, and drawing an SVG page to
// a PNG took about twice the CPU). Pieces are only started on threads that are free at once
// and never take the pool's last `spareThreads` threads, which it is given above the cores:
// the main thread's fills, shared out over the same pool, never wait for a piece. A calling
// thread outside that pool (the main thread, a drawing on the shared pool) only waits while
// the pieces are painted (it paints itself only when no thread is free); a piece that loops
// again takes part in its loop.
void parallelPaint(int count, const std::function<void(int)>& body);

constexpr int spareThreads = 2;
