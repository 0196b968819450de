#include "core/source/DocumentSource.h"
#include "core/source/SnapshotEncoder.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"
#include "document/StoreError.h"
#include "files/AtomicWrite.h"
#include "files/QuitNotes.h"
#include "files/RecoveryQueue.h"
#include "document/OpenReads.h"
#include "platform/Background.h"
#include "platform/Bookmark.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>

#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

// Autosave and crash recovery: while a document has unsaved changes its snapshot (the
// native file's bytes) and a JSON sidecar naming its file sit in the recovery folder.
// Every write and removal runs on the recovery queue, in the order asked for.

// Turns the store's dirty flag into autosaves and removals.
class AutosaveHooks final : public DocumentStore::RecoveryHooks {
public:
    void scheduleAutosave(DocumentStore& store) override { store.scheduleAutosave(); }
    void clearRecovery(DocumentStore& store) override { store.clearRecovery(); }
};

namespace {

std::optional<QString>& overrideFolder()
{
    static std::optional<QString> folder;
    return folder;
}

std::chrono::milliseconds& delay()
{
    static std::chrono::milliseconds value{3000};
    return value;
}

// Snapshots carry no preview: drawing one takes as long as the page takes to draw (seconds
// for a path of a million points), and nothing reads it back. Without it a snapshot takes
// only the encoding of what changed since the last one.
TavelquillFile::Options snapshotOptions(int coverPage) { return TavelquillFile::Options{coverPage, false, 1024, {}}; }

// A sidecar is a few hundred bytes; anything much larger is not one of ours.
constexpr qint64 maxSidecarSize = 1 << 20;

QString unreadableFolder(const QString& recoveryFolder) { return QDir(recoveryFolder).filePath(QStringLiteral("Unreadable")); }
QString leftOutFolder(const QString& recoveryFolder) { return QDir(recoveryFolder).filePath(QStringLiteral("Partly Restored")); }

void removeFiles(const QString& snapshot, const QString& sidecar)
{
    QFile::remove(snapshot);
    QFile::remove(sidecar);
}

std::optional<QJsonObject> readSidecar(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxSidecarSize)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(maxSidecarSize));
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

bool isNativeFile(const QString& path) { return TavelquillFile::isOwnDocumentName(QFileInfo(path).fileName()); }

// A snapshot's or a sidecar's name.
bool isRecoveryFileName(const QString& name)
{
    return TavelquillFile::isOwnDocumentName(name) || name.endsWith(QLatin1String(".json"));
}

// The document file a sidecar names. Only an absolute path of a native document counts:
// anything else would have a later Save write a native document over a file of another kind.
std::optional<QString> resolveOriginal(const QJsonObject& sidecar)
{
    const QJsonValue bookmarkText = sidecar.value(QStringLiteral("bookmark"));
    if (bookmarkText.isString()) {
        const auto decoded = QByteArray::fromBase64Encoding(bookmarkText.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            const std::optional<QString> found = Bookmark::resolve(*decoded);
            if (found && QFileInfo::exists(*found) && isNativeFile(*found))
                return found;
        }
    }
    const QJsonValue originalText = sidecar.value(QStringLiteral("original"));
    if (!originalText.isString() || !QDir::isAbsolutePath(originalText.toString()))
        return std::nullopt;
    const QString candidate = QDir::cleanPath(originalText.toString());
    const QFileInfo info(candidate);
    if (info.exists() && isNativeFile(candidate))
        return candidate;
    const QString normalised = info.dir().filePath(TavelquillFile::normalisedName(info.fileName()));
    if (QFileInfo::exists(normalised))
        return normalised;
    if (isNativeFile(candidate))
        return candidate;
    return std::nullopt;
}

// What the store's last snapshot encoded, kept for its next one. A child of the store, so
// it goes with it; the encoder itself is used only on the recovery queue.
// What the store's last snapshot on disk holds; a snapshot that would write the same
// again only marks the files as current. Used only on the recovery queue.
struct SnapshotState {
    SnapshotEncoder encoder;
    QByteArray writtenContent; // SnapshotEncoder::lastContentKey of the snapshot on disk
    QByteArray writtenSidecar;
};

class SnapshotMemory final : public QObject {
public:
    static std::shared_ptr<SnapshotState> of(DocumentStore& store)
    {
        for (QObject* child : store.children()) {
            if (auto* memory = dynamic_cast<SnapshotMemory*>(child))
                return memory->m_state;
        }
        return (new SnapshotMemory(&store))->m_state;
    }

private:
    explicit SnapshotMemory(QObject* parent) : QObject(parent) {}
    std::shared_ptr<SnapshotState> m_state = std::make_shared<SnapshotState>();
};

