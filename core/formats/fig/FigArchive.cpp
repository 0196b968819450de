/*
 * Reads a design file's container into its inflated schema, message and pictures, refusing
 * anything past the configured limits. readFile and read both sniff the first bytes. A ZIP goes
 * through readZip, which extracts canvas.fig and the image entries and then parses canvas.fig as a
 * bare archive. Anything starting with "fig-" goes straight to readKiwiArchive, which walks the
 * chunk headers through a ReadAt callback and inflates only the first two chunks under the cap
 * from inflateCap.
 */
#include "core/formats/fig/FigArchive.h"

#include "core/source/RegularFile.h"

#include <QtEndian>

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

constexpr qsizetype PreludeSize = 8;

Failure notFigma()
{
    return Failure{QStringLiteral("This is not a Figma file.")};
}

Failure damaged(const QString& detail)
{
    return Failure{QStringLiteral("The Figma file is damaged (%1).").arg(detail)};
}

Failure tooLarge(const QString& what)
{
    return Failure{QStringLiteral("The Figma file is too large to open (%1).").arg(what)};
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Reads one entry completely, refusing more than `cap` bytes whatever the
// directory claims; libzip checks the CRC when the end is reached.
Result<QByteArray> readEntry(zip_t* archive, zip_uint64_t index, int64_t cap, const QString& name)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file)
        return damaged(QStringLiteral("cannot open \"%1\"").arg(name));
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0)
            return damaged(QStringLiteral("cannot read \"%1\"").arg(name));
        if (n == 0)
            return bytes;
        // The cap is checked before appending, so the collected bytes never pass it, whatever the
        // directory claims.
        if (bytes.size() + n > cap)
            return tooLarge(name);
        bytes.append(buffer, static_cast<qsizetype>(n));
    }
}

} // namespace

Result<FigArchive::Contents> FigArchive::readFile(const QString& path) const
{
    Result<RegularFile> file = RegularFile::open(path);
    if (!file)
        return file.error();
    // The size limit is checked before any byte is read.
    if (file->size() > m_limits.maxFileBytes)
        return tooLarge(QStringLiteral("%1 bytes").arg(file->size()));
    // What the file is, from its first bytes: nothing more is read of a file that is neither.
    const Result<QByteArray> head = file->readAt(0, PreludeSize);
    if (!head)
        return head.error();
    if (head->startsWith("PK\x03\x04")) {
        // A ZIP is read through its directory: only the entries used.
        const int descriptor = ::dup(file->descriptor());
        FILE* stream = descriptor >= 0 ? ::fdopen(descriptor, "rb") : nullptr;
        if (!stream) {
            if (descriptor >= 0)
                ::close(descriptor);
            return damaged(QStringLiteral("unreadable ZIP"));
        }
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_filep_create(stream, 0, file->size(), &error);
        zip_error_fini(&error);
        if (!source) {
            std::fclose(stream);
            return damaged(QStringLiteral("unreadable ZIP"));
        }
        return readZip(source);
    }
    if (!head->startsWith("fig-"))
        return notFigma();
    const RegularFile& open = *file;
    // The lambda holds a reference to the open file, which lives until this call returns, so
    // chunks are read from disk on demand rather than loaded whole.
    return readKiwiArchive(open.size(), [&open](qint64 offset, qint64 length) { return open.readAt(offset, length); });
}

Result<FigArchive::Contents> FigArchive::read(const QByteArray& bytes) const
{
    if (bytes.size() > m_limits.maxFileBytes)
        return tooLarge(QStringLiteral("%1 bytes").arg(bytes.size()));
    if (bytes.startsWith("PK\x03\x04")) {
        zip_error_t error;
        zip_error_init(&error);
        // The source does not own the bytes (freep 0); they outlive it because readZip finishes
        // before read returns.
        zip_source_t* source = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
        zip_error_fini(&error);
        if (!source)
            return damaged(QStringLiteral("unreadable ZIP"));
        return readZip(source);
    }
    return readKiwiArchive(bytes);
}

