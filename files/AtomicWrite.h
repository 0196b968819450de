#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

// Writes the bytes to the path through a file beside it that replaces the target only
// once every byte is on disk: a crash or a full disk mid-write leaves the previous file
// as it was. The failure's message names the file and the system's reason. Any thread.
Status writeAtomically(const QString& path, const QByteArray& bytes);
