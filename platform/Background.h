#pragma once

#include "core/Workers.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Work off the main thread whose result comes back on the thread of a context object. The
// pools are the application's declared ones (core/Workers.h).
namespace Background {

namespace detail {

class Handover;

// The way back to `context` for one piece of work's result. A null context is taken as gone.
std::shared_ptr<Handover> handoverTo(QObject* context);

// Any thread. Posts `deliver` to the context's thread while the context lives; there it runs
// unless the context is deleted first. Once the context is gone, `deliver` is let go on the
// calling thread. A deletion of the context waits for a post under way, so no worker ever
// reaches a context being taken apart.
void handOver(const std::shared_ptr<Handover>& handover, std::function<void()> deliver);

// On the context's thread, as the result arrives: the handover stops watching the context.
void arrived(const Handover& handover);

} // namespace detail

// Runs `work` on `pool` and hands its result to `done` on `context`'s thread, as
// QtConcurrent::run(pool, work).then(context, done) means to, but safely when `context` is
// deleted meanwhile: `done` then never runs. (Qt 6.4's continuation checks a QPointer to
// the context on the worker thread and posts to it afterwards, so a context deleted in
// between is used after it was freed; it also can run a continuation twice when the work
// finishes while `then` attaches it.) `done` takes the result, or nothing for work
// without one. The future of the result, which the caller may wait for, is finished
// before `done` runs.
template <typename Work, typename Done>
auto start(QThreadPool* pool, QObject* context, Work&& work, Done&& done)
{
    using Value = std::invoke_result_t<std::decay_t<Work>&>;
    auto promise = std::make_shared<QPromise<Value>>();
    QFuture<Value> future = promise->future();
    promise->start();
    pool->start([pool, promise, handover = detail::handoverTo(context), work = std::forward<Work>(work),
                 done = std::forward<Done>(done)]() mutable {
        Workers::takeTurn(*pool);
        if constexpr (std::is_void_v<Value>)
            work();
        else
            promise->addResult(work());
        promise->finish();
        detail::handOver(handover, [handover, future = promise->future(), done = std::move(done)]() mutable {
            detail::arrived(*handover);
            if constexpr (std::is_void_v<Value>)
                done();
            else
                done(future.result());
        });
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
