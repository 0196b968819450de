/*
 * An application-wide event filter claims the ShortcutOverride that Qt sends before running a
 * shortcut whenever the focus widget takes typing, so the key reaches the field as an ordinary key
 * press. start puts one Monitor on the application object, which also owns it; passesThrough and
 * isEditableText decide which events it claims.
 */
#include "app/TypingWins.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

// Tries the four editable kinds in turn; any other widget, and a null one, gives false.
bool TypingWins::isEditableText(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return !spin->isReadOnly();
    return false;
}

namespace {

using TypingWins::isEditableText;

// True means the key stays free for shortcuts. Shift is not in the mask, so Shift+A falls to the
// switch and goes to the field.
bool passesThrough(const QKeyEvent& event)
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return true;
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

// Qt asks the focus widget (ShortcutOverride) before it runs a shortcut; taking
// the override for plain keys sends them to the field as ordinary key presses.
class Monitor : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (passesThrough(*key))
            return false;
        QWidget* focus = QApplication::focusWidget();
        // A filter on the application sees events sent to every object, so only the one sent to
        // the focus widget itself is claimed.
        if (watched != focus || !isEditableText(focus))
            return false;
        event->accept();
        return true;
    }
};

QObject* g_monitor = nullptr;

} // namespace

namespace TypingWins {

void start()
{
    // A second call, or one made before the QApplication exists, does nothing.
    if (g_monitor || !qApp)
        return;
    g_monitor = new Monitor(qApp);
    qApp->installEventFilter(g_monitor);
}

QObject* monitor() { return g_monitor; }

} // namespace TypingWins
