#pragma once

#include "canvas/BackdropDrawing.h"
#include "canvas/CanvasBackdrop.h"
#include "canvas/CanvasComposition.h"
#include "core/geometry/Compose.h"
#include "core/geometry/ContentBounds.h"
#include "core/geometry/Drawable.h"
#include "core/geometry/Snapping.h"
#include "core/model/Color.h"
#include "core/model/Document.h"
#include "core/model/ModelEnums.h"
#include "core/model/Page.h"
#include "core/model/VectorPath.h"
#include "document/CanvasTool.h"
#include "document/ZoomRequest.h"

#include <QFuture>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QTransform>
#include <QWidget>

class QMenu;
class QThreadPool;

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// The page view in the middle of a document window. It draws the current page
// with its overlays and turns pointer and key gestures into committed changes,
// which leave only through its `on…` callbacks; it never changes a document.
// The bridge (CanvasRepresentable) pushes copies of the store's state into it.
//
// Spaces: page space is the page's units, y down; a page point p shows at the
// view point (p − origin) × scale. Tolerances are given in view points and
// divided by max(scale, 0.01).
//
// Drawing: the page is composed into drawables once per revision (the
// "composition"); the drawn page is kept as a backdrop bitmap covering 1.5
// times the visible area, blitted while panning, stretched while zooming and
// rebuilt 0.1 s after zooming settles. A live move, resize or rotation keeps
// the drawables below and above the moved ones as two bitmaps and draws only
// the range between them per frame.
//
// Main thread only.
class PageCanvas : public QWidget {
    Q_OBJECT
public:
    enum class Handle { nw, n, ne, e, se, s, sw, w };
    static constexpr Handle allHandles[] = {Handle::nw, Handle::n, Handle::ne, Handle::e,
                                            Handle::se, Handle::s, Handle::sw, Handle::w};
    using Tool = CanvasTool;

    using ArtboardLabel = CanvasArtboard;

    explicit PageCanvas(QWidget* parent = nullptr);
    ~PageCanvas() override;

    // --- Pushed document state (the bridge's entry points, in its order)
    void setImages(PictureTable images);
    void setPage(std::optional<Page> page);
    void setSelected(const QSet<QString>& selection);
    // True when the token changed (and the page was adopted again).
    bool setPageToken(int token);
    // True when the revision changed (and the page was recomposed).
    bool setRevision(int revision);
    void setTool(Tool tool);
    void setCroppingID(const std::optional<QString>& id);
    void setPixelSelectID(const std::optional<QString>& id);
    void setPixelModes(bool wand, bool oval);
    // The store holds no selected pixels any more (Remove or Extend used the box, a
    // new picture made the wand's outline stale): the shown box, oval or outline go
    // too, so Delete cannot erase pixels that are no longer selected.
    void forgetPixelSelection();
    void setEraseSettings(double radius, double softness);
    void setBrushSettings(double radius, double softness, const Color& color);
    int editPathToken() const { return m_editPathToken; }
    void setEditPathToken(int token) { m_editPathToken = token; }

    const std::optional<Page>& page() const { return m_page; }
    const QSet<QString>& selected() const { return m_selected; }
    Tool tool() const { return m_tool; }
    int revision() const { return m_revision; }
    int pageToken() const { return m_pageToken; }
    const PictureTable& images() const { return m_images; }
    std::optional<QString> pixelSelectID() const { return m_pixelSelectID; }
    std::optional<QString> croppingID() const { return m_croppingID; }

    // --- Composition
    void adoptPage();
    void recompose();
    // Forces the next recompose to rebuild the composition.
    void invalidateComposition() { m_composedFor.reset(); }
    // The select-tool gesture in progress as a page-space transform, or none.
    std::optional<QTransform> liveGesture() const;
    // The drawables of the page shown: while a heavy page's composition is on its way,
    // those from before it (none for a page arriving). A live gesture's moved drawables are
    // brought to where it shows them.
    const QList<Drawable>& composed() const
    {
        const_cast<PageCanvas*>(this)->patchLive();
        return m_composed;
    }
    // True while a heavy page's composition is worked out on the thread pool: the frames
    // show the bare canvas and its artboards until it lands, or, for an edit of the page
    // shown, the drawing from before the edit. Presses and the pointer input after them
    // wait for it meanwhile, without holding the event loop (heldInput()).
    bool compositionPending() const { return m_composition.pending(); }
    // True while pointer input waits for the composition on its way.
    bool heldInput() const { return m_composition.holding(); }
    // True while the composition on its way is of an edit of the page shown.
    bool composingEdit() const;
    // The pool that compositions are worked out on.
    static QThreadPool& compositionPool() { return CanvasComposition::pool(); }
    // From this many layers (with those inside groups), a page the canvas has no
    // composition of yet is flattened, and its content measured, on the thread pool.
    static constexpr qsizetype composeAheadFrom = 2000;
    // An edit that flattens at least this many layers again (those inside the top-level
    // layers it changed with them; all of the page's when layers came or went) is
    // flattened again, and its content measured again, on the thread pool as well.
    static constexpr qsizetype composeEditsFrom = 2000;
    const QList<ArtboardLabel>& artboards() const { return m_artboards; }
    int composedGen() const { return m_composedGen; }
    const QSet<QString>& dragSet() const;
    // A large drag set is being made on the pool.
    bool makingDragSet() const { return m_dragSetMaking != nullptr; }
    // The page's content bounds, kept until another page is pushed. While a composition
    // is on its way, which brings them, the bounds shown (none for a page arriving).
    QRectF contentBounds() const;

    // --- Viewport
    QPointF origin() const { return m_origin; }
    double scale() const { return m_scale; }
    void setViewport(QPointF origin, double scale);
    QTransform pageToView() const;
    QPointF pagePoint(QPointF viewPoint) const;
    // The page-space rectangle the view shows: `origin`, the view's size / `scale`.
    QRectF visibleArea() const;
    // Sets the scale (clamped to 0.01 … 64) keeping the page point still in the view.
    void zoom(double newScale, QPointF around);
    // Scales and centres the page rectangle at 94 % of the view.
    void fit(const QRectF& rect);
    // Brings the page rectangle into view with a margin: nothing when it is already
    // shown, the least scroll when it fits at the present scale, else a fit (which
    // only ever zooms out here).
    void reveal(const QRectF& rect);
    // Recentres on the page point under a click in the shown minimap.
    bool minimapJump(QPointF viewPoint);
    // The minimap's box in view points while it is shown.
    std::optional<QRectF> minimapBox() const;
    // "x,y,scale" as published for the accessibility value.
    QString viewportValue() const;
    // Fits the page's content now when the view has a size, else at its first resize
    // to a size above 1 × 1 (a page opened in a hidden tab is fitted once shown).
    void fitContentWhenSized();
    bool fitPending() const { return m_fitPending; }
    static constexpr double minScale = 0.01;
    static constexpr double maxScale = 64;
    // How long the stretched backdrop waits after a zoom step before it is redrawn.
    static int settleDelayMs();
    static void setSettleDelayMs(int ms);

