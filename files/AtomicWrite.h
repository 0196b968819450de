#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Writes the bytes to the path through a file beside it that replaces the target only
// once every byte is on disk: a crash or a full disk mid-write leaves the previous file
// as it was. A symbolic link, or a chain of them, is written through to the file it
// finally names (the links stay links); links that lead round in a loop fail. An existing
// file's permissions are kept; a new file gets the ones the process's umask gives, which
// is never changed. The file aside is locked while it is written; ones a killed write
// left beside the target (nobody holds their lock) are removed first. The failure's
// message names the file and the cause in words ("“Poster.lq” couldn't be written: The
// disk is full."). Any thread.
Status writeAtomically(const QString& path, const QByteArray& bytes);
// The same for a file given in pieces, written one after another.
Status writeAtomically(const QString& path, const QList<QByteArray>& pieces);

namespace AtomicWrite {

// The cause of a failed write in words, from the system's error number.
QString reason(int errorNumber);

// Writes every byte to an open descriptor (retrying short and interrupted writes); on
// failure, the system's error number. Used by writeAtomically.
int writeAll(int descriptor, const QByteArray& bytes);

// The file a write of `path` lands in: the end of its chain of symbolic links (absolute),
// or the path itself. Fails with ELOOP past 40 links, as the system does.
Result<QString, int> landingPath(const QString& path);

// Whether `name` is the name writeAtomically gives the file it writes aside for a target
// named `targetName` ("." + target + "." + six letters or digits).
bool isAsideName(const QString& name, const QString& targetName);

// Removes the files aside that writes cut short (a killed process) left in `folder`: those
// of the target `targetName`, or with none given, of any target whose name `accepts`.
// A file aside whose lock is held belongs to a write still running and stays. Returns how
// many were removed. Any thread.
int removeLeftovers(const QString& folder, const QString& targetName);
int removeLeftovers(const QString& folder, bool (*accepts)(const QString& targetName));

// Where an injected fault strikes: writing the bytes, or moving the file into place.
enum class Step { write, rename };
// Tests make every later write fail at `step` as the system would with this error number,
// until they set 0 again for that step. Any thread.
void injectFault(int errorNumber, Step step = Step::write);

} // namespace AtomicWrite
