#include "document/DocumentStore.h"

#include <QCoreApplication>
#include <QKeyEvent>

// A held arrow key: presses come faster than a nudge of a large selection is made, and
// made one by one they would queue back to back. The presses queued while a nudge is made
// join into the next one, so each nudge takes all that came meanwhile.

namespace {

bool isArrow(const QEvent* event)
{
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// Input that is not an arrow press makes the held nudge before it is handled, so what it
// does (an undo, a click, another key) comes after the presses before it, as pressed.
bool comesAfterHeldNudge(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        return !isArrow(event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::TabletPress:
    case QEvent::TouchBegin:
    case QEvent::Wheel:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

class HeldNudgeGuard : public QObject {
public:
    explicit HeldNudgeGuard(DocumentStore& store) : QObject(&store), m_store(store) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (comesAfterHeldNudge(event))
            m_store.flushHeldNudge();
        return false;
    }

private:
    DocumentStore& m_store;
};

} // namespace

void DocumentStore::nudgeByKey(double dx, double dy)
{
    if (!m_joining) {
        nudgeAndJoin(QPointF(dx, dy));
        return;
    }
    if (!m_heldNudgeGuard)
        m_heldNudgeGuard = new HeldNudgeGuard(*this);
    // Installing again moves it to the front, where it already is while presses are held.
    if (m_heldNudge.isNull() && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(m_heldNudgeGuard);
    m_heldNudge += QPointF(dx, dy);
}

void DocumentStore::nudgeAndJoin(QPointF offset)
{
    nudge(offset.x(), offset.y());
    // The input queued while the nudge was made is delivered after the posted events of the
    // next turn of the event loop (or with them): joining ends a turn later than that, and
    // posted events are never handled in the turn they were posted in.
    m_joining = true;
    const quint64 serial = ++m_joiningSerial;
    QMetaObject::invokeMethod(this, [this, serial] {
        QMetaObject::invokeMethod(this, [this, serial] { endJoining(serial); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void DocumentStore::endJoining(quint64 serial)
{
    if (serial != m_joiningSerial)
        return;
    m_joining = false;
    if (QCoreApplication::instance() && m_heldNudgeGuard)
        QCoreApplication::instance()->removeEventFilter(m_heldNudgeGuard);
    const QPointF offset = std::exchange(m_heldNudge, QPointF());
    // Presses that cancel out move nothing.
    if (!offset.isNull())
        nudgeAndJoin(offset);
}

void DocumentStore::flushHeldNudge()
{
    if (m_heldNudge.isNull())
        return;
    if (QCoreApplication::instance() && m_heldNudgeGuard)
        QCoreApplication::instance()->removeEventFilter(m_heldNudgeGuard);
    const QPointF offset = std::exchange(m_heldNudge, QPointF());
    nudge(offset.x(), offset.y());
}