    // --- Backdrop (exposed for tests and benchmarks)
    // The bitmap shown under the overlays: the page as last drawn. A heavy page is drawn
    // off the main thread (canvas/PageCanvasBackdrop.cpp); until that drawing lands the
    // view shows what it holds (stretched, or a coarse stand-in drawn first).
    const QImage& backdrop() const { return m_backdrop.image(); }
    QRectF backdropRect() const { return m_backdrop.rect(); }
    double backdropScale() const { return m_backdrop.scale(); }
    // The held backdrop is a coarse stand-in while the sharp one is drawn.
    bool backdropCoarse() const { return m_backdrop.coarse(); }
    // How many times the backdrop was drawn afresh (sharp).
    int backdropBuilds() const { return m_backdrop.builds(); }
    // How many coarse stand-ins were shown.
    int standInBuilds() const { return m_backdrop.standInBuilds(); }
    bool settlePending() const { return m_settleTimer->isActive(); }
    // A backdrop is being drawn off the main thread.
    bool drawingBackdrop() const { return m_backdrop.drawing() != nullptr; }
    // A large selection's outlines are being drawn off the main thread.
    bool drawingOutlines() const { return m_crowdDrawing.has_value(); }
    // How many of a large selection's outlines frames have drawn one by one in the frame,
    // outside the bitmap that holds them.
    qsizetype crowdOutlinesDrawn() const { return m_crowdOutlinesDrawn; }
    // How many layers' frames are known (worked out ahead or for a selection).
    qsizetype framesKnown() const;
    // The frames the selection holds, by layer id.
    QHash<QString, QRectF> selectedFramesByID() const;
    // How many layers' frames selections have worked out themselves, not found known.
    quint64 framesMeasured() const { return m_framesMeasured; }
    // How many times an edit copied the selection's frames to change them, something else
    // still holding them.
    quint64 framesCopied() const { return m_framesCopied; }
    // How many paths' points' bounds frames of large groups took from the walk before.
    quint64 pathBoundsHeld() const { return m_pathBoundsHeld; }
    // Every layer's frame is being worked out on the pool.
    bool workingOutFramesAhead() const { return m_framesAheadCancel != nullptr; }
    // A live gesture's layers (what lies below and above the moved range) are being drawn
    // off the main thread; the backdrop from before the gesture stands in meanwhile.
    bool drawingLiveLayers() const { return m_live.pending; }
    // The frame shows the page sharp at the current view: nothing pending or drawing.
    bool backdropSettled() const;
    void settleBackdrop();
    // Backdrops whose drawing measures at least this much (DrawingCost::of) are
    // drawn off the main thread; lighter ones are drawn in the frame that needs them.
    static double backgroundCost();
    static void setBackgroundCost(double cost);
    // Whether the frame shown drew a stand-in for a picture not yet made at its drawn
    // size; the canvas redraws when the picture levels it waits for are held.
    bool drawsStandIns() const { return m_standIns || m_live.standIns || m_strokeLayers.standIns; }
    // The whole view as a frame would paint it (the paint pass into an image).
    QImage renderFrame();

    // --- Geometry and hit testing
    std::optional<QRectF> frameOf(const QString& id, const LayerList& layers, const QTransform& base) const;
    std::optional<QTransform> transformOf(const QString& id, const LayerList& layers, const QTransform& base) const;
    std::optional<QTransform> unskewedTransform(const QString& id) const;
    std::optional<QRectF> selectionBounds() const;
    // The nearest handle within 7 view points outside the selection box; inside it
    // only on the drawn square, and none inside a box under 21 view points across.
    std::optional<Handle> handleUnder(QPointF p) const;
    std::optional<Handle> rotateCornerUnder(QPointF p) const;
    static QPointF handlePoint(Handle handle, const QRectF& rect);
    static QPointF anchorPoint(Handle handle, const QRectF& rect);
    static int cornerIndex(Handle handle); // -1 for sides
    static int sideIndex(Handle handle);   // -1 for corners
    bool lockedDeep(const QString& id) const;
    // Hidden inside a hidden ancestor or locked (itself or an ancestor).
    bool unreachable(const QString& id) const;
    std::optional<Layer> layerHit(QPointF p) const;
    std::optional<Layer> selectionTarget(const Layer& hit, bool drill) const;
    std::optional<QString> memberPathHit(const Layer& group, QPointF p) const;
    std::optional<Layer> bitmapHit(QPointF p) const;
    std::optional<Layer> eraseTarget(QPointF p) const;
    // A picture the brush and eraser may not change (locked or hidden) is the single
    // selected one or the top-most one under the point.
    bool blockedPictureAt(QPointF p) const;
    // The rectangle as the select gesture in progress shows it.
    QRectF previewed(const QRectF& rect) const;
    // The selection that gestures may transform: every selected id that is not locked
    // (itself or through an ancestor); all of the selection when none is.
    bool selectionAllLocked() const;

    // --- Gestures (select tool and shape drafts)
    static QRectF shapeRect(QPointF start, QPointF current, bool shift);
    static QPointF constrained(QPointF q, QPointF origin);
    std::optional<QString> enteredGroup() const { return m_enteredGroup; }
    std::optional<QString> editingLayerID() const { return m_editingLayerID; }
    std::optional<QRectF> marquee() const { return m_marquee; }
    QSizeF dragOffset() const { return m_dragOffset; }
    // True while the view is being dragged by hand (middle button, or Space and drag).
    bool panning() const { return m_panFrom.has_value(); }
    // True while the view scrolls by itself after a drag that left it.
    bool autoScrolling() const;
    // True while a move would leave copies at its end (Alt held).
    bool moveCopies() const { return m_dragging && m_moveCopies; }
    QSizeF resizeScale() const { return m_resizeScale; }
    double rotationDelta() const { return m_rotationDelta; }
    const QList<Snapping::Guide>& snapGuides() const { return m_snapGuides; }
    // Ends a move, resize, rotation, marquee or draft in progress as if it had not
    // happened (Escape); false when none runs.
    bool cancelGesture();