// Recovery files hold whole documents and the paths of their files: only their owner
// may read them.
bool writeOwnerOnly(const QString& path, const QList<QByteArray>& pieces)
{
    return bool(AtomicWrite::write(path, pieces, AtomicWrite::Access::ownerOnly));
}

// Marks a file as written now, as a rewrite would: a snapshot's date tells when the work
// was last recorded.
void touch(const QString& path) { ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0); }

} // namespace

void DocumentStore::installAutosave()
{
    static AutosaveHooks hooks;
    setRecoveryHooks(&hooks);
}

QString DocumentStore::recoveryDir()
{
    if (overrideFolder())
        return *overrideFolder();
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".local/share"));
    return QDir(base).filePath(QStringLiteral("Tavelquill/Recovery"));
}

std::optional<QString> DocumentStore::recoveryDirOverride() { return overrideFolder(); }
void DocumentStore::setRecoveryDirOverride(const std::optional<QString>& folder) { overrideFolder() = folder; }
std::chrono::milliseconds DocumentStore::autosaveDelay() { return delay(); }
void DocumentStore::setAutosaveDelay(std::chrono::milliseconds value) { delay() = value; }
bool DocumentStore::drainRecoveryQueue(std::chrono::steady_clock::time_point until)
{
    return RecoveryQueue::shared().drain(until);
}

void DocumentStore::scheduleAutosave()
{
    if (m_autosaveTask)
        return;
    m_autosaveTask = new QTimer(this);
    m_autosaveTask->setSingleShot(true);
    m_autosaveTask->setTimerType(Qt::PreciseTimer);
    connect(m_autosaveTask, &QTimer::timeout, this, [this] {
        m_autosaveTask->deleteLater();
        m_autosaveTask = nullptr;
        autosaveNow();
    });
    m_autosaveTask->start(delay());
    // The encoding starts now, on the queue: the snapshot written when the delay ends then
    // encodes only what changed during the delay, so a large document's first snapshot
    // lands about when the delay ends rather than its whole encoding later.
    if (m_source) {
        const std::shared_ptr<DocumentSource> source = m_source;
        const std::shared_ptr<SnapshotState> state = SnapshotMemory::of(*this);
        const TavelquillFile::Options options = snapshotOptions(m_coverPage);
        RecoveryQueue::shared().post([source, state, options] { (void)state->encoder.encode(*source, options); });
    }
}

void DocumentStore::clearRecovery()
{
    if (m_autosaveTask) {
        m_autosaveTask->stop();
        m_autosaveTask->deleteLater();
        m_autosaveTask = nullptr;
    }
    const QDir folder(recoveryDir());
    const QString snapshot = folder.filePath(m_autosaveID + QLatin1Char('.') + TavelquillFile::suffix());
    const QString sidecar = folder.filePath(m_autosaveID + QStringLiteral(".json"));
    // Notes of earlier quits go too: the work is saved or dropped. A note written after
    // this removal was asked for belongs to a later quit and stays.
    const qint64 now = QuitNotes::stamp();
    RecoveryQueue::shared().post([snapshot, sidecar, path = folder.path(), id = m_autosaveID, now] {
        removeFiles(snapshot, sidecar);
        QuitNotes::removeEarlier(path, id, now);
    });
}

namespace {

// A quit's snapshot and its note are written at once, each on a thread of its own: the
// snapshot never waits for the note, nor the main thread for either. Whichever ends last
// removes the note when the snapshot is on disk.
struct QuitNoteRace {
    std::mutex mutex;
    bool snapshotKept = false;
    QString note; // written and still there

