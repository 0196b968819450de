/*
 * Writes a document into the native ZIP file and opens such files again, both within one set of
 * bounds kept in limits(). write checks the page count and the pictures before encoding any page,
 * and draws the cover preview on a separate thread while the pages are encoded. It checks each
 * page text and document.json as they are made, and the finished archive's size last. Reading goes
 * through TavelquillArchive: opening reads and checks document.json and every picture at once, and
 * each page's entry is read only when loadPage, pictureRefs or storedPage asks for it. The bounds
 * and the default preview renderer are process-wide, each guarded by its own mutex.
 */
#include "core/source/TavelquillFile.h"

#include "core/render/PngEncoder.h"
#include "core/source/ModelJson.h"
#include "core/source/PictureKey.h"
#include "core/source/RegularFile.h"

#include <tavelquill/Version.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <future>
#include <mutex>

namespace {

const QString documentEntry = QStringLiteral("document.json");
const QString previewEntry = QStringLiteral("preview.png");
const QString formatName = QStringLiteral("com.tavelquill.document");
const QString generatorName = QStringLiteral("Tavelquill");

// Guards defaultPreviewRenderer, which setPreviewRenderer may replace while a save on another
// thread copies it.
std::mutex previewMutex;
TavelquillFile::PreviewRenderer defaultPreviewRenderer;

// Guards currentLimits; callers take a copy through limits(), so one call works against one
// consistent set of bounds.
std::mutex limitsMutex;
// Starts at the Limits defaults, the max… constants, until setLimits replaces it.
TavelquillFile::Limits currentLimits;

// Sizes as the messages give them: whole megabytes, rounded up so that a size just past
// a bound never reads as the bound itself; below a megabyte, in kilobytes or bytes.
QString sizeText(qint64 bytes)
{
    // Example: 1,048,577 bytes gives (1,048,577 + 1,048,575) >> 20 = 2, so "2 MB"; exactly
    // 1,048,576 gives 1.
    if (bytes >= (1 << 20))
        return QStringLiteral("%L1 MB").arg((bytes + (1 << 20) - 1) >> 20);
    // Example: 1,500 bytes gives (1,500 + 1,023) >> 10 = 2, so "2 KB".
    if (bytes >= 1024)
        return QStringLiteral("%L1 KB").arg((bytes + 1023) >> 10);
    return QStringLiteral("%L1 bytes").arg(bytes);
}

QString pageEntry(const QString& pageID)
{
    // The entry name is built straight from the id, which is why ids pass isSafePageID first:
    // "abc" becomes "pages/abc.json".
    return QStringLiteral("pages/") + pageID + QStringLiteral(".json");
}

bool isSafePageID(const QString& id)
{
    // One to 64 letters, digits, underscores or hyphens, so an id can add no slash, dot or other
    // separator to its entry name.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

Failure damaged(const QString& why)
{
    return Failure{QStringLiteral("The document is damaged: %1.").arg(why)};
}

Result<QJsonObject> parseObject(const QByteArray& bytes, const QString& what)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    // Text that parses as an array or a scalar fails too, since callers read fields from an
    // object.
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return damaged(QStringLiteral("%1 is not valid JSON").arg(what));
    return json.object();
}

// The renderer that draws the preview, none when the options ask for no preview.
TavelquillFile::PreviewRenderer previewRenderer(const TavelquillFile::Options& options)
{
    // embedPreview false wins even over a renderer given in the options.
    if (!options.embedPreview)
        return {};
    if (options.renderPreview)
        return options.renderPreview;
    // Copied under the lock so a concurrent setPreviewRenderer cannot change the function
    // mid-copy; the copy is then called without the lock.
    std::lock_guard lock(previewMutex);
    return defaultPreviewRenderer;
}

QByteArray previewPNG(const Page& cover, const PictureTable& images, const TavelquillFile::Options& options,
    const TavelquillFile::PreviewRenderer& render)
{
    if (!render)
        return {};
    // The renderer is told the preview size, but its image is scaled below whether or not it
    // honoured it.
    QImage image = render(cover, images, options.previewSize);
    if (image.isNull())
        return {};
    const int longest = std::max(image.width(), image.height());
    // A previewSize below 1 keeps the renderer's size. Example: 2048 × 1024 with size 1024 scales
    // to 1024 × 512.
    if (options.previewSize >= 1 && longest > options.previewSize)
        image = image.scaled(QSize(int(options.previewSize), int(options.previewSize)), Qt::KeepAspectRatio,
            Qt::SmoothTransformation);
    // An encoding failure gives an empty array, which callers treat as no preview.
    return PngEncoder::encode(image).value_or(QByteArray());
}

} // namespace

