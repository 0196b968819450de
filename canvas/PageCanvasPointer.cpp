/*
 * Mouse presses, moves and releases arrive here. Each is offered to hand panning first, then the
 * minimap. After that come pixel gestures, shapes, the pen, artboard labels, the scissors, point
 * editing and, last, selection. A move with no left button held is a hover, which updates the
 * highlights, the insert preview and the cursor. cancelGesture ends a running selection gesture as
 * if nothing had changed.
 */
#include "canvas/PageCanvas.h"

#include <QGuiApplication>
#include <QMouseEvent>

#include <cmath>

// Pointer dispatch: a press records exactly one gesture in the gesture fields;
// drag and release find it by testing those fields in a fixed order, so a
// gesture ends the same way even when the tool changes while the button is held.
// Modifiers: Ctrl stands for the command key, Alt for option.

QRectF PageCanvas::shapeRect(QPointF start, QPointF current, bool shift)
{
    double dx = current.x() - start.x();
    double dy = current.y() - start.y();
    // Shift makes the rectangle a square on the longer side. A zero side counts as positive, so a
    // purely sideways drag grows downward. Example: start (0,0) and current (10,0) with Shift give
    // 0,0,10,10.
    if (shift) {
        const double m = std::max(std::abs(dx), std::abs(dy));
        dx = std::copysign(m, dx == 0 ? 1.0 : dx);
        dy = std::copysign(m, dy == 0 ? 1.0 : dy);
    }
    return QRectF(std::min(start.x(), start.x() + dx), std::min(start.y(), start.y() + dy), std::abs(dx), std::abs(dy));
}

QPointF PageCanvas::constrained(QPointF q, QPointF origin)
{
    const QPointF d = q - origin;
    if (d.x() == 0 && d.y() == 0)
        return q;
    // The angle is rounded to the nearest multiple of 45 degrees, and the vector is projected onto
    // that direction rather than keeping its length. Example: (10,3) rounds to 0 degrees and
    // becomes (10,0).
    const double step = M_PI / 4;
    const double a = std::round(std::atan2(d.y(), d.x()) / step) * step;
    const double length = d.x() * std::cos(a) + d.y() * std::sin(a);
    return origin + QPointF(std::cos(a), std::sin(a)) * length;
}

void PageCanvas::mousePressEvent(QMouseEvent* event) { press(event, 1); }

void PageCanvas::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }

void PageCanvas::press(QMouseEvent* event, int clickCount)
{
    if (panPress(event)) {
        event->accept();
        return;
    }
    // Other buttons are neither used nor accepted.
    if (event->button() != Qt::LeftButton)
        return;
    event->accept();
    if (minimapJump(event->position()))
        return;
    const QPointF p = pagePoint(event->position());
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (pixelPress(p, mods))
        return;
    if (drawsShapes(m_tool)) {
        m_shapeDrag = ShapeDrag{p, p};
        update();
        return;
    }
    // Only the select, pen and scissors tools get past here; each later path starts from freshly
    // reset drag fields.
    if (m_tool != Tool::select && m_tool != Tool::pen && m_tool != Tool::scissors)
        return;
    m_dragAnchor = p;
    m_movePoint = p;
    m_moveCopies = false;
    m_dragOffset = QSizeF(0, 0);
    m_snapGuides.clear();
    m_marquee.reset();
    setFocus(Qt::MouseFocusReason);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    if (m_tool == Tool::pen) {
        penPress(p, shift);
        return;
    }
    // With the select tool, a double-click on an artboard label edits the label before anything
    // else is tried, and outside point editing doubleClickChain comes next.
    if (clickCount >= 2 && m_tool == Tool::select) {
        if (const std::optional<ArtboardLabel> label = labelAt(p)) {
            beginLabelEdit(*label);
            return;
        }
    }
    if (clickCount >= 2 && m_tool == Tool::select && !m_editPath && doubleClickChain(p))
        return;
    if (m_tool == Tool::scissors && m_editPath) {
        scissorsPress(p);
        return;
    }
    if (m_editPath) {
        pointPress(p, clickCount, shift);
        return;
    }
    selectPress(p, mods);
}

void PageCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (panDrag(event))
        return;
    const QPointF p = pagePoint(event->position());
    // Without the left button held, movement is a hover.
    if (!(event->buttons() & Qt::LeftButton)) {
        hover(p, event->modifiers());
        return;
    }
    dragTo(p, event->modifiers());
    followPointerOutside(event->position(), event->modifiers());
}

void PageCanvas::dragTo(QPointF p, Qt::KeyboardModifiers mods)
{
    // The order matters: pixel gestures, then warp-style drags, shapes, points, rotation,
    // resizing, the marquee and, last, the move.
    if (pixelDragTo(p, mods))
        return;
    if (m_perspectiveDrag)
        dragPerspective(p);
    else if (m_skewDrag)
        dragSkew(p);
    else if (m_warpDrag)
        dragWarp(p);
    else if (m_shapeDrag) {
        m_shapeDrag->current = p;
        update();
    } else if (pointDrag(p)) {
    } else if (m_rotating)
        dragRotate(p, mods);
    else if (m_activeHandle && selectionBounds())
        dragResize(p, mods);
    else if (m_marqueeing) {
        m_marquee = QRectF(std::min(m_dragAnchor.x(), p.x()), std::min(m_dragAnchor.y(), p.y()),
                           std::abs(p.x() - m_dragAnchor.x()), std::abs(p.y() - m_dragAnchor.y()));
        update();
    } else if (m_dragging)
        dragMove(p, mods);
}

void PageCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (panRelease(event))
        return;
    // Other buttons end nothing; a pan release was already taken by panRelease.
    if (event->button() != Qt::LeftButton)
        return;
    stopFollowingPointer();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (pixelRelease()) {
        update();
        return;
    }
    // Only one of the three warp-style drags is live at a time; whichever it is ends with the same
    // callback.
    if (m_warpDrag || m_skewDrag || m_perspectiveDrag) {
        if (m_warpDrag)
            m_warpDrag.reset();
        else if (m_skewDrag)
            m_skewDrag.reset();
        else
            m_perspectiveDrag.reset();
        if (onWarpEnd)
            onWarpEnd();
        return;
    }
    // The Shift state at release decides whether the placed shape is square.
    if (m_shapeDrag) {
        const ShapeDrag draft = *std::exchange(m_shapeDrag, std::nullopt);
        if (onPlaceShape)
            onPlaceShape(shapeRect(draft.start, draft.current, mods.testFlag(Qt::ShiftModifier)));
    } else if (pointRelease()) {
    } else if (m_rotating) {
        const Rotating rotating = *std::exchange(m_rotating, std::nullopt);
        const double delta = std::exchange(m_rotationDelta, 0.0);
        recompose();
        // A rotation reports nothing if it never turned.
        if (delta != 0 && onRotateEnd)
            onRotateEnd(delta, rotating.centre);
    } else if (m_activeHandle) {
        m_activeHandle.reset();
        m_snapGuides.clear();
        const QSizeF scale = std::exchange(m_resizeScale, QSizeF(1, 1));
        recompose();
        if (onResizeEnd)
            onResizeEnd(scale, m_resizeAnchor);
    } else if (m_marqueeing && m_marqueeingPoints) {
        pointMarqueeRelease();
    } else if (m_marqueeing) {
        m_marqueeing = false;
        const std::optional<QRectF> rect = std::exchange(m_marquee, std::nullopt);
        if (rect && rect->width() > 2 && rect->height() > 2 && onMarquee)
            onMarquee(*rect, mods.testFlag(Qt::ShiftModifier));
    } else if (m_dragging) {
        m_dragging = false;
        const QSizeF offset = std::exchange(m_dragOffset, QSizeF(0, 0));
        const bool showedCopies = std::exchange(m_moveCopies, false);
        // Copies are made only when they were shown during the drag, Alt is still held at release
        // and the drag moved.
        const bool copies = showedCopies && mods.testFlag(Qt::AltModifier) && !offset.isNull();
        if (showedCopies)
            refreshCursor();
        m_snapGuides.clear();
        // What the pool draws for the move is of no use once it ends: stopped now, it leaves
        // the pool's threads to the page that follows the drop.
        if (!offset.isNull()) {
            resetLive();
            cancelDrawing();
        }
        recompose();
        if (copies && onDragCopy) {
            onDragCopy(offset);
        } else if (onDragEnd) {
            onDragEnd(offset);
        }
    }
    update();
}

void PageCanvas::hover(QPointF p, Qt::KeyboardModifiers mods)
{
    m_hoverPoint = p;
    pixelHover(p);
    // The pen tool is the only one that drives the pen's rubber band on hover.
    if (m_tool == Tool::pen)
        penHover(p, mods.testFlag(Qt::ShiftModifier));
    // With the scissors tool, the hovered segment changes and causes a repaint only when it
    // differs. Point and insert highlights are skipped while a pen path is being laid.
    if (m_tool == Tool::scissors) {
        std::optional<int> segment;
        if (m_editPath) {
            if (const auto hit = m_editPath->closestSegment(p, 14 / std::max(m_scale, minScale)))
                segment = hit->index;
        }
        if (segment != m_hoveredSegment) {
            m_hoveredSegment = segment;
            update();
        }
    } else if (m_tool != Tool::pen || m_penPoints.isEmpty()) {
        refreshHover(p);
        refreshInsertPreview();
    }
    // While Space is held the open hand stays as the cursor.
    if (!m_spaceHeld)
        updateCursor(p);
}

void PageCanvas::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Leaving the widget clears the hover point, the highlights and the insert preview.
    m_hoverPoint.reset();
    refreshHover(std::nullopt);
    refreshInsertPreview();
}

bool PageCanvas::cancelGesture()
{
    stopFollowingPointer();
    // A cancelled move reports a zero offset, and a cancelled resize reports a unit scale. A
    // cancelled rotation reports nothing. With none of these gestures running the result is false.
    if (m_dragging) {
        m_dragging = false;
        if (std::exchange(m_moveCopies, false))
            refreshCursor();
        m_dragOffset = QSizeF(0, 0);
        m_snapGuides.clear();
        recompose();
        if (onDragEnd)
            onDragEnd(QSizeF(0, 0));
    } else if (m_activeHandle) {
        m_activeHandle.reset();
        m_snapGuides.clear();
        m_resizeScale = QSizeF(1, 1);
        recompose();
        if (onResizeEnd)
            onResizeEnd(QSizeF(1, 1), m_resizeAnchor);
    } else if (m_rotating) {
        m_rotating.reset();
        m_rotationDelta = 0;
        recompose();
    } else if (m_marqueeing && m_marqueeingPoints) {
        pointMarqueeRelease();
    } else if (m_marqueeing) {
        m_marqueeing = false;
        m_marquee.reset();
    } else if (m_shapeDrag) {
        m_shapeDrag.reset();
    } else {
        return false;
    }
    update();
    return true;
}

