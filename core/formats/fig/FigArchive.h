#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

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

private:
    Result<Contents> readZip(const QByteArray& bytes) const;
    Result<Contents> readKiwiArchive(QByteArrayView bytes) const;

    Limits m_limits;
};