    void snapshotWritten()
    {
        const std::lock_guard lock(mutex);
        snapshotKept = true;
        if (!note.isEmpty())
            QFile::remove(std::exchange(note, QString()));
    }
    void noteWritten(const QString& path)
    {
        const std::lock_guard lock(mutex);
        if (snapshotKept)
            QFile::remove(path);
        else
            note = path;
    }
};

// What a snapshot needs of its store, taken on the main thread.
struct SnapshotJob {
    std::shared_ptr<DocumentSource> source;
    std::shared_ptr<SnapshotState> state;
    int coverPage = 0;
    QString folder;
    QString id;
    QString original;
    std::optional<QByteArray> bookmark;
    std::optional<QByteArray> diskState;
    std::shared_ptr<QuitNoteRace> quitNote; // a quit's: its note goes once this snapshot is on disk
};

QFuture<bool> queueSnapshot(SnapshotJob job)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    RecoveryQueue::shared().post([job = std::move(job), promise] {
        const auto finish = [&](bool written) {
            promise->addResult(written);
            promise->finish();
        };
        if (!AtomicWrite::makeOwnerOnlyFolder(job.folder))
            return finish(false);
        SnapshotState& state = *job.state;
        // Only what changed since this store's last snapshot is encoded again.
        const TavelquillFile::Options options = snapshotOptions(job.coverPage);
        Result<QList<QByteArray>> bytes = state.encoder.encode(*job.source, options);
        const QByteArray content = bytes ? state.encoder.lastContentKey() : QByteArray();
        if (!bytes && state.encoder.lastNeedsWholeWriter()) {
            const Result<QByteArray> whole = TavelquillFile::write(job.source->fullDocument(), job.source->images(), options);
            if (whole)
                bytes = QList<QByteArray>{*whole};
        }
        if (!bytes)
            return finish(false);
        QJsonObject sidecar;
        sidecar.insert(QStringLiteral("original"), job.original.isEmpty() ? QJsonValue() : QJsonValue(job.original));
        if (job.bookmark)
            sidecar.insert(QStringLiteral("bookmark"), QString::fromLatin1(job.bookmark->toBase64()));
        // The file as the work knew it: at the next launch, whether it changed since.
        if (job.diskState)
            sidecar.insert(QStringLiteral("disk"), QString::fromLatin1(job.diskState->toBase64()));
        const QByteArray json = QJsonDocument(sidecar).toJson(QJsonDocument::Compact);
        const QDir folder(job.folder);
        const QString snapshotPath = folder.filePath(job.id + QLatin1Char('.') + TavelquillFile::suffix());
        const QString sidecarPath = folder.filePath(job.id + QStringLiteral(".json"));
        bool written = false;
        if (!content.isEmpty() && content == state.writtenContent && json == state.writtenSidecar
            && QFileInfo::exists(snapshotPath) && QFileInfo::exists(sidecarPath)) {
            // The files on disk hold this very document (a quit right after an autosave).
            touch(snapshotPath);
            written = true;
        } else {
            state.writtenContent.clear();
            written = writeOwnerOnly(snapshotPath, *bytes) && writeOwnerOnly(sidecarPath, {json});
            if (written) {
                state.writtenContent = content;
                state.writtenSidecar = json;
            }
        }
        if (written && job.quitNote)
            job.quitNote->snapshotWritten();
        finish(written);
    });
    return future;
}

} // namespace

QFuture<bool> DocumentStore::autosaveNow()
{
    if (!m_isDirty || !m_source)
        return QtFuture::makeReadyFuture(true);
    return queueSnapshot(SnapshotJob{m_source, SnapshotMemory::of(*this), m_coverPage, recoveryDir(), m_autosaveID,
        m_url.isLocalFile() ? m_url.toLocalFile() : QString(), m_urlBookmark, m_diskState, nullptr});
}

QFuture<bool> DocumentStore::autosaveAtQuit()
{
    if (!m_isDirty || !m_source)
        return QtFuture::makeReadyFuture(true);
    const QString original = m_url.isLocalFile() ? m_url.toLocalFile() : QString();
    // The snapshot is on its way first; the note follows on a thread of its own, since the
    // queue may still be busy with other work and the disk may be slow.
    auto race = std::make_shared<QuitNoteRace>();
    QFuture<bool> snapshot = queueSnapshot(SnapshotJob{m_source, SnapshotMemory::of(*this), m_coverPage,
        recoveryDir(), m_autosaveID, original, m_urlBookmark, m_diskState, race});
    QuitNotes::Request note{recoveryDir(), m_autosaveID, displayName(),
        original.isEmpty() ? std::nullopt : std::optional<QString>(original), QuitNotes::stamp()};
    Workers::pool(Workers::Pool::quitNotes).start([race, note] { race->noteWritten(QuitNotes::write(note)); });
    return snapshot;
}

