#include "app/WindowTabbing.h"

#include "app/CloseGuard.h"
#include "app/ContentView.h"
#include "app/DocumentWindow.h"
#include "document/DocumentStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <utility>

namespace {

constexpr QSize defaultHostSize(1280, 800);
constexpr QPoint newWindowOffset(24, 24);

// Hosts in activation order, the most recent first.
QList<QPointer<WindowTabbing::Host>>& hostOrder()
{
    static QList<QPointer<WindowTabbing::Host>> order;
    return order;
}

WindowTabbing::MenuBarFiller& menuBarFiller()
{
    static WindowTabbing::MenuBarFiller filler;
    return filler;
}

void bringToFront(WindowTabbing::Host* host)
{
    auto& order = hostOrder();
    order.removeAll(QPointer<WindowTabbing::Host>(host));
    order.prepend(host);
}

QIcon editedMarkIcon(const QWidget* widget)
{
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap dot(qRound(10 * ratio), qRound(10 * ratio));
    dot.setDevicePixelRatio(ratio);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(widget->palette().color(QPalette::WindowText));
    painter.drawEllipse(QRectF(2, 2, 6, 6));
    return QIcon(dot);
}

constexpr Qt::WindowStates sizedByTheSystem = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// Sets the host's frame again on the next turn and after the re-apply delay, each time
// only when it moved meanwhile. Only a frame the window manager has placed is kept:
// until the host is on screen its position is the toolkit's (0, 0), which, set again,
// would pin it to the screen's corner with its title bar above the screen. A maximised
// or full-screen host keeps its state and the frame that comes with it.
void reapplyFrame(WindowTabbing::Host* host, const QRect& frame, bool placed)
{
    if (!placed || (host->windowState() & sizedByTheSystem))
        return;
    const auto reapply = [host = QPointer<WindowTabbing::Host>(host), frame] {
        if (host && !(host->windowState() & sizedByTheSystem) && host->geometry() != frame)
            host->setGeometry(frame);
    };
    QTimer::singleShot(0, host, reapply);
    QTimer::singleShot(WindowTabbing::frameReapplyDelayMs, host, reapply);
}

} // namespace

// --- WindowTabbing

WindowTabbing::WindowTabbing(DocumentWindow* window, DocumentStore& store)
    : QObject(window), m_window(window), m_store(store), m_guard(new CloseGuard(&store, window))
{
    connect(&m_store, &DocumentStore::isDirtyChanged, this, &WindowTabbing::update);
    connect(&m_window->content(), &ContentView::titleChanged, this, &WindowTabbing::update);
    connect(m_guard, &CloseGuard::closeApproved, window, &DocumentWindow::closeNow);
}

void WindowTabbing::setMenuBarFiller(MenuBarFiller filler) { menuBarFiller() = std::move(filler); }

void WindowTabbing::update()
{
    if (!m_window)
        return;
    m_window->setEditedMark(m_store.isDirty());
    m_store.setWindow(m_window);
    m_guard->setStore(&m_store);
    if (Host* host = hostOf(m_window)) {
        // Through the tab bar, which lays itself out when next shown: the tab widget's own
        // setters lay out and repaint the whole window, even with the bar hidden (one tab).
        const int index = host->tabs()->indexOf(m_window);
        QTabBar* bar = host->tabs()->tabBar();
        const QString title = m_window->content().title();
        if (bar->tabText(index) != title)
            bar->setTabText(index, title);
        if (bar->tabIcon(index).isNull() == m_store.isDirty())
            bar->setTabIcon(index, m_store.isDirty() ? editedMarkIcon(host) : QIcon());
        host->refreshTitle();
    }
}

QRect WindowTabbing::withinArea(const QRect& frame, const QRect& available)
{
    if (available.isEmpty())
        return frame;
    const auto fit = [](int start, int length, int areaStart, int areaLength) {
        return std::max(areaStart, std::min(start, areaStart + areaLength - length));
    };
    return QRect(QPoint(fit(frame.x(), frame.width(), available.x(), available.width()),
                        fit(frame.y(), frame.height(), available.y(), available.height())),
                 frame.size());
}

void WindowTabbing::keepOnScreen(QWidget* window)
{
    if (!window)
        return;
    const QRect frame = window->frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        return;
    const QRect fitted = withinArea(frame, screen->availableGeometry());
    if (fitted.topLeft() != frame.topLeft())
        window->move(window->pos() + (fitted.topLeft() - frame.topLeft()));
}

WindowTabbing::Host* WindowTabbing::configure(DocumentWindow* window)
{
    window->setProperty("tabbingIdentifier", QString::fromLatin1(tabbingIdentifier));
    Host* joined = nullptr;
    for (Host* host : hosts()) {
        if (host->isVisible() && !host->isMinimized()) {
            joined = host;
            break;
        }
    }
    if (joined) {
        const QRect frame = joined->geometry();
        const bool placed = joined->testAttribute(Qt::WA_Mapped);
        joined->addDocumentWindow(window);
        reapplyFrame(joined, frame, placed);
    } else {
        joined = new Host();
        joined->resize(defaultHostSize);
        joined->addDocumentWindow(window);
    }
    joined->show();
    joined->raise();
    joined->activateWindow();
    bringToFront(joined);
    window->tabbing().update();
    return joined;
}

