#include "core/commands/LayerQuery.h"
#include "core/formats/svg/SVGWriter.h"
#include "core/render/Renderer.h"
#include "core/source/DocumentSource.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"
#include "document/UndoSteps.h"
#include "files/ClipboardData.h"
#include "files/PasteQueue.h"
#include "platform/Background.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>

#include <algorithm>
#include <cmath>

// The layer clipboard: the selected layers go out as our own layers data with PNG,
// TIFF, SVG and plain-text flavours; a paste puts our own layers back (offset, into the
// selected artboard, in front of a layer or into free board slots) as one step.

namespace {

// The longest side the picture flavours of copied layers may have.
constexpr double copiedPictureSide = 2048;

// The longer side of the picture flavours: the layers at their own size in device
// pixels (the screen's pixel ratio), never more than copiedPictureSide.
double copiedPictureLonger(const Page& clip)
{
    const QRectF drawn = Renderer::drawnBounds(clip, false);
    const double ratio = qGuiApp ? std::max(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    const double longer = std::ceil(std::max(drawn.width(), drawn.height()) * ratio);
    return std::clamp(std::isfinite(longer) ? longer : copiedPictureSide, 1.0, copiedPictureSide);
}

// Layer data larger than this is unpacked off the main thread.
constexpr qsizetype decodeInPlaceBytes = qsizetype(4) << 20;

// Sets a flavour only when there is something in it: an empty offer would make other
// programs paste nothing.
void offer(QMimeData& data, const QString& type, const QByteArray& bytes)
{
    if (!bytes.isEmpty())
        data.setData(type, bytes);
}

QByteArray tiffOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "TIFF") ? bytes : QByteArray();
}

QRectF unitedFrames(const QList<Layer>& layers)
{
    QRectF bounds;
    for (const Layer& layer : layers)
        bounds = bounds.isNull() ? layer.frame : bounds.united(layer.frame);
    return bounds;
}

} // namespace

QString DocumentStore::pasteboardType() { return ClipboardData::layersType(); }
QString DocumentStore::svgType() { return QStringLiteral("image/svg+xml"); }

void DocumentStore::copySelection()
{
    if (copyPixelSelection() || !m_page || m_selection.isEmpty())
        return;
    const QStringList order = m_page->find(LayerQuery(), {});
    QStringList ids = m_selection.values();
    std::sort(ids.begin(), ids.end());
    std::stable_sort(ids.begin(), ids.end(), [&order](const QString& a, const QString& b) {
        const auto rank = [&order](const QString& id) {
            const qsizetype at = order.indexOf(id);
            return at < 0 ? order.size() : at;
        };
        return rank(a) < rank(b);
    });
    Page clip(QStringLiteral("clip"));
    QList<Layer> layers;
    bool pictures = false;
    for (const QString& id : std::as_const(ids)) {
        const Layer* found = m_page->find(id);
        if (!found)
            continue;
        Layer layer = *found;
        if (const std::optional<QPointF> origin = m_page->absoluteOrigin(id))
            layer.frame.moveTopLeft(*origin);
        pictures = pictures || !layer.imageRefs().isEmpty();
        layers.append(layer);
        clip.layers.append(layer);
    }
    if (layers.isEmpty())
        return;

    const PictureTable images = m_source ? m_source->images() : PictureTable();
    auto* data = new QMimeData;
    const Result<QByteArray> encoded = TavelquillFile::encodeClipboard(layers, images);
    offer(*data, pasteboardType(), encoded ? encoded.value() : QByteArray());
    // The picture and SVG flavours still go out, but a paste will not bring the layers
    // back as they are: say so rather than let the copy pass for a whole one.
    if (!encoded)
        setStatus(encoded.error().message + QStringLiteral(" Only a picture and SVG of them were copied."));
    if (const std::optional<QImage> picture =
            Renderer(images, std::nullopt, false).render(clip, copiedPictureLonger(clip), std::nullopt)) {
        offer(*data, ClipboardData::pngType(), Renderer::png(*picture).value_or(QByteArray()));
        offer(*data, ClipboardData::tiffType(), tiffOf(*picture));
    }
    const QString svg = SVGWriter(images).svg(clip);
    offer(*data, svgType(), svg.toUtf8());
    if (!pictures && !svg.isEmpty())
        data->setText(svg);
    QGuiApplication::clipboard()->setMimeData(data);
}

