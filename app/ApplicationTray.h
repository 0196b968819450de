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
    explicit ApplicationTray(AppDelegate& delegate, QObject* parent = nullptr);
    ~ApplicationTray() override;

    // The menu the icon shows; made whether or not a tray exists.
    QMenu* menu() const { return m_menu; }

private:
    QMenu* m_menu = nullptr;
    QSystemTrayIcon* m_icon = nullptr;
};