Result<FigArchive::Contents> FigArchive::readZip(zip_source_t* source) const
{
    zip_error_t error;
    zip_error_init(&error);
    // ZIP_CHECKCONS has libzip check the archive's consistency while opening. If opening fails,
    // the source is still this function's and is freed here; once the archive is open, it owns the
    // source.
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return damaged(QStringLiteral("unreadable ZIP"));
    }
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    // A negative count means libzip could not tell; more than maxZipEntries is refused before any
    // entry is read.
    if (entries < 0 || entries > m_limits.maxZipEntries)
        return damaged(QStringLiteral("%1 ZIP entries").arg(entries));

    QByteArray canvas;
    bool hasCanvas = false;
    QHash<QString, QByteArray> images;
    int64_t imageBytes = 0;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* rawName = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!rawName)
            continue;
        const QString name = QString::fromUtf8(rawName);
        // A later entry with the same name replaces an earlier canvas. Entries other than
        // canvas.fig and images are never read.
        if (name == QLatin1String("canvas.fig")) {
            Result<QByteArray> entry = readEntry(archive.get(), static_cast<zip_uint64_t>(i), m_limits.maxFileBytes, name);
            if (!entry)
                return entry.error();
            canvas = std::move(entry).value();
            hasCanvas = true;
        } else if (name.startsWith(QLatin1String("images/")) && name.size() > 7 && !name.endsWith(QLatin1Char('/'))) {
            Result<QByteArray> entry = readEntry(archive.get(), static_cast<zip_uint64_t>(i), m_limits.maxImageBytes, name);
            if (!entry)
                return entry.error();
            imageBytes += entry->size();
            if (imageBytes > m_limits.maxImagesTotalBytes)
                return tooLarge(QStringLiteral("pictures"));
            images.insert(name.mid(7), std::move(entry).value());
        }
    }
    if (!hasCanvas)
        return damaged(QStringLiteral("no \"canvas.fig\" inside"));
    Result<Contents> contents = readKiwiArchive(canvas);
    if (contents)
        contents->images = std::move(images);
    return contents;
}

int64_t FigArchive::inflateCap(int64_t compressedBytes) const
{
    // Example with the default limits: 1 MiB compressed may inflate to 2 + 32 = 34 MiB, while 100
    // MiB would allow 3202 MiB and is held to the 512 MiB chunk limit. The division test catches a
    // product that would overflow, and the max with 1 keeps it from dividing by zero.
    const int64_t byRatio = compressedBytes > (INT64_MAX - m_limits.inflateFloorBytes) / std::max<int64_t>(1, m_limits.maxInflateRatio)
        ? INT64_MAX
        : m_limits.inflateFloorBytes + compressedBytes * m_limits.maxInflateRatio;
    return std::min(m_limits.maxChunkBytes, byRatio);
}

Result<FigArchive::Contents> FigArchive::readKiwiArchive(QByteArrayView bytes) const
{
    return readKiwiArchive(bytes.size(), [bytes](qint64 offset, qint64 length) -> Result<QByteArray> {
        // fromRawData views the caller's bytes without copying, so the arrays it returns are valid
        // only while those bytes are. Every offset and length is checked against size before it is
        // read.
        return QByteArray::fromRawData(bytes.data() + offset, qsizetype(length));
    });
}

Result<FigArchive::Contents> FigArchive::readKiwiArchive(qint64 size, const ReadAt& readAt) const
{
    // At least the 8-byte prelude and the 4-byte version word must be present.
    if (size < PreludeSize + 4)
        return notFigma();
    const Result<QByteArray> head = readAt(0, PreludeSize + 4);
    if (!head)
        return head.error();
    if (head->size() < PreludeSize + 4)
        return notFigma();
    // "fig-kiwi" for designs; the other products of the family use "fig-jam." and "fig-deck".
    if (!head->startsWith("fig-"))
        return notFigma();
    Contents contents;
    contents.prelude = head->left(PreludeSize);
    contents.version = qFromLittleEndian<quint32>(head->constData() + PreludeSize);

    // The chunks' lengths are checked against the file first; only the schema and the message
    // are read.
    std::vector<std::pair<qint64, qint64>> chunks; // offset, length
    qint64 at = PreludeSize + 4;
    // Each chunk is a little-endian length word followed by that many bytes. The walk stops
    // exactly at the end of the data, and a length running past it is refused.
    while (at < size) {
        if (size - at < 4)
            return damaged(QStringLiteral("truncated chunk header"));
        const Result<QByteArray> word = readAt(at, 4);
        if (!word)
            return word.error();
        if (word->size() < 4)
            return damaged(QStringLiteral("truncated chunk header"));
        const quint32 length = qFromLittleEndian<quint32>(word->constData());
        at += 4;
        if (length > static_cast<quint64>(size - at))
            return damaged(QStringLiteral("truncated chunk %1").arg(chunks.size()));
        chunks.emplace_back(at, qint64(length));
        at += length;
    }
    // The schema and the message must both be present; a third chunk, such as a preview, is
    // recorded but never read.
    if (chunks.size() < 2)
        return damaged(QStringLiteral("%1 chunks").arg(chunks.size()));

    QByteArray inflated[2];
    for (int i = 0; i < 2; ++i) {
        const Result<QByteArray> chunk = readAt(chunks[size_t(i)].first, chunks[size_t(i)].second);
        if (!chunk)
            return chunk.error();
        if (chunk->size() < chunks[size_t(i)].second)
            return damaged(QStringLiteral("truncated chunk %1").arg(i));
        // The cap follows this chunk's own compressed size, so a small chunk cannot inflate all
        // the way to the chunk limit.
        Result<QByteArray> out = inflateChunk(*chunk, inflateCap(chunk->size()));
        if (!out)
            return out.error();
        inflated[i] = std::move(out).value();
    }
    contents.schema = std::move(inflated[0]);
    contents.message = std::move(inflated[1]);
    return contents;
}
