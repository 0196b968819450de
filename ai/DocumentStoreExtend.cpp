/*
 * Extend Image grows a picture into a box dragged past its edge. beginExtend uses a pixel
 * selection at once if there is one, or else switches to the extend tool and waits for a drag.
 * extendRegion bakes the picture as displayed, maps the box into its pixels, turns away oversized
 * boxes, opens a chat activity and grows the picture off the main thread. finishExtend gets the
 * grow back only while the store still exists and drops it if the picture changed meanwhile. It
 * then either hands the grow to extendModel or swaps the pixels in, reports how well the edge
 * matched, and offers the model's redraw.
 */
#include "document/DocumentStore.h"
#include "document/StoreError.h"

#include "ai/ExtendSteps.h"
#include "ai/PictureWatch.h"
#include "chat/ChatSession.h"
#include "core/render/BitmapAdjust.h"
#include "core/source/DocumentSource.h"

// Extend Image: a box dragged so that it hangs off a picture grows the picture into it.
// The grow is always done here first, off the main thread; the simple mode keeps it and
// offers the model's redraw, the model mode hands it to extendModel.

namespace {

const QString kExtend = QStringLiteral("Extend");
const QString kChanges = QStringLiteral("changes");
const QString kDragPastEdge = QStringLiteral("Drag a box past the edge of the picture");

QString whole(double value) { return QString::number(value, 'f', 0); }

} // namespace

void DocumentStore::beginExtend(bool usingModel)
{
    // A selection one pixel or less wide or tall counts as none, so the tool is entered and a drag
    // is awaited instead.
    if (m_pixelSelectID && m_pixelSelectRect && m_pixelSelectRect->width() > 1 && m_pixelSelectRect->height() > 1) {
        extendRegion(*m_pixelSelectID, *m_pixelSelectRect, usingModel);
        return;
    }
    setPendingUsesModel(usingModel);
    setTool(Tool::extend);
    setModeStatus(usingModel ? QStringLiteral("Drag a box past the edge \u2014 the model will draw the new part")
                         : kDragPastEdge);
}

void DocumentStore::extendRegion(const QString& id, const QRectF& rect, bool usingModel)
{
    const Layer* found = editablePicture(id);
    // Written as !(size > 0) so that a NaN width or height is turned away along with zero and
    // negative ones.
    if (!found || !m_source || !(found->frame.width() > 0) || !(found->frame.height() > 0))
        return;
    const Layer layer = *found;
    const QByteArray bytes = m_source->images().value(layer.kind.imageKey);
    // An image key with no bytes in the source gives an empty array from value(), and the command
    // ends without a word.
    if (bytes.isEmpty())
        return;
    // The picture exactly as shown, adjustments included: the swap puts them back to rest.
    const std::optional<QImage> shown = BitmapAdjust::displayImage(bytes, layer.kind.imageKey, layer);
    if (!shown || shown->isNull()) {
        const QString text = QStringLiteral("Extend can't read that picture.");
        m_chat->problem(text);
        setStatus(text);
        return;
    }
    const QImage baked = *shown;
    // The box is dragged in the layer's frame units; pixelBox is given both the frame size and the
    // baked size to place it among the picture's pixels.
    const QRectF box = Extend::pixelBox(rect.normalized(), layer.frame.size(), baked.size());
    if (!Extend::withinLimit(baked.size(), box)) {
        setStatus(QStringLiteral("That box is far bigger than the picture"));
        // Beginning and ending the activity at once leaves the refusal in the chat as a finished
        // entry that is not marked failed.
        const QUuid entry = m_chat->beginActivity(kExtend);
        m_chat->endActivity(entry,
                            QStringLiteral("That box would more than double the picture. Drag one that hangs just "
                                           "off an edge."),
                            {}, kChanges, false);
        return;
    }
    const QUuid entry = m_chat->beginActivity(kExtend);
    setStatus(QStringLiteral("Extending\u2026"));
    // The grow may return after the store is gone; the guard drops it then, and the copied layer
    // and baked image are what finishExtend checks and measures against.
    const QPointer<DocumentStore> self(this);
    ExtendSteps::offMainThread(
        this, [baked, box] { return ExtendSteps::grow(baked, box); },
        [self, id, layer, baked, entry, usingModel](const ExtendGrown& grown) {
            if (self)
                self->finishExtend(id, layer, baked, grown, entry, usingModel);
        });
}

