#pragma once

class QWidget;

// Lets a utility window (Settings, Keyboard Shortcuts) be closed from the keyboard
// with Escape or Ctrl+W, as well as by its close button.
void closeWithKeyboard(QWidget& window);
