#include "core/formats/sketch/SketchReader.h"

#include "core/formats/sketch/SketchLayers.h"
#include "core/formats/sketch/SketchSymbols.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

Result<QJsonObject> readJson(SketchArchive& archive, const QString& name)
{
    auto bytes = archive.read(name, archive.limits().maxJsonBytes);
    if (!bytes)
        return bytes.error();
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(*bytes, &error);
    if (!json.isObject())
        return Failure{QStringLiteral("The Sketch file's “%1” is not readable JSON").arg(name)};
    return json.object();
}

// The page entries in the document's order, else every page entry there is.
QStringList pageEntries(const QJsonObject& document, const SketchArchive& archive)
{
    QStringList names;
    for (const QJsonValue& page : document.value(QLatin1StringView("pages")).toArray()) {
        const QString ref = page.toObject().value(QLatin1StringView("_ref")).toString();
        const QString name = ref.endsWith(QLatin1StringView(".json")) ? ref : ref + QLatin1StringView(".json");
        if (ref.startsWith(QLatin1StringView("pages/")) && !ref.contains(QLatin1StringView("..")) && !names.contains(name))
            names.append(name);
    }
    if (names.isEmpty()) {
        for (const QString& entry : archive.entries())
            if (entry.startsWith(QLatin1StringView("pages/")) && entry.endsWith(QLatin1StringView(".json")))
                names.append(entry);
    }
    return names;
}

} // namespace

Result<Document> SketchReader::read(const QString& path)
{
    auto archive = SketchArchive::open(path, m_limits);
    if (!archive)
        return archive.error();
    return readArchive(**archive);
}

Result<Document> SketchReader::read(const QByteArray& data)
{
    auto archive = SketchArchive::open(data, m_limits);
    if (!archive)
        return archive.error();
    return readArchive(**archive);
}

Result<Document> SketchReader::readArchive(SketchArchive& archive)
{
    m_images.clear();
    m_notes.clear();
    m_missingFonts.clear();
    auto document = readJson(archive, QStringLiteral("document.json"));
    if (!document)
        return document.error();
    sketch::LayerBuilder builder(archive);
    // Every page is read before any is built: instances may use masters on later pages.
    sketch::SymbolTable symbols;
    symbols.addDocument(*document);
    QList<QJsonObject> pages;
    for (const QString& entry : pageEntries(*document, archive)) {
        auto page = readJson(archive, entry);
        if (!page) {
            builder.note(QStringLiteral("A page of the file could not be read: ") + page.error().message);
            continue;
        }
        symbols.addPage(*page);
        pages.append(*page);
    }
    builder.setSymbols(&symbols);
    Document result;
    for (const QJsonObject& page : pages)
        result.pages.append(builder.page(page));
    if (result.pages.isEmpty())
        return Failure{QStringLiteral("This Sketch file has no readable pages")};
    m_images = builder.images();
    m_notes = builder.notes();
    m_missingFonts = builder.missingFonts();
    return result;
}