    // --- Pixel modes and bitmap tools (crop, pixel selection, strokes, rectangles)
    // Starts a fresh crop rectangle: the cropped picture's whole box.
    void beginCropDraft();
    // The crop handle within 8 view points of a page point, tested nw, n, ne, … w.
    std::optional<Handle> cropHandleHit(QPointF p) const;
    QRectF cropFrame() const { return m_cropFrame; }
    QRectF cropDraft() const { return m_cropDraft; }
    // The crop frame and rectangle, the finished pixel box or oval and the wand's
    // rings, all in the picture's own space.
    std::optional<QRectF> pixelDraft() const { return m_pixelDraft; }
    std::optional<QList<QPolygonF>> pixelRings() const
    {
        return m_pixelPolygon ? std::optional<QList<QPolygonF>>(m_pixelPolygon->rings) : std::nullopt;
    }
    // Where the brush ring shows, and the running stroke's points (layer space).
    std::optional<QPointF> brushAt() const { return m_brushAt; }
    std::optional<QList<QPointF>> strokePoints() const
    {
        return m_erasing ? std::optional<QList<QPointF>>(m_erasing->points) : std::nullopt;
    }
    // How many device pixels of the view the running stroke has drawn afresh beneath
    // it: only the tiles its pieces reach (for tests and benchmarks).
    qint64 strokeDrawnPixels() const { return m_strokeLayers.drawnPixels; }

    // --- Cursor and context menu
    // Chooses and sets the cursor for a page point.
    void updateCursor(QPointF p);
    // Angles in degrees of the resize and rotate cursors of a handle.
    double handleAngle(Handle handle) const;
    double rotateAngle(Handle handle) const;
    // The context menu for a view point; null when it would be empty.
    QMenu* contextMenu(QPointF viewPoint);

    // --- Point editing and the entry points of inline editing
    void rebuildEditPath();
    void finishPen(bool close);
    void beginPathEditing();
    void refreshHover(std::optional<QPointF> p);
    void refreshInsertPreview();
    void applyPointMode(CurveMode mode);
    void alignSelectedPoints(AlignEdge edge);
    // Inline editors (canvas/PageCanvasLabels.cpp): one at a time, laid over the page.
    // Committing reports the trimmed text when it is not empty and not what it was;
    // Escape commits a text edit and discards a rename; Tab and losing focus commit.
    void beginTextEdit(const QString& id, const TextRun& run);
    void beginLabelEdit(const ArtboardLabel& label);
    void endLabelEdit(bool commit);
    void followViewportWithEditor();
    QWidget* labelEditor() const { return m_labelEditor; }
    const std::optional<VectorPath>& editPath() const { return m_editPath; }
    const QList<VectorPoint>& penPoints() const { return m_penPoints; }
    const QSet<int>& selectedPoints() const { return m_selectedPoints; }
    std::optional<int> lastTouchedPoint() const { return m_lastTouchedPoint; }
    std::optional<QPointF> insertPreview() const { return m_insertPreview; }
    std::optional<int> hoveredSegment() const { return m_hoveredSegment; }
    // Page space → layer space of the edited layer, curve modes and radii kept.
    VectorPath localised(const VectorPath& path) const;
    bool penWouldClose(QPointF p) const;
    QPointF penTarget(QPointF p, bool shift) const;
    void selectPoint(int index, bool extend);
    bool isOnPointOrHandle(QPointF p) const;
    bool insertPointAtPreview();
    bool removeSelectedPoints();
    bool removePointUnderCursor();
    bool nudgePoints(double dx, double dy);
    void cutSegment(int segment);
    // The end segment of an open path: cut away with its outer point (the path gets
    // shorter), or refused, with why, when that would leave a single point.
    void cutEndSegment(int segment);

    // --- Callbacks (installed by the bridge; a missing one makes its gesture a no-op)
    std::function<void(const std::optional<QString>& id, bool extend)> onSelect;
    std::function<void(const QString& id, const QString& name)> onRenameLayer;
    std::function<void(const QString& id, const QString& text)> onEditTextContent;
    std::function<void()> onToggleLock;
    std::function<void()> onToggleHide;
    std::function<void(const QString& id, const QRectF& unit)> onCommitCrop;
    std::function<void()> onCancelCrop;
    std::function<void(const QString& id, const QRectF& rect)> onEraseRect;
    std::function<void(const QRectF& rect)> onPlaceShape;
    std::function<void(const QString& id, const QRectF& rect)> onRemoveRect;
    std::function<void(const QString& id, const QRectF& rect)> onExtendRect;
    std::function<void(const QString& id, const QRectF& rect)> onEraseOval;
    std::function<std::optional<QList<QPolygonF>>(const QString& id, QPointF point)> onWandClick;
    std::function<void(const QString& id, const QList<QPolygonF>& rings)> onErasePolygon;
    std::function<void(const QString& id)> onEnterPixelSelect;
    std::function<void(const QRectF& rect)> onPixelRect;
    // A click without a box in pixel selection: the box shown before is gone.
    std::function<void()> onPixelClear;
    std::function<void()> onExitPixelSelect;
    std::function<void(const QString& id, int corner, QPointF point)> onWarpCorner;
    std::function<void(const QString& id, double x, double y)> onSkew;
    std::function<void(const QString& id, const QPainterPath& base, const QRectF& frame, const QList<QPointF>& quad)>
        onPerspective;
    std::function<void()> onWarpEnd;
    std::function<void()> onFlattenDistort;
    std::function<void()> onUnskew;
    std::function<void(const QRectF& rect, bool extend)> onMarquee;
    std::function<void(const QString& id)> onDragBegin;
    std::function<void(const QSizeF& offset)> onDragEnd;
    // The end of a move made with Alt held: copies of the moved layers at the offset.
    std::function<void(const QSizeF& offset)> onDragCopy;
    std::function<void(double dx, double dy)> onNudge;
    std::function<void()> onDelete;
    std::function<void(ZoomRequest::ZoomIntent intent)> onZoom;
    std::function<void(const QString& id, const QList<QPointF>& points)> onErase;
    std::function<void(const QString& id, const QList<QPointF>& points)> onPaint;
    std::function<void()> onBrushMiss;
    std::function<void(std::optional<int> index, std::optional<CurveMode> mode)> onPointSelected;
    std::function<void()> onResizeBegin;
    std::function<void(const QSizeF& scale, QPointF anchor)> onResizeEnd;
    std::function<void()> onRotateBegin;
    std::function<void(double degrees, QPointF centre)> onRotateEnd;
    std::function<void(const VectorPath& path)> onDrawPath;
    std::function<void(const VectorPath& path, const QString& layerID, const QString& actionName)> onEditPath;
    std::function<void(const VectorPath& first, const VectorPath& second, const QString& layerID)> onSplitPath;
    // A scissors cut that cannot be made, with why, for the status line.
    std::function<void(const QString& why)> onCutRefused;
    std::function<void()> onExitTool;
    std::function<void(const QSet<int>& points)> onPointSelection;
    std::function<bool(const QString& shortcutID)> onCanvasShortcut;

Q_SIGNALS:
    // The viewport changed (origin or scale), or the view was resized so that it shows
    // a different area; the accessibility value follows it.
    void viewportChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct HandleRef {
        int index = 0;
        bool out = true;
        friend bool operator==(const HandleRef&, const HandleRef&) = default;
    };
    struct InsertTarget {
        int segment = 0;
        double t = 0;
    };
    struct PendingSegment {
        int index = 0;
        QPointF at;
        bool centred = false;
    };

