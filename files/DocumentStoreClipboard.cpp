#include "core/commands/LayerQuery.h"
#include "core/geometry/Adoption.h"
#include "core/source/DocumentSource.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"
#include "document/UndoSteps.h"
#include "files/ClipboardData.h"
#include "files/CopiedLayers.h"
#include "files/PasteQueue.h"
#include "platform/Background.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>

#include <algorithm>

// The layer clipboard: the selected layers go out as our own layers data with PNG,
// TIFF, SVG and plain-text flavours; a paste puts our own layers back (offset, into the
// selected artboard, in front of a layer or into free board slots) as one step.

namespace {

// Layer data larger than this is unpacked off the main thread.
constexpr qsizetype decodeInPlaceBytes = qsizetype(4) << 20;

QRectF unitedFrames(const QList<Layer>& layers)
{
    QRectF bounds;
    for (const Layer& layer : layers)
        bounds = bounds.isNull() ? layer.frame : bounds.united(layer.frame);
    return bounds;
}

} // namespace

QString DocumentStore::pasteboardType() { return ClipboardData::layersType(); }
QString DocumentStore::svgType() { return ClipboardData::svgType(); }

void DocumentStore::copySelection()
{
    if (copyPixelSelection() || !m_page || m_selection.isEmpty())
        return;
    // Page order, ranked once: with every layer of a large page selected, a search of
    // the order for each comparison took the copy seconds.
    const QStringList order = m_page->find(LayerQuery(), {});
    QHash<QString, qsizetype> ranks;
    ranks.reserve(order.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        ranks.insert(order.at(i), i);
    QStringList ids = m_selection.values();
    std::sort(ids.begin(), ids.end());
    std::stable_sort(ids.begin(), ids.end(), [&ranks, last = order.size()](const QString& a, const QString& b) {
        return ranks.value(a, last) < ranks.value(b, last);
    });
    // The copy is taken now; what other programs read of it is made on a pool
    // (files/CopiedLayers.h), so the window never waits for a large picture's flavours.
    CopiedLayers::Copy copy;
    QStringList shown;
    for (const QString& id : std::as_const(ids)) {
        const Layer* found = m_page->find(id);
        if (!found)
            continue;
        Layer layer = *found;
        if (const std::optional<QPointF> origin = m_page->absoluteOrigin(id))
            layer.frame.moveTopLeft(*origin);
        shown += layer.imageRefs();
        copy.layers.append(layer);
    }
    if (copy.layers.isEmpty())
        return;
    // Only the pictures the layers show go along.
    const PictureTable images = m_source ? m_source->images() : PictureTable();
    for (const QString& key : std::as_const(shown)) {
        if (const auto found = images.constFind(key); found != images.constEnd())
            copy.images.insert(key, *found);
    }
    const double pixelRatio = qGuiApp ? std::max(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    QPointer<DocumentStore> self(this);
    QGuiApplication::clipboard()->setMimeData(CopiedLayers::make(std::move(copy), pixelRatio, [self](const QString& failure) {
        // The picture and SVG flavours still go out, but a paste elsewhere will not bring
        // the layers back as they are: say so rather than let the copy pass for a whole one.
        if (self)
            self->setStatus(failure + QStringLiteral(" Only a picture and SVG of them were copied."));
    }));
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

void DocumentStore::pasteRoutes(const std::optional<QPointF>& at, const std::optional<QString>& above, bool pixelsTried)
{
    QPointer<DocumentStore> self(this);
    const auto otherRoutes = [self, at, above] {
        if (self)
            self->pasteRoutes(at, above, true);
    };
    if (!pixelsTried && pastePixelSelection(otherRoutes))
        return;
    const std::shared_ptr<ClipboardData> clipboard = ClipboardData::current();
    if (const CopiedLayers* own = clipboard->ownCopy(); own && m_source && heldPageIndex()) {
        // Copied in this application: the layers and pictures as they were copied.
        const CopiedLayers::Copy copied = own->copied();
        pasteLayers(copied.layers, copied.images, at, above);
        return;
    }
    if (!m_source || !heldPageIndex() || !clipboard->hasLayers()) {
        pasteExternal();
        return;
    }
    const QByteArray layers = clipboard->layers();
    if (clipboard->waiting())
        return;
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
        Adoption::intoArtboards(working, ids);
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
