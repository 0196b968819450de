#pragma once

#include "core/Workers.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

// Work off the main thread whose result comes back on the thread of a context object. The
// pools are the application's declared ones (core/Workers.h).
namespace Background {

// Runs `work` on `pool` and hands its result to `done` on `context`'s thread, as
// QtConcurrent::run(pool, work).then(context, done) does, but with the continuation in
// place before the work starts. Qt 6.4 can run a continuation a second time, from an
// object it has already moved from, when the work finishes while `then` attaches it:
// the application crashes or the result is lost.
// As run, also giving the future of the result, which the caller may wait for.
template <typename Work, typename Done>
auto start(QThreadPool* pool, QObject* context, Work&& work, Done&& done)
{
    using Value = std::invoke_result_t<std::decay_t<Work>&>;
    auto promise = std::make_shared<QPromise<Value>>();
    QFuture<Value> future = promise->future();
    future.then(context, std::forward<Done>(done));
    promise->start();
    pool->start([promise, work = std::forward<Work>(work)]() mutable {
        if constexpr (std::is_void_v<Value>)
            work();
        else
            promise->addResult(work());
        promise->finish();
    });
    return future;
}

template <typename Work, typename Done>
void run(QThreadPool* pool, QObject* context, Work&& work, Done&& done)
{
    start(pool, context, std::forward<Work>(work), std::forward<Done>(done));
}

template <typename Work, typename Done>
void run(Workers::Pool pool, QObject* context, Work&& work, Done&& done)
{
    start(&Workers::pool(pool), context, std::forward<Work>(work), std::forward<Done>(done));
}

// The same on the shared pool.
template <typename Work, typename Done>
void run(QObject* context, Work&& work, Done&& done)
{
    run(Workers::Pool::shared, context, std::forward<Work>(work), std::forward<Done>(done));
}

} // namespace Background
