#include "agents/MCPServer.h"

#include "agents/PictureFile.h"
#include "app/AppDelegate.h"
#include "core/commands/DocumentCommand.h"
#include "core/commands/LayerQuery.h"
#include "core/commands/Vocabulary.h"
#include "core/formats/svg/SVGWriter.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "platform/Background.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

#include <cmath>

namespace {

// The tool table, as agents are shown it.
constexpr const char* ToolTable = R"([
{"name":"describe_document","description":"The open document: pages, selection, and the layer tree with names, types, sizes and fills. Geometry is summarized, never dumped.","inputSchema":{"type":"object","properties":{}}},
{"name":"find_layers","description":"Find layers by name, type, fill, stroke, text, visibility or width without changing anything. Pass `in` to look inside one artboard or group.","inputSchema":{"type":"object","properties":{"name":{"type":"string"},"type":{"type":"string"},"fill":{"type":"string"},"text":{"type":"string"},"in":{"type":"string","description":"Name of the artboard or group to look inside. Only what sits on it matches."},"selectedOnly":{"type":"boolean"}}}},
{"name":"run_commands","description":"Apply a batch of edits as a single undo step. Call `schema` for the command vocabulary.","inputSchema":{"type":"object","properties":{"commands":{"type":"array","items":{"type":"object"}}},"required":["commands"]}},
{"name":"schema","description":"The command vocabulary accepted by run_commands.","inputSchema":{"type":"object","properties":{}}},
{"name":"list_pages","description":"Pages in the open document.","inputSchema":{"type":"object","properties":{}}},
{"name":"select_page","description":"Switch the open document to a page by index.","inputSchema":{"type":"object","properties":{"index":{"type":"integer"}},"required":["index"]}},
{"name":"export_svg","description":"The current page as SVG.","inputSchema":{"type":"object","properties":{}}},
{"name":"place_image","description":"Place an image file from disk as a bitmap layer, optionally inside a named artboard. x/y are relative to the artboard; give width or height to size it, or omit both for natural size capped to fit.","inputSchema":{"type":"object","properties":{"path":{"type":"string"},"artboard":{"type":"string"},"x":{"type":"number"},"y":{"type":"number"},"width":{"type":"number"},"height":{"type":"number"}},"required":["path"]}}
])";

// An SVG larger than this is not handed back inline.
constexpr qsizetype InlineSvgBytes = 200000;

// The agents' own pool for reading and decoding pictures and writing SVG. Qt's global
// pool is left to Qt: its raster engine fills and scales there while the window paints,
// and would wait behind a burst of agents' decodes.
QThreadPool* agentPool() { return &Workers::pool(Workers::Pool::agents); }

QString noDocument() { return QStringLiteral("No document is open in Tavelquill."); }
// While the window asks whether to save, an edit could be dropped by the answer.
QString closing() { return QStringLiteral("Nothing was changed: the document is closing."); }

DocumentStore* activeStore()
{
    AppDelegate* delegate = AppDelegate::shared();
    return delegate ? delegate->active() : nullptr;
}

QString findLayers(DocumentStore& store, const QJsonObject& arguments)
{
    if (!store.page())
        return QStringLiteral("No page.");
    const QJsonValue where =
        arguments.contains(QLatin1String("where")) ? arguments.value(QLatin1String("where")) : QJsonValue(arguments);
    LayerQuery query;
    if (where.isObject()) {
        if (std::optional<LayerQuery> decoded =
                LayerQuery::fromJson(QJsonDocument(where.toObject()).toJson(QJsonDocument::Compact)))
            query = *decoded;
    }
    const Page& page = *store.page();
    QStringList lines;
    for (const QString& id : page.find(query, store.selection())) {
        if (const Layer* layer = page.find(id))
            lines.append(LayerQuery::word(LayerQuery::kindOf(*layer)) + QStringLiteral(" \u201C") + layer->name +
                         QStringLiteral("\u201D"));
    }
    return lines.isEmpty() ? QStringLiteral("No matching layers.") : lines.join(QLatin1Char('\n'));
}

QString runCommands(DocumentStore& store, const QJsonObject& arguments)
{
    const QJsonValue value = arguments.value(QLatin1String("commands"));
    DocumentCommand::Report report;
    if (value.isArray() || value.isObject()) {
        const QJsonDocument json = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
        report = DocumentCommand::decodeReport(json.toJson(QJsonDocument::Compact));
    }
    QString text = report.commands.isEmpty() ? QStringLiteral("No valid commands. Schema:\n") + Vocabulary::text()
                                             : store.run(report.commands);
    // The batch's text says what was done; an agent must also learn what was not, or a
    // misspelt field passes for a finished edit.
    for (const QString& problem : std::as_const(report.problems))
        text += QStringLiteral("\nNot run: ") + problem;
    return text;
}

QString listPages(const DocumentStore& store)
{
    if (!store.source())
        return {};
    QStringList lines;
    const QList<DocumentSource::PageRef> pages = store.source()->pages();
    for (qsizetype i = 0; i < pages.size(); ++i)
        lines.append(QStringLiteral("%1: %2 (%3 layers)").arg(i).arg(pages[i].name).arg(pages[i].layerCount));
    return lines.join(QLatin1Char('\n'));
}

