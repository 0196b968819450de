#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <mutex>

class RegularFile;

// Reading a ZIP archive held in memory, with limits, for archives from outside.
// Safe to share between threads: reads are serialised inside.
class ZipReader {
public:
    struct Limits {
        qint64 maxEntries = 100000;
    };

    // Fails for bytes that are not a ZIP archive, archives with more entries than the
    // limit (checked before the directory is read), and entry names that are absolute,
    // hold "..", a backslash or a NUL character.
    static Result<std::shared_ptr<ZipReader>> open(QByteArray bytes, Limits limits);
    static Result<std::shared_ptr<ZipReader>> open(QByteArray bytes) { return open(std::move(bytes), Limits{}); }
    // The same for an open file, read through its directory: only the archive's end, its
    // directory and the entries asked for are ever read, whatever the file's size.
    static Result<std::shared_ptr<ZipReader>> open(const RegularFile& file, Limits limits);
    ~ZipReader();

    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const QStringList& names() const { return m_names; }
    bool contains(const QString& name) const { return m_names.contains(name); }

    // The entry's bytes. Fails when the entry is missing, damaged (its CRC does not match)
    // or holds more than maxSize bytes once inflated, whatever its header says.
    Result<QByteArray> read(const QString& name, qint64 maxSize) const;
    // The inflated size the directory gives for the entry (a claim: read() holds to its
    // bound whatever it says), none when the entry is missing or its size is not given.
    std::optional<quint64> declaredSize(const QString& name) const;

    // An entry as it is stored: its bytes still deflated (or stored), its CRC-32 and its
    // inflated size, for writers that copy an unchanged entry without inflating it. Fails
    // for entries stored any other way, encrypted, or larger than maxSize as stored.
    struct StoredEntry {
        QByteArray bytes;
        quint32 crc = 0;
        quint64 size = 0;
        bool deflated = false;
    };
    Result<StoredEntry> readStored(const QString& name, qint64 maxSize) const;

private:
    ZipReader() = default;
    // Opens the archive over `source` (taken) and lists its entries.
    Result<bool> start(struct zip_source* source, const Limits& limits);

    QByteArray m_bytes;
    QStringList m_names;
    struct zip* m_archive = nullptr;
    mutable std::mutex m_mutex;
};

// Building a ZIP archive in memory.
class ZipWriter {
public:
    // Adds an entry; compressed entries are deflated, others are stored as they are.
    void add(const QString& name, const QByteArray& bytes, bool compress);
    // The archive's bytes, or a failure from the ZIP library.
    Result<QByteArray> finish() const;

private:
    struct Entry {
        QString name;
        QByteArray bytes;
        bool compress;
    };
    QList<Entry> m_entries;
};
