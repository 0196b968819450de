#include "core/render/Parallel.h"

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <memory>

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
    QThreadPool* pool = QThreadPool::globalInstance();
    int helpers = 0;
    const int wanted = std::min(count - 1, pool->maxThreadCount());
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
