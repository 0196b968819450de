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

void parallelFor(int count, const std::function<void(int)>& body)
{
    if (count <= 0)
        return;
    if (count == 1) {
        body(0);
        return;
    }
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
    const int free = pool->maxThreadCount() - spareThreads - pool->activeThreadCount();
    const int wanted = std::min({count - 1, QThread::idealThreadCount() - 1, free});
    for (int h = 0; h < wanted; ++h) {
        if (!pool->tryStart([work, shared] {
                work();
                shared->finished.release();
            }))
            break;
        ++helpers;
    }
    work();
    shared->finished.acquire(helpers);
}
