#include "core/model/Document.h"
#include "core/source/DocumentSource.h"
#include "core/source/ModelJson.h"
#include "core/source/SnapshotEncoder.h"
#include "core/source/TavelquillFile.h"

#include <QByteArray>
#include <QSet>

#include <cstddef>
#include <cstdint>

// A native file from anywhere is opened and saved the two ways the application saves: as a
// recovery snapshot (SnapshotEncoder, copying the pages it did not load from the file as they
// are) and as a Save does (TavelquillFile::write of the whole document). Each file must read
// back with every page and every layer, every picture a page refers to and no other, and both
// must read back alike. Then one page changes and the next snapshot, which reuses what the one
// before encoded, must hold the change and nothing else.

namespace {

[[noreturn]] void fault() { __builtin_trap(); }

int layerCount(const Page& page) { return int(page.layersInOrder().size()); }

// The keys of the pictures the layers show (a layer's picture may be missing from the file).
QSet<QString> shownPictures(const Document& document)
{
    QSet<QString> keys;
    for (const Page& page : document.pages)
        for (const Layer& layer : page.layersInOrder())
            if (layer.kind.isImage())
                keys.insert(layer.kind.imageKey);
    return keys;
}

// Every key a page's text names, however it names it: what a writer may keep.
QSet<QString> namedPictures(const Document& document)
{
    QSet<QString> keys;
    for (const Page& page : document.pages)
        keys.unite(ModelJson::pictureKeysInText(ModelJson::pageText(page)));
    return keys;
}

TavelquillFile::Contents readBack(const QByteArray& bytes)
{
    Result<TavelquillFile::Contents> contents = TavelquillFile::read(bytes);
    if (!contents)
        fault(); // what we write we must read
    return std::move(*contents);
}

// The file holds the document's pages, each with all its layers, and the pictures its pages
// refer to, byte for byte, and nothing else.
void expectHolds(const TavelquillFile::Contents& file, const Document& document, const PictureTable& pictures)
{
    if (file.document.pages.size() != document.pages.size())
        fault();
    for (qsizetype i = 0; i < document.pages.size(); ++i) {
        const Page& read = file.document.pages.at(i);
        const Page& page = document.pages.at(i);
        if (read.id != page.id || read.name != page.name || layerCount(read) != layerCount(page))
            fault();
    }
    for (const QString& key : shownPictures(document))
        if (pictures.contains(key) && file.images.value(key) != pictures.value(key))
            fault();
    const QSet<QString> named = namedPictures(document);
    for (auto it = file.images.cbegin(); it != file.images.cend(); ++it)
        if (!named.contains(it.key()) || pictures.value(it.key()) != it.value())
            fault();
}

QByteArray joined(const QList<QByteArray>& pieces)
{
    QByteArray whole;
    for (const QByteArray& piece : pieces)
        whole += piece;
    return whole;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto opened = DocumentSource::lqData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!opened)
        return 0;
    DocumentSource& source = **opened;
    // Every other page is loaded, so the snapshot both encodes pages and copies stored ones.
    for (int i = 0; i < source.pageCount(); i += 2)
        source.page(i);
    const TavelquillFile::Options options{source.coverPage(), false, 64, {}};
    SnapshotEncoder encoder;
    const Result<QList<QByteArray>> snapshot = encoder.encode(source, options);

    const Document document = source.fullDocument();
    for (int i = 0; i < source.pageCount(); ++i)
        if (!source.pageProblem(i).isEmpty())
            return 0; // a damaged page: a Save refuses to lose it, nothing to compare
    const PictureTable pictures = source.images();
    const Result<QByteArray> saved = TavelquillFile::write(document, pictures, options);
    if (!saved)
        return 0; // past a bound of the file, which the snapshot meets too
    const TavelquillFile::Contents savedFile = readBack(*saved);
    expectHolds(savedFile, document, pictures);
    if (!snapshot)
        return 0;
    const TavelquillFile::Contents snapshotFile = readBack(joined(*snapshot));
    expectHolds(snapshotFile, document, pictures);
    for (qsizetype i = 0; i < document.pages.size(); ++i)
        if (ModelJson::pageText(snapshotFile.document.pages.at(i)) != ModelJson::pageText(savedFile.document.pages.at(i)))
            fault();

    // The frontmost layer of the last page with any goes; the next snapshot holds just that.
    for (int i = source.pageCount() - 1; i >= 0; --i) {
        std::optional<Page> page = source.page(i);
        if (!page || page->layers.isEmpty())
            continue;
        page->layers.removeAt(page->layers.size() - 1);
        source.replacePage(*page, i);
        const Result<QList<QByteArray>> again = encoder.encode(source, options);
        if (!again)
            fault(); // a document smaller than one that encoded
        const Document changed = source.fullDocument();
        const TavelquillFile::Contents changedFile = readBack(joined(*again));
        expectHolds(changedFile, changed, pictures);
        if (ModelJson::pageText(changedFile.document.pages.at(i)) != ModelJson::pageText(*page))
            fault();
        break;
    }
    return 0;
}
