#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

// A file opened for reading that is known to be a regular file. Every reader of a user's file
// goes through here: a FIFO, a device such as /dev/zero, a socket or a folder under a file's
// name is refused without blocking, the size is taken from the open file rather than from its
// name, and a read never goes past that size, however the file changes meanwhile.
class RegularFile {
public:
    // Opens `path` without waiting for anything: only a regular file is accepted.
    static Result<RegularFile> open(const QString& path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // Bytes, as the open file reported them.
    qint64 size() const { return m_size; }
    // The whole file: at most size() bytes, fewer when it shrank. Fails once reads are abandoned,
    // and, before any memory is taken for it, when the file holds more than `maxBytes` (the
    // limit of the kind being read; `tooLarge` is the message then).
    Result<QByteArray> readAll(qint64 maxBytes, const QString& tooLarge);
    // Up to `length` bytes from `offset` (fewer at the end of the file), without moving anything
    // else. Fails once reads are abandoned.
    Result<QByteArray> readAt(qint64 offset, qint64 length) const;
    // The open descriptor, still owned by this object.
    int descriptor() const { return m_descriptor; }
    const QString& path() const { return m_path; }

    // From now on reads in progress stop at their next chunk and new ones fail: used when the
    // application quits, so that no read of a slow or huge file holds it up. Thread-safe.
    static void abandonReads();

private:
    RegularFile(int descriptor, qint64 size, QString path);

    int m_descriptor = -1;
    qint64 m_size = 0;
    QString m_path;
};
