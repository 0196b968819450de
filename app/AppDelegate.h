#pragma once

#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class DocumentStore;
class DocumentWindowHandle;

// The application's delegate: runs the launch sequence, keeps the registry of the
// stores of all open document windows, answers which store is active, hands files
// and crash-recovery snapshots to windows, writes the session list and decides
// whether a quit goes ahead.
//
// There is one per process, reached through `AppDelegate::shared()` (absent before
// the application made it and after it is gone: callers test for null and then do
// nothing). Main thread only; nothing here locks.
//
// Document windows call `registerStore` when they come on screen and
// `unregisterStore` when they go away, after setting themselves as the store's
// window (see app/DocumentWindowHandle.h). Windows are made through the
// `openDocumentWindow` service: the delegate asks for one and counts it in
// `windowsOnTheWay` until it registers.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The agent server's port in a normal launch.
    static constexpr quint16 AgentServerPort = 31173;
    // Spare empty windows are closed only this long after the delegate was made.
    static constexpr qint64 SpareWindowGraceMs = 10000;
    // How long a quit without questions waits for its snapshots when nothing else bounds it.
    static constexpr qint64 DefaultQuitBudgetMs = 3500;
    static constexpr const char* SessionKey = "session.openDocuments";
    static constexpr const char* UITestFixtureArgument = "--ui-test-fixture";
    static constexpr const char* UITestTextArgument = "--ui-test-text";
    static constexpr const char* UITestRecoveryFolder = "TavelquillUITestRecovery";

    // A crash-recovery snapshot as the delegate sees it: where it lies, the document
    // file it belongs to (none for a document that never had one), how a store
    // restores it and how it is deleted. The recovery service makes these.
    // `fileUnchanged` tells whether the file is still the one the work knew (none when the
    // snapshot did not record it); `restoreBeside` restores the work as an untitled
    // document, for work that is older than its file.
    struct RecoverySnapshot {
        QString snapshotPath;
        std::optional<QUrl> original;
        std::function<void(DocumentStore&)> restore;
        std::function<void()> discard;
        std::optional<bool> fileUnchanged;
        std::function<void(DocumentStore&)> restoreBeside;
    };

    // Unsaved work an earlier quit could not keep: the document's name, whether it had
    // a file, and the earlier snapshot of it that is still there, if any (restored like
    // any other). `forget` removes the record once the user has been told.
    struct UnkeptWork {
        QString name;
        bool hasFile = false;
        std::optional<QString> snapshotPath;
        QDateTime snapshotTime;
        std::function<void()> forget;
    };

    // A modal question: the index of the chosen button comes back (the first button
    // is the default). Escape, or closing the alert any other way, answers `dismissal`:
    // the button that changes nothing.
    struct Alert {
        QString text;
        QString informativeText;
        QStringList buttons;
        int dismissal = 0;
    };

    // What the delegate uses outside the shell. Each service may be left empty: the
    // step that needs it is then skipped (a missing window maker opens no window,
    // a missing recovery service restores nothing and keeps no snapshot).
    struct Services {
        // Opens one more document window; it registers when it comes on screen.
        std::function<void()> openDocumentWindow;
        // Opens a file in a store (the store's own open).
        std::function<void(DocumentStore&, const QUrl&)> open;
        // Closes a store's window without asking, for windows that are not a
        // DocumentWindowHandle; empty: its top-level window is closed.
        std::function<void(DocumentStore&)> closeWindow;
        // Shows the Open panel for a store.
        std::function<void(DocumentStore&)> openPanel;
        // No file, no unsaved changes and nothing loading. Empty: decided here from
        // the store's url, dirty and loading flags.
        std::function<bool(const DocumentStore&)> isVacant;

        // Launch steps before the restore, in this order.
        std::function<void()> migrateLegacy;
        std::function<void()> applyAppIcon;
        std::function<void()> startTypingMonitor;
        // Starts a balance lookup that refreshes "account.labs"; nothing waits for it.
        std::function<void()> lookUpAccountBalance;
        // Starts the agent server on the port (0: any free port).
        std::function<void(quint16 port)> startAgentServer;

        // Crash recovery.
        std::function<QList<RecoverySnapshot>()> pendingRecoveries;
        std::function<void(const QString& folder)> setRecoveryDirOverride;
        // Work earlier quits could not keep, oldest first (launch).
        std::function<QList<UnkeptWork>()> unkeptWork;
        // Queues a snapshot of the store on the recovery queue (quitting).
        std::function<void(DocumentStore&)> autosaveNow;
        // Blocks until the recovery queue has run everything queued before, or until
        // the deadline; gives the stores whose snapshot was not written by then.
        std::function<QList<DocumentStore*>(QDeadlineTimer)> drainRecoveryQueue;
        // Saves the store to its file (asking for one when it has none); true when
        // it is saved when this returns.
        std::function<bool(DocumentStore&)> save;

        // The last registered window went away and none is on its way (not while
        // quitting). Empty: the application keeps running without windows.
        std::function<void()> lastWindowClosed;

        // Shows a modal alert; empty: a QMessageBox.
        std::function<int(const Alert&)> alert;
        // The time in milliseconds since the epoch; empty: the system clock.
        std::function<qint64()> clock;
    };

    // `arguments` are the process's launch arguments (UI-test mode reads them).
    explicit AppDelegate(const QStringList& arguments, Services services = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    static AppDelegate* shared();

    Services& services() { return m_services; }

    // --- Registry
    // The stores of the registered windows, oldest registration first.
    QList<DocumentStore*> stores() const;
    // The store of the key window, else the newest registered store; null when none.
    DocumentStore* active() const;
    // Lists the store last (once), then hands out pending files and snapshots.
    void registerStore(DocumentStore& store);
    void unregisterStore(DocumentStore& store);
    // Queues files for windows: a window showing the file comes to the front, else a
    // vacant window opens it, else a new window is asked for.
    void enqueue(const QList<QUrl>& urls);
    // Opens in the active store when it is vacant, else queues the file; a file that a
    // window shows already brings that window to the front instead.
    void openSomewhere(const QUrl& url);
    // Called after every assignment of a store's file URL.
    void sessionDidChange();
    // One more window for the launch's own needs (documents to restore, none shown).
    void newDocumentWindow();
    // One more window the user asked for (File > New, New Window, a reopen, Open…
    // with no window): never closed as a spare launch window.
    void newWindowForUser();
    // Open…: the Open panel of the active store; with no window, of a new one once
    // it has registered.
    void showOpenPanel();

    // --- Application events
    // Files handed over by the system (the command line, a second launch).
    void openURLs(const QList<QUrl>& urls);
    // The application was started again with no files: a window when none is visible.
    void reopen();
    // The launch sequence; the restore follows one main-loop turn later.
    void didFinishLaunching();
    // Asks whether the quit goes ahead (running activities, snapshots that could not
    // be written); when it does, writes the session, the snapshots and the transcripts.
    bool shouldTerminate();
    // The quit sequence without questions, for termination signals and logout:
    // nobody is there to answer. Snapshots are waited for until the deadline; false
    // when some document's unsaved work was not on disk by then.
    bool terminateWithoutAsking(QDeadlineTimer deadline = QDeadlineTimer(DefaultQuitBudgetMs));

    // --- Session and recovery restore
    // The whole restore of a normal launch (snapshots, last session, windows).
    void restoreAtLaunch();
    QSet<QString> restoreRecoveredDocuments();
    // What tells of the work earlier quits could not keep (one alert) and then forgets
    // it; empty when there is none. Called after the snapshots were chosen.
    std::function<void()> reportUnkeptWork();
    // What tells of the work restored beside files that changed after it (one alert);
    // empty when there is none.
    std::function<void()> reportWorkBesideFiles();
    // Chooses the snapshots and reads the unkept work, once, before any file named at
    // launch is handed out.
    void listRecoveries();
    void reopenLastSession(const QSet<QString>& skip);
    void flushPending();
    void closeSpareLaunchWindows();
    void openWindowIfNoneRestored();
    void writeSession();

    // --- State
    bool isUITest() const { return m_uiTest; }
    const QList<QUrl>& pendingURLs() const { return m_pendingURLs; }
    const QList<RecoverySnapshot>& pendingRecoveries() const { return m_pendingRecoveries; }
    bool anyWindowRegistered() const { return m_anyWindowRegistered; }
    qint64 launchedAt() const { return m_launchedAt; }
    bool sessionRestoreComplete() const { return m_sessionRestoreComplete; }
    bool terminating() const { return m_terminating; }
    int windowsOnTheWay() const { return m_windowsOnTheWay; }
    // Whether the store's window came from `newWindowForUser`.
    bool askedForByUser(const DocumentStore& store) const;

    bool isVacant(const DocumentStore& store) const;
    // The newest registered store whose file (or the file it is opening) is the file at the
    // URL, however either path is spelled; null when none.
    DocumentStore* storeWithFile(const QUrl& url) const;
    // The window of a store, through its handle or as a plain widget (a tab of a
    // QTabWidget is made current).
    static void bringToFront(DocumentStore& store);
    void closeWindow(DocumentStore& store);
    static bool isKeyWindow(const DocumentStore& store);
    static bool isVisibleWindow(const DocumentStore& store);

private:
    void makeShared();
    qint64 now() const;
    int ask(const Alert& alert) const;
    bool confirmRunningWork();
    // The steps of a confirmed quit: the snapshots of unsaved work first, then the
    // session list and the transcripts; waits for the snapshots until the deadline and
    // gives the stores whose snapshot was not on disk by then.
    QList<DocumentStore*> keepForQuit(QDeadlineTimer deadline);
    bool confirmLostSnapshots(const QList<DocumentStore*>& failed);
    // The most recently registered store that passes the test; null when none does.
    DocumentStore* newestWhere(const std::function<bool(const DocumentStore&)>& test) const;
    DocumentStore* newestVacantStore() const;
    // The store that shows (or is opening) the recovery's file with no changes of its own;
    // null when none does.
    DocumentStore* unchangedStoreOf(const RecoverySnapshot& entry) const;
    // Where the pending recovery of the file at the URL is queued; -1 when none is.
    qsizetype pendingRecoveryOf(const QUrl& url) const;

    Services m_services;
    bool m_uiTest = false;
    QList<QUrl> m_pendingURLs;
    QList<QPointer<DocumentStore>> m_stores;
    bool m_anyWindowRegistered = false;
    qint64 m_launchedAt = 0;
    QList<RecoverySnapshot> m_pendingRecoveries;
    // The snapshots chosen when launching finished (the paths of their documents) and what
    // tells of the work that could not be kept, until the launch restore takes them.
    struct ListedRecoveries {
        QSet<QString> paths;
        std::function<void()> tellUnkept;
    };
    std::optional<ListedRecoveries> m_listedRecoveries;
    // The files whose unsaved work is restored beside them, as the launch chose it.
    QStringList m_workBesideFiles;
    bool m_sessionRestoreComplete = false;
    // The files named while the launch still restores: they end in front of the restored
    // ones, whichever opens first.
    QList<QUrl> m_namedAtLaunch;
    bool m_terminating = false;
    int m_windowsOnTheWay = 0;
    // Of the windows on their way, how many the user asked for; the stores of those
    // that registered. Windows register in the order they were asked for.
    int m_askedOnTheWay = 0;
    QList<QPointer<DocumentStore>> m_askedFor;
    bool m_openPanelWanted = false;
};
