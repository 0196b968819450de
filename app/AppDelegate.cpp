/*
 * Implements the delegate's registry of document stores, its window handling and its alerts.
 * Stores are held through QPointer, so entries whose windows are already destroyed are skipped
 * when read and dropped at the next register or unregister. registerStore settles the counts of
 * windows on their way, hands out queued work and shows a deferred Open panel. unregisterStore
 * rewrites the session and may report that the last window closed. Each window operation tries a
 * DocumentWindowHandle first and then the store's window as a plain widget; services left empty
 * here fall back to a default or are skipped.
 */
#include "app/AppDelegate.h"

#include "app/DocumentWindowHandle.h"
#include "core/Logging.h"
#include "document/DocumentStore.h"
#include "platform/Defaults.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

namespace {

QPointer<AppDelegate>& sharedDelegate()
{
    // Set by the constructor. Because it is a QPointer, it becomes null once the delegate is
    // destroyed, so shared() never returns a dangling pointer.
    static QPointer<AppDelegate> delegate;
    return delegate;
}

DocumentWindowHandle* handleOf(const DocumentStore& store)
{
    // Null when the store's window is not a DocumentWindowHandle, which sends callers to the
    // plain-widget path.
    return dynamic_cast<DocumentWindowHandle*>(store.window());
}

QWidget* widgetOf(const DocumentStore& store)
{
    return qobject_cast<QWidget*>(store.window());
}

} // namespace

AppDelegate::AppDelegate(const QStringList& arguments, Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_uiTest(arguments.contains(QLatin1String(UITestFixtureArgument)))
{
    m_launchedAt = now();
    makeShared();
}

void AppDelegate::makeShared() { sharedDelegate() = this; }

AppDelegate::~AppDelegate() = default;

AppDelegate* AppDelegate::shared() { return sharedDelegate(); }

qint64 AppDelegate::now() const
{
    // An injected clock takes precedence over the system clock, and the constructor stamps
    // m_launchedAt with it.
    return m_services.clock ? m_services.clock() : QDateTime::currentMSecsSinceEpoch();
}

// --- Registry

QList<DocumentStore*> AppDelegate::stores() const
{
    QList<DocumentStore*> live;
    // Skips stores that are already destroyed and keeps the registration order.
    for (const QPointer<DocumentStore>& store : m_stores) {
        if (store)
            live.append(store.data());
    }
    return live;
}

DocumentStore* AppDelegate::newestWhere(const std::function<bool(const DocumentStore&)>& test) const
{
    const QList<DocumentStore*> list = stores();
    // Walks back from the newest registration, so the latest match wins.
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (test(**it))
            return *it;
    }
    return nullptr;
}

DocumentStore* AppDelegate::active() const
{
    if (DocumentStore* key = newestWhere(isKeyWindow))
        return key;
    const QList<DocumentStore*> list = stores();
    // With no key window, the newest registration counts as active.
    return list.isEmpty() ? nullptr : list.last();
}

void AppDelegate::registerStore(DocumentStore& store)
{
    // An existing entry for this store is removed first, so a store that registers twice moves to
    // the end instead of being listed twice; dead entries are removed at the same time.
    m_stores.removeIf([&](const QPointer<DocumentStore>& entry) { return !entry || entry == &store; });
    m_stores.append(&store);
    m_anyWindowRegistered = true;
    // Clamped at zero, so a registration that was never counted in m_windowsOnTheWay cannot drive
    // the count negative.
    m_windowsOnTheWay = std::max(0, m_windowsOnTheWay - 1);
    // While windows the user asked for are outstanding, this registration is taken to be one of
    // them and is remembered in m_askedFor.
    if (m_askedOnTheWay > 0) {
        --m_askedOnTheWay;
        m_askedFor.removeIf([](const QPointer<DocumentStore>& entry) { return !entry; });
        m_askedFor.append(&store);
    }
    qCInfo(lcApp) << "registered store; now" << m_stores.size();
    // Pending files and snapshots are handed out now that a new window can take them, and then the
    // spare launch windows are checked.
    flushPending();
    closeSpareLaunchWindows();
    // The panel waits for the next turn, when the new window is on screen with its document.
    if (m_openPanelWanted && m_services.openPanel) {
        m_openPanelWanted = false;
        // The store is captured through QPointer, so if the window closes before the next turn, no
        // panel is shown.
        QTimer::singleShot(0, this, [this, target = QPointer<DocumentStore>(&store)] {
            if (target)
                m_services.openPanel(*target);
        });
    }
}

void AppDelegate::unregisterStore(DocumentStore& store)
{
    m_stores.removeIf([&](const QPointer<DocumentStore>& entry) { return !entry || entry == &store; });
    // The session is not rewritten before the launch restore has finished, nor while quitting.
    if (m_sessionRestoreComplete && !m_terminating)
        writeSession();
    // A window still on its way means the application is not yet left without windows.
    if (m_stores.isEmpty() && m_windowsOnTheWay == 0 && !m_terminating && m_services.lastWindowClosed)
        m_services.lastWindowClosed();
}

void AppDelegate::enqueue(const QList<QUrl>& urls)
{
    m_pendingURLs.append(urls);
    flushPending();
}

