/*
 * Writes, clears and lists the notes a quit leaves beside recovery snapshots. Each note is named
 * from its autosaveID and a stamp() value, removeEarlier drops a document's notes by comparing
 * those stamps, and pending reads every note back, pairs it with the snapshot of the same
 * autosaveID, and sorts the list oldest first.
 */
#include "files/QuitNotes.h"

#include "core/source/TavelquillFile.h"
#include "files/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>

namespace QuitNotes {

namespace {

// A note larger than this is not parsed; it is still listed, named from its original file or
// "Untitled".
constexpr qint64 maxNoteSize = 1 << 16;

const QRegularExpression& noteName()
{
    // The first group is greedy: for "a.quit-1.json.quit-5.json" the ID is "a.quit-1.json" and the
    // stamp 5.
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\.quit-(\\d{1,19})\\.json$"));
    return pattern;
}

} // namespace

qint64 stamp()
{
    static std::atomic<qint64> last{0};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 previous = last.load();
    qint64 next = 0;
    // This is a loop because another thread may move `last` between the load and the exchange; a
    // failed exchange reloads `previous`. If the clock reads 1000 for two calls, the second gets
    // 1001.
    do {
        next = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

QString write(const Request& request)
{
    if (!AtomicWrite::makeOwnerOnlyFolder(request.folder))
        return {};
    const QJsonObject note{{QStringLiteral("name"), request.name},
        {QStringLiteral("original"), request.original ? QJsonValue(*request.original) : QJsonValue()}};
    const QString path = QDir(request.folder).filePath(QStringLiteral("%1.quit-%2.json").arg(request.autosaveID).arg(request.at));
    const QByteArray bytes = QJsonDocument(note).toJson(QJsonDocument::Compact);
    return AtomicWrite::write(path, {bytes}, AtomicWrite::Access::ownerOnly, AtomicWrite::Durability::processExit) ? path
                                                                                                                 : QString();
}

void removeEarlier(const QString& folder, const QString& autosaveID, qint64 before)
{
    const QStringList names = QDir(folder).entryList({autosaveID + QStringLiteral(".quit-*.json")}, QDir::Files);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = noteName().match(name);
        // The glob also matches longer names, such as another document's
        // "ID.quit-1.json.quit-5.json"; the regex's greedy ID then differs, so that note is kept.
        if (match.hasMatch() && match.captured(1) == autosaveID && match.captured(2).toLongLong() < before)
            QFile::remove(QDir(folder).filePath(name));
    }
}

QList<Note> pending(const QString& folder)
{
    const QDir dir(folder);
    QList<Note> notes;
    for (const QString& fileName : dir.entryList(QDir::Files)) {
        const QRegularExpressionMatch match = noteName().match(fileName);
        if (!match.hasMatch())
            continue;
        Note note;
        note.path = dir.filePath(fileName);
        note.at = QDateTime::fromMSecsSinceEpoch(match.captured(2).toLongLong(), Qt::UTC);
        QFile file(note.path);
        if (file.open(QIODevice::ReadOnly) && file.size() <= maxNoteSize) {
            const QJsonObject object = QJsonDocument::fromJson(file.read(maxNoteSize)).object();
            note.name = object.value(QStringLiteral("name")).toString();
            if (object.value(QStringLiteral("original")).isString())
                note.original = object.value(QStringLiteral("original")).toString();
        }
        if (note.name.isEmpty())
            note.name = note.original ? QFileInfo(*note.original).fileName() : QStringLiteral("Untitled");
        // The snapshot shares the note's autosaveID and carries the native file suffix.
        const QFileInfo snapshot(dir.filePath(match.captured(1) + QLatin1Char('.') + TavelquillFile::suffix()));
        if (snapshot.isFile()) {
            note.snapshot = dir.filePath(snapshot.fileName());
            note.snapshotTime = snapshot.lastModified();
        }
        notes.append(note);
    }
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.at < b.at; });
    return notes;
}

} // namespace QuitNotes
