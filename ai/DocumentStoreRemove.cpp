// Remove: the checks every box goes through, arming the tool, and the simple local fill.
#include "document/DocumentStore.h"

#include "ai/PictureWatch.h"
#include "ai/RemoveHooks.h"
#include "ai/RemoveText.h"
#include "chat/ChatSession.h"
#include "core/render/BitmapAdjust.h"
#include "core/render/Renderer.h"
#include "core/source/DocumentSource.h"
#include "models/Credentials.h"
#include "models/ModelCall.h"
#include "platform/Background.h"

#include <QPointer>

#include <atomic>

using namespace RemoveText;

namespace {

// What the local fill hands back to the main thread; no png when nothing was filled.
struct LocalFill {
    std::optional<QByteArray> png;
    double colorChange = 0;
    double inwardError = 0;
};

// Runs off the main thread. When the healer returns nothing, the result carries no png and the
// main thread reports that there was nothing to fill from; otherwise the healed image is encoded
// together with its two measures.
LocalFill fillLocally(const RemoveHooks::Healer& healer, const QImage& shown, const QRectF& pixelBox)
{
    const std::optional<Heal::Result> healed = healer(shown, pixelBox);
    if (!healed)
        return {};
    return LocalFill{Renderer::png(healed->image), healed->colorChange, healed->inwardError};
}

} // namespace

// Null when no request has been sent, or once the model request it last pointed to is destroyed.
ModelCall* DocumentStore::removeTask() const { return m_removeTask.data(); }

void DocumentStore::beginRemove(bool usingModel)
{
    // An existing pixel selection wider and taller than 1 is removed at once; otherwise the tool
    // is armed and the mode is kept for the box drawn next.
    if (m_pixelSelectID && m_pixelSelectRect && m_pixelSelectRect->width() > 1 && m_pixelSelectRect->height() > 1) {
        removeRegion(*m_pixelSelectID, *m_pixelSelectRect, usingModel);
        return;
    }
    setPendingUsesModel(usingModel);
    setTool(Tool::remove);
    setModeStatus(usingModel ? QStringLiteral("Box the thing that should go \u2014 the model will fill it in")
                         : QStringLiteral("Box the thing that should go"));
}

void DocumentStore::removeRegion(const QString& id, const QRectF& rect, bool usingModel)
{
    // Normalized so a box dragged up or left still has a positive size; boxes 1 or less on either
    // side are ignored.
    const QRectF box = rect.normalized();
    if (box.width() <= 1 || box.height() <= 1)
        return;
    const Layer* layer = editablePicture(id);
    if (!layer || !m_source)
        return;
    // A missing image key yields an empty array, and the call returns quietly.
    const QByteArray bytes = m_source->images().value(layer->kind.imageKey);
    if (bytes.isEmpty())
        return;
    const std::optional<QImage> shown = BitmapAdjust::displayImage(bytes, layer->kind.imageKey, *layer);
    if (!shown || shown->isNull()) {
        m_chat->problem(kCantRead);
        setStatus(kCantRead);
        return;
    }
    // Never waits on the keyring; the request itself reads the token.
    if (!Credentials::mayHave(Credentials::Slot::tavelquillToken)) {
        needsAccount(kRemove);
        return;
    }
    const QSizeF size = layer->frame.size();
    if (size.width() <= 0 || size.height() <= 0)
        return;
    // Converts the box from frame units to a unit rectangle clipped to the picture. For example, a
    // 200×100 frame with box (150,0,100,50) gives x 0.75 and width 0.5, which is clipped to width
    // 0.25.
    const QRectF unit = QRectF(box.x() / size.width(), box.y() / size.height(), box.width() / size.width(),
                               box.height() / size.height())
                            .intersected(QRectF(0, 0, 1, 1));
    // A sliver that is 0.1% or less of either side after clipping does nothing.
    if (unit.width() <= 0.001 || unit.height() <= 0.001)
        return;
    if (usingModel)
        removeWithModel(*layer, *shown, unit);
    else
        removeLocally(*layer, box, *shown, unit);
}

void DocumentStore::removeLocally(const Layer& picture, const QRectF& rect, const QImage& shown, const QRectF& unit)
{
    const Layer taken = picture; // a copy: `picture` points into the current page
    // The fill runs off the main thread; Stop drops its result.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    // Stop only raises the flag: the fill keeps running, and its result is dropped once it
    // arrives.
    const QUuid activity = m_chat->beginActivity(kRemove, [stopped] { *stopped = true; });
    const QRectF pixelBox = RemoveText::pixelBox(unit, shown.size());
    const QPointer<DocumentStore> self(this);
    // Taken on the main thread and copied into the worker.
    const RemoveHooks::Healer healer = RemoveHooks::healer();
    Background::run(this, [healer, shown, pixelBox] { return fillLocally(healer, shown, pixelBox); },
        [self, taken, rect, activity, stopped](const LocalFill& fill) {
            if (!self)
                return;
            ChatSession& chat = *self->m_chat;
            if (*stopped) {
                chat.endActivity(activity, kStopped, {}, kChanges, false);
                self->setStatus(kRemoveStopped);
                return;
            }
            // The fill was made from the picture as it was: gone or edited since, it fits nothing.
            if (const std::optional<QString> why = PictureWatch::whyNotSwap(self->m_page, taken))
                return PictureWatch::endUnchanged(*self, activity, *why);
            const QString id = taken.id;
            // Nothing filled: the picture stays as it is and the user is asked for a smaller box.
            if (!fill.png) {
                chat.endActivity(activity, QStringLiteral("The box leaves nothing to fill from."), {}, kChanges, false);
                self->setStatus(QStringLiteral("Box a smaller part of it"));
            } else {
                // No frame is passed, so the layer keeps its place; the pixel selection is cleared
                // only after a fill succeeds.
                self->swapPixels(id, *fill.png, kRemove, std::nullopt);
                chat.note(activity, colorChangeNote(fill.colorChange));
                chat.note(activity, inwardNote(fill.inwardError));
                chat.endActivity(activity, filledText(fill.inwardError), {}, kChanges, false);
                self->setStatus(QStringLiteral("Removed"));
                self->setPixelSelectRect(std::nullopt);
                self->setPixelSelectRings(std::nullopt);
            }
            // Reached both after a fill and after an empty result, but not after Stop or a changed
            // picture. The paid offer repeats the same frame-space box with the model, later, so
            // it holds the store weakly.
            const QPointer<DocumentStore> weak(self);
            chat.offerPaidRemove(offerLabel(), QString(), [weak, id, rect] {
                if (weak)
                    weak->removeRegion(id, rect, true);
            });
        });
}