    // --- Composition
    static void collectArtboards(const LayerList& layers, const QTransform& parent, QList<ArtboardLabel>& out);
    void updateDragSet();
    // Rebuilds the live composition for the gesture in progress (moved layers only); the
    // moved drawables take the gesture's transform in patchLive, when a frame draws them.
    void recomposeLive();
    void patchLive();
    // A resize's live composition: the moved layers scaled as the store will scale
    // them (canvas/PageCanvasLiveResize.cpp); false when it could not be made.
    bool recomposeResized();
    void selectionDidChange(const QSet<QString>& old);
    void toolDidChange(Tool old);
    void refreshCursor();
    void publishViewport();
    void viewportDidChange();

    // --- Drawing
    QColor accent() const;
    QString backdropKey(double ratio) const;
    void drawContent(QPainter& painter, QSizeF viewSize, QPointF pageOrigin, const QList<Drawable>& drawables,
                     double ratio);
    void paintContent(QPainter& painter, double ratio);
    // One whole frame over `area`: the stroke under way, the live gesture or the backdrop,
    // then the overlays (the backdrop colour alone without a page).
    void paintFrame(QPainter& painter, const QRect& area, double ratio);
    void paintLive(QPainter& painter, double ratio);
    // Cancels the live layers' drawing under way, if any, and forgets the live layers.
    void resetLive();
    // The live layers drawn off the main thread for the live key `key` arrived.
    void liveDrawn(const QString& key, const std::optional<BackdropDrawing::Drawn>& drawn);
    struct LiveBand;
    // Splits the moved range into bands when a plain move allows it (runs of moved and
    // still drawables, no translucent group or outside clip across them, within budget)
    // and draws them; false when the range is to be drawn afresh every frame.
    bool planLiveBands(const QList<Drawable>& drawables, double ratio, const QTransform& pageToDevice);
    void drawLiveBand(LiveBand& band, const QList<Drawable>& drawables, double ratio, const QTransform& pageToDevice);
    void paintLiveBands(QPainter& painter, const QList<Drawable>& drawables, double ratio,
                        const QTransform& pageToDevice);
    void rebuildBackdrop(double ratio, const QString& key);
    // What the backdrop's drawing takes, as values a thread may hold.
    BackdropDrawing::Scene backdropScene(const QList<Drawable>& drawables) const;
    // The page area a backdrop drawn now covers: the visible area and a margin around it.
    QRectF coveredArea() const;
    // Whether the backdrop wanted now is heavy enough to be drawn off the main thread.
    bool drawsInBackground(double ratio, const QString& key);
    // A heavy backdrop wanted: the drawing is started (or the one under way kept) and the
    // frame paints what is held meanwhile.
    void requestBackdrop(double ratio, const QString& key);
    void startDrawing(bool coarse);
    void backdropDrawn(quint64 serial, const std::optional<BackdropDrawing::Drawn>& drawn);
    void cancelDrawing() { m_backdrop.cancelDrawing(); }
    // Cancels the drawings of this view (it closes); none is waited for.
    void stopDrawings();
    // Paints the held backdrop where it belongs in the view (blitted at its own scale,
    // stretched otherwise); false when none is held.
    bool paintHeldBackdrop(QPainter& painter, double ratio);
    // Picture levels arrived: a frame drawn with stand-ins is drawn again.
    void picturesArrived();
    void drawOverlays(QPainter& painter);
    void drawSelectionOutlines(QPainter& painter, double s);
    // The outlines of a large selection: one device pixel, dashed, not antialiased, the
    // movable ones kept as a bitmap that a drag shifts.
    void drawCrowdOutlines(QPainter& painter, const std::optional<QTransform>& turn);
    void drawSnapGuides(QPainter& painter);
    void drawHandles(QPainter& painter);
    void drawArtboardLabels(QPainter& painter);
    void drawMinimap(QPainter& painter);
    QList<Drawable> visibleDrawables(const QList<Drawable>& drawables) const;
    QFont labelFont(bool selected) const;
    void layoutLabelHits();

    // --- Pen and point editing
    void startEditing(const QString& id);
    void leavePointEditing();
    void setPointSelection(const QSet<int>& points);
    void setLastTouched(std::optional<int> index);
    void reconcilePointSelection(const std::optional<QString>& previousLayer);
    std::optional<int> anchorAt(QPointF p) const;
    std::optional<HandleRef> handleAt(QPointF p) const;
    std::optional<InsertTarget> insertionTarget(QPointF p, bool centred) const;
    void reportEdit(const QString& actionName);
    void penPress(QPointF p, bool shift);
    void scissorsPress(QPointF p);
    void pointPress(QPointF p, int clickCount, bool shift);
    bool pointDrag(QPointF p);
    bool pointRelease();
    void pointMarqueeRelease();
    void penHover(QPointF p, bool shift);
    void drawPointOverlay(QPainter& painter);
    void drawPenPreview(QPainter& painter);

    // --- Keys, context menu and cursors
    bool offerShortcut(const QKeyEvent* event);
    bool handleKey(const QKeyEvent* event);
    void returnKey();
    void deleteKey();
    void escapeKey();
    void shiftDidChange(bool down);
    // Shift or Alt pressed or let go while a move or a resize runs.
    bool moveModifiersChanged(const QKeyEvent* event, bool down);
    void addSelectionItems(QMenu& menu);

