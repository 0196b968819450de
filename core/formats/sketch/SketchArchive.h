#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// Read-only access to the entries of a .sketch ZIP archive, bounded so a
// hostile archive (zip bombs, millions of entries) costs limited memory:
// each read stops at its own cap and at the archive-wide budget, whatever
// sizes the archive declares. Not thread-safe; one reader per archive.
class SketchArchive {
public:
    struct Limits {
        qint64 maxEntries = 20000;
        qint64 maxJsonBytes = 128LL * 1024 * 1024;
        qint64 maxImageBytes = 128LL * 1024 * 1024;
        qint64 maxTotalBytes = 1024LL * 1024 * 1024;
    };

    static Result<std::shared_ptr<SketchArchive>> open(const QString& path, const Limits& limits);
    // Reads an archive held in memory; `data` must outlive the archive.
    static Result<std::shared_ptr<SketchArchive>> open(const QByteArray& data, const Limits& limits);
    ~SketchArchive();

    const QStringList& entries() const { return m_entries; }
    bool contains(const QString& name) const;
    // The entry's bytes, or a failure when it is missing, unreadable or
    // larger than `maxBytes` (or than what is left of the total budget).
    Result<QByteArray> read(const QString& name, qint64 maxBytes);

    const Limits& limits() const { return m_limits; }

    struct Handle;

private:
    explicit SketchArchive(std::unique_ptr<Handle> handle, const Limits& limits);
    static Result<std::shared_ptr<SketchArchive>> adopt(std::unique_ptr<Handle> handle, const Limits& limits);

    std::unique_ptr<Handle> m_handle;
    Limits m_limits;
    QStringList m_entries;
    qint64 m_spent = 0;
};
