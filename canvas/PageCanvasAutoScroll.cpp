#include "canvas/PageCanvas.h"

#include <QTimer>

#include <algorithm>

// A move, resize, marquee or shape draft dragged past the view's edge scrolls the
// view towards the pointer, faster the further out it is, and the gesture goes on
// as if the pointer moved over the page that comes into view.

namespace {

constexpr int stepMs = 16;
// View points scrolled per step for each view point the pointer is outside, and the
// most per step.
constexpr double speed = 0.2;
constexpr double fastest = 30;

double overshoot(double v, double low, double high)
{
    if (v < low)
        return std::max(v - low, -fastest / speed);
    if (v > high)
        return std::min(v - high, fastest / speed);
    return 0;
}

} // namespace

bool PageCanvas::autoScrolling() const { return m_autoScroll && m_autoScroll->isActive(); }

void PageCanvas::followPointerOutside(QPointF viewPoint, Qt::KeyboardModifiers mods)
{
    m_dragView = viewPoint;
    m_dragMods = mods;
    const bool follows = m_dragging || m_activeHandle || m_marqueeing || m_shapeDrag;
    if (!follows || rect().contains(viewPoint.toPoint())) {
        stopFollowingPointer();
        return;
    }
    if (!m_autoScroll) {
        m_autoScroll = new QTimer(this);
        m_autoScroll->setInterval(stepMs);
        connect(m_autoScroll, &QTimer::timeout, this, &PageCanvas::autoScrollStep);
    }
    if (!m_autoScroll->isActive())
        m_autoScroll->start();
}

void PageCanvas::stopFollowingPointer()
{
    if (m_autoScroll)
        m_autoScroll->stop();
}

void PageCanvas::autoScrollStep()
{
    const bool follows = m_dragging || m_activeHandle || m_marqueeing || m_shapeDrag;
    const QPointF out(overshoot(m_dragView.x(), 0, width() - 1), overshoot(m_dragView.y(), 0, height() - 1));
    if (!follows || out.isNull()) {
        stopFollowingPointer();
        return;
    }
    m_origin += out * speed / m_scale;
    viewportDidChange();
    dragTo(pagePoint(m_dragView), m_dragMods);
}