    // --- Pixel modes (canvas/PageCanvasPixels*.cpp)
    void commitCrop();
    bool eraseSelectedPixels();
    // Each takes the pointer when a pixel gesture owns it (crop mode, pixel selection,
    // brush and eraser strokes, the eraser's, Remove's and Extend's rectangles).
    bool pixelPress(QPointF p, Qt::KeyboardModifiers mods);
    bool pixelDragTo(QPointF p, Qt::KeyboardModifiers mods);
    bool pixelRelease();
    void pixelHover(QPointF p);
    void cropDragTo(QPointF p);
    void drawPixelOverlays(QPainter& painter);
    void drawCropOverlay(QPainter& painter);
    void drawBrush(QPainter& painter);
    // The running stroke laid over the backdrop on the tiles it reaches, each made of
    // what lies below the stroked picture, the picture with the stroke so far and what
    // lies above (canvas/PageCanvasStroke.cpp); true when it painted the frame.
    bool paintStroke(QPainter& painter, double ratio);
    // The stroke drawn: the one running, else the one let go until its page arrives.
    struct Erasing;
    const Erasing* shownStroke() const;
    void beginStrokeLayers(const QString& key, const QRect& bounds, double ratio);
    void addStrokePieces();
    void makeStrokeTiles(const QRect& region);
    void layStrokeTogether(const QRect& region);
    // Makes the stroke's buffers the view's size and has the pool write them once, so a
    // stroke never meets fresh memory (a page first written costs far more than drawing
    // into it); done when the brush or the eraser is chosen or hovers.
    void warmStrokeBuffers();
    // Makes each of the stroke's buffers smaller than `size` that size; returns those made.
    QList<QImage*> holdStrokeBuffers(QSize size);
    // Where paintContent lays the backdrop, in view points.
    QRectF backdropPlacement(double ratio) const;

    // --- Hand panning (canvas/PageCanvasPan.cpp): the middle button, or Space held
    // with the left button, drags the view; each takes the pointer event it used.
    bool panPress(const QMouseEvent* event);
    bool panDrag(const QMouseEvent* event);
    bool panRelease(const QMouseEvent* event);
    bool spaceKey(const QKeyEvent* event, bool down);

    // --- Following the pointer past the view's edges (canvas/PageCanvasAutoScroll.cpp):
    // while a move, resize, marquee or shape draft is dragged outside the view, the view
    // scrolls towards the pointer and the gesture follows.
    void followPointerOutside(QPointF viewPoint, Qt::KeyboardModifiers mods);
    void stopFollowingPointer();
    void autoScrollStep();

    // --- Pointer dispatch
    void press(QMouseEvent* event, int clickCount);
    // The drag steps of the gesture in progress, for a page point.
    void dragTo(QPointF p, Qt::KeyboardModifiers mods);
    void hover(QPointF p, Qt::KeyboardModifiers mods);
    void selectPress(QPointF p, Qt::KeyboardModifiers mods);
    bool doubleClickChain(QPointF p);
    bool cyclePress(QPointF p);
    void enterMemberPath(const QString& groupID, const QString& memberID);
    void dragMove(QPointF p, Qt::KeyboardModifiers mods);
    void dragResize(QPointF p, Qt::KeyboardModifiers mods);
    void dragRotate(QPointF p, Qt::KeyboardModifiers mods);
    void dragWarp(QPointF p);
    void dragPerspective(QPointF p);
    void dragSkew(QPointF p);
    bool proportionalResize(Handle handle) const;
    // A resize's factors with its moving sides snapped to the other layers; sets the guides.
    QSizeF snappedScale(QSizeF scale, QPointF anchor, QPointF handleOffset, bool validX, bool validY,
                        Qt::KeyboardModifiers mods);
    std::optional<ArtboardLabel> labelAt(QPointF p) const;

    // --- Pushed state
    std::optional<Page> m_page;
    int m_revision = 0;
    PictureTable m_images;
    QSet<QString> m_selected;
    Tool m_tool = Tool::select;
    int m_pageToken = 0;

    // --- Structure navigation
    std::optional<QString> m_enteredGroup;
    std::optional<QString> m_editingLayerID;

    // --- Pixel modes, crop and strokes (filled by the bitmap tools)
    std::optional<QString> m_pixelSelectID;
    bool m_wandMode = false;
    bool m_ovalMode = false;
    std::optional<QString> m_croppingID;
    QRectF m_cropFrame;
    QRectF m_cropDraft;
    struct CropDrag {
        std::optional<Handle> handle; // none: moving the whole rectangle
        QPointF start;
        QRectF rect;
    };
    std::optional<CropDrag> m_cropDrag;
    struct PixelDrag {
        QTransform t;
        QPointF start;
        QPointF current;
    };
    std::optional<PixelDrag> m_pixelDrag;
    std::optional<QRectF> m_pixelDraft;
    struct PixelPolygon {
        QString id;
        QList<QPolygonF> rings;
    };
    std::optional<PixelPolygon> m_pixelPolygon;
    struct Erasing {
        QString layer;
        QList<QPointF> points; // layer space
        QTransform t;
        QPointF first; // page space, for Shift's 45° rays
    };
    std::optional<Erasing> m_erasing;
    // While a canvas has the brush or the eraser, the window system hands over every
    // pointer position even when a frame is slow, rather than merging the moves that
    // queued meanwhile into the last (it decides as it reads them, before a press reaches
    // the canvas, so this holds from the tool's choice on, not from the press).
    struct EveryPointerMove {
        EveryPointerMove();
        ~EveryPointerMove();
        EveryPointerMove(const EveryPointerMove&) = delete;
        EveryPointerMove& operator=(const EveryPointerMove&) = delete;
    };
    std::optional<EveryPointerMove> m_everyPointerMove;
    std::optional<QPointF> m_brushAt;
    struct EraseRectDrag {
        QString id;
        QTransform t;
        QPointF start;
        QPointF current;
    };
    std::optional<EraseRectDrag> m_eraseRectDrag;
    // What a running stroke is drawn with, in the backdrop's pixels over the part of it
    // the view shows (`bounds`; its top-left is the images' origin). Each image is made a
    // tile at a time, only where the stroke reaches, so a press costs a few tiles rather
    // than the whole view; frames lay the made tiles of `shown` over the backdrop. Kept for
    // one backdrop, viewport and composition.
    struct StrokeLayers {
        QString key;
        QRect bounds;
        QTransform pageToLocal; // page space → the images' pixels
        QList<Drawable> below;  // the composition split at the stroked picture
        QList<Drawable> picture;
        QList<Drawable> above;
        bool hasAbove = false;  // something lies above the picture (an artboard's outline too)
        QPainterPath clip;      // where the picture's pixels may show
        QList<bool> made;       // per tile, row by row
        int columns = 0;
        qsizetype applied = 0;  // how many of the stroke's points `scratch` shows
        qint64 drawnPixels = 0;
        bool standIns = false;  // a tile showed a stand-in for a picture
        // A stroke let go and reported: still laid over the view until the bridge next
        // pushes the page, which then holds it (or, refused, does not).
        std::optional<Erasing> letGo;
        // At least `bounds` large, and kept from stroke to stroke while the brush or the
        // eraser is chosen: memory written for the first time costs more than drawing.
        struct Buffers {
            QImage below;
            QImage picture;
            QImage above;
            QImage scratch;  // the picture with the stroke so far applied
            QImage shown;    // below, scratch and above laid together
            QImage coverage; // the stroke's strength so far per pixel (Alpha8)
        } buffers;
        // Starts afresh, keeping the buffers.
        void restart()
        {
            Buffers kept = std::move(buffers);
            *this = {};
            buffers = std::move(kept);
        }
    };
    static constexpr int strokeTile = 256; // device pixels
    StrokeLayers m_strokeLayers;
    QFuture<void> m_strokeWarming; // waited for before the buffers are used or let go
    double m_eraseRadius = 24;
    double m_eraseSoftness = 0.5;
    double m_brushRadius = 4;
    double m_brushSoftness = 0;
    Color m_brushColor = Color::black();

