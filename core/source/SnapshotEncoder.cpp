#include "core/source/SnapshotEncoder.h"

#include "core/source/ModelJson.h"
#include "core/render/Parallel.h"

#include <QDateTime>
#include <QSet>
#include <QtEndian>

#include <zlib.h>

// --- Deflated pieces

// Text deflated on its own and ended with a sync flush: byte-aligned and not final, so
// pieces laid one after another (and closed by an empty final block) make one stream.
struct SnapshotEncoder::Piece {
    QByteArray deflated;
    quint32 crc = 0;
    quint64 size = 0;
    int depth = 0; // for a run of layers: how deep the lists below its layers nest
    QSet<QString> pictures; // for a run of layers: the picture keys they refer to
};

// An entry of the archive: its stored bytes in pieces, CRC-32 and inflated size.
struct SnapshotEncoder::Entry {
    QString name;
    QList<QByteArray> bytes;
    quint32 crc = 0;
    quint64 size = 0;
    bool deflated = false;
    int depth = 1; // for a page: ModelJson::layerDepth of its layers
    QSet<QString> pictures; // for a page: the picture keys it refers to

    quint64 storedSize() const
    {
        quint64 total = 0;
        for (const QByteArray& part : bytes)
            total += quint64(part.size());
        return total;
    }
};

// A run of top-level layers as encoded last time: [begin, end) of the cached list.
namespace {

struct Run {
    int begin = 0;
    int end = 0;
    std::shared_ptr<const SnapshotEncoder::Piece> piece;
};

} // namespace

struct SnapshotEncoder::PageCache {
    QString name;
    LayerList layers;
    std::vector<Run> runs;
    QHash<QString, int> runStarts; // id of a run's first layer -> index in runs
    Entry entry;
    bool valid = false;
    // The picture keys of the stored entry last copied from the file read, found once.
    std::shared_ptr<const TavelquillArchive> copiedFrom;
    int copiedIndex = -1;
    QSet<QString> copiedPictures;
};

struct SnapshotEncoder::Preview {
    QString pageID;
    LayerList layers;
    QByteArray png;
};

