/*
 * Builds the tray menu and, when the desktop has a tray, a tray icon that carries it. The
 * constructor fills the menu first, so it exists with or without a tray, and then returns early
 * when there is no tray. Otherwise it makes the icon, wires a click on it to the delegate's
 * reopen, and installs an application-wide filter that keeps the icon's image in step with the
 * window icon. The destructor deletes the menu itself, because the menu is made without a parent.
 */
#include "app/ApplicationTray.h"

#include "app/AppDelegate.h"
#include "app/Application.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {

// Watches the application's events and gives the tray icon the new window icon each time that icon
// changes.
class IconFollower : public QObject {
public:
    explicit IconFollower(QSystemTrayIcon* icon) : QObject(icon), m_icon(icon) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationWindowIconChange)
            m_icon->setIcon(QApplication::windowIcon());
        // Always answers false, so every event still reaches its target; the filter only looks.
        return false;
    }

private:
    QSystemTrayIcon* m_icon;
};

} // namespace

ApplicationTray::ApplicationTray(AppDelegate& delegate, QObject* parent)
    : ApplicationTray(delegate, QSystemTrayIcon::isSystemTrayAvailable(), parent)
{
}

ApplicationTray::ApplicationTray(AppDelegate& delegate, bool trayAvailable, QObject* parent)
    : QObject(parent)
    , m_menu(new QMenu)
{
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_menu->addAction(tr("New Window"), &delegate, &AppDelegate::newWindowForUser);
    m_menu->addAction(tr("Open…"), &delegate, &AppDelegate::showOpenPanel);
    m_menu->addSeparator();
    m_menu->addAction(tr("Quit"), this, [] { Application::quit(); });
    if (!trayAvailable)
        return;
    // Falls back to a standard style icon when no window icon is set, so the tray entry always has
    // an image.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_DesktopIcon);
    m_icon = new QSystemTrayIcon(icon, this);
    m_icon->setToolTip(QApplication::applicationDisplayName());
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, &delegate, [&delegate](QSystemTrayIcon::ActivationReason reason) {
        // Only a Trigger (a plain click) reopens a window; every other activation reason does
        // nothing here.
        if (reason == QSystemTrayIcon::Trigger)
            delegate.reopen();
    });
    m_icon->show();
    // The icon follows the application's icon (the chosen app icon theme).
    auto* follower = new IconFollower(m_icon);
    qApp->installEventFilter(follower);
}

ApplicationTray::~ApplicationTray() { delete m_menu; }

// m_icon stays null when there is no tray, so the answer is then false.
bool ApplicationTray::showsIcon() const { return m_icon && m_icon->isVisible(); }
