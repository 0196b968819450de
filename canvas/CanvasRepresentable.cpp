/*
 * Connects a DocumentStore to a PageCanvas in both directions. Store signals fold into one queued
 * updateCanvas, which copies the store's state into the canvas. That update acts once on each
 * serial-numbered request (point mode, point alignment, zoom) and fits the page when its token
 * changes. The canvas's callbacks send user actions back to the store through a QPointer, so they
 * do nothing once the store is gone. Parented to the canvas, it is destroyed with it.
 */
#include "canvas/CanvasRepresentable.h"

#include "canvas/PageCanvas.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"

#include <QTimer>

CanvasRepresentable::CanvasRepresentable(DocumentStore& store, PageCanvas& canvas)
    : QObject(&canvas), m_store(&store), m_canvas(&canvas)
{
    // Every one of these signals only schedules an update, so a burst of them in one turn costs a
    // single updateCanvas.
    for (auto signal :
         {&DocumentStore::pageChanged, &DocumentStore::sourceChanged, &DocumentStore::selectionChanged,
          &DocumentStore::zoomRequestChanged, &DocumentStore::pointModeRequestChanged,
          &DocumentStore::alignPointsRequestChanged, &DocumentStore::revisionChanged, &DocumentStore::toolChanged,
          &DocumentStore::pageTokenChanged, &DocumentStore::croppingIDChanged, &DocumentStore::pendingTextEditChanged,
          &DocumentStore::pixelSelectIDChanged, &DocumentStore::editPathTokenChanged, &DocumentStore::pixelPickChanged,
          &DocumentStore::storeChanged})
        connect(&store, signal, this, &CanvasRepresentable::scheduleUpdate);
    // The store places new layers in the middle of what the canvas shows.
    connect(&canvas, &PageCanvas::viewportChanged, this, &CanvasRepresentable::reportVisibleArea);
    // Reported at once, so the store has the visible area before the canvas first reports a
    // viewport change.
    reportVisibleArea();
    // Callbacks are in place from construction rather than from the first queued update.
    wire();
    scheduleUpdate();
}

void CanvasRepresentable::reportVisibleArea()
{
    if (m_store && m_canvas)
        m_store->setVisibleArea(m_canvas->visibleArea(), m_canvas->scale());
}

void CanvasRepresentable::scheduleUpdate()
{
    // While an update is already queued, further signals fold into it.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before updating, so a signal the update itself causes queues another pass
            // instead of being lost.
            m_scheduled = false;
            updateCanvas();
        },
        Qt::QueuedConnection);
}

void CanvasRepresentable::updateCanvas()
{
    if (!m_store || !m_canvas)
        return;
    DocumentStore& store = *m_store;
    PageCanvas& canvas = *m_canvas;
    const int seenPageToken = m_lastPageToken;
    const auto source = store.source();
    // With no source, the canvas gets an empty picture table.
    canvas.setImages(source ? source->images() : PictureTable());
    canvas.setPage(store.page());
    canvas.setSelected(store.selection());
    canvas.setPageToken(store.pageToken());
    canvas.setRevision(store.revision());
    canvas.setTool(store.tool());
    canvas.setCroppingID(store.croppingID());
    // Run on every update: it rebinds the callbacks and copies the pixel-selection, path-editing
    // and pixel-mode state.
    wire();
    openPendingTextEdit();
    // Each request acts once, by serial. For example, with serial 3 already applied, later updates
    // that still see 3 skip it, and serial 4 applies.
    if (const auto request = store.pointModeRequest(); request && request->serial != m_lastPointModeSerial) {
        m_lastPointModeSerial = request->serial;
        canvas.applyPointMode(request->mode);
    }
    if (const auto request = store.alignPointsRequest(); request && request->serial != m_lastAlignPointsSerial) {
        m_lastAlignPointsSerial = request->serial;
        canvas.alignSelectedPoints(request->edge);
    }
    if (store.zoomRequest().serial != m_lastZoomSerial) {
        m_lastZoomSerial = store.zoomRequest().serial;
        apply(store.zoomRequest());
    }
    // Fits only when the page token differs from the last one acted on and a page exists. A new
    // token seen while there is no page leaves m_lastPageToken unchanged, so the fit happens once
    // a page arrives.
    if (store.pageToken() != seenPageToken && store.page()) {
        m_lastPageToken = store.pageToken();
        // A canvas without a size yet (a hidden tab) fits at its first resize.
        canvas.fitContentWhenSized();
    }
}

