#pragma once

#include "core/Result.h"
#include "core/source/DocumentSource.h"
#include "core/source/TavelquillFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>


// Encodes one document as its native file again and again (the recovery snapshots of an
// open document), keeping what it encoded the time before:
// - a page whose layer list is still the stored list of last time is not encoded again;
// - a changed page encodes again only the runs of top-level layers that changed (the page
//   entry is a deflate stream made of independently deflated runs, each ending on a byte
//   boundary, so unchanged runs are copied as they are);
// - pages whose content is still the one in the file the document was read from are
//   copied from that file still deflated, without being decoded;
// - the preview is drawn again only when the cover page changed.
// The file reads like TavelquillFile::write's (the same entries and page text); its bytes
// differ. One thread at a time (the recovery queue); the source may change meanwhile on
// other threads, since pages are taken from it as immutable snapshots.
class SnapshotEncoder {
public:
    // What the last encode did, page by page and run by run.
    struct Counts {
        int pagesCopied = 0;  // taken from the file the document was read from
        int pagesReused = 0;  // unchanged since the last encode
        int pagesEncoded = 0; // changed or new: some of their runs were encoded
        int runsEncoded = 0;
        int runsReused = 0;
        bool previewDrawn = false;
    };

    SnapshotEncoder();
    ~SnapshotEncoder();
    SnapshotEncoder(const SnapshotEncoder&) = delete;
    SnapshotEncoder& operator=(const SnapshotEncoder&) = delete;

    // The file's bytes, as pieces to be written one after another (most of them shared
    // with what the encoder keeps). Fails like TavelquillFile::write.
    Result<QList<QByteArray>> encode(const DocumentSource& source, const TavelquillFile::Options& options);
    const Counts& lastCounts() const { return m_counts; }
    // Whether the last encode failed only because its frame (no ZIP64: below 4 GiB and
    // 65,535 entries) cannot hold the document, which the whole-document writer can.
    // Other failures (a bound of the file passed) would fail that writer too.
    bool lastNeedsWholeWriter() const { return m_needsWholeWriter; }
    // What the file of the last successful encode holds, apart from its time stamps (entry
    // names, sizes and CRC-32s): two encodes with equal keys make the same document.
    const QByteArray& lastContentKey() const { return m_contentKey; }

    // Top-level layers per run: a one-layer edit encodes at most this many layers again.
    static constexpr int layersPerRun = 64;

    struct Piece;
    struct Entry;
    struct PageCache;

private:
    Result<Entry> pageEntry(const DocumentSource& source, const DocumentSource::StoredPage& stored,
        const QString& id, PageCache& cache);

    QHash<QString, std::shared_ptr<PageCache>> m_pages; // by page id
    QHash<QString, quint32> m_pictureSums;               // picture key -> CRC-32 of its bytes
    struct Preview;
    std::unique_ptr<Preview> m_preview;
    Counts m_counts;
    bool m_needsWholeWriter = false;
    QByteArray m_contentKey;
};
