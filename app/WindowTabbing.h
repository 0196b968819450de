#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class CloseGuard;
class DocumentStore;
class DocumentWindow;
class QMenuBar;
class QTabWidget;

// Makes a document window a tab of the document windows. Document windows live
// as tabs of host windows (`WindowTabbing::Host`), one host per tab group; the
// host carries the menu bar, and its tab bar is hidden while it holds one tab.
// A new document window joins the frontmost visible, not minimised host, takes
// its frame and becomes the current tab; the host's frame is applied again on
// the next turn of the event loop and once more `frameReapplyDelayMs` later,
// so the joining tab's size cannot move it. Tabs can be reordered, moved to a
// new window from the tab's context menu, and dragged out of the tab bar: let go
// outside the host, a tab opens in a new host there, or joins the host whose tab
// strip lies under the pointer.
//
// One WindowTabbing per document window: it tells the store which window it
// is, mirrors the unsaved-changes mark onto the tab and the host's title, and
// owns the window's CloseGuard. Main thread only.
class WindowTabbing : public QObject {
    Q_OBJECT
public:
    static constexpr const char* tabbingIdentifier = "com.tavelquill.document";
    static constexpr int frameReapplyDelayMs = 250;

    class Host;

    WindowTabbing(DocumentWindow* window, DocumentStore& store);

    CloseGuard* coordinator() const { return m_guard; }

    // Places the window: as a tab of the frontmost host, or in a new host.
    // Returns the host it joined.
    static Host* configure(DocumentWindow* window);

    // Hosts, the most recently active first.
    static QList<Host*> hosts();
    // The host a document window is a tab of; null when it is in none.
    static Host* hostOf(const DocumentWindow* window);
    // The current tab of the active host (else of the frontmost host); null when
    // no document window is open.
    static DocumentWindow* keyDocumentWindow();

    // A window frame moved, not resized, so that it lies within the available area: one
    // larger than the area keeps its top-left corner (and its title bar) in the area.
    static QRect withinArea(const QRect& frame, const QRect& available);
    // Moves a top-level window so that its frame lies within the available area of the
    // screen that holds its centre (else the screen it is on).
    static void keepOnScreen(QWidget* window);

    // Fills a new host's (empty) menu bar; installed by the menus.
    using MenuBarFiller = std::function<void(QMenuBar&, Host&)>;
    static void setMenuBarFiller(MenuBarFiller filler);

    // Mirrors the edited mark and the window reference from the store.
    void update();

private:
    QPointer<DocumentWindow> m_window;
    DocumentStore& m_store;
    CloseGuard* m_guard = nullptr;
};

// A top-level window holding document windows as tabs.
class WindowTabbing::Host : public QMainWindow {
    Q_OBJECT
public:
    Host();
    ~Host() override;

    QTabWidget* tabs() const { return m_tabs; }
    QList<DocumentWindow*> documentWindows() const;
    DocumentWindow* currentDocumentWindow() const;

    // Adds the window as a tab at `index` (-1: after the current tab) and makes it current.
    void addDocumentWindow(DocumentWindow* window, int index = -1);
    // Takes the tab out into a new host with this host's size, its top-left at `topLeft`
    // (global) when given, else just below and right of this one. A host's only tab
    // stays where it is.
    Host* moveToNewWindow(DocumentWindow* window, std::optional<QPoint> topLeft = std::nullopt);
    // Moves the tab into another host at `index` there (-1: after its current tab).
    void moveToHost(DocumentWindow* window, Host* target, int index = -1);
    // The visible host whose tab strip lies under a global point; a tab bar hidden for a
    // single tab counts with the strip it would take.
    static Host* hostWithTabStripAt(const QPoint& global);
    // Window title from the current tab: its title, then " — " and its subtitle.
    void refreshTitle();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Follows presses and releases on the tab bar to see tabs dragged out of it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void removeDocumentWindow(DocumentWindow* window);
    // Takes the tab off this host without closing it; false when it is not here.
    bool detach(DocumentWindow* window);
    // A tab let go at a global point outside this host; `grip` is where the pointer
    // held the host's frame when the drag began.
    void dropTab(DocumentWindow* window, const QPoint& global, const QPoint& grip);
    void showTabMenu(const QPoint& position);
    void continueClosing();

    QTabWidget* m_tabs = nullptr;
    bool m_closingAll = false;
    bool m_inCloseEvent = false;
    // The tab pressed on the tab bar and the global point of the press.
    QPointer<DocumentWindow> m_pressedTab;
    QPoint m_pressPoint;
};