void CanvasRepresentable::openPendingTextEdit()
{
    const std::optional<QString> pending = m_store->pendingTextEdit();
    const auto& page = m_canvas->page();
    // Nothing is opened when there is no request, when its layer is not on the canvas's page, or
    // when the same id is already scheduled.
    if (!pending || !page || !page->contains(*pending) || m_textEditScheduled == pending)
        return;
    m_textEditScheduled = pending;
    // Deferred to a later turn of the event loop, so the text edit opens after the current update
    // has finished.
    QTimer::singleShot(0, this, [this, id = *pending] {
        // Reset first, so a request for the same id can be scheduled again even when this run
        // returns early.
        m_textEditScheduled.reset();
        // Opens once: a later update may have served or replaced the request meanwhile.
        if (!m_store || !m_canvas || m_store->pendingTextEdit() != id)
            return;
        // Cleared before the editor opens, so later updates do not reopen it.
        m_store->setPendingTextEdit(std::nullopt);
        const auto& page = m_canvas->page();
        const Layer* layer = page ? page->find(id) : nullptr;
        // Only a text layer opens an editor; a missing or non-text layer just drops the request.
        if (layer && layer->kind.isText())
            m_canvas->beginTextEdit(id, layer->kind.text);
    });
}

void CanvasRepresentable::apply(const ZoomRequest& request)
{
    const ZoomRequest::ZoomIntent intent = request.intent;
    PageCanvas& canvas = *m_canvas;
    // The view's centre in page space is half the view's size divided by the scale, plus the
    // origin. For example, width 800, scale 2 and origin x 100 give x = 800 / 2 / 2 + 100 = 300.
    const QPointF centre(canvas.width() / 2.0 / canvas.scale() + canvas.origin().x(),
                         canvas.height() / 2.0 / canvas.scale() + canvas.origin().y());
    // A page whose composition is on its way is fitted once it lands, with its content's box.
    const auto fitAll = [&] {
        // With a page, the fit waits for the page's content box and a sized canvas. With no page,
        // the canvas's own rectangle is fitted.
        if (canvas.page())
            canvas.fitContentWhenSized();
        else
            canvas.fit(QRectF(canvas.rect()));
    };
    switch (intent) {
    case ZoomRequest::ZoomIntent::fit: fitAll(); break;
    case ZoomRequest::ZoomIntent::actualSize: canvas.zoom(1, centre); break;
    // In and out use the same factor, so one of each returns to the scale before: 1 → 1.25 → 1.
    case ZoomRequest::ZoomIntent::zoomIn: canvas.zoom(canvas.scale() * 1.25, centre); break;
    case ZoomRequest::ZoomIntent::zoomOut: canvas.zoom(canvas.scale() / 1.25, centre); break;
    case ZoomRequest::ZoomIntent::reveal: canvas.reveal(request.area); break;
    case ZoomRequest::ZoomIntent::toSelection: {
        const std::optional<QRectF> bounds = canvas.selectionBounds();
        // A selection with no width or no height (a point, a straight horizontal or vertical line)
        // falls back to fitting all.
        if (bounds && bounds->width() > 0 && bounds->height() > 0)
            canvas.fit(*bounds);
        else
            fitAll();
        break;
    }
    }
}

