#include "core/formats/svg/SVGReader.h"
#include "core/render/BitmapImage.h"
#include "core/render/PictureCache.h"
#include "core/render/Renderer.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"
#include "files/FileChooser.h"
#include "platform/Background.h"
#include "platform/Beep.h"

#include <algorithm>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

// Placing pictures and SVG drawings on the current page.

namespace {

const QString placeImageName = QStringLiteral("Place Image");

// The longest side a picture takes when placed at its natural size.
constexpr double naturalSideLimit = 800;
// SVG content whose longer side is below `smallDrawing` is enlarged to `enlargedSide`.
constexpr double smallDrawing = 64;
constexpr double enlargedSide = 200;

QSizeF naturalSize(const QSize& pixels)
{
    const double scale = std::min(naturalSideLimit / std::max(pixels.width(), pixels.height()), 1.0);
    return QSizeF(pixels) * scale;
}

QString orImage(const QString& name) { return name.isEmpty() ? QStringLiteral("Image") : name; }

// Artboards and groups of one child give way to their children (recursively), each
// moved by the wrapper's origin so it keeps its place; other layers stay whole.
void inlineInto(QList<Layer>& out, const Layer& layer)
{
    const bool wrapper = layer.kind.isGroup() && (layer.isArtboard || layer.children().size() == 1);
    if (!wrapper) {
        out.append(layer);
        return;
    }
    for (Layer child : layer.children()) {
        child.frame.translate(layer.frame.topLeft());
        inlineInto(out, child);
    }
}

// A whole number written for the agent: truncated toward zero, any magnitude.
QString wholeText(double value) { return QString::number(std::trunc(value), 'f', 0); }

// A number the agent gave, as it reads best: whole numbers in full up to 15 digits,
// others to six significant digits ("0.5", "1e+15", "1e+308").
QString givenText(double value)
{
    if (std::abs(value) < 1e15 && value == std::trunc(value))
        return QString::number(value, 'f', 0);
    return QString::number(value, 'g', 6);
}

// The size of an agent's picture of `pixels`: the width and height it gave, or one of
// them with the other from the picture's shape, or neither (the natural size, at most
// `room` on its longer side). Else `problem` says which number does not work and why.
struct AgentSize {
    QSizeF size;
    QString problem;
};

AgentSize agentSize(const QSize& pixels, std::optional<double> width, std::optional<double> height, double room)
{
    const double pw = std::max(pixels.width(), 1);
    const double ph = std::max(pixels.height(), 1);
    if (!width && !height) {
        const double scale = std::min(room / std::max(pw, ph), 1.0);
        return {QSizeF(pw * scale, ph * scale), {}};
    }
    const QString limit = givenText(Page::maxCoordinate);
    // Each side given must do by itself: above zero, at least a unit, at most the page.
    for (const auto& [value, name] : {std::pair{width, "width"}, std::pair{height, "height"}}) {
        if (!value)
            continue;
        if (!(*value > 0))
            return {{}, QStringLiteral("width and height must be positive numbers.")};
        if (*value < 1)
            return {{}, QStringLiteral("%1 %2 is too small: a side must be at least 1.").arg(QLatin1String(name), givenText(*value))};
        if (*value > Page::maxCoordinate)
            return {{}, QStringLiteral("%1 %2 is too large: a side must be at most %3, the page\u2019s limit.")
                            .arg(QLatin1String(name), givenText(*value), limit)};
    }
    if (width && height)
        return {QSizeF(*width, *height), {}};
    // One side given: the other follows the picture's shape, and must do as well.
    const bool byWidth = width.has_value();
    const double given = byWidth ? *width : *height;
    const double other = byWidth ? ph * given / pw : pw * given / ph;
    if (other >= 1 && other <= Page::maxCoordinate)
        return {byWidth ? QSizeF(given, other) : QSizeF(other, given), {}};
    const QString givenName = byWidth ? QStringLiteral("width") : QStringLiteral("height");
    const QString otherName = byWidth ? QStringLiteral("height") : QStringLiteral("width");
    const QString bound = other < 1 ? QStringLiteral("at least 1") : QStringLiteral("at most %1, the page\u2019s limit").arg(limit);
    const QString change = other < 1 ? QStringLiteral("larger") : QStringLiteral("smaller");
    return {{}, QStringLiteral("At %1 %2 the %3 would be %4 (the picture is %5\u00D7%6), and a side must be %7: "
                               "give a %8 %1, or the %3 as well.")
                    .arg(givenName, givenText(given), otherName, givenText(other))
                    .arg(pixels.width())
                    .arg(pixels.height())
                    .arg(bound, change)};
}

} // namespace

struct DocumentStore::Placement {
    QPointF origin;
    QSizeF size;
};