// --- Writing

Result<QByteArray> TavelquillFile::write(const Document& document, const PictureTable& images, const Options& options)
{
    if (document.pages.isEmpty())
        return Failure{QStringLiteral("A document needs at least one page.")};
    if (const auto problem = pageCountProblem(document.pages.size()))
        return *problem;
    // The pictures are counted before any page is encoded: a document with too many fails
    // at once.
    QSet<QString> referenced;
    // This union is what storedPictures filters images by, so pictures no page refers to stay out
    // of the file.
    for (const Page& page : document.pages)
        referenced.unite(page.imageRefs());
    QStringList keys;
    if (const auto problem = storedPictures(images, referenced, document.pages.size(), keys))
        return *problem;
    // The preview is drawn meanwhile, on a thread of its own.
    const int cover = std::clamp(options.coverPage, 0, int(document.pages.size()) - 1);
    std::future<QByteArray> preview;
    if (const PreviewRenderer render = previewRenderer(options)) {
        // The lambda holds document, images and options by reference; every early return below
        // still waits for it, because the destructor of a future from std::async blocks until the
        // task ends.
        preview = std::async(std::launch::async, [&document, &images, &options, render, cover] {
            return previewPNG(document.pages[cover], images, options, render);
        });
    }
    ZipWriter zip;
    QJsonArray pageList;
    QSet<QString> usedIDs;
    for (const Page& page : document.pages) {
        // Ids that cannot name an entry, or repeat, get a fresh one in the file.
        QString id = page.id;
        if (!isSafePageID(id) || usedIDs.contains(id))
            id = Layer::newID();
        usedIDs.insert(id);
        // Only the stored copy is renamed, leaving the caller's document untouched; pageList gets
        // the same id, so document.json names the entry actually written.
        Page stored = page;
        stored.id = id;
        pageList.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), page.name},
            {QStringLiteral("layerCount"), page.layerCount()}});
        QByteArray text = ModelJson::pageText(stored);
        // The size bound applies to the encoded text, so a page is encoded before it can be
        // refused; the first page past a bound stops the save and is named in the message.
        if (const auto problem = pageProblem(page.name, text.size(), ModelJson::layerDepth(page.layers)))
            return *problem;
        zip.add(pageEntry(id), std::move(text), true);
    }
    // documentText clamps coverPage against the page list, which holds one object per page, so it
    // agrees with the cover drawn above.
    const QByteArray head = documentText(pageList, options.coverPage);
    if (const auto problem = documentEntryProblem(head.size()))
        return *problem;
    zip.add(documentEntry, head, true);
    // storedPictures sorted the keys, so the same document puts its pictures into the archive in
    // the same order.
    for (const QString& key : std::as_const(keys))
        zip.add(key, images.value(key), false);
    if (preview.valid()) {
        // get() waits if the preview is still being drawn; an empty result, from no image or a
        // failed encoding, adds no entry.
        if (const QByteArray png = preview.get(); !png.isEmpty())
            zip.add(previewEntry, png, false);
    }
    Result<QByteArray> bytes = zip.finish();
    if (bytes) {
        // The file size is known only once the archive is built, so this bound is checked last; a
        // failure of finish itself is returned as it is.
        if (const auto problem = fileSizeProblem(bytes->size()))
            return *problem;
    }
    return bytes;
}

