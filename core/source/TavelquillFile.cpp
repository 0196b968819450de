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

#include <mutex>

namespace {

const QString documentEntry = QStringLiteral("document.json");
const QString previewEntry = QStringLiteral("preview.png");
const QString formatName = QStringLiteral("com.tavelquill.document");
const QString generatorName = QStringLiteral("Tavelquill");

std::mutex previewMutex;
TavelquillFile::PreviewRenderer defaultPreviewRenderer;

QString pageEntry(const QString& pageID)
{
    return QStringLiteral("pages/") + pageID + QStringLiteral(".json");
}

bool isSafePageID(const QString& id)
{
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
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return damaged(QStringLiteral("%1 is not valid JSON").arg(what));
    return json.object();
}

QByteArray previewPNG(const Page& cover, const PictureTable& images, const TavelquillFile::Options& options)
{
    if (!options.embedPreview)
        return {};
    TavelquillFile::PreviewRenderer render = options.renderPreview;
    if (!render) {
        std::lock_guard lock(previewMutex);
        render = defaultPreviewRenderer;
    }
    if (!render)
        return {};
    QImage image = render(cover, images, options.previewSize);
    if (image.isNull())
        return {};
    const int longest = std::max(image.width(), image.height());
    if (options.previewSize >= 1 && longest > options.previewSize)
        image = image.scaled(QSize(int(options.previewSize), int(options.previewSize)), Qt::KeepAspectRatio,
            Qt::SmoothTransformation);
    return PngEncoder::encode(image).value_or(QByteArray());
}

} // namespace

// --- Writing

Result<QByteArray> TavelquillFile::write(const Document& document, const PictureTable& images, const Options& options)
{
    if (document.pages.isEmpty())
        return Failure{QStringLiteral("A document needs at least one page.")};
    ZipWriter zip;
    QJsonArray pageList;
    QSet<QString> usedIDs;
    for (const Page& page : document.pages) {
        // Ids that cannot name an entry, or repeat, get a fresh one in the file.
        QString id = page.id;
        if (!isSafePageID(id) || usedIDs.contains(id))
            id = Layer::newID();
        usedIDs.insert(id);
        Page stored = page;
        stored.id = id;
        pageList.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), page.name},
            {QStringLiteral("layerCount"), page.layerCount()}});
        zip.add(pageEntry(id), ModelJson::pageText(stored), true);
    }
    zip.add(documentEntry, documentText(pageList, options.coverPage), true);
    QStringList keys = images.keys();
    keys.sort();
    for (const QString& key : keys) {
        if (PictureKey::isValid(key))
            zip.add(key, images.value(key), false);
    }
    const int cover = std::clamp(options.coverPage, 0, int(document.pages.size()) - 1);
    const QByteArray preview = previewPNG(document.pages[cover], images, options);
    if (!preview.isEmpty())
        zip.add(previewEntry, preview, false);
    return zip.finish();
}

QByteArray TavelquillFile::documentText(const QJsonArray& pageList, int coverPage)
{
    QJsonObject head{{QStringLiteral("format"), formatName}, {QStringLiteral("version"), formatVersion},
        {QStringLiteral("generator"), QString(generatorName + QLatin1Char(' ') + QStringLiteral(TAVELQUILL_VERSION))},
        {QStringLiteral("coverPage"), std::clamp(coverPage, 0, std::max(0, int(pageList.size()) - 1))},
        {QStringLiteral("pages"), pageList}};
    return QJsonDocument(head).toJson(QJsonDocument::Compact);
}

QByteArray TavelquillFile::preview(const Page& cover, const PictureTable& images, const Options& options)
{
    return previewPNG(cover, images, options);
}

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
    auto zip = ZipReader::open(std::move(bytes));
    if (!zip)
        return Failure{QStringLiteral("This is not a Tavelquill document. %1").arg(zip.error().message)};
    return open(std::move(zip).value());
}

Result<std::shared_ptr<const TavelquillArchive>> TavelquillArchive::openFile(const QString& path)
{
    Result<RegularFile> file = RegularFile::open(path);
    if (!file)
        return file.error();
    if (file->size() > TavelquillFile::maxFileSize)
        return Failure{QStringLiteral("The file \"%1\" is too large to open.").arg(path)};
    auto zip = ZipReader::open(*file, ZipReader::Limits{});
    if (!zip)
        return Failure{QStringLiteral("This is not a Tavelquill document. %1").arg(zip.error().message)};
    return open(std::move(zip).value());
}

