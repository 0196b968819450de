#include "core/render/Parallel.h"

#include "core/Workers.h"

#include <QCoreApplication>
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

// Runs body(i) for every i in [0, count) on up to `wanted` threads of `pool` started now
// and, when `callerWorks` or no helper could start, the calling thread. In a
// Workers::DropScope no new item is taken once that work is dropped.
void spread(QThreadPool* pool, int count, const std::function<void(int)>& body, int wanted, bool callerWorks)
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
    // A background thread's loop stays on it: helpers would run it at the shared pool's
    // turn, taking the cores the window waits for.
    if (Workers::onBackgroundThread()) {
        const Workers::Drop* scoped = Workers::DropScope::current();
        for (int i = 0; i < count && !(scoped && scoped->dropped()); ++i)
            body(i);
        return;
    }
    QThreadPool* pool = sharedPool();
    const int wanted = std::min({count - 1, QThread::idealThreadCount() - 1, freeThreads(pool)});
    spread(pool, count, body, wanted, true);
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
    // The main thread waits for its pieces and paints nothing else meanwhile, so they may
    // take Qt's free threads: the raster engine does not share a fill of a thread of its
    // own pool out again, which spares every piece the cost of handing out its fills.
    // Pieces asked for by other threads of ours stay in our pool: held there, they would
    // make the main thread's paints wait.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        QThreadPool* qts = QThreadPool::globalInstance();
        const int free = qts->maxThreadCount() - qts->activeThreadCount();
        if (free > 0) {
            spread(qts, count, body, std::min({count, QThread::idealThreadCount(), free}), false);
            return;
        }
    }
    const int wanted = std::min({count, QThread::idealThreadCount(), freeThreads(pool)});
    spread(pool, count, body, wanted, false);
}