// --- Limits

TavelquillFile::Limits TavelquillFile::limits()
{
    // Returns a copy, so a later setLimits does not change bounds a caller already holds.
    std::lock_guard lock(limitsMutex);
    return currentLimits;
}

void TavelquillFile::setLimits(const Limits& limits)
{
    std::lock_guard lock(limitsMutex);
    currentLimits = limits;
}

std::optional<Failure> TavelquillFile::pageCountProblem(qsizetype pages)
{
    // A count equal to the bound passes: 10,000 pages with a bound of 10,000 is no problem.
    const int most = limits().pages;
    if (pages <= most)
        return std::nullopt;
    return Failure{QStringLiteral("The document has %L1 pages, and a Tavelquill document holds at most %L2.")
                       .arg(pages).arg(most)};
}

std::optional<Failure> TavelquillFile::pageProblem(const QString& pageName, qint64 textSize, int layerDepth)
{
    // Depth is checked before size; both depths in the message are one less than the values
    // compared.
    if (layerDepth > ModelJson::maxLayerDepth)
        return Failure{QStringLiteral("The page “%1” has groups nested %L2 deep, and a page holds groups nested at "
                                      "most %L3 deep.").arg(pageName).arg(layerDepth - 1).arg(ModelJson::maxLayerDepth - 1)};
    const qint64 most = limits().pageEntrySize;
    if (textSize <= most)
        return std::nullopt;
    return Failure{QStringLiteral("The page “%1” is too large to save: its layers take %2, and a page holds at "
                                  "most %3. Move some of its layers to another page.")
                       .arg(pageName, sizeText(textSize), sizeText(most))};
}

std::optional<Failure> TavelquillFile::documentEntryProblem(qint64 textSize)
{
    const qint64 most = limits().documentEntrySize;
    if (textSize <= most)
        return std::nullopt;
    return Failure{QStringLiteral("The list of pages is too large to save: it takes %1, and a document holds at "
                                  "most %2. Shorten the page names.").arg(sizeText(textSize), sizeText(most))};
}

std::optional<Failure> TavelquillFile::storedPictures(const PictureTable& images, const QSet<QString>& referenced,
    qsizetype pages, QStringList& keys)
{
    keys = images.keys();
    // A key is kept only when some page refers to it and PictureKey accepts it; the others are
    // neither counted nor written.
    keys.removeIf([&referenced](const QString& key) { return !referenced.contains(key) || !PictureKey::isValid(key); });
    keys.sort();
    qint64 size = 0;
    for (const QString& key : std::as_const(keys))
        size += images.value(key).size();
    // The two extra entries are document.json and preview.png, counted even when no preview is
    // drawn, so the outcome does not depend on the renderer.
    return picturesProblem(size, keys.size(), pages + 2);
}

std::optional<Failure> TavelquillFile::picturesProblem(qint64 totalSize, qsizetype count, qsizetype otherEntries)
{
    const Limits bounds = limits();
    if (totalSize > bounds.picturesSize)
        return Failure{QStringLiteral("The document's pictures are too large to save: together they take %1, and a "
                                      "document holds at most %2 of pictures.")
                           .arg(sizeText(totalSize), sizeText(bounds.picturesSize))};
    // Example: entries 10 and 3 pages give otherEntries 5, so at most 5 pictures; 6 fails with "6,
    // and a document with 3 pages holds at most 5".
    if (count + otherEntries > bounds.entries)
        return Failure{QStringLiteral("The document has too many pictures to save: %L1, and a document with %L2 "
                                      "pages holds at most %L3.")
                           .arg(count).arg(otherEntries - 2).arg(std::max<qint64>(0, bounds.entries - otherEntries))};
    return std::nullopt;
}

