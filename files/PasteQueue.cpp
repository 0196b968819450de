#include "files/PasteQueue.h"

#include "document/DocumentStore.h"
#include "files/ClipboardData.h"

#include <QPointer>

namespace {

const QString readingStatus = QStringLiteral("Pasting from the clipboard…");

} // namespace

PasteQueue::PasteQueue(DocumentStore& store) : m_store(store) {}

PasteQueue::~PasteQueue()
{
    if (m_reading)
        m_reading->cancel();
}

std::shared_ptr<ClipboardData> PasteQueue::nextReading() const
{
    return m_reading && m_reading->isCurrent() ? m_reading : ClipboardData::current();
}

void PasteQueue::run(std::shared_ptr<ClipboardData> reading, std::function<void()> routes, bool resumed)
{
    if (m_reading && !resumed) {
        m_queued.append({std::move(reading), std::move(routes)});
        return;
    }
    if (!reading->waiting()) {
        const ClipboardData::Paste scope(reading);
        routes();
    }
    if (reading->waiting()) {
        // Stopped for what another program has still to send: it comes over off the
        // main thread, then the routes run again on the same reading.
        const bool first = !m_reading;
        m_reading = reading;
        if (first)
            m_store.setStatus(readingStatus);
        QPointer<DocumentStore> store(&m_store);
        ClipboardData::readWaited(reading, &m_store, [this, store, reading, routes](const std::optional<QString>& failure) {
            if (!store)
                return;
            if (failure)
                m_store.setStatus(*failure);
            run(reading, routes, true);
        });
        return;
    }
    // A background step of this paste ends it when it is done.
    if (m_held)
        return;
    if (m_reading) {
        m_reading.reset();
        if (m_store.status() == readingStatus)
            m_store.setStatus(QString());
    }
    if (!m_queued.isEmpty()) {
        auto [next, nextRoutes] = m_queued.takeFirst();
        // Shares the reading of the paste before while the clipboard has not changed.
        run(next->isCurrent() ? std::move(next) : ClipboardData::current(), std::move(nextRoutes));
    }
}

void PasteQueue::hold(const std::shared_ptr<ClipboardData>& reading)
{
    m_reading = reading;
    m_held = true;
}

void PasteQueue::resume(std::shared_ptr<ClipboardData> reading, std::function<void()> step)
{
    m_held = false;
    run(std::move(reading), std::move(step), true);
}
