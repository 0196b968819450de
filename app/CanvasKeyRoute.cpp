/*
 * Watches every key press in the application and hands some of them to one canvas while another
 * widget of the canvas's window has the focus. The filter first checks whether the focus may route
 * at all (routesFrom). It then forwards a plain tool key caught at the focused widget, or any key
 * that climbed to the window without being used. forward sends a copy straight to the canvas and
 * sets a flag, so the copy passes through this filter untouched.
 */
#include "app/CanvasKeyRoute.h"

#include "app/TypingWins.h"
#include "canvas/PageCanvas.h"
#include "core/commands/Shortcuts.h"

#include <QApplication>
#include <QKeyEvent>

CanvasKeyRoute::CanvasKeyRoute(PageCanvas& canvas, QObject* parent) : QObject(parent), m_canvas(&canvas)
{
    qApp->installEventFilter(this);
}

CanvasKeyRoute::~CanvasKeyRoute()
{
    // qApp may already be gone at shutdown.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool CanvasKeyRoute::isToolKey(const QKeyEvent& event)
{
    // Any of Ctrl, Alt or Meta rules out a tool key; Shift alone does not.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    for (const Shortcut& entry : Shortcuts::all()) {
        if (entry.plainCanvasKey && entry.modifiers.isEmpty() && entry.keyCodes.contains(event.key()))
            return true;
    }
    return false;
}

bool CanvasKeyRoute::routesFrom(const QWidget* focus) const
{
    // m_canvas reads null once the canvas is deleted, and nothing is routed then.
    if (!m_canvas || !focus || !m_canvas->isVisible() || !m_canvas->isEnabled())
        return false;
    // Keys already headed for the canvas or its children need no routing.
    if (focus == m_canvas || m_canvas->isAncestorOf(focus))
        return false;
    if (focus->window() != m_canvas->window())
        return false;
    return !TypingWins::isEditableText(focus);
}

bool CanvasKeyRoute::forward(const QKeyEvent& event)
{
    switch (event.key()) {
    // Tab and Backtab are never forwarded, so they keep moving the focus.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    default:
        break;
    }
    // Rebuilt as a key press carrying every field of the original.
    QKeyEvent copy(QEvent::KeyPress, event.key(), event.modifiers(), event.nativeScanCode(),
                   event.nativeVirtualKey(), event.nativeModifiers(), event.text(), event.isAutoRepeat(),
                   event.count());
    // Starts unaccepted, so afterwards the flag shows whether the canvas used the key.
    copy.setAccepted(false);
    m_forwarding = true;
    // Straight to the canvas: a key it does not use must not climb back to the window.
    static_cast<QObject*>(m_canvas.data())->event(&copy);
    m_forwarding = false;
    // True when the canvas used the key; the filter then stops the original.
    return copy.isAccepted();
}

bool CanvasKeyRoute::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || m_forwarding || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    if (!routesFrom(focus))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // widget == focus catches the key at its first delivery, before the focused widget can use it.
    if (widget == focus && isToolKey(*key))
        return forward(*key);
    // The key came up to the window: nothing on the way used it.
    if (widget->isWindow() && widget == m_canvas->window() && widget != focus)
        return forward(*key);
    return false;
}