PasteQueue& DocumentStore::pasteQueue()
{
    if (!m_pasteQueue)
        m_pasteQueue = std::make_shared<PasteQueue>(*this);
    return *m_pasteQueue;
}

void DocumentStore::paste(const std::optional<QPointF>& at, const std::optional<QString>& above)
{
    QPointer<DocumentStore> self(this);
    PasteQueue& queue = pasteQueue();
    queue.run(queue.nextReading(), [self, at, above] {
        if (self)
            self->pasteRoutes(at, above);
    });
}

void DocumentStore::pasteRoutes(const std::optional<QPointF>& at, const std::optional<QString>& above)
{
    if (pastePixelSelection())
        return;
    const std::shared_ptr<ClipboardData> clipboard = ClipboardData::current();
    if (!m_source || !heldPageIndex() || !clipboard->hasLayers()) {
        pasteExternal();
        return;
    }
    const QByteArray layers = clipboard->layers();
    if (clipboard->waiting())
        return;
    QPointer<DocumentStore> self(this);
    const auto place = [self, at, above, empty = layers.isEmpty()](
                           const std::optional<TavelquillFile::Clipboard>& decoded) {
        if (!self)
            return;
        if (!decoded || !self->m_source || !self->heldPageIndex()) {
            if (!decoded && !empty)
                self->setStatus(QStringLiteral("The layers on the clipboard couldn't be read"));
            self->pasteExternal();
            return;
        }
        self->pasteLayers(decoded->layers, decoded->images, at, above);
        // Pictures whose bytes did not match their key were dropped by the decoder.
        const PictureTable held = self->m_source->images();
        int missing = 0;
        for (const Layer& layer : decoded->layers) {
            for (const QString& key : layer.imageRefs())
                missing += held.contains(key) ? 0 : 1;
        }
        if (missing > 0)
            self->setStatus(QStringLiteral("Left out %1 damaged picture(s) from the clipboard").arg(missing));
    };
    if (layers.size() <= decodeInPlaceBytes) {
        place(TavelquillFile::decodeClipboard(layers));
        return;
    }
    // Layers carrying large pictures are unpacked off the main thread; what follows runs
    // on the paste's reading (it may still wait for other flavours).
    pasteQueue().hold(clipboard);
    Background::run(
        this, [layers] { return TavelquillFile::decodeClipboard(layers); },
        [self, clipboard, place](const std::optional<TavelquillFile::Clipboard>& decoded) {
            if (self)
                self->pasteQueue().resume(clipboard, [place, decoded] { place(decoded); });
        });
}

void DocumentStore::pasteAtSelection()
{
    const QRectF united = m_page ? m_page->absoluteFrames(m_selection) : QRectF();
    if (united.isEmpty()) {
        paste();
        return;
    }
    paste(united.topLeft(), frontmostSelected(m_page->layers));
}

std::optional<QString> DocumentStore::frontmostSelected(const LayerList& layers) const
{
    std::optional<QString> found;
    for (const Layer& layer : layers) {
        if (m_selection.contains(layer.id) && !layer.isArtboard)
            found = layer.id;
        if (layer.kind.isGroup()) {
            if (std::optional<QString> inside = frontmostSelected(layer.children()))
                found = inside;
        }
    }
    return found;
}

