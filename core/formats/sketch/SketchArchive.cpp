/*
 * Opens an archive through the zip reader, either from a file path or from bytes in memory, and
 * reads named entries under the caller's limits. A failed open tests the first 16 bytes for a
 * database header to choose the message. All reads share one byte budget across the archive's
 * lifetime.
 */
#include "core/formats/sketch/SketchArchive.h"

#include "core/source/RegularFile.h"
#include "core/source/ZipArchive.h"

#include <algorithm>

namespace {

// Sketch kept its documents in an SQLite database until version 43 made them ZIP archives
// of JSON.
bool isSqliteDatabase(const QByteArray& head)
{
    static const QByteArray magic("SQLite format 3\0", 16);
    // Compares all 16 header bytes, including the trailing NUL.
    return head.startsWith(magic);
}

Failure unreadable(const QByteArray& head, const QString& reason)
{
    if (isSqliteDatabase(head))
        return Failure{QStringLiteral("This Sketch file is older than Sketch 43; save it again in a newer Sketch to open it")};
    return Failure{QStringLiteral("This is not a readable Sketch file (%1)").arg(reason)};
}

} // namespace

Result<std::shared_ptr<SketchArchive>> SketchArchive::open(const QString& path, const Limits& limits)
{
    Result<RegularFile> file = RegularFile::open(path);
    if (!file)
        return file.error();
    // The size check runs before any zip parsing.
    if (file->size() > limits.maxFileBytes)
        return Failure{QStringLiteral("This Sketch file is too large to open")};
    auto zip = ZipReader::open(*file, ZipReader::Limits{limits.maxEntries});
    if (!zip)
        return unreadable(file->readAt(0, 16).valueOr(QByteArray()), zip.error().message);
    return std::shared_ptr<SketchArchive>(new SketchArchive(std::move(*zip), limits));
}

Result<std::shared_ptr<SketchArchive>> SketchArchive::open(const QByteArray& data, const Limits& limits)
{
    auto zip = ZipReader::open(data, ZipReader::Limits{limits.maxEntries});
    if (!zip)
        return unreadable(data.left(16), zip.error().message);
    return std::shared_ptr<SketchArchive>(new SketchArchive(std::move(*zip), limits));
}

const QStringList& SketchArchive::entries() const
{
    return m_zip->names();
}

Result<QByteArray> SketchArchive::read(const QString& name, qint64 maxBytes)
{
    // Caps each read by its own limit and by what remains of the total, clamped to 0. With total
    // 100, spent 80 and maxBytes 50, the cap is 20.
    const qint64 cap = std::min(maxBytes, m_limits.maxTotalBytes - m_spent);
    auto bytes = m_zip->read(name, std::max<qint64>(0, cap));
    if (!bytes)
        return Failure{QStringLiteral("The Sketch file's “%1” cannot be read: %2").arg(name, bytes.error().message)};
    m_spent += bytes->size();
    return bytes;
}