QList<WindowTabbing::Host*> WindowTabbing::hosts()
{
    QList<Host*> result;
    for (const QPointer<Host>& host : hostOrder()) {
        if (host)
            result.append(host);
    }
    return result;
}

WindowTabbing::Host* WindowTabbing::hostOf(const DocumentWindow* window)
{
    for (Host* host : hosts()) {
        if (host->tabs()->indexOf(const_cast<DocumentWindow*>(window)) >= 0)
            return host;
    }
    return nullptr;
}

DocumentWindow* WindowTabbing::keyDocumentWindow()
{
    const QList<Host*> all = hosts();
    for (Host* host : all) {
        if (host->isActiveWindow())
            return host->currentDocumentWindow();
    }
    return all.isEmpty() ? nullptr : all.first()->currentDocumentWindow();
}

// --- Host

WindowTabbing::Host::Host()
{
    setObjectName(QStringLiteral("documentHost"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("documentTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setTabBarAutoHide(true);
    m_tabs->setMovable(true);
    m_tabs->setTabsClosable(true);
    m_tabs->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    setCentralWidget(m_tabs);

    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    if (const MenuBarFiller& fill = menuBarFiller())
        fill(*bar, *this);

    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        refreshTitle();
        if (DocumentWindow* window = currentDocumentWindow())
            window->tabbing().update();
    });
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, [this](int index) {
        if (auto* window = qobject_cast<DocumentWindow*>(m_tabs->widget(index)))
            window->requestClose();
    });
    connect(m_tabs->tabBar(), &QTabBar::customContextMenuRequested, this, &Host::showTabMenu);
    m_tabs->tabBar()->installEventFilter(this);
    m_tabs->installEventFilter(this);
    hostOrder().append(this);
}

WindowTabbing::Host::~Host() { hostOrder().removeAll(this); }

QList<DocumentWindow*> WindowTabbing::Host::documentWindows() const
{
    QList<DocumentWindow*> windows;
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (auto* window = qobject_cast<DocumentWindow*>(m_tabs->widget(i)))
            windows.append(window);
    }
    return windows;
}

DocumentWindow* WindowTabbing::Host::currentDocumentWindow() const
{
    return qobject_cast<DocumentWindow*>(m_tabs->currentWidget());
}

void WindowTabbing::Host::addDocumentWindow(DocumentWindow* window, int index)
{
    disconnect(window, &DocumentWindow::closed, nullptr, nullptr);
    index = m_tabs->insertTab(index < 0 ? m_tabs->currentIndex() + 1 : index, window, window->content().title());
    m_tabs->setCurrentIndex(index);
    connect(window, &DocumentWindow::closed, this, [this, window] { removeDocumentWindow(window); });
    refreshTitle();
}

void WindowTabbing::Host::removeDocumentWindow(DocumentWindow* window)
{
    const int index = m_tabs->indexOf(window);
    if (index >= 0)
        m_tabs->removeTab(index);
    disconnect(window, nullptr, this, nullptr);
    if (m_tabs->count() > 0)
        return;
    hostOrder().removeAll(QPointer<Host>(this));
    // Inside closeEvent the event itself is accepted instead.
    if (!m_inCloseEvent)
        close();
}

bool WindowTabbing::Host::detach(DocumentWindow* window)
{
    const int index = m_tabs->indexOf(window);
    if (index < 0)
        return false;
    m_tabs->removeTab(index);
    disconnect(window, nullptr, this, nullptr);
    return true;
}

WindowTabbing::Host* WindowTabbing::Host::moveToNewWindow(DocumentWindow* window, std::optional<QPoint> topLeft)
{
    if (m_tabs->count() < 2 || !detach(window))
        return this;
    auto* host = new Host();
    host->setGeometry(QRect(topLeft.value_or(geometry().topLeft() + newWindowOffset), geometry().size()));
    host->addDocumentWindow(window);
    host->show();
    host->raise();
    host->activateWindow();
    bringToFront(host);
    window->tabbing().update();
    refreshTitle();
    return host;
}

void WindowTabbing::Host::moveToHost(DocumentWindow* window, Host* target, int index)
{
    if (!target || target == this || !detach(window))
        return;
    target->addDocumentWindow(window, index);
    target->raise();
    target->activateWindow();
    bringToFront(target);
    window->tabbing().update();
    if (m_tabs->count() == 0) {
        hostOrder().removeAll(QPointer<Host>(this));
        close();
    } else {
        refreshTitle();
    }
}

WindowTabbing::Host* WindowTabbing::Host::hostWithTabStripAt(const QPoint& global)
{
    for (Host* host : hosts()) {
        if (!host->isVisible() || host->isMinimized())
            continue;
        QTabWidget* tabs = host->tabs();
        const QRect strip(tabs->mapToGlobal(QPoint(0, 0)), QSize(tabs->width(), tabs->tabBar()->sizeHint().height()));
        if (strip.contains(global))
            return host;
    }
    return nullptr;
}