std::optional<Failure> TavelquillFile::fileSizeProblem(qint64 fileSize)
{
    const qint64 most = limits().fileSize;
    if (fileSize <= most)
        return std::nullopt;
    return Failure{QStringLiteral("The document is too large to save: its file would take %1, and a document "
                                  "file holds at most %2.").arg(sizeText(fileSize), sizeText(most))};
}

QByteArray TavelquillFile::documentText(const QJsonArray& pageList, int coverPage)
{
    // open refuses files whose version is larger than formatVersion, so files written here always
    // pass that check.
    QJsonObject head{{QStringLiteral("format"), formatName}, {QStringLiteral("version"), formatVersion},
        {QStringLiteral("generator"), QString(generatorName + QLatin1Char(' ') + QStringLiteral(TAVELQUILL_VERSION))},
        {QStringLiteral("coverPage"), std::clamp(coverPage, 0, std::max(0, int(pageList.size()) - 1))},
        {QStringLiteral("pages"), pageList}};
    return QJsonDocument(head).toJson(QJsonDocument::Compact);
}

QByteArray TavelquillFile::preview(const Page& cover, const PictureTable& images, const Options& options)
{
    return previewPNG(cover, images, options, previewRenderer(options));
}

// These hand on the file-private names and checks, so encoders assembling the file themselves use
// the same ones as write and open.
bool TavelquillFile::isUsablePageID(const QString& id) { return isSafePageID(id); }
QString TavelquillFile::pageEntryName(const QString& pageID) { return pageEntry(pageID); }
QString TavelquillFile::documentEntryName() { return documentEntry; }
QString TavelquillFile::previewEntryName() { return previewEntry; }

void TavelquillFile::setPreviewRenderer(PreviewRenderer renderer)
{
    std::lock_guard lock(previewMutex);
    defaultPreviewRenderer = std::move(renderer);
}

// --- Reading

Result<std::shared_ptr<const TavelquillArchive>> TavelquillArchive::open(QByteArray bytes)
{
    // The entry bound applies before the archive's directory is built.
    auto zip = ZipReader::open(std::move(bytes), ZipReader::Limits{TavelquillFile::limits().entries});
    if (!zip)
        return Failure{QStringLiteral("This is not a Tavelquill document. %1").arg(zip.error().message)};
    return open(std::move(zip).value());
}

Result<std::shared_ptr<const TavelquillArchive>> TavelquillArchive::openFile(const QString& path)
{
    Result<RegularFile> file = RegularFile::open(path);
    if (!file)
        return file.error();
    const TavelquillFile::Limits limits = TavelquillFile::limits();
    // A file larger than fileSize is refused before any of it is read as an archive.
    if (file->size() > limits.fileSize)
        return Failure{QStringLiteral("The file \"%1\" is too large to open.").arg(path)};
    auto zip = ZipReader::open(*file, ZipReader::Limits{limits.entries});
    if (!zip)
        return Failure{QStringLiteral("This is not a Tavelquill document. %1").arg(zip.error().message)};
    return open(std::move(zip).value());
}

