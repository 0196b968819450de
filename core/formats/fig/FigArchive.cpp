#include "core/formats/fig/FigArchive.h"

#include "core/source/RegularFile.h"

#include <QtEndian>

#include <zip.h>

#include <memory>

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
    if (file->size() > m_limits.maxFileBytes)
        return tooLarge(QStringLiteral("%1 bytes").arg(file->size()));
    const Result<QByteArray> bytes = file->readAll();
    if (!bytes)
        return bytes.error();
    return read(*bytes);
}

Result<FigArchive::Contents> FigArchive::read(const QByteArray& bytes) const
{
    if (bytes.size() > m_limits.maxFileBytes)
        return tooLarge(QStringLiteral("%1 bytes").arg(bytes.size()));
    if (bytes.startsWith("PK\x03\x04"))
        return readZip(bytes);
    return readKiwiArchive(bytes);
}

Result<FigArchive::Contents> FigArchive::readZip(const QByteArray& bytes) const
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return damaged(QStringLiteral("unreadable ZIP"));
    }
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return damaged(QStringLiteral("unreadable ZIP"));
    }
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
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

Result<FigArchive::Contents> FigArchive::readKiwiArchive(QByteArrayView bytes) const
{
    if (bytes.size() < PreludeSize + 4)
        return notFigma();
    const QByteArrayView prelude = bytes.first(PreludeSize);
    // "fig-kiwi" for designs; the other products of the family use "fig-jam." and "fig-deck".
    if (!prelude.startsWith("fig-"))
        return notFigma();
    Contents contents;
    contents.prelude = prelude.toByteArray();
    contents.version = qFromLittleEndian<quint32>(bytes.data() + PreludeSize);

    std::vector<QByteArrayView> chunks;
    qsizetype at = PreludeSize + 4;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4)
            return damaged(QStringLiteral("truncated chunk header"));
        const quint32 length = qFromLittleEndian<quint32>(bytes.data() + at);
        at += 4;
        if (length > static_cast<quint64>(bytes.size() - at))
            return damaged(QStringLiteral("truncated chunk %1").arg(chunks.size()));
        chunks.push_back(bytes.sliced(at, length));
        at += length;
    }
    if (chunks.size() < 2)
        return damaged(QStringLiteral("%1 chunks").arg(chunks.size()));

    Result<QByteArray> schema = inflateChunk(chunks[0], m_limits.maxChunkBytes);
    if (!schema)
        return schema.error();
    Result<QByteArray> message = inflateChunk(chunks[1], m_limits.maxChunkBytes);
    if (!message)
        return message.error();
    contents.schema = std::move(schema).value();
    contents.message = std::move(message).value();
    return contents;
}
