#include "core/render/Parallel.h"

#include "core/Workers.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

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
    // The work this loop is a step of, when it can be dropped: no new item is taken then.
    const Workers::Drop* scoped = Workers::DropScope::current();
    const std::optional<Workers::Drop> drop = scoped ? std::optional(*scoped) : std::nullopt;
    const auto work = [shared, count, &body, &drop] {
        for (int i = shared->next++; i < count && !(drop && drop->dropped()); i = shared->next++)
            body(i);
    };
    // The global pool, with its spare threads (Workers::Pool::shared).
    QThreadPool* pool = &Workers::pool(Workers::Pool::shared);
    int helpers = 0;
    const int free = pool->maxThreadCount() - spareThreads - pool->activeThreadCount();
    const int wanted = std::min({count - 1, QThread::idealThreadCount() - 1, free});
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
    work();
    shared->finished.acquire(helpers);
}