    // --- Pen and point editing
    std::optional<VectorPath> m_editPath;
    int m_editPathToken = 0;
    std::optional<QString> m_editLayerID;
    QTransform m_editTransform;
    QList<VectorPoint> m_penPoints;
    std::optional<QPointF> m_penCursor;
    std::optional<QPointF> m_insertPreview;
    std::optional<InsertTarget> m_insertTarget;
    std::optional<int> m_hoveredPoint;
    std::optional<HandleRef> m_hoveredHandle;
    std::optional<int> m_hoveredSegment;
    QSet<int> m_selectedPoints;
    std::optional<int> m_lastTouchedPoint;
    std::optional<int> m_draggingPoint;
    std::optional<HandleRef> m_draggingHandle;
    bool m_pointDragMoved = false;
    bool m_pressExtended = false;
    QHash<int, QPointF> m_dragPointStart;
    std::optional<int> m_bendingSegment;
    std::optional<PendingSegment> m_pendingSegment;

    // --- Select-tool gestures
    struct SkewDrag {
        QString id;
        int corner = 0;
        QTransform t;
    };
    struct PerspectiveDrag {
        QString id;
        int corner = 0;
        QTransform t;
        QPainterPath base;
        QRectF frame;
        QList<QPointF> quad;
    };
    struct Rotating {
        QPointF centre;
        double startAngle = 0;
    };
    struct ShapeDrag {
        QPointF start;
        QPointF current;
    };
    QSizeF m_dragOffset{0, 0};
    bool m_dragging = false;
    // The move's last pointer point, so a modifier pressed or let go mid-move applies
    // at once; and whether the move leaves copies (Alt held) rather than moving.
    QPointF m_movePoint;
    bool m_moveCopies = false;
    QList<Snapping::Guide> m_snapGuides;
    QList<QRectF> m_snapTargets;
    bool m_marqueeing = false;
    bool m_marqueeingPoints = false;
    std::optional<Handle> m_activeHandle;
    QSizeF m_resizeScale{1, 1};
    QPointF m_resizeAnchor;
    // Whether the resize under way keeps the layers' proportions (Shift turns it over),
    // found once at the press: each step would otherwise look every selected layer up.
    bool m_resizeProportional = false;
    std::optional<SkewDrag> m_warpDrag;
    std::optional<SkewDrag> m_skewDrag;
    std::optional<PerspectiveDrag> m_perspectiveDrag;
    std::optional<Rotating> m_rotating;
    double m_rotationDelta = 0;
    QPointF m_dragAnchor;
    mutable QSet<QString> m_dragSet;
    // A drag set of this many ids and more is made on the pool once the frames are known,
    // and taken when first asked for: by then it is mostly made. The thread that claims it
    // first makes it, so asking never waits for a pool busy with other work.
    static constexpr qsizetype dragSetOffThread = 4096;
    struct DragSetMaking {
        std::atomic<bool> claimed = false;
        QList<QStringList> subtrees; // the unlocked selected layers' (let go once made)
        qsizetype ids = 0;           // how many the subtrees name
        QSet<QString> made;
        QFuture<void> done;
    };
    mutable std::shared_ptr<DragSetMaking> m_dragSetMaking;
    static void makeDragSet(DragSetMaking& making);
    // Drops the drag set and its making; one of thousands of ids is freed on the pool.
    void retireDragSet();
    std::optional<QRectF> m_marquee;
    std::optional<ShapeDrag> m_shapeDrag;
    std::optional<QPointF> m_hoverPoint;
    // The modifiers of the last pointer or key event the view received: drawing and
    // hover read them here rather than asking the window system on every frame.
    Qt::KeyboardModifiers m_mods;
    // Set while the press came with a click count of 2 or more (the second press).
    bool m_doubleClickPress = false;

    // --- Auto-scroll: the timer and the pointer's last view point and modifiers
    QTimer* m_autoScroll = nullptr;
    QPointF m_dragView;
    Qt::KeyboardModifiers m_dragMods;

    // --- Hand panning: the view point the drag last reached, and Space held
    std::optional<QPointF> m_panFrom;
    bool m_spaceHeld = false;

    // --- Viewport
    QPointF m_origin{0, 0};
    double m_scale = 1;

