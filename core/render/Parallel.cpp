#include "core/render/Parallel.h"

#include "core/Workers.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace {

// The application's pool of drawings and loops, with its spare threads.
QThreadPool* sharedPool()
{
    return &Workers::pool(Workers::Pool::shared);
}

// Runs body(i) for every i in [0, count) on up to `wanted` pool threads started now and,
// when `callerWorks` or no helper could start, the calling thread. In a Workers::DropScope
// no new item is taken once that work is dropped.
void spread(int count, const std::function<void(int)>& body, int wanted, bool callerWorks)
{
    struct Shared {
        std::atomic<int> next{0};
        QSemaphore finished;
    };
    auto shared = std::make_shared<Shared>();
    // The work this loop is a step of, when it can be dropped: no new item is taken then.
    const Workers::Drop* scoped = Workers::DropScope::current();
    const std::optional<Workers::Drop> drop = scoped ? std::optional(*scoped) : std::nullopt;
    const auto work = [shared, count, &body, &drop] {
        for (int i = shared->next++; i < count && !(drop && drop->dropped()); i = shared->next++)
            body(i);
    };
    QThreadPool* pool = sharedPool();
    int helpers = 0;
    for (int h = 0; h < wanted; ++h) {
        if (!pool->tryStart([work, shared, &drop] {
                {
                    // Loops the helper shares out in turn stop with this one.
                    std::optional<Workers::DropScope> scope;
                    if (drop)
                        scope.emplace(*drop);
                    work();
                }
                shared->finished.release();
            }))
            break;
        ++helpers;
    }
    if (callerWorks || helpers == 0)
        work();
    shared->finished.acquire(helpers);
}

int freeThreads(QThreadPool* pool)
{
    return pool->maxThreadCount() - spareThreads - pool->activeThreadCount();
}

} // namespace

void parallelFor(int count, const std::function<void(int)>& body)
{
    if (count <= 0)
        return;
    if (count == 1) {
        body(0);
        return;
    }
    const int wanted = std::min({count - 1, QThread::idealThreadCount() - 1, freeThreads(sharedPool())});
    spread(count, body, wanted, true);
}

void parallelPaint(int count, const std::function<void(int)>& body)
{
    QThreadPool* pool = sharedPool();
    if (count <= 0)
        return;
    if (pool->contains(QThread::currentThread())) {
        parallelFor(count, body);
        return;
    }
    const int wanted = std::min({count, QThread::idealThreadCount(), freeThreads(pool)});
    spread(count, body, wanted, false);
}
