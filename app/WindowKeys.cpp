/*
 * Adds two shortcuts owned by the window, Escape and Ctrl+W, each wired to its close slot.
 */
#include "app/WindowKeys.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

void closeWithKeyboard(QWidget& window)
{
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* closing = new QShortcut(keys, &window);
        // Window context lets either key fire from any focused child of this window, and from no
        // other window.
        closing->setContext(Qt::WindowShortcut);
        QObject::connect(closing, &QShortcut::activated, &window, &QWidget::close);
    }
}