void DocumentStore::finishExtend(const QString& id, const Layer& layer, const QImage& baked, const ExtendGrown& grown,
                                 const QUuid& entry, bool usingModel)
{
    // The grow was made from the picture as it was: gone or edited since, it fits nothing.
    if (const std::optional<QString> why = PictureWatch::whyNotSwap(m_page, layer))
        return PictureWatch::endUnchanged(*this, entry, *why);
    // An empty result is answered as a box lying inside the picture; the status falls back to the
    // plain drag hint.
    if (!grown.result) {
        m_chat->endActivity(entry,
                            QStringLiteral("That box is already inside the picture \u2014 drag one that hangs off an "
                                           "edge."),
                            {}, kChanges, false);
        setStatus(kDragPastEdge);
        return;
    }
    if (!grown.png) {
        const QString text = QStringLiteral("Extend failed: could not write the picture");
        m_chat->endActivity(entry, text, {}, kChanges, true);
        setStatus(text);
        return;
    }
    const Extend::Result& result = *grown.result;
    // From where the picture is now: it may have been moved, resized or turned meanwhile.
    const QRectF frame = ExtendSteps::grownFrame(*m_page->find(id), baked.size(), result.image.size(), result.offset);
    if (usingModel) {
        m_chat->endActivity(entry, QStringLiteral("Made room for the new part."), {}, kChanges, false);
        extendModel(id, baked, result.offset, result.image, frame);
        return;
    }
    swapPixels(id, *grown.png, QStringLiteral("Extend Image"), frame);
    m_chat->note(entry, QStringLiteral("Carried the edge outward by %1\u00d7%2 pixels")
                            .arg(whole(result.image.width() - baked.width()), whole(result.image.height() - baked.height())));
    if (!layer.eraseStrokes.isEmpty())
        m_chat->note(entry,
                     QStringLiteral("Your erasing is part of the picture now \u2014 Restore Erased won't bring it back"));
    m_chat->note(entry, QStringLiteral("Continuing a strip of the real picture the same size is off by %1 of 255")
                            .arg(whole(result.error)));
    const ExtendSteps::Report report = ExtendSteps::report(result.error);
    m_chat->endActivity(entry, report.ending, {}, kChanges, false);
    setStatus(report.status);
    // The selection rectangle and its rings are cleared only after a swap that succeeded.
    setPixelSelectRect(std::nullopt);
    setPixelSelectRings(std::nullopt);
    const QPointer<DocumentStore> self(this);
    const QPoint offset = result.offset;
    const QImage grownImage = result.image;
    // The model draws into this grow: a picture edited or replaced before the offer is
    // taken would lose those edits to it.
    const Layer* swapped = m_page ? m_page->find(id) : nullptr;
    if (!swapped)
        return;
    // The closure holds the layer as it was right after the swap, so taking the offer later checks
    // against that state and reports why instead of redrawing over edits made since.
    m_chat->offerPaidRemove(QStringLiteral("Use the model"), report.offerNote,
                            [self, grownLayer = *swapped, baked, offset, grownImage] {
                                if (!self)
                                    return;
                                if (const std::optional<QString> why = PictureWatch::whyNotSwap(self->m_page, grownLayer)) {
                                    self->m_chat->problem(*why);
                                    self->setStatus(*why);
                                    return;
                                }
                                self->extendModel(grownLayer.id, baked, offset, grownImage, std::nullopt);
                            });
}
