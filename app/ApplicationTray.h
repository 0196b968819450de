#pragma once

#include <QObject>

class AppDelegate;
class QMenu;
class QSystemTrayIcon;

// The application's tray icon, where the desktop has a tray: with every window closed
// the process keeps running and is reached here (New Window, Open…, Quit).
class ApplicationTray : public QObject {
    Q_OBJECT
public:
    // `trayAvailable`: whether the desktop shows tray icons (asked of the desktop by default).
    explicit ApplicationTray(AppDelegate& delegate, QObject* parent = nullptr);
    ApplicationTray(AppDelegate& delegate, bool trayAvailable, QObject* parent = nullptr);
    ~ApplicationTray() override;

    // Whether the icon is on show: only then can the application be reached with no window.
    bool showsIcon() const;

    // The menu the icon shows; made whether or not a tray exists.
    QMenu* menu() const { return m_menu; }

private:
    QMenu* m_menu = nullptr;
    QSystemTrayIcon* m_icon = nullptr;
};