QList<DocumentStore::Recovery> DocumentStore::pendingRecoveries()
{
    const QDir folder(recoveryDir());
    // Snapshots and sidecars whose writing a killed process left unfinished: their files
    // aside would stay for good, since every store writes under a name of its own.
    RecoveryQueue::shared().post([path = folder.path()] { AtomicWrite::removeLeftovers(path, isRecoveryFileName); });
    QList<Recovery> found;
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        if (!TavelquillFile::isOwnDocumentName(name))
            continue;
        Recovery recovery;
        recovery.snapshot = folder.filePath(name);
        recovery.sidecar = folder.filePath(TavelquillFile::baseName(name) + QStringLiteral(".json"));
        if (const std::optional<QJsonObject> sidecar = readSidecar(recovery.sidecar)) {
            recovery.original = resolveOriginal(*sidecar);
            const QJsonValue disk = sidecar->value(QStringLiteral("disk"));
            const auto state = QByteArray::fromBase64Encoding(disk.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (recovery.original && disk.isString() && state)
                recovery.diskState = *state;
        }
        found.append(recovery);
    }
    return found;
}

void DocumentStore::discardRecovery(const Recovery& recovery)
{
    RecoveryQueue::shared().post([recovery] { removeFiles(recovery.snapshot, recovery.sidecar); });
}

namespace {

// Laying out text takes memory by its length (the glyph outlines: some hundreds of bytes a
// letter); a snapshot whose texts together would take more than the budget is restored
// without the texts past it, so that a launch never freezes or fails on its own recovery.
constexpr qint64 bytesPerLetter = 640;
constexpr qint64 textMemoryBudget = qint64(1) << 30;

qint64 textCost(const Layer& layer) { return qint64(layer.kind.text.string.size()) * bytesPerLetter; }

qint64 totalTextCost(const LayerList& layers)
{
    qint64 total = 0;
    for (const Layer& layer : layers) {
        if (layer.kind.type == LayerKind::Type::Text)
            total += textCost(layer);
        total += totalTextCost(layer.kind.children);
    }
    return total;
}

// The layers with every text that no longer fits the budget left out, in page order.
LayerList keepWithinBudget(const LayerList& layers, qint64& spent, QStringList& leftOut)
{
    LayerList kept;
    for (const Layer& layer : layers) {
        if (layer.kind.type == LayerKind::Type::Text) {
            if (spent + textCost(layer) > textMemoryBudget) {
                leftOut.append(layer.name.isEmpty() ? layer.kind.text.string.left(30) : layer.name);
                continue;
            }
            spent += textCost(layer);
        }
        if (layer.kind.children.isEmpty()) {
            kept.append(layer);
            continue;
        }
        Layer copy = layer;
        copy.kind.children = keepWithinBudget(layer.kind.children, spent, leftOut);
        kept.append(std::move(copy));
    }
    return kept;
}

} // namespace

// A snapshot as read on a reader thread: its document, already a source.
struct DocumentStore::RestoredSnapshot {
    std::shared_ptr<DocumentSource> source;
    int coverPage = 0;
    QStringList notes;
    bool partial = false; // something was left out: the snapshot file is kept aside
};

namespace {

using RestoredSnapshot = DocumentStore::RestoredSnapshot;

// The snapshot's pages one by one: a page that cannot be read comes back empty under its
// name with a note, rather than taking the rest of the work with it. Runs on a reader
// thread: reading, decoding and refitting a large document takes seconds.
Result<RestoredSnapshot> readSnapshot(const QString& path)
{
    Result<QByteArray> bytes = TavelquillFile::readBytes(path);
    if (!bytes)
        return bytes.error();
    const auto archive = TavelquillFile::Archive::open(std::move(bytes).value());
    if (!archive)
        return archive.error();
    RestoredSnapshot restored;
    restored.coverPage = (*archive)->coverPage();
    Document document;
    for (int i = 0; i < (*archive)->pages().size(); ++i) {
        const TavelquillArchive::PageEntry& entry = (*archive)->pages()[i];
        Result<Page> page = (*archive)->loadPage(i);
        if (!page) {
            restored.notes.append(QStringLiteral("The page “%1” couldn't be read and is empty (%2)")
                                      .arg(entry.name, page.error().message));
            restored.partial = true;
            document.pages.append(Page(entry.name, entry.id));
            continue;
        }
        document.pages.append(std::move(page).value());
    }
    qint64 total = 0;
    for (const Page& page : std::as_const(document.pages))
        total += totalTextCost(page.layers);
    if (total > textMemoryBudget) {
        qint64 spent = 0;
        QStringList leftOut;
        for (Page& page : document.pages)
            page.layers = keepWithinBudget(page.layers, spent, leftOut);
        restored.partial = true;
        restored.notes.append(leftOut.size() == 1
                ? QStringLiteral("The text “%1” was left out: laying it out would need more memory than Tavelquill "
                                 "allows.").arg(leftOut.first())
                : QStringLiteral("%1 texts were left out (“%2” and others): laying them out would need more memory "
                                 "than Tavelquill allows.").arg(leftOut.size()).arg(leftOut.first()));
    }
    restored.source = DocumentSource::eager(std::move(document), (*archive)->images(), restored.coverPage);
    return restored;
}

// Moves a snapshot and its sidecar into `aside`, on the recovery queue.
void moveAside(const DocumentStore::Recovery& recovery, const QString& aside)
{
    RecoveryQueue::shared().post([recovery, aside] {
        AtomicWrite::makeOwnerOnlyFolder(aside);
        for (const QString& file : {recovery.snapshot, recovery.sidecar}) {
            const QString target = QDir(aside).filePath(QFileInfo(file).fileName());
            QFile::remove(target);
            QFile::rename(file, target);
        }
    });
}

} // namespace

