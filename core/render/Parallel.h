#pragma once

#include <functional>

// Runs body(i) for every i in [0, count) on the global thread pool and the
// calling thread, returning when all are done. Helpers are only started on
// threads that are free at once, so nested use cannot deadlock: the caller
// works through whatever no helper took. `body` must be safe to call
// concurrently for different i.
void parallelFor(int count, const std::function<void(int)>& body);