void AppDelegate::openSomewhere(const QUrl& url)
{
    // A second window on one file would let two saves overwrite each other.
    DocumentStore* store = active();
    // Only a vacant active store is reused, and only when no window already has this file.
    // Otherwise enqueue decides, and it brings a window that shows the file to the front.
    if (store && isVacant(*store) && !storeWithFile(url) && m_services.open) {
        m_services.open(*store, url);
        return;
    }
    enqueue({url});
}

void AppDelegate::sessionDidChange()
{
    if (m_sessionRestoreComplete && !m_terminating)
        writeSession();
}

void AppDelegate::newDocumentWindow()
{
    if (!m_services.openDocumentWindow)
        return;
    // Counted before asking, so a window that registers inside openDocumentWindow is already
    // accounted for.
    ++m_windowsOnTheWay;
    m_services.openDocumentWindow();
}

void AppDelegate::newWindowForUser()
{
    if (!m_services.openDocumentWindow)
        return;
    // Counted before newDocumentWindow runs, so registerStore can credit the window to the user.
    ++m_askedOnTheWay;
    newDocumentWindow();
}

bool AppDelegate::askedForByUser(const DocumentStore& store) const
{
    return std::any_of(m_askedFor.begin(), m_askedFor.end(),
                       [&](const QPointer<DocumentStore>& entry) { return entry == &store; });
}

void AppDelegate::showOpenPanel()
{
    if (DocumentStore* store = active()) {
        if (m_services.openPanel)
            m_services.openPanel(*store);
        return;
    }
    // With no window, the wish is remembered and the panel is shown once the new window registers.
    m_openPanelWanted = true;
    newWindowForUser();
}

void AppDelegate::openURLs(const QList<QUrl>& urls)
{
    // Files that arrive before the restore finishes are also recorded in m_namedAtLaunch.
    if (!m_sessionRestoreComplete)
        m_namedAtLaunch.append(urls);
    enqueue(urls);
}

void AppDelegate::reopen()
{
    const QList<DocumentStore*> list = stores();
    const bool anyVisible = std::any_of(list.begin(), list.end(), [](DocumentStore* store) { return isVisibleWindow(*store); });
    if (!anyVisible)
        newWindowForUser();
}

bool AppDelegate::isVacant(const DocumentStore& store) const
{
    if (m_services.isVacant)
        return m_services.isVacant(store);
    return store.url().isEmpty() && !store.isDirty() && !store.isLoading();
}

// --- Windows

void AppDelegate::bringToFront(DocumentStore& store)
{
    if (DocumentWindowHandle* handle = handleOf(store)) {
        handle->bringToFront();
        return;
    }
    QWidget* widget = widgetOf(store);
    if (!widget)
        return;
    // A window living as a tab becomes the current tab of every tab widget it is in.
    for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto* tabs = qobject_cast<QTabWidget*>(ancestor);
        // Each ancestor that is a QTabWidget switches to the tab that holds the widget, directly
        // or further down, so nested tab widgets are each switched in turn.
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            if (tabs->widget(i) == widget || tabs->widget(i)->isAncestorOf(widget))
                tabs->setCurrentIndex(i);
        }
    }
    QWidget* top = widget->window();
    top->show();
    top->raise();
    top->activateWindow();
}

void AppDelegate::closeWindow(DocumentStore& store)
{
    if (DocumentWindowHandle* handle = handleOf(store))
        handle->closeDocumentWindow();
    else if (m_services.closeWindow)
        m_services.closeWindow(store);
    else if (QWidget* widget = widgetOf(store))
        widget->window()->close();
}

// Tabs that are not current are hidden, so a visible window in the active top-level
// window is its current tab.
bool AppDelegate::isKeyWindow(const DocumentStore& store)
{
    if (const DocumentWindowHandle* handle = handleOf(store))
        return handle->isKeyWindow();
    const QWidget* widget = widgetOf(store);
    return widget && widget->isVisible() && widget->window() == QApplication::activeWindow();
}

bool AppDelegate::isVisibleWindow(const DocumentStore& store)
{
    if (const DocumentWindowHandle* handle = handleOf(store))
        return handle->isVisibleDocumentWindow();
    const QWidget* widget = widgetOf(store);
    return widget && widget->window()->isVisible();
}

// --- Alerts

int AppDelegate::ask(const Alert& alert) const
{
    if (m_services.alert)
        return m_services.alert(alert);
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(alert.text);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons) {
        const int index = int(buttons.size());
        // The role follows the index: the dismissal button rejects, the first button accepts and
        // the rest are destructive. With a dismissal of 0, the first button is the reject button.
        const auto role = index == alert.dismissal ? QMessageBox::RejectRole
            : index == 0                           ? QMessageBox::AcceptRole
                                                   : QMessageBox::DestructiveRole;
        buttons.append(box.addButton(title, role));
    }
    // The first button is the default even when it is also the dismissal.
    if (!buttons.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    // A dismissal outside the buttons' range sets no escape button.
    if (alert.dismissal >= 0 && alert.dismissal < buttons.size())
        box.setEscapeButton(buttons.at(alert.dismissal));
    box.exec();
    // Escape clicks the escape button; a box closed any other way has none clicked.
    const int index = int(buttons.indexOf(box.clickedButton()));
    // When no button was clicked, `dismissal` is returned as it is, even a value such as -1.
    return index < 0 ? alert.dismissal : index;
}
