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
std::atomic<bool> trimming{false};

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
    return (timer && timer->isActive()) || trimming.load();
}

void now()
{
    PictureCache::shared().dropOutsideView();
    // Trimming walks every free chunk of every arena, which takes from a few
    // milliseconds to over a second on a fragmented heap: off the main thread.
    if (trimming.exchange(true))
        return;
    Workers::pool(Workers::Pool::memoryRelease).start([] {
        SlotPool::trimAll();
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        ++released;
        trimming = false;
    });
}

int releases() { return released.load(); }

} // namespace MemoryRelease
