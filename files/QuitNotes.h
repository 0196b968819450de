#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// A quit keeps each document's unsaved work as a recovery snapshot, which may not land in
// time (the quit is bounded, or the process is ended). So that such work does not vanish
// without a word, the quit first leaves a small note beside the snapshots,
// "<autosaveID>.quit-<ms>.json", which the snapshot removes once it is on disk. A note
// found at the next launch is work that was not kept.
namespace QuitNotes {

struct Note {
    QString path;
    QString name;                     // the document's name as its window showed it
    std::optional<QString> original;  // the document's file, when it had one
    QDateTime at;                     // when the quit began to keep it
    std::optional<QString> snapshot;  // the earlier snapshot of that document, if any
    QDateTime snapshotTime;
};

// A time in ms since the epoch, later than every one given before in this process: notes
// and the removals of earlier notes are ordered by it.
qint64 stamp();
// A note to write: the folder, the store's autosaveID, the document's name as its window
// showed it, its file when it had one, and the stamp of the quit.
struct Request {
    QString folder;
    QString autosaveID;
    QString name;
    std::optional<QString> original;
    qint64 at = 0;
};
// Writes the note; its path, or empty when it could not be written. It is not made durable
// (the process's end, not a power loss, is what it outlives), so the disk's flushes never
// hold it up. Any thread.
QString write(const Request& request);
// Removes the notes of `autosaveID` stamped before `before`: the document was saved or its
// changes dropped since. Recovery queue.
void removeEarlier(const QString& folder, const QString& autosaveID, qint64 before);
// The notes in the folder (none when it cannot be read), oldest first.
QList<Note> pending(const QString& folder);

} // namespace QuitNotes