std::optional<DocumentStore::Placement> DocumentStore::selectedBoardPlacement(const QSizeF& size) const
{
    if (m_selection.size() != 1 || !m_page)
        return std::nullopt;
    const Layer* board = m_page->find(*m_selection.cbegin());
    if (!board || !board->isArtboard)
        return std::nullopt;
    const QRectF frame = board->frame;
    if (frame.width() <= 1 || frame.height() <= 1 || size.isEmpty())
        return std::nullopt;
    const double scale = std::min({frame.height() / size.height(), frame.width() / size.width(), 1.0});
    const QSizeF placed = size * scale;
    return Placement{frame.center() - QPointF(placed.width() / 2, placed.height() / 2), placed};
}

QPointF DocumentStore::insertionPoint(const QSizeF& size) const
{
    // Centred on what the page holds; a page that holds nothing yet centres on the view,
    // so a first picture lands where the user is looking rather than around (0, 0).
    QRectF area = m_page ? m_page->contentBounds() : QRectF(0, 0, 1000, 1000);
    if (m_page && area.isEmpty())
        area = m_visibleArea.isEmpty() ? QRectF(0, 0, 1000, 1000) : m_visibleArea;
    return area.center() - QPointF(size.width() / 2, size.height() / 2);
}

bool DocumentStore::placeImage(const QByteArray& data, const QString& name, const std::optional<QPointF>& origin,
                               const std::optional<QSizeF>& size)
{
    // Without a page to hold it the layer could not be added: report that, and keep the
    // picture out of the source.
    if (!m_source || !heldPageIndex())
        return false;
    // A decode held already (made on the pool for a chosen, dropped or pasted file) vouches
    // for the bytes; otherwise they are decoded here, and the canvas draws from that decode.
    const QString pictureKey = PictureKey::of(data);
    const std::optional<QImage> held = PictureCache::shared().find(PictureCache::decodedKey(pictureKey, data));
    std::optional<BitmapImage> picture;
    if (!held) {
        picture = BitmapImage::load(data, false);
        if (!picture)
            return false;
    }
    if (!placeImageOf(data, pictureKey, held ? held->size() : picture->pixelSize, name, origin, size))
        return false;
    if (picture)
        PictureCache::shared().holdDecoded(pictureKey, data, std::move(picture->image));
    return true;
}

bool DocumentStore::placeImageOf(const QByteArray& data, const QString& pictureKey, const QSize& pixels,
                                 const QString& name, const std::optional<QPointF>& origin,
                                 const std::optional<QSizeF>& size)
{
    if (!m_source || !heldPageIndex())
        return false;
    const QSizeF wanted = size.value_or(naturalSize(pixels));
    // A picture the document holds under the key is never replaced.
    const QString key = addPictureOnce(data, pictureKey);

    Layer layer(LayerKind::makeImage(key));
    layer.name = orImage(name);
    if (origin)
        layer.frame = QRectF(*origin, wanted);
    else if (const std::optional<Placement> fit = selectedBoardPlacement(wanted))
        layer.frame = QRectF(fit->origin, fit->size);
    else
        layer.frame = QRectF(insertionPoint(wanted), wanted);
    addLayer(layer, placeImageName);
    // Centred on what the page holds, it may still lie outside what the view shows.
    requestReveal(layer.frame);
    return true;
}

bool DocumentStore::placeSVG(const QByteArray& data, const QString& name)
{
    if (!m_source || !heldPageIndex())
        return false;
    const Result<SVGReader::Result> read = SVGReader().read(data);
    return read && placeReadSVG(read.value().document, read.value().images, name);
}

