#include "core/source/DocumentSource.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"
#include "files/AtomicWrite.h"
#include "files/FileChooser.h"
#include "platform/Background.h"
#include "platform/Beep.h"
#include "platform/Bookmark.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

// Save and Save As: one write routine that follows a renamed file, gives own-format names
// the native suffix, and encodes and writes in the background.

struct DocumentStore::WriteOutcome {
    bool ok = false;
    QString message;
    QString target;
    std::shared_ptr<DocumentSource> source;
    int revision = 0;
    // The file at the target was not the one the store last read or wrote: nothing was
    // written.
    bool changedOnDisk = false;
    std::optional<QByteArray> diskState; // the file as written, or as found when it changed
};

namespace {

DocumentStore::SavedObserver& savedObserver()
{
    static DocumentStore::SavedObserver observer;
    return observer;
}

QString localPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : QString(); }

// Saves are written on threads of their own, so a save never waits in the global pool's
// queue behind a drawing that holds its threads; the application still lets a save under
// way finish before it ends (Workers::Pool::saves).
QThreadPool& writerPool() { return Workers::pool(Workers::Pool::saves); }

// The whole document, or a failure when a page's stored data could not be read: writing
// would replace that page in the file with an empty one.
Result<Document> readableDocument(const DocumentSource& source)
{
    Document document = source.fullDocument();
    for (int i = 0; i < document.pages.size(); ++i) {
        const QString problem = source.pageProblem(i);
        if (!problem.isEmpty())
            return Failure{QStringLiteral("The page “%1” couldn't be read, and saving would lose it (%2)")
                               .arg(document.pages[i].name, problem)};
    }
    return document;
}

} // namespace

void DocumentStore::setSavedObserver(SavedObserver observer) { savedObserver() = std::move(observer); }

QWidget* DocumentStore::dialogParent() const { return qobject_cast<QWidget*>(m_window.data()); }

void DocumentStore::save(Completion completion)
{
    if (!m_source) {
        if (completion)
            completion(false);
        return;
    }
    if (m_url.isEmpty()) {
        saveAs(std::move(completion));
        return;
    }
    writeToDisk(std::move(completion));
}

void DocumentStore::saveAs(Completion completion)
{
    if (!m_source) {
        if (completion)
            completion(false);
        return;
    }
    FileChooser::SaveRequest request;
    request.proposedName = TavelquillFile::baseName(m_url.isEmpty() ? QStringLiteral("Untitled") : m_url.fileName());
    request.nameLabel = QStringLiteral("Save As:");
    request.message = QStringLiteral("Saved as a Tavelquill document (.lq)");
    request.folder = documentFolder();
    const std::optional<QString> chosen = FileChooser::current().chooseSaveFile(request, dialogParent());
    if (!chosen || chosen->isEmpty()) {
        if (completion)
            completion(false);
        return;
    }
    const QFileInfo picked(*chosen);
    const QString target = picked.dir().filePath(TavelquillFile::normalisedName(picked.fileName()));
    if (!takeFileFromOthers(target)) {
        if (completion)
            completion(false);
        return;
    }
    m_urlBookmark.reset();
    // The user chose to replace whatever is there.
    m_diskState.reset();
    setUrl(QUrl::fromLocalFile(target));
    writeToDisk(std::move(completion));
}

void DocumentStore::writeToDisk(Completion completion)
{
    if (!m_source || m_url.isEmpty()) {
        if (completion)
            completion(false);
        return;
    }
    if (m_isWriting) {
        m_waitingSaves.append(std::move(completion));
        return;
    }
    if (const std::optional<QUrl> moved = movedLocation())
        setUrl(*moved);
    QString target = localPath(m_url);
    const QFileInfo targetInfo(target);
    if (!QFileInfo::exists(targetInfo.absolutePath())) {
        saveAs(std::move(completion));
        return;
    }
    QString oldFile;
    const QString name = targetInfo.fileName();
    if (TavelquillFile::isOwnDocumentName(name) && !name.toLower().endsWith(QLatin1Char('.') + TavelquillFile::suffix())) {
        oldFile = target;
        target = targetInfo.dir().filePath(TavelquillFile::normalisedName(name));
        setUrl(QUrl::fromLocalFile(target));
    }
    m_isWriting = true;
    setIsLoading(true);
    setStatus(QStringLiteral("Saving…"));

    const std::shared_ptr<DocumentSource> source = m_source;
    const int coverPage = m_coverPage;
    const int revision = m_revision;
    const std::optional<QByteArray> expected = m_diskState;
    QPointer<DocumentStore> self(this);
    Background::run(&writerPool(), this, [source, coverPage, target, oldFile, revision, expected] {
        WriteOutcome outcome{false, QString(), target, source, revision};
        const auto fail = [&](const Failure& failure) {
            outcome.message = QStringLiteral("Save failed: ") + failure.message;
            return outcome;
        };
        // Checked again right before writing: the file another program wrote meanwhile is
        // never replaced unasked.
        if (expected && QFileInfo::exists(target) && !Bookmark::isUnchanged(*expected, target)) {
            outcome.changedOnDisk = true;
            outcome.diskState = Bookmark::create(target);
            return outcome;
        }
        const Result<Document> document = readableDocument(*source);
        if (!document)
            return fail(document.error());
        const TavelquillFile::Options options{coverPage, true, 1024, {}};
        const Result<QByteArray> bytes = TavelquillFile::write(*document, source->images(), options);
        if (!bytes)
            return fail(bytes.error());
        const Status written = writeAtomically(target, *bytes);
        if (!written)
            return fail(written.error());
        outcome.diskState = Bookmark::create(target);
        if (!oldFile.isEmpty())
            QFile::remove(oldFile);
        outcome.ok = true;
        outcome.message = QStringLiteral("Saved ") + QFileInfo(target).fileName();
        return outcome;
    }, [self, completion](const WriteOutcome& outcome) {
        if (self)
            self->finishWrite(outcome, completion);
    });
}