void CanvasRepresentable::wire()
{
    wireLayerCallbacks();
    PageCanvas& canvas = *m_canvas;
    canvas.setPixelSelectID(m_store->pixelSelectID());
    // The canvas's pixel selection is dropped only when the store holds neither a rectangle nor
    // rings.
    if (!m_store->pixelSelectRect() && !m_store->pixelSelectRings())
        canvas.forgetPixelSelection();
    // Path editing starts only when the store's token changes. The token is copied first, so later
    // updates do not restart it.
    if (m_store->editPathToken() != canvas.editPathToken()) {
        canvas.setEditPathToken(m_store->editPathToken());
        canvas.beginPathEditing();
    }
    // One store enum becomes two flags: wand, oval, or neither.
    canvas.setPixelModes(m_store->pixelPick() == DocumentStore::PixelPick::wand,
                         m_store->pixelPick() == DocumentStore::PixelPick::oval);
    wireGestureCallbacks();
    wirePixelCallbacks();
    wirePathCallbacks();
}

void CanvasRepresentable::wireLayerCallbacks()
{
    PageCanvas& canvas = *m_canvas;
    // Each callback holds a QPointer, which Qt nulls when the store is destroyed, so a call
    // arriving after that does nothing.
    const QPointer<DocumentStore> store = m_store;
    canvas.onSelect = [store](const std::optional<QString>& id, bool extend) {
        if (store)
            store->select(id, extend);
    };
    canvas.onRenameLayer = [store](const QString& id, const QString& name) {
        if (store)
            store->rename(id, name);
    };
    canvas.onEditTextContent = [store](const QString& id, const QString& text) {
        if (store)
            store->editText(id, QStringLiteral("Edit Text"), std::nullopt, [&text](TextRun& run) { run.string = text; });
    };
    canvas.onToggleLock = [store] {
        if (store)
            store->toggleLock();
    };
    canvas.onToggleHide = [store] {
        if (store)
            store->toggleLockOrHide(true);
    };
    canvas.onCancelCrop = [store] {
        if (store)
            store->setCroppingID(std::nullopt);
    };
    canvas.onPlaceShape = [store](const QRectF& rect) {
        // The shape takes the store's tool at the moment it is placed.
        if (store)
            store->placeShape(store->tool(), rect);
    };
    canvas.onEnterPixelSelect = [store](const QString& id) {
        if (store)
            store->enterPixelSelect(id);
    };
    canvas.onPixelRect = [store](const QRectF& rect) {
        if (store)
            store->setPixelSelectRect(rect);
    };
    canvas.onExitPixelSelect = [store] {
        if (!store)
            return;
        // Leaving pixel selection clears the layer id, the rectangle and the status text together.
        store->setPixelSelectID(std::nullopt);
        store->setPixelSelectRect(std::nullopt);
        store->setStatus(QString());
    };
}

void CanvasRepresentable::wireGestureCallbacks()
{
    PageCanvas& canvas = *m_canvas;
    const QPointer<DocumentStore> store = m_store;
    canvas.onWarpCorner = [store](const QString& id, int corner, QPointF point) {
        // Only corners 0 to 3 reach the store; any other index is dropped.
        if (store && corner >= 0 && corner <= 3)
            store->warpCorner(id, corner, point);
    };
    canvas.onSkew = [store](const QString& id, double x, double y) {
        if (store)
            store->skew(id, x, y);
    };
    canvas.onPerspective = [store](const QString& id, const QPainterPath& base, const QRectF& frame,
                                   const QList<QPointF>& quad) {
        // The canvas hands over a QPainterPath, which is converted to the store's path type here.
        if (store)
            store->perspective(id, VectorPath::fromPainterPath(base), frame, quad);
    };
    canvas.onWarpEnd = [store] {
        if (store)
            store->endCoalescing();
    };
    canvas.onFlattenDistort = [store] {
        if (store)
            store->flattenDistort();
    };
    canvas.onUnskew = [store] {
        if (store)
            store->unskew();
    };
    canvas.onMarquee = [store](const QRectF& rect, bool extend) {
        // A marquee is ignored while the store has no page, and otherwise selects against the
        // store's page.
        if (store && store->page())
            store->selectAll(rect, *store->page(), extend);
    };
    canvas.onDragBegin = [store](const QString& id) {
        if (store)
            store->beginDrag(id);
    };
    canvas.onDragEnd = [store](const QSizeF& offset) {
        if (store)
            store->endDrag(offset);
    };
    canvas.onDragCopy = [store](const QSizeF& offset) {
        if (store)
            store->endDragCopy(offset);
    };
    canvas.onNudge = [store](double dx, double dy) {
        if (store)
            store->nudgeByKey(dx, dy);
    };
    canvas.onDelete = [store] {
        if (store)
            store->deleteUnlockedSelection();
    };
    canvas.onZoom = [store](ZoomRequest::ZoomIntent intent) {
        if (store)
            store->requestZoom(intent);
    };
    canvas.onBrushMiss = [store] {
        if (store)
            store->setStatus(QStringLiteral("Brush paints on a picture. Click one first, or use Vector to draw a shape."));
    };
}