Result<std::shared_ptr<const TavelquillArchive>> TavelquillArchive::open(std::shared_ptr<ZipReader> zip)
{
    const TavelquillFile::Limits limits = TavelquillFile::limits();
    auto archive = std::make_shared<TavelquillArchive>();
    archive->m_zip = std::move(zip);
    const auto headBytes = archive->m_zip->read(documentEntry, limits.documentEntrySize);
    const std::optional<quint64> headSize = archive->m_zip->declaredSize(documentEntry);
    // The read is bounded by documentEntrySize; the declared size only chooses the message, so an
    // oversized entry reports its size and any other failure reports an unusable document.json.
    if (!headBytes && headSize && *headSize > quint64(limits.documentEntrySize))
        return Failure{QStringLiteral("The document's list of pages is too large to open.")};
    if (!headBytes)
        return Failure{QStringLiteral("This is not a Tavelquill document: it has no usable document.json.")};
    const auto head = parseObject(*headBytes, documentEntry);
    if (!head)
        return head.error();
    // The format must match exactly; a missing one fails too.
    if (head->value(QStringLiteral("format")).toString() != formatName)
        return Failure{QStringLiteral("This is not a Tavelquill document.")};
    // toInt(-1) turns a missing or non-integer version into -1, which fails as "no format
    // version".
    const int version = head->value(QStringLiteral("version")).toInt(-1);
    if (version < 1)
        return damaged(QStringLiteral("it has no format version"));
    // Older versions pass; newer ones get their own message.
    if (version > TavelquillFile::formatVersion)
        return Failure{QStringLiteral("This document was made by a newer version of Tavelquill.")};
    const QJsonValue pages = head->value(QStringLiteral("pages"));
    if (!pages.isArray() || pages.toArray().isEmpty())
        return damaged(QStringLiteral("it lists no pages"));
    if (pages.toArray().size() > limits.pages)
        return damaged(QStringLiteral("it lists too many pages"));
    QSet<QString> ids;
    for (const QJsonValue& entry : pages.toArray()) {
        const QJsonObject object = entry.toObject();
        // A missing, non-integer or negative layerCount becomes 0.
        PageEntry page{object.value(QStringLiteral("id")).toString(), object.value(QStringLiteral("name")).toString(),
            std::max(0, object.value(QStringLiteral("layerCount")).toInt())};
        // A non-object entry reads as an empty object above and fails here on its empty id.
        if (!entry.isObject() || !isSafePageID(page.id) || ids.contains(page.id)
            || !object.value(QStringLiteral("name")).isString())
            return damaged(QStringLiteral("its page list is not usable"));
        // Only presence is checked here; the page's text is read and checked when the page is
        // loaded.
        if (!archive->m_zip->contains(pageEntry(page.id)))
            return damaged(QStringLiteral("the page \"%1\" is missing").arg(page.name));
        // Ids are recorded as they pass, so a later entry repeating one fails above.
        ids.insert(page.id);
        archive->m_pages.append(page);
    }
    // The page list is not empty here, so the upper bound is at least 0; a missing coverPage reads
    // as 0.
    archive->m_coverPage = std::clamp(head->value(QStringLiteral("coverPage")).toInt(0), 0, int(archive->m_pages.size()) - 1);
    const QString generator = head->value(QStringLiteral("generator")).toString();
    // "Tavelquill" alone or followed by a space counts as this program and leaves origin empty;
    // any other non-empty generator is kept, cut to 200 characters.
    if (!generator.isEmpty() && !generator.startsWith(generatorName + QLatin1Char(' ')) && generator != generatorName)
        archive->m_origin = generator.left(200);

    qint64 picturesSize = 0;
    for (const QString& name : archive->m_zip->names()) {
        // Names that are not picture keys, such as the pages and the preview, are skipped.
        if (!PictureKey::isValid(name))
            continue;
        // Each picture may take what the ones before it left of the budget for all.
        const qint64 left = limits.picturesSize - picturesSize;
        const std::optional<quint64> declared = archive->m_zip->declaredSize(name);
        // The directory's claim refuses an oversized picture before inflating it; the bounded read
        // below catches entries larger than they claim. Example: with 1 GiB for all and a first
        // picture of 700 MiB, the second may take at most 324 MiB.
        if (declared && *declared > quint64(left))
            return Failure{QStringLiteral("The document's pictures are too large to open.")};
        auto bytesRead = archive->m_zip->read(name, left);
        // A failure to read one picture fails the whole open.
        if (!bytesRead)
            return bytesRead.error();
        picturesSize += bytesRead->size();
        archive->m_images.insert(name, *bytesRead);
    }
    return std::shared_ptr<const TavelquillArchive>(std::move(archive));
}

