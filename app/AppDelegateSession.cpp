#include "app/AppDelegate.h"

#include "core/Logging.h"
#include "document/DocumentStore.h"
#include "platform/Bookmark.h"
#include "platform/Defaults.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QTimer>

#include <limits>
#include <utility>

namespace {

constexpr qint64 DistantPast = std::numeric_limits<qint64>::min();

// A file's modification time; the distant past when it cannot be read.
qint64 modified(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return DistantPast;
    const QDateTime time = info.lastModified();
    return time.isValid() ? time.toMSecsSinceEpoch() : DistantPast;
}

QString sessionKey() { return QString::fromLatin1(AppDelegate::SessionKey); }

bool isFileOf(const AppDelegate::RecoverySnapshot& entry, const QUrl& url)
{
    return entry.original && Bookmark::sameFile(entry.original->toLocalFile(), url.toLocalFile());
}

// Whether the recovered work is older than its file: the file is no longer the one the
// work knew, or, where that was not recorded, the file's date is at or after the snapshot's.
// A file that is gone leaves the work as it is.
bool olderThanItsFile(const AppDelegate::RecoverySnapshot& entry, qint64 snapshotDate)
{
    const QString path = entry.original->toLocalFile();
    if (!QFileInfo::exists(path))
        return false;
    if (entry.fileUnchanged)
        return !*entry.fileUnchanged;
    return modified(path) >= snapshotDate;
}

// "12:47" today, else the date and time, as the locale writes them short.
QString whenKept(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    return local.date() == QDate::currentDate() ? QLocale().toString(local.time(), QLocale::ShortFormat)
                                                 : QLocale().toString(local, QLocale::ShortFormat);
}

// "A", "A and B", "A, B and C".
QString listed(const QStringList& items)
{
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

} // namespace

void AppDelegate::didFinishLaunching()
{
    makeShared();
    // The launch steps run in this order; each may be missing.
    if (m_services.migrateLegacy)
        m_services.migrateLegacy();
    if (m_services.applyAppIcon)
        m_services.applyAppIcon();
    if (m_services.startTypingMonitor)
        m_services.startTypingMonitor();
    if (m_services.lookUpAccountBalance)
        m_services.lookUpAccountBalance();
    const QVariant enabled = Defaults::standard().value(QStringLiteral("mcp.enabled"));
    const bool serverOn = !(enabled.typeId() == QMetaType::Bool && !enabled.toBool());
    // A test run must never take the port of the user's own running copy.
    if (serverOn && m_services.startAgentServer)
        m_services.startAgentServer(m_uiTest ? quint16(0) : AgentServerPort);

    if (m_uiTest) {
        if (m_services.setRecoveryDirOverride)
            m_services.setRecoveryDirOverride(QDir::temp().filePath(QString::fromLatin1(UITestRecoveryFolder)));
        m_sessionRestoreComplete = true;
        return;
    }
    // The snapshots are chosen now, before any file named at launch is handed out: a file
    // whose unsaved work is among them then opens as that work, never first as saved.
    // They go to windows with the rest of the restore.
    listRecoveries();
    QTimer::singleShot(0, this, [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->restoreAtLaunch();
    });
}

void AppDelegate::restoreAtLaunch()
{
    if (!m_listedRecoveries)
        listRecoveries();
    const ListedRecoveries listed = *std::exchange(m_listedRecoveries, std::nullopt);
    const QSet<QString>& restored = listed.paths;
    const std::function<void()>& tellUnkept = listed.tellUnkept;
    reopenLastSession(restored);
    if (!m_anyWindowRegistered)
        m_windowsOnTheWay = std::max(m_windowsOnTheWay, 1);
    const auto missingWindows = [this] {
        const QList<DocumentStore*> list = stores();
        const int vacant = int(std::count_if(list.begin(), list.end(), [&](DocumentStore* store) { return isVacant(*store); }));
        // A file whose recovery is pending opens as that recovery, in one window; a recovery
        // of a file already shown unchanged goes into that file's window.
        int wanted = int(m_pendingURLs.size());
        for (const RecoverySnapshot& entry : std::as_const(m_pendingRecoveries)) {
            const bool named = std::any_of(m_pendingURLs.begin(), m_pendingURLs.end(),
                                           [&](const QUrl& url) { return isFileOf(entry, url); });
            if (!named && !unchangedStoreOf(entry))
                ++wanted;
        }
        return wanted - vacant - m_windowsOnTheWay;
    };
    // A window that comes at once takes its file while the next is asked for, and may ask
    // for the window after it itself: each is asked for only while one is still missing.
    for (int extra = missingWindows(); extra > 0 && missingWindows() > 0; --extra)
        newDocumentWindow();
    flushPending();
    closeSpareLaunchWindows();
    QTimer::singleShot(0, this, [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->openWindowIfNoneRestored();
    });
    if (tellUnkept)
        QTimer::singleShot(0, this, tellUnkept);
}

void AppDelegate::listRecoveries()
{
    ListedRecoveries listed;
    listed.paths = restoreRecoveredDocuments();
    // Read before the hand-out takes the chosen snapshots, told once the windows are up.
    const std::function<void()> unkept = reportUnkeptWork();
    const std::function<void()> beside = reportWorkBesideFiles();
    if (unkept || beside) {
        listed.tellUnkept = [unkept, beside] {
            if (unkept)
                unkept();
            if (beside)
                beside();
        };
    }
    m_listedRecoveries = std::move(listed);
}

QSet<QString> AppDelegate::restoreRecoveredDocuments()
{
    const QList<RecoverySnapshot> entries = m_services.pendingRecoveries ? m_services.pendingRecoveries() : QList<RecoverySnapshot>();
    if (entries.isEmpty())
        return {};
    QList<RecoverySnapshot> untitled;
    QList<RecoverySnapshot> beside;
    // By what the file is, not how its path is spelled: one document, one window.
    QHash<QString, RecoverySnapshot> held;
    QStringList heldOrder;
    const auto discard = [](const RecoverySnapshot& entry) {
        if (entry.discard)
            entry.discard();
    };
    for (const RecoverySnapshot& entry : entries) {
        if (!entry.original) {
            untitled.append(entry);
            continue;
        }
        const qint64 snapshotDate = modified(entry.snapshotPath);
        if (olderThanItsFile(entry, snapshotDate)) {
            // Never deleted unseen: the file opens as it is, the work beside it untitled.
            RecoverySnapshot kept = entry;
            kept.original.reset();
            kept.restore = entry.restoreBeside;
            beside.append(kept);
            m_workBesideFiles.append(entry.original->toLocalFile());
            if (!storeWithFile(*entry.original) && !std::any_of(m_pendingURLs.begin(), m_pendingURLs.end(),
                    [&](const QUrl& url) { return Bookmark::sameFile(url.toLocalFile(), entry.original->toLocalFile()); }))
                m_pendingURLs.append(*entry.original);
            continue;
        }
        const QString key = Bookmark::identityKey(entry.original->toLocalFile());
        const auto found = held.find(key);
        if (found == held.end()) {
            held.insert(key, entry);
            heldOrder.append(key);
        } else if (snapshotDate > modified(found->snapshotPath)) {
            discard(*found);
            *found = entry;
        } else {
            discard(entry);
        }
    }
    m_pendingRecoveries.append(untitled);
    m_pendingRecoveries.append(beside);
    QSet<QString> paths;
    for (const QString& key : heldOrder) {
        m_pendingRecoveries.append(held.value(key));
        paths.insert(held.value(key).original->toLocalFile());
    }
    return paths;
}

std::function<void()> AppDelegate::reportUnkeptWork()
{
    const QList<UnkeptWork> unkept = m_services.unkeptWork ? m_services.unkeptWork() : QList<UnkeptWork>();
    if (unkept.isEmpty())
        return {};
    QStringList named;
    int untitled = 0;
    int restored = 0;
    QDateTime keptAt;
    for (const UnkeptWork& work : unkept) {
        if (work.hasFile)
            named.append(QStringLiteral("“%1”").arg(work.name));
        else
            ++untitled;
        // An earlier snapshot that was chosen to be restored is open in a window.
        if (work.snapshotPath && std::any_of(m_pendingRecoveries.begin(), m_pendingRecoveries.end(),
                [&](const RecoverySnapshot& chosen) { return chosen.snapshotPath == *work.snapshotPath; })) {
            ++restored;
            keptAt = work.snapshotTime;
        }
    }
    QStringList documents = named;
    if (untitled > 0)
        documents.append(untitled == 1 ? QStringLiteral("an untitled document") : QStringLiteral("%1 untitled documents").arg(untitled));
    const QString ended = QStringLiteral("Tavelquill ended before they were written to the recovery folder");
    Alert alert;
    if (unkept.size() == 1) {
        alert.text = QStringLiteral("Unsaved changes to %1 couldn't be kept").arg(documents.first());
        alert.informativeText = restored > 0 ? ended + QStringLiteral(". Its window shows the copy kept at %1.").arg(whenKept(keptAt))
                                             : ended + QStringLiteral(", and no earlier copy was kept.");
    } else {
        alert.text = QStringLiteral("Unsaved changes to %1 documents couldn't be kept").arg(unkept.size());
        alert.informativeText = ended + QStringLiteral(": %1.").arg(listed(documents));
        if (restored == unkept.size())
            alert.informativeText += QStringLiteral(" Their windows show the copies kept earlier.");
        else if (restored == 1)
            alert.informativeText += QStringLiteral(" The window of one of them shows a copy kept earlier.");
        else if (restored > 1)
            alert.informativeText += QStringLiteral(" The windows of %1 of them show copies kept earlier.").arg(restored);
    }
    alert.buttons = {QStringLiteral("OK")};
    qCInfo(lcApp).noquote() << alert.text;
    // The records go once the alert was seen.
    return [this, alert, unkept] {
        ask(alert);
        for (const UnkeptWork& work : unkept) {
            if (work.forget)
                work.forget();
        }
    };
}

std::function<void()> AppDelegate::reportWorkBesideFiles()
{
    if (m_workBesideFiles.isEmpty())
        return {};
    QStringList names;
    for (const QString& path : std::as_const(m_workBesideFiles))
        names.append(QStringLiteral("“%1”").arg(QFileInfo(path).fileName()));
    m_workBesideFiles.clear();
    Alert alert;
    alert.text = names.size() == 1
        ? QStringLiteral("Unsaved changes to %1 are older than the file").arg(names.first())
        : QStringLiteral("Unsaved changes to %1 documents are older than their files").arg(names.size());
    alert.informativeText = QStringLiteral("%1 changed on disk after Tavelquill last kept the changes (a sync or backup "
                                           "program may have touched %2). Both are open: %3 as saved, and the unsaved "
                                           "changes as %4 beside %5.")
                                .arg(listed(names), names.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"),
                                     names.size() == 1 ? QStringLiteral("the file") : QStringLiteral("each file"),
                                     names.size() == 1 ? QStringLiteral("an untitled document") : QStringLiteral("untitled documents"),
                                     names.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    alert.buttons = {QStringLiteral("OK")};
    qCInfo(lcApp).noquote() << alert.text;
    return [this, alert] { ask(alert); };
}

void AppDelegate::reopenLastSession(const QSet<QString>& skip)
{
    QSet<QString> skipped;
    for (const QString& path : skip)
        skipped.insert(Bookmark::identityKey(path));
    const QStringList paths = Defaults::standard().stringListOr(sessionKey());
    for (const QString& path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        const QString key = Bookmark::identityKey(path);
        const bool queued = std::any_of(m_pendingURLs.begin(), m_pendingURLs.end(),
                                        [&](const QUrl& pending) { return Bookmark::identityKey(pending.toLocalFile()) == key; });
        if (skipped.contains(key) || !QFileInfo::exists(path) || queued || storeWithFile(url))
            continue;
        m_pendingURLs.append(url);
    }
    m_sessionRestoreComplete = true;
}

DocumentStore* AppDelegate::storeWithFile(const QUrl& url) const
{
    // A file still being opened counts as open: a second request for it (the session's
    // restore, a second launch) must not read it into another window. A file is known by
    // its device and inode: through a linked folder it is still the same file.
    const QString key = Bookmark::identityKey(url.toLocalFile());
    const auto isTheFile = [&](const QUrl& other) { return !other.isEmpty() && Bookmark::identityKey(other.toLocalFile()) == key; };
    return newestWhere([&](const DocumentStore& store) { return isTheFile(store.url()) || isTheFile(store.openingUrl()); });
}

DocumentStore* AppDelegate::newestVacantStore() const
{
    return newestWhere([this](const DocumentStore& store) { return isVacant(store); });
}

DocumentStore* AppDelegate::unchangedStoreOf(const RecoverySnapshot& entry) const
{
    if (!entry.original)
        return nullptr;
    DocumentStore* showing = storeWithFile(*entry.original);
    return showing && !showing->isDirty() ? showing : nullptr;
}

qsizetype AppDelegate::pendingRecoveryOf(const QUrl& url) const
{
    for (qsizetype i = 0; i < m_pendingRecoveries.size(); ++i) {
        if (isFileOf(m_pendingRecoveries[i], url))
            return i;
    }
    return -1;
}

void AppDelegate::flushPending()
{
    while (!m_pendingURLs.isEmpty()) {
        const QUrl url = m_pendingURLs.first();
        if (DocumentStore* showing = storeWithFile(url)) {
            m_pendingURLs.removeFirst();
            qCInfo(lcApp) << "already open, to the front:" << url.toString(QUrl::PreferLocalFile);
            bringToFront(*showing);
            continue;
        }
        DocumentStore* vacant = newestVacantStore();
        if (!vacant) {
            if (m_windowsOnTheWay == 0)
                newDocumentWindow();
            return;
        }
        m_pendingURLs.removeFirst();
        // A file is open once: when its unsaved work waits in the recovery folder, the
        // restored work is the file's document, and naming the file brings it forward.
        if (const qsizetype recovery = pendingRecoveryOf(url); recovery >= 0) {
            const RecoverySnapshot entry = m_pendingRecoveries.takeAt(recovery);
            qCInfo(lcApp) << "restoring unsaved work on" << url.toString(QUrl::PreferLocalFile);
            if (entry.restore)
                entry.restore(*vacant);
            bringToFront(*vacant);
            continue;
        }
        qCInfo(lcApp) << "opening" << url.toString(QUrl::PreferLocalFile);
        if (m_services.open)
            m_services.open(*vacant, url);
        bringToFront(*vacant);
    }
    // Recoveries wait for the session's files, which the launch restore queues first.
    while (m_sessionRestoreComplete && !m_pendingRecoveries.isEmpty()) {
        // A file opened before its recovery was found, and not changed since, takes the
        // unsaved work in its own window rather than showing beside it.
        DocumentStore* showing = unchangedStoreOf(m_pendingRecoveries.first());
        DocumentStore* target = showing ? showing : newestVacantStore();
        if (!target)
            return;
        const RecoverySnapshot entry = m_pendingRecoveries.takeFirst();
        if (showing)
            qCInfo(lcApp) << "restoring unsaved work on" << entry.original->toString(QUrl::PreferLocalFile);
        if (entry.restore)
            entry.restore(*target);
        if (showing)
            bringToFront(*showing);
    }
    // The session's files and restored work came after the files named at launch, or
    // beside them: the last one named ends in front.
    if (m_sessionRestoreComplete && !m_namedAtLaunch.isEmpty()) {
        if (DocumentStore* named = storeWithFile(m_namedAtLaunch.takeLast()))
            bringToFront(*named);
        m_namedAtLaunch.clear();
    }
}

void AppDelegate::closeSpareLaunchWindows()
{
    if (!m_sessionRestoreComplete || now() - m_launchedAt >= SpareWindowGraceMs)
        return;
    if (!m_pendingURLs.isEmpty() || !m_pendingRecoveries.isEmpty())
        return;
    const QList<DocumentStore*> list = stores();
    if (std::all_of(list.begin(), list.end(), [&](DocumentStore* store) { return isVacant(*store); }))
        return;
    // A window the user asked for meanwhile (File > New right after the launch) is theirs.
    QTimer::singleShot(0, this, [self = QPointer<AppDelegate>(this)] {
        if (!self)
            return;
        for (DocumentStore* store : self->stores()) {
            if (self->isVacant(*store) && !self->askedForByUser(*store))
                self->closeWindow(*store);
        }
    });
}

void AppDelegate::openWindowIfNoneRestored()
{
    const QList<DocumentStore*> list = stores();
    if (std::none_of(list.begin(), list.end(), [](DocumentStore* store) { return isVisibleWindow(*store); }))
        newDocumentWindow();
}

void AppDelegate::writeSession()
{
    if (m_uiTest)
        return;
    QStringList paths;
    for (DocumentStore* store : stores()) {
        if (!store->url().isEmpty())
            paths.append(store->url().toLocalFile());
    }
    Defaults::standard().set(sessionKey(), paths);
}