void DocumentStore::pasteLayers(QList<Layer> layers, const PictureTable& images, const std::optional<QPointF>& at,
                                const std::optional<QString>& above)
{
    const Page& page = *m_page;
    const QRectF bounds = unitedFrames(layers);
    const Layer* selected = m_selection.size() == 1 ? page.find(*m_selection.cbegin()) : nullptr;
    const Layer* board = !at && selected && selected->isArtboard ? selected : nullptr;
    QPointF offset = at ? *at - bounds.topLeft() : QPointF(20, 20);
    if (board && !at) {
        const std::optional<QString> under = page.artboard(bounds.center());
        const Layer* holder = under ? page.find(*under) : nullptr;
        if (holder && holder->id == board->id)
            board = nullptr;
        else if (holder)
            offset = board->frame.topLeft() - holder->frame.topLeft();
        else
            offset = board->frame.center() - bounds.center();
    }
    const Layer* anchor = nullptr;
    bool slots = true;
    if (const Layer* named = above ? page.find(*above) : nullptr; named && !named->isArtboard) {
        anchor = named;
        slots = !at && !board;
    } else if (!at && !board && selected && !selected->isArtboard) {
        anchor = selected;
        if (const std::optional<QPointF> origin = page.absoluteOrigin(anchor->id)) {
            const QPointF centre = QRectF(*origin, anchor->frame.size()).center();
            if (std::abs(centre.x() - bounds.center().x()) >= 0.5 || std::abs(centre.y() - bounds.center().y()) >= 0.5)
                offset = centre - bounds.center();
        }
    }
    const bool allBoards = std::all_of(layers.cbegin(), layers.cend(), [](const Layer& l) { return l.isArtboard; });
    if (slots && allBoards && !bounds.isEmpty())
        offset = page.nextBoardSlot(bounds.size(), 40).topLeft() - bounds.topLeft();

    QStringList ids;
    for (Layer& layer : layers) {
        layer = layer.withNewIDs();
        layer.frame.translate(offset);
        ids.append(layer.id);
    }
    std::shared_ptr<DocumentSource> source = m_source;
    for (auto it = images.cbegin(); it != images.cend(); ++it) {
        if (!source->images().contains(it.key()))
            source = source->adding(it.value(), it.key());
    }
    if (source != m_source)
        setSource(source);

    Page working = *m_page;
    const LayerList before = working.layers;
    for (const Layer& layer : std::as_const(layers))
        working.layers.append(layer);
    if (board) {
        working.reparent(ids, board->id, working.children(board->id).size());
    } else if (anchor) {
        const QStringList ancestors = working.ancestors(anchor->id);
        if (!ancestors.isEmpty()) {
            working.reparent(ids, ancestors.last(), ClipboardData::indexIn(working.children(ancestors.last()), anchor->id) + 1);
        } else {
            for (int i = 0; i < layers.size(); ++i)
                working.layers.removeAt(working.layers.size() - 1);
            const int found = ClipboardData::indexIn(working.layers, anchor->id);
            const bool present = working.layers.size() > 0 && working.layers.at(found).id == anchor->id;
            int at = present ? found + 1 : working.layers.size();
            for (const Layer& layer : std::as_const(layers))
                working.layers.insert(at++, layer);
        }
    } else {
        for (const QString& id : std::as_const(ids))
            working.adoptIntoArtboard(id);
    }
    const QString pageID = working.id;
    apply(std::move(working), *heldPageIndex());
    bumpRevision();
    setIsDirty(true);
    const QSet<QString> selection(ids.cbegin(), ids.cend());
    setSelection(selection);
    const QString name = ids.size() == 1 ? QStringLiteral("Paste") : QStringLiteral("Paste %1 Layers").arg(ids.size());
    // Undo takes the pasted layers off again and empties the selection.
    registerStep(new PageSnapshotStep(*this, pageID, name, before, selection));
    refreshUndoState();
    // Layers copied in another document keep their place on the page, which is often
    // outside what this view shows: bring them into view (nothing moves when shown).
    if (const QRectF pasted = m_page->absoluteFrames(selection); !pasted.isNull())
        requestReveal(pasted);
}
