#include "canvas/PageCanvas.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

// Hand panning: the middle button drags the view at any time, and so does the left
// button while Space is held (the open hand shows then). The tools never see those
// presses, so a pan starts no gesture and changes nothing in the document.

bool PageCanvas::panPress(const QMouseEvent* event)
{
    const bool hand = event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && m_spaceHeld);
    if (!hand || m_panFrom)
        return false;
    m_panFrom = event->position();
    setCursor(Qt::ClosedHandCursor);
    return true;
}

bool PageCanvas::panDrag(const QMouseEvent* event)
{
    if (!m_panFrom)
        return false;
    const QPointF step = event->position() - *m_panFrom;
    m_panFrom = event->position();
    m_origin -= step / m_scale;
    viewportDidChange();
    return true;
}

bool PageCanvas::panRelease(const QMouseEvent* event)
{
    if (!m_panFrom)
        return false;
    if (event->button() != Qt::MiddleButton && event->button() != Qt::LeftButton)
        return true;
    m_panFrom.reset();
    if (m_spaceHeld)
        setCursor(Qt::OpenHandCursor);
    else
        refreshCursor();
    return true;
}

bool PageCanvas::spaceKey(const QKeyEvent* event, bool down)
{
    if (event->key() != Qt::Key_Space || (event->modifiers() & ~Qt::KeypadModifier))
        return false;
    if (event->isAutoRepeat())
        return true;
    m_spaceHeld = down;
    if (m_panFrom)
        return true;
    if (down)
        setCursor(Qt::OpenHandCursor);
    else
        refreshCursor();
    return true;
}

void PageCanvas::focusOutEvent(QFocusEvent* event)
{
    // Space let go elsewhere never reaches the canvas: forget it with the focus.
    if (m_spaceHeld) {
        m_spaceHeld = false;
        if (!m_panFrom)
            refreshCursor();
    }
    QWidget::focusOutEvent(event);
}
