#include "document/DocumentStore.h"

// Select All and the arrow keys while the page is on its way (a file opening into the
// window, a page read in the background): nothing is there to select or move yet, so
// the request is kept, done once the page is there, and the status says so meanwhile.

namespace {

const QString selectAllNote =
    QStringLiteral("The page is still loading: everything on it will be selected once it is there.");
const QString moveNote = QStringLiteral("The page is still loading: the selection will move once it is there.");
const QString loadingNote = QStringLiteral("The page is still loading.");

bool isArrivalNote(const QString& status) { return status == selectAllNote || status == moveNote || status == loadingNote; }

} // namespace

bool DocumentStore::deferSelectAll()
{
    if (!isPageArriving())
        return false;
    if (!isArrivalNote(m_status))
        m_whenArrived.statusBefore = m_status;
    m_whenArrived.selectAll = true;
    m_whenArrived.nudge = {};
    setStatus(selectAllNote);
    return true;
}

bool DocumentStore::deferNudge(double dx, double dy)
{
    if (!isPageArriving())
        return false;
    if (!isArrivalNote(m_status))
        m_whenArrived.statusBefore = m_status;
    // A move only follows a Select All made meanwhile: nothing else is selected on a page
    // that is not there yet.
    if (m_whenArrived.selectAll)
        m_whenArrived.nudge += QPointF(dx, dy);
    setStatus(m_whenArrived.selectAll ? moveNote : loadingNote);
    return true;
}

void DocumentStore::pageArrived()
{
    const WhenArrived asked = std::exchange(m_whenArrived, {});
    if (isArrivalNote(m_status))
        setStatus(asked.statusBefore);
    if (!asked.selectAll || !m_page)
        return;
    selectAll();
    if (!asked.nudge.isNull())
        nudge(asked.nudge.x(), asked.nudge.y());
}

void DocumentStore::forgetArrival()
{
    const WhenArrived asked = std::exchange(m_whenArrived, {});
    if (isArrivalNote(m_status))
        setStatus(asked.statusBefore);
}
