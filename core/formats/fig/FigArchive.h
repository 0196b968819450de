#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>

// The container of a Figma file: either a ZIP ("canvas.fig", "meta.json",
// "images/<sha1>") or the bare "fig-kiwi" archive. The archive is an 8-byte
// prelude, a little-endian uint32 version, then length-prefixed chunks: the
// compressed kiwi schema, the compressed message, and sometimes a preview.
// Each chunk is raw deflate or Zstandard, told apart by the zstd magic.
//
// All sizes are checked before use and every inflation is capped, so a
// hostile file ends in a Failure rather than in unbounded memory. Any thread.
class FigArchive {
public:
    struct Limits {
        // The file as read from disk.
        int64_t maxFileBytes = 1024ll << 20;
        // One inflated chunk (schema or message).
        int64_t maxChunkBytes = 512ll << 20;
        // What a chunk may inflate to, by its compressed size: real designs inflate to a few
        // times their size (under 10 in the files we know), so a chunk inflating past this is
        // a bomb, refused before it costs memory or time.
        int64_t inflateFloorBytes = 2ll << 20;
        int64_t maxInflateRatio = 32;
        // One picture entry of the ZIP, and all of them together.
        int64_t maxImageBytes = 256ll << 20;
        int64_t maxImagesTotalBytes = 1024ll << 20;
        int maxZipEntries = 100'000;
    };

    struct Contents {
        // "fig-kiwi" for design files.
        QByteArray prelude;
        uint32_t version = 0;
        // Inflated chunk 0 (binary schema) and chunk 1 (message).
        QByteArray schema;
        QByteArray message;
        // Picture entries of the ZIP by their hex name (the SHA-1 of the bytes,
        // without the "images/" folder); empty for a bare archive.
        QHash<QString, QByteArray> images;
    };

    FigArchive() = default;
    explicit FigArchive(Limits limits) : m_limits(limits) {}

    Result<Contents> readFile(const QString& path) const;
    Result<Contents> read(const QByteArray& bytes) const;

    // Inflates one chunk: Zstandard when it starts with the zstd magic, raw
    // deflate otherwise. Fails on truncated or corrupt data and beyond `cap`.
    static Result<QByteArray> inflateChunk(QByteArrayView chunk, int64_t cap);
    // The most a chunk of `compressedBytes` may inflate to under these limits.
    int64_t inflateCap(int64_t compressedBytes) const;

private:
    // Reads the ZIP over `source` (taken), bytes in memory or a file.
    Result<Contents> readZip(struct zip_source* source) const;
    Result<Contents> readKiwiArchive(QByteArrayView bytes) const;
    // Reads `length` bytes at `offset` of the archive (fewer past its end).
    using ReadAt = std::function<Result<QByteArray>(qint64 offset, qint64 length)>;
    Result<Contents> readKiwiArchive(qint64 size, const ReadAt& readAt) const;

    Limits m_limits;
};