void DocumentStore::finishWrite(const WriteOutcome& outcome, const Completion& completion)
{
    m_isWriting = false;
    setIsLoading(false);
    if (outcome.changedOnDisk) {
        answerChangedFile(outcome, completion);
        if (!m_isWriting && !m_waitingSaves.isEmpty())
            writeToDisk(m_waitingSaves.takeFirst());
        return;
    }
    setStatus(outcome.message);
    if (outcome.ok) {
        // Changes made while the file was being written are not all in it: they stay unsaved
        // (and keep their recovery snapshot) until the next save.
        if (m_source == outcome.source && m_revision == outcome.revision)
            setIsDirty(false);
        if (localPath(m_url) == outcome.target) {
            m_urlBookmark = outcome.diskState;
            m_diskState = outcome.diskState;
        }
        if (savedObserver())
            savedObserver()(QUrl::fromLocalFile(outcome.target));
    } else {
        Beep::ring();
    }
    if (completion)
        completion(outcome.ok);
    if (!m_isWriting && !m_waitingSaves.isEmpty())
        writeToDisk(m_waitingSaves.takeFirst());
}

void DocumentStore::answerChangedFile(const WriteOutcome& outcome, const Completion& completion)
{
    const QString name = QFileInfo(outcome.target).fileName();
    setStatus(QStringLiteral("“%1” was changed by another program").arg(name));
    switch (FileChooser::current().askAboutChangedFile(name, dialogParent())) {
    case FileChooser::ChangedFileAnswer::overwrite:
        // What the user saw is what may be replaced; a file changed yet again is asked about again.
        m_diskState = outcome.diskState;
        writeToDisk(completion);
        return;
    case FileChooser::ChangedFileAnswer::saveAs:
        saveAs(completion);
        return;
    case FileChooser::ChangedFileAnswer::cancel:
        setStatus(QStringLiteral("Not saved: “%1” was changed by another program").arg(name));
        if (completion)
            completion(false);
        return;
    }
}

bool DocumentStore::takeFileFromOthers(const QString& target)
{
    const OpenHooks hooks = shellHooks();
    DocumentStore* other = hooks.otherWithFile ? hooks.otherWithFile(*this, QUrl::fromLocalFile(target)) : nullptr;
    if (!other)
        return true;
    if (!FileChooser::current().confirmReplacingOpenFile(QFileInfo(target).fileName(), dialogParent()))
        return false;
    const bool unsaved = other->isDirty();
    other->fileTakenElsewhere();
    if (!unsaved && hooks.closeWindow)
        hooks.closeWindow(*other);
    return true;
}

void DocumentStore::fileTakenElsewhere()
{
    const QString name = displayName();
    const bool unsaved = m_isDirty;
    m_urlBookmark.reset();
    m_diskState.reset();
    setUrl(QUrl());
    setStatus(unsaved ? QStringLiteral("“%1” was replaced from another window; the unsaved changes here are untitled").arg(name)
                      : QStringLiteral("“%1” was replaced from another window").arg(name));
}

std::optional<QUrl> DocumentStore::movedLocation() const
{
    if (m_url.isEmpty() || !m_urlBookmark)
        return std::nullopt;
    const std::optional<QString> resolved = Bookmark::resolve(*m_urlBookmark);
    if (!resolved)
        return std::nullopt;
    if (QDir::cleanPath(*resolved) == QDir::cleanPath(localPath(m_url)))
        return std::nullopt;
    if (!QFileInfo::exists(*resolved))
        return std::nullopt;
    return QUrl::fromLocalFile(*resolved);
}

void DocumentStore::refreshUrlBookmark()
{
    if (m_url.isEmpty()) {
        m_urlBookmark.reset();
        m_diskState.reset();
        return;
    }
    const QString path = localPath(m_url);
    if (!path.isEmpty() && QFileInfo::exists(path))
        m_urlBookmark = Bookmark::create(path);
}
