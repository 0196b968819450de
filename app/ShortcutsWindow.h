#pragma once

#include <QScrollArea>

class QWidget;

// The Keyboard Shortcuts window: one window for the whole run, made on first use.
// Closing it only hides it; showing it again brings back the same window where it
// was. Main thread only.
class ShortcutsWindow {
public:
    static constexpr int width = 420;
    static constexpr int height = 560;

    // Brings the window to the front as the active window, making it first when needed.
    static void show();
    // The window, or null before the first show().
    static QWidget* window();
};

// Every entry of the shortcut table, group by group in table order: the group title
// in capitals, then one row per entry with its title and its keys (modifier symbols,
// then the key in capitals). Read once, when the view is made.
class ShortcutsView : public QScrollArea {
    Q_OBJECT
public:
    explicit ShortcutsView(QWidget* parent = nullptr);
};