bool DocumentStore::placeReadSVG(const Document& drawing, const QHash<QString, QByteArray>& images, const QString& name)
{
    if (!m_source || !heldPageIndex())
        return false;
    QList<Layer> layers;
    if (!drawing.pages.isEmpty()) {
        for (const Layer& layer : drawing.pages.first().layers)
            inlineInto(layers, layer);
    }
    if (layers.isEmpty())
        return false;
    QRectF bounds = layers.first().frame;
    for (const Layer& layer : layers)
        bounds = bounds.united(layer.frame);
    if (!(bounds.width() > 0 && bounds.height() > 0))
        return false;
    for (Layer& layer : layers)
        layer.frame.translate(-bounds.topLeft());
    const double longer = std::max(bounds.width(), bounds.height());
    const QSizeF target = longer < smallDrawing ? bounds.size() * (enlargedSide / longer) : bounds.size();

    // One shape is placed itself and keeps its name; several go into a group.
    Layer placed = layers.size() == 1 ? layers.first()
                                      : Layer(LayerKind::makeGroup(LayerList(std::vector<Layer>(layers.begin(), layers.end()))));
    if (layers.size() > 1 || placed.name.isEmpty())
        placed.name = name;
    placed.frame = QRectF(QPointF(0, 0), bounds.size());
    const std::optional<Placement> fit = selectedBoardPlacement(target);
    // A drawing placed at its own size is not walked to be scaled by one (10,000 shapes
    // took the main thread tens of milliseconds).
    if (const QSizeF size = fit ? fit->size : target; size != placed.frame.size())
        placed.resize(size);
    placed.frame.moveTopLeft(fit ? fit->origin : insertionPoint(target));

    // Embedded pictures go into the document too, so the placed shapes never refer to
    // pictures it does not hold.
    std::shared_ptr<DocumentSource> source = m_source;
    for (auto it = images.cbegin(); it != images.cend(); ++it) {
        if (!source->images().contains(it.key()))
            source = source->adding(it.value(), it.key());
    }
    if (source != m_source)
        setSource(source);
    addLayer(placed, QStringLiteral("Paste SVG"));
    requestReveal(placed.frame);
    const int count = int(layers.size());
    setStatus(QStringLiteral("Pasted ") + QString::number(count) + QStringLiteral(" shape") +
              (count == 1 ? QString() : QStringLiteral("s")));
    return true;
}

namespace {

// Reads a picture file and decodes it on the file reads' pool (a huge or damaged file never
// holds the quit up), holding the decode where placeImage finds it, then calls `done` on the
// store's thread with the bytes (none when the file cannot be read or is no picture). Nothing
// is called once the store is gone.
void readPictureSoon(DocumentStore* store, const QString& path,
                     std::function<void(const std::optional<QByteArray>&)> done)
{
    Background::run(
        Workers::Pool::fileReads, store,
        [path]() -> std::optional<QByteArray> {
            const Result<QByteArray> bytes = TavelquillFile::readBytes(path);
            if (!bytes || !PictureCache::shared().decoded(PictureKey::of(bytes.value()), bytes.value()))
                return std::nullopt;
            return bytes.value();
        },
        std::move(done));
}

} // namespace

void DocumentStore::acceptDropped(const QUrl& url)
{
    const QString fileName = url.fileName();
    const QString lower = fileName.toLower();
    if (TavelquillFile::isOwnDocumentName(fileName) || lower.endsWith(QLatin1String(".sketch"))) {
        openDropped(url);
        return;
    }
    const QString name = TavelquillFile::baseName(fileName);
    if (lower.endsWith(QLatin1String(".svg"))) {
        const Result<QByteArray> bytes = TavelquillFile::readBytes(url.toLocalFile());
        if (!bytes || !placeSVG(bytes.value(), name))
            openDropped(url);
        return;
    }
    // A large photo takes a while to read and decode: the window stays live meanwhile.
    readPictureSoon(this, url.toLocalFile(), [this, name, fileName](const std::optional<QByteArray>& bytes) {
        if (!bytes || !placeImage(*bytes, name))
            refusePlacing(fileName);
    });
}

void DocumentStore::acceptDroppedImage(const QByteArray& data, const std::optional<QString>& name)
{
    QByteArray bytes = data;
    if (const std::optional<BitmapImage> picture = BitmapImage::load(data, false)) {
        if (const std::optional<QByteArray> png = Renderer::png(picture->image))
            bytes = *png;
    }
    QString layerName = name ? TavelquillFile::baseName(*name) : QString();
    if (layerName.isEmpty())
        layerName = QStringLiteral("Dropped image");
    if (!placeImage(bytes, layerName)) {
        setStatus(QStringLiteral("That image couldn't be read"));
        Beep::ring();
    }
}

void DocumentStore::insertImage()
{
    FileChooser::OpenRequest request;
    request.message = QStringLiteral("Choose an image to place");
    request.nameFilters = {QStringLiteral("Images (*.png *.jpg *.jpeg *.tif *.tiff *.heic *.heif *.gif *.svg)")};
    request.folder = documentFolder();
    const std::optional<QString> path = FileChooser::current().chooseOpenFile(request, dialogParent());
    if (!path || path->isEmpty())
        return;
    const QString fileName = QFileInfo(*path).fileName();
    // An SVG drawing is placed as shapes, as a dropped one is, never as a picture of itself.
    const bool svg = fileName.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
    const QString name = TavelquillFile::baseName(fileName);
    if (svg) {
        const Result<QByteArray> bytes = TavelquillFile::readBytes(*path);
        if (!bytes || !placeSVG(bytes.value(), name))
            refusePlacing(fileName);
        return;
    }
    readPictureSoon(this, *path, [this, name, fileName](const std::optional<QByteArray>& bytes) {
        if (!bytes || !placeImage(*bytes, name))
            refusePlacing(fileName);
    });
}