void CanvasRepresentable::wirePathCallbacks()
{
    PageCanvas& canvas = *m_canvas;
    const QPointer<DocumentStore> store = m_store;
    canvas.onPointSelected = [store](std::optional<int> index, std::optional<CurveMode> mode) {
        if (!store)
            return;
        // Both an index and a mode are needed to set an editing point; if either is missing, the
        // editing point is cleared.
        if (index && mode)
            store->setEditingPoint(DocumentStore::EditingPoint{*index, *mode});
        else
            store->setEditingPoint(std::nullopt);
    };
    canvas.onResizeBegin = [store] {
        if (store)
            store->beginResize();
    };
    canvas.onResizeEnd = [store](const QSizeF& scale, QPointF anchor) {
        if (store)
            store->endResize(scale, anchor);
    };
    canvas.onRotateBegin = [store] {
        if (store)
            store->beginRotate();
    };
    canvas.onRotateEnd = [store](double degrees, QPointF centre) {
        if (store)
            store->endRotate(degrees, centre);
    };
    canvas.onDrawPath = [store](const VectorPath& path) {
        if (store)
            store->commitDrawnPath(path);
    };
    canvas.onEditPath = [store](const VectorPath& path, const QString& id, const QString& actionName) {
        if (store)
            store->commitEditedPath(path, id, actionName);
    };
    canvas.onSplitPath = [store](const VectorPath& first, const VectorPath& second, const QString& id) {
        if (store)
            store->splitEditedPath(first, second, id);
    };
    canvas.onCutRefused = [store](const QString& why) {
        if (store)
            store->setStatus(why);
    };
    canvas.onExitTool = [store] {
        if (store)
            store->setTool(DocumentStore::Tool::select);
    };
    canvas.onPointSelection = [store](const QSet<int>& points) {
        // The store is updated only when the set of points actually differs.
        if (store && store->selectedPoints() != points)
            store->setSelectedPoints(points);
    };
    // Returns false once the store is gone, so the shortcut counts as unhandled.
    canvas.onCanvasShortcut = [store](const QString& id) { return store && canvasShortcut(*store, id); };
}

bool CanvasRepresentable::canvasShortcut(DocumentStore& store, const QString& id)
{
    using Tool = DocumentStore::Tool;
    // Built once. It maps shortcut ids to tools; note that "vector" selects the pen tool.
    static const QHash<QString, Tool> tools{{QStringLiteral("select"), Tool::select},
                                            {QStringLiteral("vector"), Tool::pen},
                                            {QStringLiteral("brush"), Tool::brush},
                                            {QStringLiteral("erase"), Tool::erase},
                                            {QStringLiteral("insertRect"), Tool::rect},
                                            {QStringLiteral("insertOval"), Tool::oval},
                                            {QStringLiteral("insertText"), Tool::text}};
    // Scissors is checked before the tool table: it arms a mode rather than choosing a tool.
    if (id == QStringLiteral("scissors")) {
        store.armScissors();
        return true;
    }
    const auto tool = tools.constFind(id);
    // An id that is neither scissors nor a known tool is left unhandled, so the caller can deal
    // with it.
    if (tool == tools.constEnd())
        return false;
    store.setTool(*tool);
    // Choosing the brush also shows a hint about where it paints.
    if (*tool == Tool::brush)
        store.setStatus(QStringLiteral("Paint on a picture. Escape when you're done."));
    return true;
}