QString selectPage(DocumentStore& store, const QJsonObject& arguments)
{
    const QJsonValue value = arguments.value(QLatin1String("index"));
    const double index = value.toDouble(qQNaN());
    if (!value.isDouble() || !std::isfinite(index) || index != std::floor(index))
        return QStringLiteral("index required");
    const int count = store.source() ? store.source()->pageCount() : 0;
    if (index < 0 || index >= count) {
        const QString missing = QStringLiteral("No page %1. ").arg(index, 0, 'f', 0);
        if (count == 0)
            return missing + QStringLiteral("The document has no pages.");
        const QString pages = count == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(count);
        return missing + QStringLiteral("The document has %1, counted from 0.").arg(pages);
    }
    store.setPageIndex(int(index));
    return QStringLiteral("Now on page %1.").arg(int(index));
}

// The page's SVG when it is small enough to hand back inline, else what to do instead.
// Writing stops as soon as the text is known to be too large. Any thread.
QString inlineSvg(const Page& page, const PictureTable& pictures)
{
    const SVGWriter::Bounded written = SVGWriter(pictures).svgWithin(InlineSvgBytes, page);
    const QString tail = QStringLiteral(" bytes \u2014 too large to inline. Use File \u25B8 Export.");
    if (!written.svg)
        return QStringLiteral("SVG is more than %1").arg(InlineSvgBytes) + tail;
    const qsizetype bytes = written.svg->toUtf8().size();
    if (bytes <= InlineSvgBytes)
        return *written.svg;
    return QStringLiteral("SVG is %1").arg(bytes) + tail;
}

std::optional<double> number(const QJsonObject& arguments, const char* key)
{
    const QJsonValue value = arguments.value(QLatin1String(key));
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

} // namespace

const QJsonArray& MCPServer::tools()
{
    static const QJsonArray table = QJsonDocument::fromJson(ToolTable).array();
    return table;
}

void MCPServer::call(const QString& name, const QJsonObject& arguments, std::function<void(const QString&)> done)
{
    DocumentStore* store = activeStore();
    if (!store)
        return done(noDocument());
    if (name == QLatin1String("describe_document"))
        return done(store->describeDocument());
    if (name == QLatin1String("find_layers"))
        return done(findLayers(*store, arguments));
    if (name == QLatin1String("run_commands"))
        return done(store->isClosing() ? closing() : runCommands(*store, arguments));
    if (name == QLatin1String("schema"))
        return done(Vocabulary::text());
    if (name == QLatin1String("list_pages"))
        return done(listPages(*store));
    if (name == QLatin1String("select_page"))
        return done(selectPage(*store, arguments));
    if (name == QLatin1String("export_svg"))
        return exportSvg(std::move(done));
    if (name == QLatin1String("place_image"))
        return store->isClosing() ? done(closing()) : placeImage(arguments, std::move(done));
    done(QStringLiteral("Unknown tool ") + name + QLatin1Char('.'));
}

void MCPServer::placeImage(const QJsonObject& arguments, std::function<void(const QString&)> done)
{
    const QJsonValue pathValue = arguments.value(QLatin1String("path"));
    if (!pathValue.isString() || pathValue.toString().isEmpty())
        return done(QStringLiteral("path required"));
    const QString path = PictureFile::expand(pathValue.toString());
    const QString shownPath = QFileInfo(path).absoluteFilePath();
    const QString name = QFileInfo(path).completeBaseName();
    const QJsonValue artboardValue = arguments.value(QLatin1String("artboard"));
    const std::optional<QString> artboard =
        artboardValue.isString() ? std::optional<QString>(artboardValue.toString()) : std::nullopt;
    const std::optional<double> x = number(arguments, "x"), y = number(arguments, "y");
    const std::optional<double> width = number(arguments, "width"), height = number(arguments, "height");

    auto placeRead = [=, this](const std::optional<PictureFile::Picture>& picture) {
        // Missing, unreadable or no picture: one answer, whatever the reason.
        if (!picture)
            return done(QStringLiteral("Can't read ") + shownPath);
        landSoon([=, picture = *picture] {
            // The document may have closed while the file was read.
            DocumentStore* store = activeStore();
            if (!store)
                return done(noDocument());
            if (store->isClosing())
                return done(closing());
            done(store->placeImageFromAPI(picture.bytes, name, artboard, x, y, width, height, picture.key,
                                          picture.pixels));
        });
    };
    // The answer always comes on a later turn of the main thread, however fast the read.
    const qint64 limit = m_limits.pictureBytes;
    Background::run(agentPool(), this, [path, limit] { return PictureFile::readPicture(path, limit); }, placeRead);
}

void MCPServer::landSoon(std::function<void()> land)
{
    m_landing.append(std::move(land));
    if (!m_landingTimer) {
        // A timer of its own, not a posted call: timers take turns with the window's own
        // (and its paints), where posted calls would all run before any of them.
        m_landingTimer = new QTimer(this);
        m_landingTimer->setSingleShot(true);
        m_landingTimer->setInterval(0);
        connect(m_landingTimer, &QTimer::timeout, this, &MCPServer::landNext);
    }
    if (!m_landingTimer->isActive())
        m_landingTimer->start();
}

void MCPServer::landNext()
{
    if (m_landing.isEmpty())
        return;
    const std::function<void()> land = m_landing.takeFirst();
    land();
    // Started after the placement, so the timers that came due while it ran go first.
    if (!m_landing.isEmpty())
        m_landingTimer->start();
}

void MCPServer::exportSvg(std::function<void(const QString&)> done)
{
    const DocumentStore* store = activeStore();
    if (!store || !store->page())
        return done(store ? QStringLiteral("No page.") : noDocument());
    // The page and its pictures as they are now (both shared, not copied); the SVG is
    // written on the agents' pool, so a page of large pictures never holds the window.
    const Page page = *store->page();
    const PictureTable pictures = store->source() ? store->source()->images() : PictureTable();
    Background::run(agentPool(), this, [page, pictures] { return inlineSvg(page, pictures); }, std::move(done));
}