void DocumentStore::openDropped(const QUrl& url)
{
    const OpenHooks hooks = shellHooks();
    // A file another window shows is never opened twice: their saves would overwrite each other.
    if (hooks.showElsewhere && hooks.showElsewhere(*this, url))
        return;
    if (isVacant())
        open(url);
    else if (hooks.openElsewhere)
        hooks.openElsewhere(url);
}

void DocumentStore::refusePlacing(const QString& fileName)
{
    setStatus(QStringLiteral("Can't place ") + fileName);
    Beep::ring();
}

QString DocumentStore::placeImageFromAPI(const QByteArray& data, const QString& name,
                                         const std::optional<QString>& artboardName, std::optional<double> x,
                                         std::optional<double> y, std::optional<double> width,
                                         std::optional<double> height, const std::optional<QString>& knownKey,
                                         std::optional<QSize> pixels)
{
    if (!m_source)
        return QStringLiteral("No document open.");
    const QString key = knownKey ? *knownKey : PictureKey::of(data);
    // The agent server decodes the file on its own pool and hands its size on: the bytes
    // are not decoded again on this thread, even when the cache has let the picture go
    // since (the canvas has it made again off this thread when it draws it).
    if (!pixels) {
        const std::optional<QImage> picture = PictureCache::shared().decoded(key, data);
        if (!picture)
            return QStringLiteral("That file isn't a readable image.");
        pixels = picture->size();
    }
    for (const std::optional<double>& value : {x, y, width, height}) {
        if (value && !std::isfinite(*value))
            return QStringLiteral("x, y, width and height must be finite numbers.");
    }
    // Without a page the layer has nowhere to go, whether or not a board was named.
    if (!heldPageIndex())
        return QStringLiteral("No page.");
    const Layer* board = nullptr;
    const bool wantsBoard = artboardName && !artboardName->isEmpty();
    if (wantsBoard) {
        QStringList names;
        const Layer* caseless = nullptr;
        for (const Layer& layer : std::as_const(m_page->layers)) {
            if (!layer.isArtboard)
                continue;
            names.append(layer.name);
            if (!board && layer.name == *artboardName)
                board = &layer;
            if (!caseless && layer.name.toLower() == artboardName->toLower())
                caseless = &layer;
        }
        if (!board)
            board = caseless;
        if (!board)
            return QStringLiteral("No artboard named \u201C") + *artboardName + QStringLiteral("\u201D. Artboards here: ") +
                   (names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", ")));
    }

    // A size that is not above zero would place a layer flipped round to a size and
    // place the agent did not ask for; one under a unit shows next to nothing, and one
    // past what a page holds could only be placed cut down, so neither is placed as asked.
    const double room = board ? std::min(board->frame.width(), board->frame.height()) : naturalSideLimit;
    const AgentSize sized = agentSize(*pixels, width, height, room);
    if (!sized.problem.isEmpty())
        return sized.problem;
    const double w = sized.size.width();
    const double h = sized.size.height();
    QPointF origin;
    if (board) {
        origin = QPointF(x.value_or((board->frame.width() - w) * 0.5), y.value_or((board->frame.height() - h) * 0.5));
    } else {
        const QPointF p = insertionPoint(QSizeF(w, h));
        origin = QPointF(x.value_or(p.x()), y.value_or(p.y()));
    }
    // Places beyond what a page can hold are placed at its limit, and the agent is told.
    QString moved;
    const auto within = [&moved](double value, const char* name) {
        const double kept = std::clamp(value, -Page::maxCoordinate, Page::maxCoordinate);
        if (kept != value)
            moved += QStringLiteral(" %1 %2 is past the page\u2019s limit: placed at %1 %3.")
                         .arg(QLatin1String(name), givenText(value), givenText(kept));
        return kept;
    };
    const double placedX = within(origin.x(), "x");
    origin = QPointF(placedX, within(origin.y(), "y"));

    setSource(m_source->adding(data, key));
    Layer layer(LayerKind::makeImage(key));
    layer.name = orImage(name);
    layer.frame = QRectF(origin, QSizeF(w, h));
    const std::optional<QString> parent = board ? std::optional<QString>(board->id) : std::nullopt;
    mutatePage(placeImageName, [&](Page& page) { page.insertLayer(layer, parent, page.children(parent).size()); });
    setSelection({layer.id});
    return QStringLiteral("Placed \u201C") + layer.name + QStringLiteral("\u201D (") + wholeText(w) + QStringLiteral("\u00D7") +
           wholeText(h) + QStringLiteral(")") +
           (board ? QStringLiteral(" in \u201C") + *artboardName + QStringLiteral("\u201D") : QString()) +
           QStringLiteral(".") + moved;
}