Result<std::shared_ptr<const TavelquillArchive>> TavelquillArchive::open(std::shared_ptr<ZipReader> zip)
{
    auto archive = std::make_shared<TavelquillArchive>();
    archive->m_zip = std::move(zip);
    const auto headBytes = archive->m_zip->read(documentEntry, TavelquillFile::maxDocumentEntrySize);
    if (!headBytes)
        return Failure{QStringLiteral("This is not a Tavelquill document: it has no usable document.json.")};
    const auto head = parseObject(*headBytes, documentEntry);
    if (!head)
        return head.error();
    if (head->value(QStringLiteral("format")).toString() != formatName)
        return Failure{QStringLiteral("This is not a Tavelquill document.")};
    const int version = head->value(QStringLiteral("version")).toInt(-1);
    if (version < 1)
        return damaged(QStringLiteral("it has no format version"));
    if (version > TavelquillFile::formatVersion)
        return Failure{QStringLiteral("This document was made by a newer version of Tavelquill.")};
    const QJsonValue pages = head->value(QStringLiteral("pages"));
    if (!pages.isArray() || pages.toArray().isEmpty())
        return damaged(QStringLiteral("it lists no pages"));
    if (pages.toArray().size() > TavelquillFile::maxPages)
        return damaged(QStringLiteral("it lists too many pages"));
    QSet<QString> ids;
    for (const QJsonValue& entry : pages.toArray()) {
        const QJsonObject object = entry.toObject();
        PageEntry page{object.value(QStringLiteral("id")).toString(), object.value(QStringLiteral("name")).toString(),
            std::max(0, object.value(QStringLiteral("layerCount")).toInt())};
        if (!entry.isObject() || !isSafePageID(page.id) || ids.contains(page.id)
            || !object.value(QStringLiteral("name")).isString())
            return damaged(QStringLiteral("its page list is not usable"));
        if (!archive->m_zip->contains(pageEntry(page.id)))
            return damaged(QStringLiteral("the page \"%1\" is missing").arg(page.name));
        ids.insert(page.id);
        archive->m_pages.append(page);
    }
    archive->m_coverPage = std::clamp(head->value(QStringLiteral("coverPage")).toInt(0), 0, int(archive->m_pages.size()) - 1);
    const QString generator = head->value(QStringLiteral("generator")).toString();
    if (!generator.isEmpty() && !generator.startsWith(generatorName + QLatin1Char(' ')) && generator != generatorName)
        archive->m_origin = generator.left(200);

    qint64 picturesSize = 0;
    for (const QString& name : archive->m_zip->names()) {
        if (!PictureKey::isValid(name))
            continue;
        auto bytesRead = archive->m_zip->read(name, TavelquillFile::maxPictureSize);
        if (!bytesRead)
            return bytesRead.error();
        picturesSize += bytesRead->size();
        if (picturesSize > TavelquillFile::maxPicturesSize)
            return Failure{QStringLiteral("The document's pictures are too large to open.")};
        archive->m_images.insert(name, *bytesRead);
    }
    return std::shared_ptr<const TavelquillArchive>(std::move(archive));
}

Result<Page> TavelquillArchive::loadPage(int index) const
{
    if (index < 0 || index >= m_pages.size())
        return Failure{QStringLiteral("There is no page %1.").arg(index + 1)};
    const PageEntry& entry = m_pages[index];
    const auto bytes = m_zip->read(pageEntry(entry.id), TavelquillFile::maxPageEntrySize);
    if (!bytes)
        return bytes.error();
    const auto object = parseObject(*bytes, QStringLiteral("page \"%1\"").arg(entry.name));
    if (!object)
        return object.error();
    auto page = ModelJson::decodePage(*object);
    if (!page)
        return damaged(QStringLiteral("page \"%1\": %2").arg(entry.name, page.error().message));
    page->id = entry.id;
    page->name = entry.name;
    return page;
}

Result<ZipReader::StoredEntry> TavelquillArchive::storedPage(int index) const
{
    if (index < 0 || index >= m_pages.size())
        return Failure{QStringLiteral("There is no page %1.").arg(index + 1)};
    return m_zip->readStored(pageEntry(m_pages[index].id), TavelquillFile::maxPageEntrySize);
}

Result<ZipReader::StoredEntry> TavelquillArchive::storedPreview() const
{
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
    return file->readAll(maxFileSize, QStringLiteral("The file \"%1\" is too large to open.").arg(path));
}

Result<TavelquillFile::Contents> TavelquillFile::readFile(const QString& path)
{
    const auto archive = Archive::openFile(path);
    if (!archive)
        return archive.error();
    return contentsOf(**archive);
}
