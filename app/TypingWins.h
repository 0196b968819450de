#pragma once

class QObject;
class QWidget;

// The application-wide key monitor that lets typing into an editable text field
// win over single-key shortcuts: a key pressed without Ctrl, Alt or Meta (Shift
// alone does not count), other than an arrow key or Escape, goes to the focused
// editable text field before any shortcut of the menus or the canvas can take
// it. Installed once per process by `start` and never removed. Main thread.
namespace TypingWins {

void start();
// The installed monitor; null until `start` has run.
QObject* monitor();
// A text field, text view or spin box that takes typing (not read-only).
bool isEditableText(const QWidget* widget);

} // namespace TypingWins
