#include "core/NamedPools.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QThreadPool>

namespace NamedPools {

QThreadPool& pool(const char* name, Sizing sizing)
{
    static QMutex lock;
    // Never destroyed (see the header): the pools outlive every static that might
    // still queue work at exit.
    static auto* pools = new QHash<QByteArray, QThreadPool*>();
    QMutexLocker locker(&lock);
    QThreadPool*& found = (*pools)[QByteArray(name)];
    if (!found) {
        found = new QThreadPool();
        found->setObjectName(QString::fromLatin1(name));
        found->setMaxThreadCount(sizing.maxThreads < 1 ? 1 : sizing.maxThreads);
        found->setExpiryTimeout(sizing.expiryMs);
    }
    return *found;
}

DrainAtExit::~DrainAtExit() { m_pool.waitForDone(); }

} // namespace NamedPools
