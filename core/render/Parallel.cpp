#include "core/render/Parallel.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// The global pool with its spare threads added, once.
QThreadPool* sharedPool()
{
    static QThreadPool* pool = [] {
        QThreadPool* global = QThreadPool::globalInstance();
        global->setMaxThreadCount(std::max(global->maxThreadCount(), QThread::idealThreadCount() + spareThreads));
        return global;
    }();
    return pool;
}

} // namespace

namespace {

// Runs body(i) for every i in [0, count) on up to `helpers` pool threads started now and,
// when `callerWorks` or no helper could start, the calling thread.
void spread(int count, const std::function<void(int)>& body, int wanted, bool callerWorks)
{
    struct Shared {
        std::atomic<int> next{0};
        QSemaphore finished;
    };
    auto shared = std::make_shared<Shared>();
    const auto work = [shared, count, &body] {
        for (int i = shared->next++; i < count; i = shared->next++)
            body(i);
    };
    QThreadPool* pool = sharedPool();
    int helpers = 0;
    for (int h = 0; h < wanted; ++h) {
        if (!pool->tryStart([work, shared] {
                work();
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