bool WindowTabbing::Host::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tabs) {
        // The tab widget answers a layout request from anywhere in its pages by laying
        // itself out and repainting the whole window. With its bar hidden (one tab) the page
        // fills it whatever changed inside: only the window's layout needs to hear of it.
        if (event->type() == QEvent::LayoutRequest && m_tabs->tabBar()->isHidden() && m_tabs->count() <= 1) {
            m_tabs->updateGeometry();
            return true;
        }
        return false;
    }
    if (watched != m_tabs->tabBar())
        return QMainWindow::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            m_pressedTab = qobject_cast<DocumentWindow*>(m_tabs->widget(m_tabs->tabBar()->tabAt(press->position().toPoint())));
            m_pressPoint = press->globalPosition().toPoint();
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto* release = static_cast<QMouseEvent*>(event);
        QPointer<DocumentWindow> window = std::exchange(m_pressedTab, nullptr);
        const QPoint global = release->globalPosition().toPoint();
        const bool dragged = (global - m_pressPoint).manhattanLength() >= QApplication::startDragDistance();
        if (release->button() == Qt::LeftButton && window && dragged && !frameGeometry().contains(global)) {
            // After the tab bar has finished its own drag.
            const QPoint grip = m_pressPoint - frameGeometry().topLeft();
            QTimer::singleShot(0, this, [this, window, global, grip] {
                if (window)
                    dropTab(window, global, grip);
            });
        }
    }
    return false;
}

void WindowTabbing::Host::dropTab(DocumentWindow* window, const QPoint& global, const QPoint& grip)
{
    if (Host* target = hostWithTabStripAt(global); target && target != this) {
        QTabBar* bar = target->tabs()->tabBar();
        const int under = bar->isVisible() ? bar->tabAt(bar->mapFromGlobal(global)) : -1;
        moveToHost(window, target, under >= 0 ? under : target->tabs()->count());
        return;
    }
    // Where the pointer let go, as far as the screen allows.
    Host* host = moveToNewWindow(window, global - grip);
    if (host != this)
        keepOnScreen(host);
}

void WindowTabbing::Host::refreshTitle()
{
    DocumentWindow* window = currentDocumentWindow();
    if (!window) {
        setWindowTitle(QApplication::applicationDisplayName());
        return;
    }
    const QString subtitle = window->content().subtitle();
    setWindowTitle(subtitle.isEmpty() ? window->content().title()
                                      : window->content().title() + QStringLiteral(" \u2014 ") + subtitle);
}

void WindowTabbing::Host::showTabMenu(const QPoint& position)
{
    const int index = m_tabs->tabBar()->tabAt(position);
    auto* window = qobject_cast<DocumentWindow*>(m_tabs->widget(index));
    if (!window)
        return;
    QMenu menu(this);
    QAction* move = menu.addAction(QStringLiteral("Move Tab to New Window"));
    move->setEnabled(m_tabs->count() > 1);
    QAction* close = menu.addAction(QStringLiteral("Close Tab"));
    QAction* chosen = menu.exec(m_tabs->tabBar()->mapToGlobal(position));
    if (chosen == move)
        moveToNewWindow(window);
    else if (chosen == close)
        window->requestClose();
}

// Closing the host closes its tabs: those without unsaved changes at once, the
// others one at a time after their question. Quitting closes every host the same
// way, so a host with only saved documents never holds a quit up.
void WindowTabbing::Host::closeEvent(QCloseEvent* event)
{
    m_closingAll = true;
    m_inCloseEvent = true;
    continueClosing();
    m_inCloseEvent = false;
    if (m_tabs->count() == 0) {
        m_closingAll = false;
        event->accept();
    } else {
        event->ignore();
    }
}

// Closes tabs until one asks first. Its answer comes back here on the next turn:
// when it closed, the next tab follows; when it is still open (Cancel, or a save
// that did not happen) the host stays open with the tabs that are left.
void WindowTabbing::Host::continueClosing()
{
    while (m_closingAll && m_tabs->count() > 0) {
        DocumentWindow* window = documentWindows().first();
        m_tabs->setCurrentWidget(window);
        if (window->requestClose())
            continue;
        connect(window->closeGuard().sheet(), &QDialog::finished, this, [this, window = QPointer<DocumentWindow>(window)] {
            QTimer::singleShot(0, this, [this, window] {
                if (window && hostOf(window) == this)
                    m_closingAll = false;
                else if (m_tabs->count() > 0)
                    continueClosing();
            });
        });
        return;
    }
}

void WindowTabbing::Host::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        bringToFront(this);
    // Back from minimised or full size: the frame it returns to may lie off screen.
    if (event->type() == QEvent::WindowStateChange && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        && static_cast<QWindowStateChangeEvent*>(event)->oldState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        QTimer::singleShot(0, this, [this] { keepOnScreen(this); });
}
