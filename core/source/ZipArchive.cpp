/*
 * Reads and writes ZIP archives through libzip. ZipReader first finds the end-of-central-directory
 * record itself and refuses archives claiming more entries than allowed. It then lets libzip open
 * the directory, rejects unsafe entry names, and reads single entries on request, either inflated
 * within a size bound or as stored for copying. A mutex serialises every use of the libzip handle.
 * ZipWriter only collects entries, and finish builds the whole archive in memory in the order they
 * were added.
 */
#include "core/source/ZipArchive.h"

#include <zip.h>

#include <QtEndian>

#include "core/source/RegularFile.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include <unistd.h>

namespace {

// Little-endian value of `width` bytes at `at`; the caller keeps at + width within bytes. Example:
// bytes 0x34 0x12 with width 2 give 0x1234.
quint64 readLittle(const QByteArray& bytes, qsizetype at, int width)
{
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

// Reads `length` bytes at `offset` of the archive (fewer at its end).
using ReadAt = std::function<QByteArray(qint64 offset, qint64 length)>;

// The entry count of the archive's end-of-central-directory record (ZIP64 aware), read
// before the library builds its directory, or -1 when no record is found. Only the archive's
// last 64 KiB and the ZIP64 record are looked at, so a huge file costs no more than a small one.
qint64 declaredEntryCount(qint64 size, const ReadAt& readAt)
{
    // 22 is the fixed size of the end record, 65535 the longest comment after it and 20 the ZIP64
    // locator before it, so record and locator both fall in this tail.
    const qint64 tailStart = std::max<qint64>(0, size - 22 - 65535 - 20);
    const QByteArray tail = readAt(tailStart, size - tailStart);
    const qsizetype earliest = std::max<qsizetype>(0, tail.size() - 22 - 65535);
    // Scanning backward from the last place a whole record fits takes the latest signature, and
    // keeps every read of the record inside the tail.
    for (qsizetype at = tail.size() - 22; at >= earliest; --at) {
        if (readLittle(tail, at, 4) != 0x06054b50)
            continue;
        const quint64 count = readLittle(tail, at + 10, 2);
        // 0xFFFF in the entry count field defers to the ZIP64 record.
        if (count != 0xFFFF)
            return qint64(count);
        const qsizetype locator = at - 20;
        // The locator sits 20 bytes before the end record; without it a count of 0xFFFF cannot be
        // resolved.
        if (locator < 0 || readLittle(tail, locator, 4) != 0x07064b50)
            return -1;
        const quint64 record = readLittle(tail, locator + 8, 8);
        // The record's 56 bytes must lie inside the file.
        if (size < 56 || record > quint64(size - 56))
            return -1;
        const QByteArray head = readAt(qint64(record), 56);
        if (head.size() < 56 || readLittle(head, 0, 4) != 0x06064b50)
            return -1;
        const quint64 count64 = readLittle(head, 32, 8);
        // A count beyond qint64 is clamped, so the caller's comparison with maxEntries still
        // refuses it.
        return count64 > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                      : qint64(count64);
    }
    return -1;
}

bool isSafeName(const QString& name)
{
    // Example: "images/a" passes; "/x", "a\\b" and "a/../b" fail, as does any name holding a NUL.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QChar(0)) && !name.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

Failure damaged(const QString& what)
{
    return Failure{QStringLiteral("The archive is damaged: %1.").arg(what)};
}

// An entry found by name, and what the archive's directory says of it.
struct Entry {
    zip_uint64_t index = 0;
    zip_stat_t stat{};
};

Result<Entry> entryOf(zip_t* archive, const QString& name)
{
    const QByteArray encoded = name.toUtf8();
    // start lists names with the same ZIP_FL_ENC_GUESS, so a name from names() is found here under
    // the same decoding.
    const zip_int64_t index = zip_name_locate(archive, encoded.constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        return Failure{QStringLiteral("The archive has no entry \"%1\".").arg(name)};
    Entry entry;
    entry.index = zip_uint64_t(index);
    zip_stat_init(&entry.stat);
    if (zip_stat_index(archive, entry.index, 0, &entry.stat) != 0)
        return damaged(name);
    return entry;
}

} // namespace

Result<std::shared_ptr<ZipReader>> ZipReader::open(QByteArray bytes, Limits limits)
{
    // The count comes from the archive's own bytes, before libzip builds a directory that could
    // hold that many entries.
    const qint64 declared = declaredEntryCount(bytes.size(), [&bytes](qint64 offset, qint64 length) {
        return bytes.mid(qsizetype(offset), qsizetype(length));
    });
    if (declared < 0)
        return Failure{QStringLiteral("The file is not a ZIP archive.")};
    if (declared > limits.maxEntries)
        return Failure{QStringLiteral("The archive holds too many entries (%1).").arg(declared)};

    std::shared_ptr<ZipReader> reader(new ZipReader);
    // Moved in before the source is made: the buffer source points into m_bytes without copying,
    // and its last flag 0 leaves freeing to the reader, so the bytes live as long as m_archive.
    reader->m_bytes = std::move(bytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(reader->m_bytes.constData(), zip_uint64_t(reader->m_bytes.size()), 0, &error);
    zip_error_fini(&error);
    if (!source)
        return Failure{QStringLiteral("The archive cannot be read.")};
    if (Result<bool> opened = reader->start(source, limits); !opened)
        return opened.error();
    return reader;
}

Result<std::shared_ptr<ZipReader>> ZipReader::open(const RegularFile& file, Limits limits)
{
    // Holds a read failure met inside the lambda, which can only return bytes; it is checked
    // before count, since a failed read also makes the count -1.
    Result<qint64> declared = -1;
    const qint64 count = declaredEntryCount(file.size(), [&file, &declared](qint64 offset, qint64 length) {
        Result<QByteArray> bytes = file.readAt(offset, length);
        if (!bytes) {
            declared = bytes.error();
            return QByteArray();
        }
        return std::move(bytes).value();
    });
    if (!declared)
        return declared.error();
    if (count < 0)
        return Failure{QStringLiteral("The file is not a ZIP archive.")};
    if (count > limits.maxEntries)
        return Failure{QStringLiteral("The archive holds too many entries (%1).").arg(count)};
    // The library reads the directory and then each entry when asked, through a descriptor of
    // its own on the same open file: nothing else of the file is read.
    const int descriptor = ::dup(file.descriptor());
    FILE* stream = descriptor >= 0 ? ::fdopen(descriptor, "rb") : nullptr;
    if (!stream) {
        // On fdopen failure the duplicate is closed here; after success the stream owns it.
        if (descriptor >= 0)
            ::close(descriptor);
        return Failure{QStringLiteral("The archive cannot be read.")};
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(stream, 0, file.size(), &error);
    zip_error_fini(&error);
    if (!source) {
        // Once created, the source owns the stream; until then it is closed here.
        std::fclose(stream);
        return Failure{QStringLiteral("The archive cannot be read.")};
    }
    std::shared_ptr<ZipReader> reader(new ZipReader);
    if (Result<bool> opened = reader->start(source, limits); !opened)
        return opened.error();
    return reader;
}

Result<bool> ZipReader::start(zip_source_t* source, const Limits& limits)
{
    zip_error_t error;
    zip_error_init(&error);
    m_archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!m_archive) {
        // On failure libzip leaves the source with the caller, so it is freed here.
        zip_source_free(source);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return damaged(text);
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    // The library's own count is checked again, as it may differ from the one read from the end
    // record.
    if (count > limits.maxEntries)
        return Failure{QStringLiteral("The archive holds too many entries (%1).").arg(count)};
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(m_archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        // A name libzip cannot give becomes empty, which isSafeName refuses.
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        // One unsafe name refuses the whole archive, so later reads never meet one.
        if (!isSafeName(name))
            return damaged(QStringLiteral("an entry has an unsafe name"));
        m_names.append(name);
    }
    return true;
}

ZipReader::~ZipReader()
{
    // Opened read-only, the archive is discarded rather than closed, so nothing is written back.
    if (m_archive)
        zip_discard(m_archive);
}

Result<QByteArray> ZipReader::read(const QString& name, qint64 maxSize) const
{
    // The lock lets one shared reader serve callers on several threads while libzip sees one use
    // at a time.
    std::lock_guard lock(m_mutex);
    const Result<Entry> found = entryOf(m_archive, name);
    if (!found)
        return found.error();
    const zip_uint64_t index = found->index;
    const zip_stat_t& stat = found->stat;
    // The directory's size refuses an oversized entry early; the loop below still enforces maxSize
    // against the bytes actually produced.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(maxSize))
        return Failure{QStringLiteral("The entry \"%1\" is too large.").arg(name)};
    zip_file_t* file = zip_fopen_index(m_archive, index, 0);
    if (!file)
        return damaged(name);
    QByteArray bytes;
    // Room for what the header claims, but never more than the stored bytes can inflate to
    // (deflate packs at most about 1,032 bytes into one): a small file that claims a large
    // entry takes no memory for it.
    zip_uint64_t room = std::min<zip_uint64_t>(stat.size, zip_uint64_t(maxSize));
    if (stat.valid & ZIP_STAT_COMP_SIZE)
        room = std::min<zip_uint64_t>(room, stat.comp_size * 1032 + 65536);
    bytes.reserve(qsizetype(room));
    char buffer[65536];
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
        if (got < 0) {
            zip_fclose(file);
            return damaged(name);
        }
        if (got == 0)
            break;
        // Checked before appending, so bytes never grows past maxSize.
        if (bytes.size() + got > maxSize) {
            zip_fclose(file);
            return Failure{QStringLiteral("The entry \"%1\" is too large.").arg(name)};
        }
        bytes.append(buffer, qsizetype(got));
    }
    zip_fclose(file);
    return bytes;
}

std::optional<quint64> ZipReader::declaredSize(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    const Result<Entry> found = entryOf(m_archive, name);
    if (!found || !(found->stat.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    return quint64(found->stat.size);
}

Result<ZipReader::StoredEntry> ZipReader::readStored(const QString& name, qint64 maxSize) const
{
    std::lock_guard lock(m_mutex);
    const Result<Entry> found = entryOf(m_archive, name);
    if (!found)
        return found.error();
    const zip_uint64_t index = found->index;
    const zip_stat_t& stat = found->stat;
    // All four are needed to write the entry unchanged into another archive; a directory lacking
    // one counts as damaged.
    constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    if ((stat.valid & needed) != needed)
        return damaged(name);
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return Failure{QStringLiteral("The entry \"%1\" is encrypted.").arg(name)};
    // Only stored and deflated entries can be copied as they are.
    if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
        return Failure{QStringLiteral("The entry \"%1\" is compressed in a way that cannot be copied.").arg(name)};
    // Only the compressed size is bounded here; callers needing the inflated size bounded check
    // entry.size, as storedPage does.
    if (stat.comp_size > zip_uint64_t(maxSize))
        return Failure{QStringLiteral("The entry \"%1\" is too large.").arg(name)};
    // ZIP_FL_COMPRESSED gives the bytes as stored, without inflating them.
    zip_file_t* file = zip_fopen_index(m_archive, index, ZIP_FL_COMPRESSED);
    if (!file)
        return damaged(name);
    StoredEntry entry;
    entry.crc = stat.crc;
    entry.size = stat.size;
    entry.deflated = stat.comp_method == ZIP_CM_DEFLATE;
    entry.bytes.resize(qsizetype(stat.comp_size));
    qsizetype filled = 0;
    while (filled < entry.bytes.size()) {
        const zip_int64_t got = zip_fread(file, entry.bytes.data() + filled, zip_uint64_t(entry.bytes.size() - filled));
        // An error or early end stops the loop; the length check below turns a short read into a
        // failure.
        if (got <= 0)
            break;
        filled += qsizetype(got);
    }
    zip_fclose(file);
    if (filled != entry.bytes.size())
        return damaged(name);
    return entry;
}

void ZipWriter::add(const QString& name, const QByteArray& bytes, bool compress)
{
    // Entries are only collected; nothing is compressed until finish.
    m_entries.append({name, bytes, compress});
}

Result<QByteArray> ZipWriter::finish() const
{
    zip_error_t error;
    zip_error_init(&error);
    // The archive is written into this empty in-memory buffer.
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!target)
        return Failure{QStringLiteral("Could not start the archive.")};
    // zip_close would otherwise free the target with the archive; the extra reference lets its
    // bytes be read afterwards, and each path then frees it once.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, nullptr);
    // Discards the archive if still open and drops the kept target, so each failure path releases
    // both.
    auto fail = [&](const QString& text) -> Result<QByteArray> {
        if (archive)
            zip_discard(archive);
        zip_source_free(target);
        return Failure{text};
    };
    if (!archive)
        return fail(QStringLiteral("Could not start the archive."));
    for (const Entry& entry : m_entries) {
        // With last flag 0 the source points at entry.bytes without copying or freeing it;
        // m_entries keeps those bytes alive until zip_close reads them.
        zip_source_t* data = zip_source_buffer(archive, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0);
        const QByteArray name = entry.name.toUtf8();
        const zip_int64_t index = data ? zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A source zip_file_add did not take is still the caller's to free.
            if (data)
                zip_source_free(data);
            return fail(QStringLiteral("Could not add \"%1\" to the archive.").arg(entry.name));
        }
        // Deflate at level 3; stored entries take level 0.
        zip_set_file_compression(archive, zip_uint64_t(index), entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
            entry.compress ? 3 : 0);
    }
    if (zip_close(archive) != 0)
        return fail(QString::fromUtf8(zip_strerror(archive)));
    // zip_close has freed the archive, so fail must not discard it again.
    archive = nullptr;
    QByteArray bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(target, &stat) != 0 || zip_source_open(target) != 0)
        return fail(QStringLiteral("Could not finish the archive."));
    bytes.resize(qsizetype(stat.size));
    const zip_int64_t got = zip_source_read(target, bytes.data(), stat.size);
    zip_source_close(target);
    zip_source_free(target);
    // target was already freed above, so this failure returns directly rather than through fail,
    // which would free it a second time.
    if (got != zip_int64_t(stat.size))
        return Failure{QStringLiteral("Could not finish the archive.")};
    return bytes;
}
