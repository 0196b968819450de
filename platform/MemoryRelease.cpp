#include "platform/MemoryRelease.h"

#include "core/Workers.h"
#include "core/model/SlotPool.h"
#include "core/render/PictureCache.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::atomic<int> released{0};
std::atomic<bool> queued{false}; // a release waits for its thread
std::atomic<int> underWay{0};    // releases asked for and not finished

QTimer* countdown()
{
    static QPointer<QTimer> timer;
    if (!timer && QCoreApplication::instance()) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(MemoryRelease::idleDelayMs);
        QObject::connect(timer, &QTimer::timeout, timer, [] {
            // A drag under way would feel the release's pause in a frame: wait until it ends.
            if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                && QGuiApplication::mouseButtons() != Qt::NoButton) {
                timer->start();
                return;
            }
            MemoryRelease::now();
        });
    }
    return timer;
}

} // namespace

namespace MemoryRelease {

void limitArenas()
{
#if defined(__GLIBC__)
    if (!qEnvironmentVariableIsSet("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 2);
#endif
}

void afterLargeWork()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [] { afterLargeWork(); }, Qt::QueuedConnection);
        return;
    }
    if (QTimer* timer = countdown())
        timer->start();
}

bool pending()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    QTimer* timer = countdown();
    return (timer && timer->isActive()) || underWay.load() > 0;
}

bool running() { return underWay.load() > 0; }

void now()
{
    // Freeing the drawn images and trimming, which walks every free chunk of every arena
    // (from a few milliseconds to over a second on a fragmented heap), happen off the main
    // thread, one release after another. One not yet begun serves later requests too.
    if (queued.exchange(true))
        return;
    ++underWay;
    Workers::pool(Workers::Pool::memoryRelease).start([] {
        queued = false;
        PictureCache::shared().dropOutsideView();
        SlotPool::trimAll();
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        ++released;
        --underWay;
    });
}

void hurry()
{
    QTimer* timer = countdown();
    if (!timer || !timer->isActive())
        return;
    timer->stop();
    now();
}

int releases() { return released.load(); }

} // namespace MemoryRelease
