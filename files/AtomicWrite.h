#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Writes the bytes to the path through a file beside it that replaces the target only
// once every byte is on disk: a crash or a full disk mid-write leaves the previous file
// as it was. A symbolic link, or a chain of them, is written through to the file it
// finally names (the links stay links); links that lead round in a loop fail. An existing
// file's permissions, extended attributes (access control lists among them) and, where
// the process may set them, its owner and group are kept; a new file gets the permissions
// the process's umask gives, which is never changed. A file the process may not write
// (a read-only file) is refused, as a plain write would be. The file aside is named with
// a tag of ours and fits the folder's name limit whatever the target's name; it is locked
// while it is written, and ones a killed write left beside the target (ours by name and
// owner, nobody holding their lock) are removed first. The failure's message names the
// file and the cause in words ("“Poster.lq” couldn't be written: The disk is full.").
// Any thread.
Status writeAtomically(const QString& path, const QByteArray& bytes);
// The same for a file given in pieces, written one after another.
Status writeAtomically(const QString& path, const QList<QByteArray>& pieces);

namespace AtomicWrite {

// How the written file may be read.
enum class Access {
    asBefore,      // an existing file's permissions, a new one's from the umask
    ownerOnly,     // readable and writable by its owner alone (0600), whatever was there
};
// What the written file outlives: a power loss (its bytes and its name are on the disk
// before the call returns), or only the process's end (nothing waits for the disk).
enum class Durability { disk, processExit };
Status write(const QString& path, const QList<QByteArray>& pieces, Access access,
             Durability durability = Durability::disk);
// Makes the folder with the folders above it, and lets only its owner in (0700); false
// when it could not be made or closed to others.
bool makeOwnerOnlyFolder(const QString& path);

// The cause of a failed write in words, from the system's error number.
QString reason(int errorNumber);

// Writes every byte to an open descriptor (retrying short and interrupted writes); on
// failure, the system's error number. Used by writeAtomically.
int writeAll(int descriptor, const QByteArray& bytes);

// The file a write of `path` lands in: the end of its chain of symbolic links (absolute),
// or the path itself. Fails with ELOOP past 40 links, as the system does.
Result<QString, int> landingPath(const QString& path);

// The name of the file aside for a target named `targetName` in a folder whose names may
// be `nameLimit` bytes long: "." + the target's name (cut at a character so that the
// whole fits) + ".tavelquill-" + `letters` (six letters or digits).
QByteArray asideName(const QByteArray& targetName, const QByteArray& letters, int nameLimit);
// Whether `name` is the name writeAtomically gives the file it writes aside for a target
// named `targetName` in a folder of the usual name limit (255 bytes).
bool isAsideName(const QString& name, const QString& targetName);

// Removes the files aside that writes cut short (a killed process) left in `folder`: those
// of the target `targetName`, or with none given, of any target whose name `accepts`.
// Only files that are ours are touched: named as writeAtomically names them, regular
// files of this process's user, and unlocked (a locked one belongs to a write still
// running). Returns how many were removed. Any thread.
int removeLeftovers(const QString& folder, const QString& targetName);
int removeLeftovers(const QString& folder, bool (*accepts)(const QString& targetName));

// Where an injected fault strikes: writing the bytes, making them durable, or moving the
// file into place.
enum class Step { write, sync, rename };
// Tests make every later write fail at `step` as the system would with this error number,
// until they set 0 again for that step. Any thread.
void injectFault(int errorNumber, Step step = Step::write);
// Tests see each write as it begins, on the thread that writes it; an empty observer ends
// that. Set it while no write runs.
void observeWrites(std::function<void(const QString& path)> observer);

} // namespace AtomicWrite
