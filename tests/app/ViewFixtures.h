#pragma once

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>

// Real events for item views: context menus and drops on their viewport.
namespace viewfixtures {

// Right-clicks the viewport at `point`; the menu that popped up, or null.
inline QMenu* openContextMenu(QAbstractItemView& view, QPoint point)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, view.viewport()->mapToGlobal(point));
    QApplication::sendEvent(view.viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The menu's item titles in order, "-" for separators.
inline QStringList menuTitles(const QMenu& menu)
{
    QStringList shown;
    for (const QAction* action : menu.actions())
        shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return shown;
}

inline QAction* menuItem(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// Drags the data over the viewport to `point` and drops it there as a move, as a drag
// from elsewhere in the application would; true when the view accepted the drop.
inline bool dropAt(QAbstractItemView& view, const QMimeData& data, QPoint point)
{
    QWidget* viewport = view.viewport();
    QDragEnterEvent enter(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(point), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

} // namespace viewfixtures
