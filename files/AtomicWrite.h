#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Writes the bytes to the path through a file beside it that replaces the target only
// once every byte is on disk: a crash or a full disk mid-write leaves the previous file
// as it was. A symbolic link is written through to the file it names, and an existing
// file's permissions are kept. The failure's message names the file and the cause in
// words ("“Poster.lq” couldn't be written: The disk is full."). Any thread.
Status writeAtomically(const QString& path, const QByteArray& bytes);
// The same for a file given in pieces, written one after another.
Status writeAtomically(const QString& path, const QList<QByteArray>& pieces);

namespace AtomicWrite {

// The cause of a failed write in words, from the system's error number.
QString reason(int errorNumber);

// Writes every byte to an open descriptor (retrying short and interrupted writes); on
// failure, the system's error number. Used by writeAtomically.
int writeAll(int descriptor, const QByteArray& bytes);

// Tests make every later write fail as the device would with this error number, until
// they set 0 again. Any thread.
void injectFault(int errorNumber);

} // namespace AtomicWrite