Result<QByteArray> TavelquillArchive::pageText(int index) const
{
    // Messages count pages from 1: index 3 of 3 pages reports "There is no page 4.".
    if (index < 0 || index >= m_pages.size())
        return Failure{QStringLiteral("There is no page %1.").arg(index + 1)};
    // Each call reads the entry afresh; nothing of a page is kept in the archive.
    return m_zip->read(pageEntry(m_pages[index].id), TavelquillFile::limits().pageEntrySize);
}

Result<QSet<QString>> TavelquillArchive::pictureRefs(int index) const
{
    const Result<QByteArray> text = pageText(index);
    if (!text)
        return text.error();
    return ModelJson::pictureKeysInText(*text);
}

Result<Page> TavelquillArchive::loadPage(int index) const
{
    const auto bytes = pageText(index);
    if (!bytes)
        return bytes.error();
    // pageText has already checked index, so this is in range.
    const PageEntry& entry = m_pages[index];
    bool validJson = true;
    // decodePageText sets validJson to tell text that is not JSON from JSON that does not describe
    // a page, which picks the message below.
    auto page = ModelJson::decodePageText(*bytes, validJson);
    if (!page && !validJson)
        return damaged(QStringLiteral("page \"%1\" is not valid JSON").arg(entry.name));
    if (!page)
        return damaged(QStringLiteral("page \"%1\": %2").arg(entry.name, page.error().message));
    // Id and name come from document.json, overriding whatever the page text holds.
    page->id = entry.id;
    page->name = entry.name;
    return page;
}

Result<ZipReader::StoredEntry> TavelquillArchive::storedPage(int index) const
{
    if (index < 0 || index >= m_pages.size())
        return Failure{QStringLiteral("There is no page %1.").arg(index + 1)};
    const qint64 most = TavelquillFile::limits().pageEntrySize;
    auto stored = m_zip->readStored(pageEntry(m_pages[index].id), most);
    // readStored bounds only the compressed size; this also bounds the inflated size, so a copied
    // page still reads back within pageEntrySize.
    if (stored && stored->size > quint64(most))
        return Failure{QStringLiteral("The entry \"%1\" is too large.").arg(pageEntry(m_pages[index].id))};
    return stored;
}

Result<ZipReader::StoredEntry> TavelquillArchive::storedPreview() const
{
    // The preview is bounded by the fixed maxPictureSize, not by setLimits.
    return m_zip->readStored(previewEntry, TavelquillFile::maxPictureSize);
}

Result<TavelquillFile::Contents> TavelquillFile::read(const QByteArray& bytes)
{
    const auto archive = Archive::open(bytes);
    if (!archive)
        return archive.error();
    return contentsOf(**archive);
}

Result<TavelquillFile::Contents> TavelquillFile::contentsOf(const Archive& archive)
{
    Contents contents;
    contents.images = archive.images();
    contents.coverPage = archive.coverPage();
    contents.origin = archive.origin();
    // Pages are decoded in order; the first that fails ends the read with its failure.
    for (int i = 0; i < archive.pages().size(); ++i) {
        auto page = archive.loadPage(i);
        if (!page)
            return page.error();
        contents.document.pages.append(std::move(page).value());
    }
    return contents;
}

Result<QByteArray> TavelquillFile::readBytes(const QString& path)
{
    Result<RegularFile> file = RegularFile::open(path);
    if (!file)
        return file.error();
    // Unlike readFile, this loads the whole file into memory, bounded by fileSize.
    return file->readAll(limits().fileSize, QStringLiteral("The file \"%1\" is too large to open.").arg(path));
}

Result<TavelquillFile::Contents> TavelquillFile::readFile(const QString& path)
{
    // openFile reads only the directory, document.json and the pictures up front; contentsOf then
    // reads each page.
    const auto archive = Archive::openFile(path);
    if (!archive)
        return archive.error();
    return contentsOf(**archive);
}
