#include "app/ApplicationServices.h"

#include "agents/MCPServer.h"
#include "agents/MCPSettings.h"
#include "app/AppIconTheme.h"
#include "app/ContentViewActions.h"
#include "app/RecentDocuments.h"
#include "app/SettingsWindow.h"
#include "app/DocumentWindow.h"
#include "app/TypingWins.h"
#include "app/UITestFixture.h"
#include "core/Logging.h"
#include "document/DocumentStore.h"
#include "files/FilePreview.h"
#include "files/QuitNotes.h"
#include "files/RecoveryQueue.h"
#include "chat/ChatOffers.h"
#include "models/Credentials.h"
#include "models/LegacyMigration.h"
#include "models/ModelConnector.h"
#include "platform/Bookmark.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

namespace ApplicationServices {

namespace {

// Writes the store to its file and waits for the outcome (quitting, where nothing else
// should happen meanwhile).
bool saveAndWait(DocumentStore& store)
{
    std::optional<bool> written;
    QEventLoop loop;
    store.save([&](bool ok) {
        written = ok;
        loop.quit();
    });
    if (!written)
        loop.exec();
    return *written;
}

// The store's status goes to the life-cycle log, once per store, so launch tests see
// what a window shows.
void logStatus(DocumentStore& store)
{
    if (store.property("statusLogged").toBool())
        return;
    store.setProperty("statusLogged", true);
    QObject::connect(&store, &DocumentStore::statusChanged, &store, [&store] {
        qCInfo(lcApp) << "status:" << store.status() << "of" << store.displayName();
    });
}

// A program of another user on the port Claude Code was registered with shows in the
// status line of every window when it is found, and of each window that opens meanwhile.
void tellOfSquatter(DocumentStore& store)
{
    if (const std::optional<QString> status = MCPServer::shared().squatterStatus())
        store.setStatus(*status);
}

// A status line that still tells of a squatter gone since is cleared.
void watchAgentPort()
{
    auto told = std::make_shared<std::optional<QString>>();
    QObject::connect(&MCPServer::shared(), &MCPServer::stateChanged, qApp, [told] {
        const std::optional<QString> status = MCPServer::shared().squatterStatus();
        if (status == *told)
            return;
        const std::optional<QString> before = std::exchange(*told, status);
        AppDelegate* delegate = AppDelegate::shared();
        if (!delegate)
            return;
        for (DocumentStore* store : delegate->stores()) {
            if (status)
                store->setStatus(*status);
            else if (before && store->status() == *before)
                store->setStatus(QString());
        }
    });
}

void installWindowHooks(const QStringList& arguments)
{
    DocumentWindow::Hooks hooks;
    hooks.registerStore = [arguments](DocumentStore& store) {
        logStatus(store);
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->registerStore(store);
        TestFixture::resetLayoutPreferences(arguments);
        // Once the window has its document, whose status would replace it.
        QTimer::singleShot(0, &store, [store = QPointer<DocumentStore>(&store)] {
            if (store)
                tellOfSquatter(*store);
        });
    };
    hooks.unregisterStore = [](DocumentStore& store) {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->unregisterStore(store);
    };
    hooks.giveDocument = [arguments](DocumentStore& store) {
        if (TestFixture::isActive(arguments))
            store.adopt(TestFixture::document(arguments), {});
        else
            store.newDocument();
    };
    DocumentWindow::setHooks(hooks);
}

} // namespace

QList<AppDelegate::RecoverySnapshot> recoverySnapshots()
{
    QList<AppDelegate::RecoverySnapshot> snapshots;
    for (const DocumentStore::Recovery& recovery : DocumentStore::pendingRecoveries()) {
        AppDelegate::RecoverySnapshot snapshot;
        snapshot.snapshotPath = recovery.snapshot;
        if (recovery.original)
            snapshot.original = QUrl::fromLocalFile(*recovery.original);
        snapshot.restore = [recovery](DocumentStore& store) { store.restoreFromRecovery(recovery); };
        snapshot.discard = [recovery] { DocumentStore::discardRecovery(recovery); };
        if (recovery.original && recovery.diskState)
            snapshot.fileUnchanged = Bookmark::isUnchanged(*recovery.diskState, *recovery.original);
        snapshot.restoreBeside = [recovery](DocumentStore& store) {
            DocumentStore::Recovery beside = recovery;
            beside.changedFile = recovery.original;
            beside.original.reset();
            beside.diskState.reset();
            store.restoreFromRecovery(beside);
        };
        snapshots.append(snapshot);
    }
    return snapshots;
}

QList<AppDelegate::UnkeptWork> unkeptWork()
{
    QList<AppDelegate::UnkeptWork> found;
    for (const QuitNotes::Note& note : QuitNotes::pending(DocumentStore::recoveryDir())) {
        AppDelegate::UnkeptWork work;
        work.name = note.name;
        work.hasFile = note.original.has_value();
        work.snapshotPath = note.snapshot;
        work.snapshotTime = note.snapshotTime;
        work.forget = [path = note.path] { RecoveryQueue::shared().post([path] { QFile::remove(path); }); };
        found.append(work);
    }
    return found;
}

AppDelegate::Services make(const QStringList& arguments)
{
    DocumentStore::installAutosave();
    FilePreview::install();
    DocumentStore::setUrlObserver([](DocumentStore&) {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->sessionDidChange();
    });
    DocumentStore::setSavedObserver([](const QUrl& url) { RecentDocuments::shared().note(url); });

    installWindowHooks(arguments);

    AppDelegate::Services services;
    services.openDocumentWindow = [] { DocumentWindow::open(); };
    services.open = [](DocumentStore& store, const QUrl& url) { store.open(url); };
    services.openPanel = [](DocumentStore& store) { store.openPanel(); };
    services.isVacant = [](const DocumentStore& store) { return store.isVacant(); };
    services.closeWindow = [](DocumentStore& store) {
        if (auto* window = qobject_cast<DocumentWindow*>(store.window()))
            window->closeNow();
    };
    services.migrateLegacy = [] {
        // Keys found in earlier settings go straight to the secret store.
        Credentials::installLegacyMigration();
        LegacyMigration::migrate();
        Credentials::migrateLegacyDefaults();
    };
    // Refreshes "account.labs"; the outcome is not shown anywhere at launch.
    // Reading the OpenRouter key as well (off the main thread) lets the picture tools'
    // early account check know at once whether one is stored.
    services.lookUpAccountBalance = [] {
        ModelConnector::accountBalance(qApp, [](const auto&) {});
        Credentials::fetch(Credentials::Slot::openRouterKey, qApp, [](const std::optional<QString>&) {});
    };
    services.applyAppIcon = [] { AppIconTheme::applyCurrent(); };
    ChatOffers::setServiceAddress([] { return ModelConnector::serviceAddress(); });
    // The chat's and the alert's "Open Settings…" come from an account, credit or key
    // problem: they open on the Model tab; Edit ▸ Settings… keeps the last tab.
    ChatOffers::setSettingsOpener([] { SettingsWindow::show(SettingsWindow::Tab::model); });
    ContentViewActions::shared().openSettings = [] { SettingsWindow::show(); };
    ContentViewActions::shared().openAccountSettings = [] { SettingsWindow::show(SettingsWindow::Tab::model); };
    ContentViewActions::shared().appIconThumbnail = [] { return AppIconTheme::current().thumbnail(22).value_or(QPixmap()); };
    services.startTypingMonitor = [] { TypingWins::start(); };
    services.startAgentServer = [](quint16 port) { MCPServer::shared().start(port, 0); };
    SettingsWindow::setAgentsPane([](QWidget* parent) { return new MCPSettings(parent); });
    watchAgentPort();
    services.pendingRecoveries = [] { return recoverySnapshots(); };
    services.setRecoveryDirOverride = [](const QString& folder) { DocumentStore::setRecoveryDirOverride(folder); };

    services.unkeptWork = [] { return unkeptWork(); };

    // Snapshots queued at quit, with whether each reached the disk.
    auto queued = std::make_shared<QList<QPair<QPointer<DocumentStore>, QFuture<bool>>>>();
    services.autosaveNow = [queued](DocumentStore& store) { queued->append({&store, store.autosaveAtQuit()}); };
    services.drainRecoveryQueue = [queued](QDeadlineTimer deadline) {
        DocumentStore::drainRecoveryQueue(deadline.isForever()
                ? std::chrono::steady_clock::time_point::max()
                : std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline.remainingTime()));
        QList<DocumentStore*> failed;
        for (const auto& [store, future] : std::as_const(*queued)) {
            if (store && !(future.isFinished() && future.result()))
                failed.append(store.data());
        }
        queued->clear();
        return failed;
    };
    services.save = saveAndWait;
    return services;
}

} // namespace ApplicationServices
