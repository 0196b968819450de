#pragma once

#include <QWidget>

#include <functional>

class QTabWidget;

// The application's Settings window: 460 × 400 with the tabs Icon (the app icon
// themes), Model (accounts and the model back end) and Agents (the agent server,
// whose pane its own part installs). One window per process, made on first use.
// Main thread.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 460;
    static constexpr int height = 400;

    // The tabs in their order.
    enum class Tab { icon, model, agents };

    // Brings the window up (making it the first time) and returns it; it opens on
    // the Icon tab and keeps whichever tab the user left it on.
    static SettingsWindow* show();
    // Brings the window up on the given tab: offers to fix an account or a key
    // lead straight to the Model tab, where both are set.
    static SettingsWindow* show(Tab tab);
    // The window when it exists, else null.
    static SettingsWindow* existing();

    // Makes the Agents tab's pane; until it is installed the tab holds a note.
    using PaneFactory = std::function<QWidget*(QWidget* parent)>;
    static void setAgentsPane(PaneFactory factory);

    QTabWidget* tabs() const { return m_tabs; }

    // Where a window frame of `frame` size opens: centred on the frame of the window it
    // was opened from, then moved inside `available` (its screen's area without panels);
    // a frame larger than the area keeps its top-left corner inside.
    static QPoint placement(const QSize& frame, const QRect& opener, const QRect& available);

private:
    explicit SettingsWindow(QWidget* parent = nullptr);
    // Places the closed window over the active one (or its screen's centre).
    void placeForOpening();

    QTabWidget* m_tabs;
};

// The Icon tab: a grid of the twelve app icon themes; choosing one stores it and
// makes it the application's icon at once.
class IconSettings : public QWidget {
    Q_OBJECT
public:
    explicit IconSettings(QWidget* parent = nullptr);

private:
    void refreshSelection();
};