QFuture<bool> DocumentStore::restoreFromRecovery(const Recovery& recovery)
{
    const quint64 serial = ++m_openSerial;
    m_openingUrl = recovery.original ? QUrl::fromLocalFile(*recovery.original) : QUrl();
    setIsLoading(true);
    setStatus(QStringLiteral("Restoring unsaved work\u2026"));
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QPointer<DocumentStore> self(this);
    const QString snapshot = recovery.snapshot;
    Background::run(&OpenReads::pool(), this, [snapshot] { return readSnapshot(snapshot); },
        [self, recovery, serial, promise](const Result<RestoredSnapshot>& contents) {
            // Applied on a later turn, like an open's result, never inside the caller.
            const auto apply = [self, recovery, serial, promise, contents] {
                promise->addResult(self && self->applyRestored(recovery, serial, contents));
                promise->finish();
            };
            if (self)
                QTimer::singleShot(0, self.data(), apply);
            else
                apply();
        });
    return promise->future();
}

bool DocumentStore::applyRestored(const Recovery& recovery, quint64 serial, const Result<RestoredSnapshot>& read)
{
    // A newer open or restore of this store replaces this one; its files stay for the
    // next launch.
    if (m_openSerial != serial)
        return false;
    m_openingUrl.clear();
    setIsLoading(false);
    Result<RestoredSnapshot> contents = read;
    if (!contents) {
        // Kept, not deleted: the bytes may still be rescued by hand, and a snapshot that
        // fails to read today must not take the only copy of the work with it.
        const QString aside = unreadableFolder(QFileInfo(recovery.snapshot).absolutePath());
        moveAside(recovery, aside);
        report(Error(QStringLiteral("The recovered copy “%1” couldn't be read (%2). It was kept in “%3”.")
                         .arg(QFileInfo(recovery.snapshot).fileName(), contents.error().message, aside)),
               QStringLiteral("Restoring unsaved work"));
        return false;
    }
    resetForDocument(contents->source);
    setPageIndex(0);
    m_coverPage = contents->coverPage;
    setUrl(recovery.original ? QUrl::fromLocalFile(*recovery.original) : QUrl());
    m_diskState = recovery.original ? recovery.diskState : std::nullopt;
    setIsDirty(true);
    autosaveNow();
    QString status = QStringLiteral("Restored unsaved work");
    if (recovery.original)
        status += QStringLiteral(" on ") + QFileInfo(*recovery.original).fileName();
    else if (recovery.changedFile)
        status += QStringLiteral(" of “%1” as an untitled document: the file changed after it was kept")
                      .arg(QFileInfo(*recovery.changedFile).fileName());
    if (contents->partial) {
        // What was left out is still in the snapshot, kept where the next launch does not
        // offer it again.
        const QString aside = leftOutFolder(QFileInfo(recovery.snapshot).absolutePath());
        contents->notes.append(QStringLiteral("The whole recovered copy is kept in “%1”.").arg(aside));
        moveAside(recovery, aside);
        const qsizetype count = contents->notes.size();
        status += QStringLiteral(" \u00B7 %1 note%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
        QList<QPair<QString, QString>> notes;
        for (const QString& note : std::as_const(contents->notes))
            notes.append({QStringLiteral("Import"), note}); // shown as notes, like a reader's
        setFontWarnings(notes);
    } else {
        discardRecovery(recovery);
    }
    setStatus(status);
    return true;
}
