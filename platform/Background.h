#pragma once

#include "core/NamedPools.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

// Work off the main thread whose result comes back on the thread of a context object.
namespace Background {

// The application's named pools (core/NamedPools.h): one per kind of work that waits on
// something outside or that others wait for, each kept for the life of the process.
using Sizing = NamedPools::Sizing;
inline QThreadPool& pool(const char* name, Sizing sizing) { return NamedPools::pool(name, sizing); }
// The panels' pool: what the layers panel and the inspector work out for a heavy page,
// kept off the shared pool so background drawings never hold it up.
inline QThreadPool& panels() { return pool("panels", {2, 30000}); }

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

// The same on the global thread pool.
template <typename Work, typename Done>
void run(QObject* context, Work&& work, Done&& done)
{
    run(QThreadPool::globalInstance(), context, std::forward<Work>(work), std::forward<Done>(done));
}

} // namespace Background
