#include "platform/Background.h"

#include <QMutex>

namespace Background::detail {

class Handover {
public:
    QMutex mutex;
    QObject* context = nullptr; // null once the context is being deleted
    QMetaObject::Connection watching;
};

std::shared_ptr<Handover> handoverTo(QObject* context)
{
    auto handover = std::make_shared<Handover>();
    if (!context)
        return handover;
    handover->context = context;
    // Runs in the thread that deletes the context, before its posted events are dropped.
    handover->watching = QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<Handover>(handover)] {
        if (const std::shared_ptr<Handover> handover = weak.lock()) {
            const QMutexLocker lock(&handover->mutex);
            handover->context = nullptr;
        }
    });
    return handover;
}

void handOver(const std::shared_ptr<Handover>& handover, std::function<void()> deliver)
{
    const QMutexLocker lock(&handover->mutex);
    if (handover->context)
        QMetaObject::invokeMethod(handover->context, std::move(deliver), Qt::QueuedConnection);
}

void arrived(const Handover& handover) { QObject::disconnect(handover.watching); }

} // namespace Background::detail