namespace {

constexpr int compressionLevel = 3;

SnapshotEncoder::Piece deflatePiece(const QByteArray& text)
{
    SnapshotEncoder::Piece piece;
    piece.size = quint64(text.size());
    piece.crc = quint32(crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(text.constData()), size_t(text.size())));
    z_stream stream{};
    if (deflateInit2(&stream, compressionLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("deflateInit2 failed");
    piece.deflated.resize(qsizetype(deflateBound(&stream, uLong(text.size())) + 16));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(piece.deflated.data());
    stream.avail_out = uInt(piece.deflated.size());
    deflate(&stream, Z_SYNC_FLUSH);
    piece.deflated.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return piece;
}

const SnapshotEncoder::Piece& commaPiece()
{
    static const SnapshotEncoder::Piece comma = deflatePiece(QByteArrayLiteral(","));
    return comma;
}

// The empty final block (fixed Huffman, end of block only) that ends the stream.
const QByteArray finalBlock = QByteArray("\x03\x00", 2);

void append(SnapshotEncoder::Entry& entry, const SnapshotEncoder::Piece& piece)
{
    entry.bytes.append(piece.deflated);
    entry.crc = quint32(crc32_combine(entry.crc, piece.crc, z_off_t(piece.size)));
    entry.size += piece.size;
}

SnapshotEncoder::Entry deflatedEntry(const QString& name, const QByteArray& text)
{
    SnapshotEncoder::Entry entry{name, {}, quint32(crc32_z(0, nullptr, 0)), 0, true};
    append(entry, deflatePiece(text));
    entry.bytes.append(finalBlock);
    return entry;
}

SnapshotEncoder::Entry storedEntry(const QString& name, const ZipReader::StoredEntry& stored)
{
    return SnapshotEncoder::Entry{name, {stored.bytes}, stored.crc, stored.size, stored.deflated};
}

// --- The archive's frame

void putLittle(QByteArray& out, quint64 value, int width)
{
    for (int i = 0; i < width; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

QPair<quint16, quint16> dosTimeAndDate()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    const quint16 dosTime = quint16((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
    const quint16 dosDate = quint16(((std::max(date.year(), 1980) - 1980) << 9) | (date.month() << 5) | date.day());
    return {dosTime, dosDate};
}

// Local headers, data, central directory and its end, without ZIP64: callers keep the
// archive below 4 GiB and 65,535 entries.
QList<QByteArray> frame(const QList<SnapshotEncoder::Entry>& entries)
{
    const auto [time, date] = dosTimeAndDate();
    QList<QByteArray> out;
    QByteArray directory;
    quint64 offset = 0;
    for (const SnapshotEncoder::Entry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const quint16 method = entry.deflated ? 8 : 0;
        const quint64 stored = entry.storedSize();
        QByteArray local;
        putLittle(local, 0x04034b50, 4);
        putLittle(local, 20, 2);     // version needed
        putLittle(local, 0x0800, 2); // names in UTF-8
        putLittle(local, method, 2);
        putLittle(local, time, 2);
        putLittle(local, date, 2);
        putLittle(local, entry.crc, 4);
        putLittle(local, stored, 4);
        putLittle(local, entry.size, 4);
        putLittle(local, quint64(name.size()), 2);
        putLittle(local, 0, 2);
        local.append(name);

        putLittle(directory, 0x02014b50, 4);
        putLittle(directory, 0x0314, 2); // made by: Unix, 2.0
        putLittle(directory, 20, 2);
        putLittle(directory, 0x0800, 2);
        putLittle(directory, method, 2);
        putLittle(directory, time, 2);
        putLittle(directory, date, 2);
        putLittle(directory, entry.crc, 4);
        putLittle(directory, stored, 4);
        putLittle(directory, entry.size, 4);
        putLittle(directory, quint64(name.size()), 2);
        putLittle(directory, 0, 2); // extra
        putLittle(directory, 0, 2); // comment
        putLittle(directory, 0, 2); // disk
        putLittle(directory, 0, 2); // internal attributes
        putLittle(directory, quint64(0100644) << 16, 4);
        putLittle(directory, offset, 4);
        directory.append(name);

        offset += quint64(local.size()) + stored;
        out.append(local);
        out.append(entry.bytes);
    }
    QByteArray end;
    putLittle(end, 0x06054b50, 4);
    putLittle(end, 0, 2);
    putLittle(end, 0, 2);
    putLittle(end, quint64(entries.size()), 2);
    putLittle(end, quint64(entries.size()), 2);
    putLittle(end, quint64(directory.size()), 4);
    putLittle(end, offset, 4);
    putLittle(end, 0, 2);
    out.append(directory);
    out.append(end);
    return out;
}

// The size of the file frame() makes of the entries.
quint64 frameSize(const QList<SnapshotEncoder::Entry>& entries)
{
    quint64 total = 22;
    for (const SnapshotEncoder::Entry& entry : entries)
        total += entry.storedSize() + 30 + 46 + 2 * quint64(entry.name.toUtf8().size());
    return total;
}

bool fitsWithoutZip64(const QList<SnapshotEncoder::Entry>& entries)
{
    quint64 total = 0;
    for (const SnapshotEncoder::Entry& entry : entries) {
        if (entry.size >= 0xFFFFFFFFull)
            return false;
        total += entry.storedSize() + 30 + 46 + 2 * quint64(entry.name.toUtf8().size());
    }
    return entries.size() < 0xFFFF && total + 22 < 0xFFFFFFFFull;
}

} // namespace

SnapshotEncoder::SnapshotEncoder() = default;
SnapshotEncoder::~SnapshotEncoder() = default;

// The page's entry, reusing the runs of layers that are the same stored layers as last
// time. `cache` holds last time's runs and receives this time's.
Result<SnapshotEncoder::Entry> SnapshotEncoder::pageEntry(const DocumentSource& source,
    const DocumentSource::StoredPage& stored, const QString& id, PageCache& cache)
{
    const QString name = TavelquillFile::pageEntryName(id);
    if (stored.archive) {
        // Unchanged since it was read (loaded or not): the file's entry is the page.
        if (const auto copied = stored.archive->storedPage(stored.archiveIndex)) {
            ++m_counts.pagesCopied;
            cache.valid = false;
            if (cache.copiedFrom != stored.archive || cache.copiedIndex != stored.archiveIndex) {
                const Result<QSet<QString>> refs = stored.archive->pictureRefs(stored.archiveIndex);
                // An entry whose text cannot be read keeps every picture of its file.
                const PictureTable& all = stored.archive->images();
                cache.copiedPictures = refs ? *refs : QSet<QString>(all.keyBegin(), all.keyEnd());
                cache.copiedFrom = stored.archive;
                cache.copiedIndex = stored.archiveIndex;
            }
            Entry entry = storedEntry(name, *copied);
            entry.pictures = cache.copiedPictures;
            return entry;
        }
    }
    // A page not yet loaded is loaded now; one whose stored data is damaged comes as it
    // does in the whole document, with its name and no layers.
    std::optional<Page> loaded = stored.page;
    if (!loaded) {
        // Found by id: the list may have changed since it was taken.
        const std::optional<int> now = source.indexOf(stored.ref.id);
        loaded = now ? source.page(*now) : std::nullopt;
    }
    Page page = loaded ? *loaded : Page(stored.ref.name, stored.ref.id);
    page.id = id;
    page.name = stored.ref.name;
    const bool sameLayers = page.layers.sharesStorageWith(cache.layers)
        || (page.layers.isEmpty() && cache.layers.isEmpty());
    if (cache.valid && cache.name == page.name && sameLayers) {
        ++m_counts.pagesReused;
        m_counts.runsReused += int(cache.runs.size());
        return cache.entry;
    }

    // Plan: runs of the old list that still match in full are kept; the layers between
    // them form new runs.
    const LayerList& layers = page.layers;
    const int count = layers.size();
    struct Planned {
        int begin = 0;
        int end = 0;
        std::shared_ptr<const Piece> piece; // set: reused
    };
    std::vector<Planned> plan;
    const auto addNew = [&](int from, int to) {
        for (int at = from; at < to; at += layersPerRun)
            plan.push_back({at, std::min(to, at + layersPerRun), nullptr});
    };
    int pending = 0;
    int i = 0;
    while (i < count) {
        const Run* match = nullptr;
        if (cache.valid) {
            const auto found = cache.runStarts.constFind(layers.at(i).id);
            if (found != cache.runStarts.cend()) {
                const Run& run = cache.runs[size_t(*found)];
                const int length = run.end - run.begin;
                bool same = i + length <= count;
                for (int k = 0; same && k < length; ++k)
                    same = layers.sharesLayerWith(i + k, cache.layers, run.begin + k);
                if (same)
                    match = &run;
            }
        }
        if (!match) {
            ++i;
            continue;
        }
        addNew(pending, i);
        plan.push_back({i, i + (match->end - match->begin), match->piece});
        i += match->end - match->begin;
        pending = i;
    }
    addNew(pending, count);

    std::vector<int> toEncode;
    for (int k = 0; k < int(plan.size()); ++k) {
        if (!plan[size_t(k)].piece)
            toEncode.push_back(k);
    }
    // Runs are independent: a large page encodes them on every core.
    parallelFor(int(toEncode.size()), [&](int n) {
        Planned& run = plan[size_t(toEncode[size_t(n)])];
        QByteArray text;
        for (int at = run.begin; at < run.end; ++at) {
            if (at > run.begin)
                text.append(',');
            text.append(ModelJson::layerText(layers.at(at)));
        }
        Piece piece = deflatePiece(text);
        for (int at = run.begin; at < run.end; ++at) {
            const LayerList& children = layers.at(at).kind.children;
            if (!children.isEmpty())
                piece.depth = std::max(piece.depth, ModelJson::layerDepth(children));
            for (const QString& key : layers.at(at).imageRefs())
                piece.pictures.insert(key);
        }
        run.piece = std::make_shared<const Piece>(std::move(piece));
    });

    Entry entry{name, {}, quint32(crc32_z(0, nullptr, 0)), 0, true};
    append(entry, deflatePiece(ModelJson::pageOpening(page)));
    PageCache next;
    next.name = page.name;
    next.layers = layers;
    for (size_t k = 0; k < plan.size(); ++k) {
        if (k > 0)
            append(entry, commaPiece());
        append(entry, *plan[k].piece);
        entry.depth = std::max(entry.depth, 1 + plan[k].piece->depth);
        entry.pictures.unite(plan[k].piece->pictures);
        next.runStarts.insert(layers.at(plan[k].begin).id, int(next.runs.size()));
        next.runs.push_back({plan[k].begin, plan[k].end, plan[k].piece});
    }
    append(entry, deflatePiece(ModelJson::pageClosing()));
    entry.bytes.append(finalBlock);
    next.entry = entry;
    next.valid = true;
    ++m_counts.pagesEncoded;
    m_counts.runsEncoded += int(toEncode.size());
    m_counts.runsReused += int(plan.size() - toEncode.size());
    cache = std::move(next);
    return entry;
}

Result<QList<QByteArray>> SnapshotEncoder::encode(const DocumentSource& source, const TavelquillFile::Options& options)
{
    m_counts = {};
    m_needsWholeWriter = false;
    m_contentKey.clear();
    const std::vector<DocumentSource::StoredPage> pages = source.storedPages();
    if (pages.empty())
        return Failure{QStringLiteral("A document needs at least one page.")};
    if (const auto problem = TavelquillFile::pageCountProblem(qsizetype(pages.size())))
        return *problem;
    QList<Entry> entries;
    QJsonArray pageList;
    QSet<QString> usedIDs;
    QHash<QString, std::shared_ptr<PageCache>> caches;
    for (const DocumentSource::StoredPage& stored : pages) {
        QString id = stored.ref.id;
        if (!TavelquillFile::isUsablePageID(id) || usedIDs.contains(id))
            id = Layer::newID();
        usedIDs.insert(id);
        const int layerCount = stored.page ? stored.page->layerCount() : stored.ref.layerCount;
        pageList.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), stored.ref.name},
            {QStringLiteral("layerCount"), layerCount}});
        std::shared_ptr<PageCache> cache = m_pages.value(id);
        if (!cache)
            cache = std::make_shared<PageCache>();
        const Result<Entry> entry = pageEntry(source, stored, id, *cache);
        if (!entry)
            return entry.error();
        if (const auto problem = TavelquillFile::pageProblem(stored.ref.name, qint64(entry->size), entry->depth))
            return *problem;
        entries.append(*entry);
        caches.insert(id, cache);
    }
    m_pages = caches; // pages gone from the document are forgotten

