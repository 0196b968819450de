#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class ZipReader;

// The entries of a .sketch ZIP archive, read within bounds so a hostile
// archive (zip bombs, millions of entries) costs limited memory: each read
// stops at its own cap and at the archive-wide budget, whatever sizes the
// archive declares. Not thread-safe; one reader per archive.
class SketchArchive {
public:
    struct Limits {
        qint64 maxFileBytes = 1024LL * 1024 * 1024;
        qint64 maxEntries = 20000;
        qint64 maxJsonBytes = 128LL * 1024 * 1024;
        qint64 maxImageBytes = 128LL * 1024 * 1024;
        // All the pictures of one document together, as stored (they stay in memory).
        qint64 maxPicturesBytes = 256LL * 1024 * 1024;
        qint64 maxTotalBytes = 1024LL * 1024 * 1024;
    };

    static Result<std::shared_ptr<SketchArchive>> open(const QString& path, const Limits& limits);
    static Result<std::shared_ptr<SketchArchive>> open(const QByteArray& data, const Limits& limits);

    const QStringList& entries() const;
    // The entry's bytes, or a failure when it is missing, damaged or larger
    // than `maxBytes` (or than what is left of the total budget).
    Result<QByteArray> read(const QString& name, qint64 maxBytes);

    const Limits& limits() const { return m_limits; }

private:
    SketchArchive(std::shared_ptr<ZipReader> zip, const Limits& limits) : m_zip(std::move(zip)), m_limits(limits) {}

    std::shared_ptr<ZipReader> m_zip;
    Limits m_limits;
    qint64 m_spent = 0;
};