    // --- Composition
    QList<Drawable> m_composed;
    // The composition without a live gesture, kept while one runs.
    QList<Drawable> m_base;
    std::optional<QString> m_composedFor;
    std::optional<LayerList> m_composedLayers; // the layers `m_composed` was made from
    // The latest composition without a live gesture, by layer: an edit flattens again
    // only the layers it changed.
    Compose::Flattened m_flattened;
    QString m_flattenedPage; // the id of the page `m_flattened` was made from
    QList<ArtboardLabel> m_artboards;
    int m_composedGen = 0;
    // A heavy page's composition on its way from the pool (composeAhead).
    CanvasComposition m_composition;
    bool m_fitOnComposed = false; // a fit to the content waits for the composition
    QPointF m_fitFromOrigin;      // the view when that fit was put off: one moved meanwhile stays
    double m_fitFromScale = 0;
    // Starts working out the page's composition on the pool when it is heavy and nothing
    // composed before serves for it; true when it went there.
    bool composeAhead(const QString& key);
    // Takes the composition awaited once it is worked out.
    void compositionLanded();
    // The edit's composition moved everything drawn by `offset`: the backdrop drawn for the
    // state `shownKey` is kept for the new state, moved with it.
    void followMovedDrawing(const QString& shownKey, QPointF offset);
    // What a composition measures on the pool: the content's box and the artboards.
    static CanvasComposition::Measure compositionMeasure();
    // Input that waited for the composition goes on, in its order, once none is on its way.
    void replayHeldInput();
    void replayHeldInputSoon();
    // Keeps the event for after the composition when it must wait for it; true then.
    bool holdForComposition(QEvent* event);
    bool m_replaying = false; // held input is being handed back
    int m_boundsToken = -1;
    std::optional<QTransform> m_liveFor; // the live transform `m_composed` was built with
    QList<int> m_liveIndexes;            // the moved drawables' places in `m_base`
    bool m_liveMovesGroup = false;       // a selected layer holds others
    bool m_liveIndexed = false;          // `m_liveIndexes` and `m_liveMovesGroup` are set
    bool m_livePatched = true;           // the moved drawables in `m_composed` show `m_liveFor`

    // --- Backdrop cache: the bitmap held and the drawings that replace it
    CanvasBackdrop m_backdrop;
    bool m_standIns = false; // the last content drawn showed a picture stand-in
    bool m_settleDue = false; // the settle delay ran out: a stretched backdrop is drawn afresh
    static constexpr double backdropMargin = 0.25;
    // A coarse stand-in has this fraction of the sharp backdrop's pixels each way: at an
    // eighth most strokes are thinner than a device pixel, which the raster engine draws
    // without its stroker (5,000 crossing strokes: 80 ms of CPU, against 1.7 s at a
    // quarter and 15 s sharp).
    static constexpr double coarseFactor = 0.125;
    QTimer* m_settleTimer = nullptr;
    double m_settleScale = 0; // the scale the settle delay runs for
    // Starts the settle delay when the scale has changed since it started (or it is not
    // running); frames drawn at one scale leave it running.
    void awaitSettle();
    // The cost of the last backdrop measured, and what it was measured for.
    QString m_costKey;
    double m_cost = 0;

    // --- Live layers: what lies below and above the moved range, drawn once per gesture
    // A run of the moved range that is drawn once into a bitmap: a still run over the
    // view, a moving run over what it covers of the view and a margin, shifted by the
    // drag since it was drawn and drawn again only when the view would show beyond it.
    struct LiveBand {
        QList<int> members; // places in the drawables of the frame
        bool moving = false;
        QImage image;
        QRect pixels;   // the view's device pixels the image covered when drawn
        QRect reach;    // moving: the members' device bounds when drawn
        QPointF drawnAt; // moving: the drag offset it was drawn at (page units)
    };
    struct LiveLayers {
        QString key;
        QImage below;
        QImage above;
        int first = 0; // the range [first, last] of `m_composed` drawn per frame
        int last = -1;
        // Set when the range is drawn as bands (a plain move whose runs allow it);
        // otherwise the range is drawn afresh every frame.
        QList<LiveBand> bands;
        bool banded = false;
        bool standIns = false; // below, above or a band shows a picture stand-in
        // On a heavy page below and above are drawn off the main thread; meanwhile the
        // frame shows the backdrop held from before the gesture.
        BackdropDrawing::JobHandle job;
        bool pending = false;
        // The range is drawn per frame (or in bands) only when that is light; otherwise
        // only the outlines show the gesture until it ends.
        bool rangeDrawn = true;
    };
    LiveLayers m_live;
    quint64 m_dragSetGen = 0; // counts the rebuilds of `m_dragSet`
    // At most this many bands, holding at most this many views' pixels together.
    static constexpr int maxLiveBands = 7;
    static constexpr int liveBandViews = 6;
    QImage m_frame; // renderFrame's buffer

    bool m_fitPending = false;