    // Only the pictures that some page refers to; the pages are all encoded by now, so a
    // document with too many pictures fails only here.
    QSet<QString> referenced;
    for (const Entry& entry : std::as_const(entries))
        referenced.unite(entry.pictures);
    const PictureTable images = source.images();
    QStringList keys;
    if (const auto problem = TavelquillFile::storedPictures(images, referenced, qsizetype(pages.size()), keys))
        return *problem;

    const int cover = std::clamp(options.coverPage, 0, int(pages.size()) - 1);
    const QByteArray head = TavelquillFile::documentText(pageList, cover);
    if (const auto problem = TavelquillFile::documentEntryProblem(head.size()))
        return *problem;
    entries.append(deflatedEntry(TavelquillFile::documentEntryName(), head));

    QHash<QString, quint32> sums;
    for (const QString& key : std::as_const(keys)) {
        const QByteArray bytes = images.value(key);
        const auto known = m_pictureSums.constFind(key);
        const quint32 crc = known != m_pictureSums.cend()
            ? *known
            : quint32(crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()), size_t(bytes.size())));
        sums.insert(key, crc);
        entries.append(Entry{key, {bytes}, crc, quint64(bytes.size()), false});
    }
    m_pictureSums = sums;

    // The preview: copied from the file while the cover page is still its own, kept while
    // the cover page's layers are the ones drawn last time, drawn afresh otherwise.
    const DocumentSource::StoredPage& coverPage = pages[size_t(cover)];
    QByteArray png;
    if (options.embedPreview) {
        bool found = false;
        if (coverPage.archive && coverPage.archive->coverPage() == coverPage.archiveIndex) {
            if (const auto copied = coverPage.archive->storedPreview()) {
                entries.append(storedEntry(TavelquillFile::previewEntryName(), *copied));
                found = true;
            }
        }
        if (!found) {
            std::optional<Page> page = coverPage.page;
            if (!page) {
                const std::optional<int> now = source.indexOf(coverPage.ref.id);
                page = now ? source.page(*now) : std::nullopt;
            }
            if (page && m_preview && m_preview->pageID == page->id && page->layers.sharesStorageWith(m_preview->layers)) {
                png = m_preview->png;
            } else if (page) {
                png = TavelquillFile::preview(*page, images, options);
                m_preview = std::make_unique<Preview>(Preview{page->id, page->layers, png});
                m_counts.previewDrawn = true;
            }
            if (!png.isEmpty())
                entries.append(Entry{TavelquillFile::previewEntryName(), {png}, quint32(crc32_z(crc32_z(0, nullptr, 0),
                    reinterpret_cast<const Bytef*>(png.constData()), size_t(png.size()))), quint64(png.size()), false});
        }
    }

    if (const auto problem = TavelquillFile::fileSizeProblem(qint64(frameSize(entries))))
        return *problem;
    if (!fitsWithoutZip64(entries)) {
        m_needsWholeWriter = true;
        return Failure{QStringLiteral("The document is too large for a snapshot.")};
    }
    for (const Entry& entry : std::as_const(entries)) {
        m_contentKey += entry.name.toUtf8() + '\0';
        putLittle(m_contentKey, entry.crc, 4);
        putLittle(m_contentKey, entry.size, 8);
        putLittle(m_contentKey, entry.storedSize(), 8);
        m_contentKey += entry.deflated ? '\1' : '\0';
    }
    return frame(entries);
}
