/*
 * Installs the canvas's pixel-tool callbacks, each a lambda that forwards to a store member and
 * does nothing, or returns no outline, once the store is gone. The erase and brush settings are
 * copied into the canvas each time this wiring runs, not on every change of the store's values.
 */
#include "canvas/CanvasRepresentable.h"

#include "canvas/PageCanvas.h"
#include "document/DocumentStore.h"

// The canvas's pixel gestures bound to the store's pixel tools. An erase reported
// from pixel selection uses up the store's pixel selection too, so a later Delete
// (from the menu or the canvas) never erases the same pixels twice.

namespace {

void dropPixelSelection(DocumentStore& store)
{
    store.setPixelSelectRect(std::nullopt);
    store.setPixelSelectRings(std::nullopt);
}

} // namespace

void CanvasRepresentable::wirePixelCallbacks()
{
    PageCanvas& canvas = *m_canvas;
    // A QPointer copy is captured by value in each lambda rather than this, so each callback
    // checks the store's own lifetime and not the bridge's.
    const QPointer<DocumentStore> store = m_store;
    canvas.setEraseSettings(store->eraseRadius(), store->eraseSoftness());
    canvas.setBrushSettings(store->brushRadius(), store->brushSoftness(), store->brushColor());
    canvas.onCommitCrop = [store](const QString& id, const QRectF& unit) {
        if (store)
            store->applyCrop(id, unit);
    };
    // Clearing from the canvas drops both the rectangle and the ring outline, so the store keeps
    // no pixel selection of either kind.
    canvas.onPixelClear = [store] {
        if (store)
            dropPixelSelection(*store);
    };
    // A missing store gives nullopt, the same answer the canvas gets when the store finds no
    // outline.
    canvas.onWandClick = [store](const QString& id, QPointF point) -> std::optional<QList<QPolygonF>> {
        if (!store)
            return std::nullopt;
        return store->wandOutline(id, point);
    };
    canvas.onErasePolygon = [store](const QString& id, const QList<QPolygonF>& rings) {
        if (!store)
            return;
        dropPixelSelection(*store);
        store->erasePolygon(id, rings);
    };
    canvas.onEraseOval = [store](const QString& id, const QRectF& rect) {
        if (!store)
            return;
        dropPixelSelection(*store);
        store->eraseOval(id, rect);
    };
    canvas.onEraseRect = [store](const QString& id, const QRectF& rect) {
        if (!store)
            return;
        dropPixelSelection(*store);
        store->eraseRect(id, rect);
    };
    // A stroke erase does not use the pixel selection, so unlike the shape erases above it leaves
    // the selection in place.
    canvas.onErase = [store](const QString& id, const QList<QPointF>& points) {
        if (store)
            store->erase(id, points);
    };
    canvas.onPaint = [store](const QString& id, const QList<QPointF>& points) {
        if (store)
            store->paint(id, points);
    };
    // Both region edits read the store's pendingUsesModel flag when the gesture is reported, not
    // when the callback was installed.
    canvas.onRemoveRect = [store](const QString& id, const QRectF& rect) {
        if (store)
            store->removeRegion(id, rect, store->pendingUsesModel());
    };
    canvas.onExtendRect = [store](const QString& id, const QRectF& rect) {
        if (store)
            store->extendRegion(id, rect, store->pendingUsesModel());
    };
}
