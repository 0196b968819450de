#include "core/source/DocumentSource.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"
#include "document/StoreError.h"
#include "files/AtomicWrite.h"
#include "files/RecoveryQueue.h"
#include "platform/Bookmark.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>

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

// A sidecar is a few hundred bytes; anything much larger is not one of ours.
constexpr qint64 maxSidecarSize = 1 << 20;

QString unreadableFolder(const QString& recoveryFolder) { return QDir(recoveryFolder).filePath(QStringLiteral("Unreadable")); }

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
void DocumentStore::drainRecoveryQueue() { RecoveryQueue::shared().drain(); }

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
    RecoveryQueue::shared().post([snapshot, sidecar] { removeFiles(snapshot, sidecar); });
}

QFuture<bool> DocumentStore::autosaveNow()
{
    if (!m_isDirty || !m_source)
        return QtFuture::makeReadyFuture(true);
    const std::shared_ptr<DocumentSource> source = m_source;
    const int coverPage = m_coverPage;
    const QString folder = recoveryDir();
    const QString id = m_autosaveID;
    const QString original = m_url.isLocalFile() ? m_url.toLocalFile() : QString();
    const std::optional<QByteArray> bookmark = m_urlBookmark;

    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    RecoveryQueue::shared().post([=] {
        const auto finish = [&](bool written) {
            promise->addResult(written);
            promise->finish();
        };
        if (!QDir().mkpath(folder))
            return finish(false);
        const TavelquillFile::Options options{coverPage, true, 1024, {}};
        const Result<QByteArray> bytes = TavelquillFile::write(source->fullDocument(), source->images(), options);
        if (!bytes || !writeAtomically(QDir(folder).filePath(id + QLatin1Char('.') + TavelquillFile::suffix()), *bytes))
            return finish(false);
        QJsonObject sidecar;
        sidecar.insert(QStringLiteral("original"), original.isEmpty() ? QJsonValue() : QJsonValue(original));
        if (bookmark)
            sidecar.insert(QStringLiteral("bookmark"), QString::fromLatin1(bookmark->toBase64()));
        const QByteArray json = QJsonDocument(sidecar).toJson(QJsonDocument::Compact);
        finish(bool(writeAtomically(QDir(folder).filePath(id + QStringLiteral(".json")), json)));
    });
    return future;
}

QList<DocumentStore::Recovery> DocumentStore::pendingRecoveries()
{
    const QDir folder(recoveryDir());
    QList<Recovery> found;
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        if (!TavelquillFile::isOwnDocumentName(name))
            continue;
        Recovery recovery;
        recovery.snapshot = folder.filePath(name);
        recovery.sidecar = folder.filePath(TavelquillFile::baseName(name) + QStringLiteral(".json"));
        if (const std::optional<QJsonObject> sidecar = readSidecar(recovery.sidecar))
            recovery.original = resolveOriginal(*sidecar);
        found.append(recovery);
    }
    return found;
}

void DocumentStore::discardRecovery(const Recovery& recovery)
{
    RecoveryQueue::shared().post([recovery] { removeFiles(recovery.snapshot, recovery.sidecar); });
}

bool DocumentStore::restoreFromRecovery(const Recovery& recovery)
{
    Result<TavelquillFile::Contents> contents = TavelquillFile::readFile(recovery.snapshot);
    if (!contents) {
        // Kept, not deleted: the bytes may still be rescued by hand, and a snapshot that
        // fails to read today must not take the only copy of the work with it.
        const QString aside = unreadableFolder(QFileInfo(recovery.snapshot).absolutePath());
        RecoveryQueue::shared().post([recovery, aside] {
            QDir().mkpath(aside);
            for (const QString& file : {recovery.snapshot, recovery.sidecar}) {
                const QString target = QDir(aside).filePath(QFileInfo(file).fileName());
                QFile::remove(target);
                QFile::rename(file, target);
            }
        });
        report(Error(QStringLiteral("The recovered copy “%1” couldn't be read (%2). It was kept in “%3”.")
                         .arg(QFileInfo(recovery.snapshot).fileName(), contents.error().message, aside)),
               QStringLiteral("Restoring unsaved work"));
        return false;
    }
    adopt(contents->document, contents->images);
    m_coverPage = contents->coverPage;
    setUrl(recovery.original ? QUrl::fromLocalFile(*recovery.original) : QUrl());
    setIsDirty(true);
    autosaveNow();
    QString status = QStringLiteral("Restored unsaved work");
    if (recovery.original)
        status += QStringLiteral(" on ") + QFileInfo(*recovery.original).fileName();
    setStatus(status);
    discardRecovery(recovery);
    return true;
}
