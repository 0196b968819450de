/*
 * Keeps room for the vertical scroll bar as a right viewport margin while the bar is hidden, and
 * drops the margin once it shows, by watching the bar's show and hide events; a bar that is always
 * off never gets the room. It also offers a focus hook that sends focus to the panel rather than
 * to a button.
 */
#include "inspector/SteadyScrollArea.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>

SteadyScrollArea::SteadyScrollArea(QWidget* parent) : QScrollArea(parent)
{
    verticalScrollBar()->installEventFilter(this);
    keepRoom();
}

bool SteadyScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == verticalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        keepRoom();
    return QScrollArea::eventFilter(watched, event);
}

void SteadyScrollArea::keepRoom()
{
    const bool shown = verticalScrollBar()->isVisibleTo(this);
    const int room = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff || shown
        ? 0
        : verticalScrollBar()->sizeHint().width();
    setViewportMargins(0, 0, room, 0);
}

void keepFocusOffNeighbours(QWidget& panel)
{
    QObject::connect(qApp, &QApplication::focusChanged, &panel, [&panel](QWidget* old, QWidget* now) {
        if (!old || !now || old == now || !panel.isAncestorOf(old) || !panel.isAncestorOf(now))
            return;
        // Acts only when the widget that lost focus is no longer visible in its window and the
        // focus went to a button: the case of a focused widget hidden from under the user.
        if (old->isVisibleTo(old->window()) || !qobject_cast<QAbstractButton*>(now))
            return;
        panel.setFocus(Qt::OtherFocusReason);
    });
}
