#include "canvas/PageCanvas.h"

#include "core/commands/Shortcuts.h"

#include <QKeyEvent>

// Keys: plain single keys go to the application's tool shortcuts first; then a
// fixed table whose meaning depends on the mode (crop, pixel selection, point
// editing) and the tool. Keys are matched by key, not by the text they type; Ctrl
// stands for the command key.

namespace {

bool hasCommandKeys(Qt::KeyboardModifiers mods)
{
    return mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace

bool PageCanvas::offerShortcut(const QKeyEvent* event)
{
    if (hasCommandKeys(event->modifiers()) || !onCanvasShortcut)
        return false;
    for (const Shortcut& entry : Shortcuts::all()) {
        if (entry.plainCanvasKey && entry.modifiers.isEmpty() && entry.keyCodes.contains(event->key()))
            return onCanvasShortcut(entry.id);
    }
    return false;
}

void PageCanvas::keyPressEvent(QKeyEvent* event)
{
    if (moveModifiersChanged(event, true) || spaceKey(event, true)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Shift) {
        shiftDidChange(true);
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Escape && cancelGesture()) {
        event->accept();
        return;
    }
    if (offerShortcut(event) || handleKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PageCanvas::keyReleaseEvent(QKeyEvent* event)
{
    if (moveModifiersChanged(event, false) || spaceKey(event, false)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Shift)
        shiftDidChange(false);
    QWidget::keyReleaseEvent(event);
}

bool PageCanvas::moveModifiersChanged(const QKeyEvent* event, bool down)
{
    const int key = event->key();
    const bool resizing = m_activeHandle && selectionBounds();
    if (!(m_dragging || resizing) || (key != Qt::Key_Shift && key != Qt::Key_Alt))
        return false;
    // The key's own flag may or may not be in the event yet: set it from the key.
    Qt::KeyboardModifiers mods = event->modifiers();
    mods.setFlag(key == Qt::Key_Shift ? Qt::ShiftModifier : Qt::AltModifier, down);
    if (resizing)
        dragResize(m_movePoint, mods);
    else
        dragMove(m_movePoint, mods);
    return true;
}

void PageCanvas::shiftDidChange(bool down)
{
    if (!m_hoverPoint)
        return;
    if (m_tool == Tool::pen)
        penHover(*m_hoverPoint, down);
    refreshInsertPreview();
    updateCursor(*m_hoverPoint);
}

bool PageCanvas::handleKey(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool command = mods.testFlag(Qt::ControlModifier);
    const bool keypad = mods.testFlag(Qt::KeypadModifier);
    const double step = mods.testFlag(Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4: {
        if (keypad || !m_editPath || !m_lastTouchedPoint)
            return false;
        static const CurveMode modes[] = {CurveMode::Straight, CurveMode::Mirrored, CurveMode::Aligned, CurveMode::Free};
        applyPointMode(modes[event->key() - Qt::Key_1]);
        return true;
    }
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        if (command && !keypad) {
            if (onZoom)
                onZoom(ZoomRequest::ZoomIntent::zoomIn);
            return true;
        }
        return m_editPath && insertPointAtPreview();
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        if (command && !keypad) {
            if (onZoom)
                onZoom(ZoomRequest::ZoomIntent::zoomOut);
            return true;
        }
        return m_editPath && removePointUnderCursor();
    case Qt::Key_Return:
        returnKey();
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        deleteKey();
        return true;
    case Qt::Key_Escape:
        escapeKey();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const double dx = event->key() == Qt::Key_Left ? -step : event->key() == Qt::Key_Right ? step : 0;
        const double dy = event->key() == Qt::Key_Up ? -step : event->key() == Qt::Key_Down ? step : 0;
        if (!nudgePoints(dx, dy) && onNudge)
            onNudge(dx, dy);
        return true;
    }
    default: return false;
    }
}

void PageCanvas::returnKey()
{
    if (m_croppingID) {
        commitCrop();
    } else if (m_tool == Tool::select) {
        if (!m_editPath && m_selected.size() == 1)
            beginPathEditing();
    } else if (m_tool == Tool::pen) {
        finishPen(false);
        if (onExitTool)
            onExitTool();
    }
}

void PageCanvas::deleteKey()
{
    if (removeSelectedPoints())
        return;
    // In pixel selection Delete only ever erases pixels: without a box it does
    // nothing, and the picture layer itself is never deleted from here.
    if (m_pixelSelectID) {
        eraseSelectedPixels();
        return;
    }
    if (onDelete)
        onDelete();
}

void PageCanvas::escapeKey()
{
    if (m_croppingID) {
        if (onCancelCrop)
            onCancelCrop();
    } else if (m_pixelSelectID) {
        if (onExitPixelSelect)
            onExitPixelSelect();
    } else if (m_tool == Tool::select) {
        if (!m_selectedPoints.isEmpty()) {
            setPointSelection({});
            setLastTouched(std::nullopt);
        } else if (m_editPath) {
            leavePointEditing();
        } else if (m_enteredGroup) {
            m_enteredGroup.reset();
            update();
        } else if (!m_selected.isEmpty() && onSelect) {
            onSelect(std::nullopt, false);
        }
    } else if (m_tool == Tool::pen) {
        if (m_penPoints.size() < 2) {
            m_penPoints.clear();
            m_penCursor.reset();
            update();
        } else {
            finishPen(false);
        }
        if (onExitTool)
            onExitTool();
    } else if (onExitTool) {
        onExitTool();
    }
}