    // --- Hit caches: the selected layers' page frames, per page, revision and selection
    struct SelectedFrame {
        QString id;
        QRectF frame;
        bool locked = false; // itself or through an ancestor
        QStringList subtree; // the layer's and its descendants' ids
        friend bool operator==(const SelectedFrame&, const SelectedFrame&) = default;
    };
    mutable std::optional<QList<SelectedFrame>> m_selectedFrames;
    mutable QList<SelectedFrame> m_lastFrames; // the latest m_selectedFrames made
    // Counts the rebuilds of m_selectedFrames that came out different from the one before,
    // and those of them that changed more than where the frames lie.
    mutable quint64 m_selectedFramesSerial = 0;
    mutable quint64 m_selectedMembersSerial = 0;
    quint64 m_dragSetSerial = 0; // the rebuild `m_dragSet` was made from (of the members)
    mutable quint64 m_framesMade = 0; // counts the lists m_selectedFrames held
    struct SelectionBox {
        quint64 made = 0; // the list it was measured over
        std::optional<QRectF> bounds;
    };
    mutable SelectionBox m_selectionBox; // selectionBounds()
    // Per page: the page frame and subtree of each layer by its place in a depth-first
    // walk, worked out the first time the layer is selected, so a selection change on a
    // page already seen does no geometry work. An entry serves while the place holds the
    // very layer it was worked out from, in the same parent space: after an edit only the
    // layers it changed are measured again.
    struct LayerFrame {
        QRectF frame;
        QStringList subtree;
        std::shared_ptr<const Layer> from;
        QTransform base;
        std::optional<QRectF> pathBounds; // of `from`'s points, when it is a plain path
        bool known(const Layer& layer, const QTransform& parent) const { return from.get() == &layer && base == parent; }
    };
    mutable QList<LayerFrame> m_layerFrames;
    // The table before the last one worked out ahead, kept for layers that come back at
    // the places they had (an edit undone puts the layers from before it back): a walk
    // takes a frame from either table, and the one that served most of it becomes
    // m_layerFrames.
    mutable QList<LayerFrame> m_formerFrames;
    mutable quint64 m_framesMeasured = 0; // the frames selections worked out themselves
    mutable quint64 m_framesCopied = 0;
    mutable quint64 m_pathBoundsHeld = 0;
    // The latest walk for the selected layers: what it found and where, for the page's
    // layers it walked.
    struct SelectionWalk {
        LayerList layers;
        QSet<QString> selected;
        QList<SelectedFrame> hits; // the frames as that walk filled them
        QList<qsizetype> places;   // each hit's place in the depth-first walk
        QList<int> tops;           // the top-level layer each hit lies in (or is)
    };
    mutable std::optional<SelectionWalk> m_walk;
    // Whether the walk kept was made for the selection as it is now.
    bool walkedThisSelection() const;
    // A selected layer whose frame is to be worked out, at its place in the walk.
    // Kept small, as a large selection after a change of every layer has one per layer:
    // the layer by its list in the page and its index there, its parent's transform by
    // its number among those the walk met.
    struct Missing {
        const LayerList* list;
        int index;
        int base;
        qsizetype place;
    };
    // What a walk for the selected frames found in one stretch of the page (the whole page,
    // or for a large selection one of many stretches walked at once on the pool).
    struct FramesRun;
    FramesRun walkForFrames() const;
    // The stretches' findings of the last walk in stretches, kept for the next with their room.
    mutable std::vector<std::shared_ptr<FramesRun>> m_walkRuns;
    // Makes the selected frames from the walk before, when that still holds, working out
    // again only the frames of the layers changed since; false when the page must be walked.
    bool reuseWalk() const;
    // From this many selected layers, the walk for their frames is shared out over the pool
    // in stretches of about `walkStretch` layers.
    static constexpr qsizetype parallelWalkFrom = 4096;
    static constexpr int walkStretch = 2048;
    // From this many frames to work out at once, they are shared out over the thread pool.
    static constexpr qsizetype parallelFrames = 256;
    // A group of this many children and more is measured from the points' bounds its paths
    // had in the walk before, where the tables hold them.
    static constexpr int heldBoundsFrom = 1024;
    // For each of `children` (in page order), the bounds of its points when it is a plain
    // path the walk before met and a table holds an entry for a version sharing its points.
    std::vector<std::optional<QRectF>> heldPathBounds(const LayerList& children) const;
    // The room of the last list heldPathBounds made, kept for the next: made anew, its
    // megabytes were faulted in on the main thread by every Group of tens of thousands.
    mutable std::vector<std::optional<QRectF>> m_heldRoom;
    // heldPathBounds for each group of that many children among the missing, by its number.
    std::map<qsizetype, std::vector<std::optional<QRectF>>> heldForGroups(const QList<Missing>& missing) const;
    // Past this many top-level layers, a reused walk compares them in runs of this many on
    // the pool.
    static constexpr int scanRun = 4096;
    mutable std::optional<QRectF> m_contentBounds;
    mutable ContentBounds m_contentBoxes; // measures again only the layers an edit changed
    // The content's box last worked out: what the minimap shows while an edit's
    // composition, which brings the new box, is on its way.
    mutable std::optional<QRectF> m_contentShown;
    // The content's box for what the frames show: the page's, or the one from before an
    // edit still being composed (never measured at paint time).
    QRectF shownContentBounds() const;
    // Above this many outlines a selection is drawn as a crowd (drawCrowdOutlines).
    static constexpr int crowdOutlines = 200;
    struct CrowdOutlines {
        struct Key {
            quint64 frames = 0;
            quint64 members = 0; // the selected layers, locks and subtrees the frames are of
            double scale = 0;
            QPointF origin;
            QSize size;
            double ratio = 0;
            QRgb colour = 0;
            friend bool operator==(const Key&, const Key&) = default;
        };
        Key key;
        QImage image;    // the movable outlines over the view, transparent elsewhere
        QPoint at;       // the view's device pixel of the image's top-left corner, when drawn
        QPointF drawnAt; // the drag offset the outlines were drawn at (page units)
        QRect reach;     // the outlines' device bounds, when drawn
    };
    CrowdOutlines m_crowd;
    qsizetype m_crowdOutlinesDrawn = 0;
    // From this many movable outlines, the crowd's bitmap is placed and drawn on the thread
    // pool and shown when it lands; until then the view shows the bitmap before it if it
    // was drawn for the same selection and view (an edit of the selected layers shows
    // their outlines where they were, as the drawing shows them until it is composed
    // again), or none. Fewer are drawn in the frame.
    static constexpr qsizetype crowdOffFrame = 2000;
    struct CrowdDrawing {
        CrowdOutlines::Key key;
        QPointF drawnAt;
        quint64 serial = 0;
        BackdropDrawing::JobHandle job;
    };
    std::optional<CrowdDrawing> m_crowdDrawing;
    quint64 m_crowdSerial = 0;
    // The movable frames a crowd drawing off the frame was last given, kept with their room:
    // the next drawing refills them once no drawing holds them any more, rather than
    // faulting in megabytes afresh on every change of a selection of tens of thousands.
    QList<QRectF> m_crowdRects;
    // Where a crowd's bitmap lies: its top-left device pixel and the outlines' whole reach.
    struct CrowdPlacement {
        QPoint at;
        QRect reach;
    };
    // The outlines of `movable` (the frames of the layers that are not locked) mapped by
    // `toDevice`, over the part of `around` they reach; safe off the main thread.
    static QImage drawCrowd(const QList<QRectF>& movable, const QTransform& toDevice, const QRect& around,
                            const QColor& tint, double ratio, CrowdPlacement& placed);
    void crowdDrawn(quint64 serial, QImage image, const CrowdPlacement& placed);
    void cancelCrowdDrawing();
    const QList<SelectedFrame>& selectedFrames() const;
    // The page changed: every frame goes.
    void dropHitCaches() const
    {
        m_selectedFrames.reset();
        m_layerFrames.clear();
        m_formerFrames.clear();
        m_walk.reset();
        ++m_framesGeneration;
    }
    // On a page of this many layers and more, every layer's frame is worked out on the
    // thread pool when the page or a revision of it arrives while the selection is small,
    // so a large selection made next finds its frames known rather than waiting for them.
    static constexpr qsizetype framesAheadFrom = 2000;
    mutable quint64 m_framesGeneration = 0; // moves on whenever the frame table is dropped
    std::shared_ptr<std::atomic<bool>> m_framesAheadCancel;
    void workOutFramesAhead();
    void framesWorkedOut(quint64 generation, QList<LayerFrame> frames);

    // --- Inline editing
    std::optional<QString> m_labelEditingID;
    bool m_labelEditIsText = false;
    QPointer<QWidget> m_labelEditor;
    QString m_labelNameBeforeEdit;
    // Places the text editor over the layer at the current viewport (frame, font, colour,
    // kern; with `initial` also alignment and line spacing); false when it cannot show.
    bool placeTextEditor(const QString& id, bool initial);
    QRect labelEditorRect(const ArtboardLabel& label) const;
};
