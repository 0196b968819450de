#include "canvas/PageCanvas.h"

#include "core/Workers.h"
#include "core/geometry/Compose.h"
#include "core/render/PictureLevels.h"
#include "core/render/Renderer.h"

#include <QCursor>
#include <QEvent>
#include <QResizeEvent>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

PageCanvas::PageCanvas(QWidget* parent)
    : QWidget(parent), m_composition(this, compositionMeasure(), [this] { compositionLanded(); })
{
    setObjectName(QStringLiteral("canvas-viewport"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(1, 1);
    m_settleTimer = new QTimer(this);
    m_settleTimer->setSingleShot(true);
    connect(m_settleTimer, &QTimer::timeout, this, &PageCanvas::settleBackdrop);
    PictureLevels::watch(this, [this] { picturesArrived(); });
    publishViewport();
}

PageCanvas::~PageCanvas()
{
    // Writes to the stroke's buffers (a memset, run here if it has not started yet).
    m_strokeWarming.waitForFinished();
    // An open editor goes first, unreported: its focus leaving must not reach a canvas
    // that is being taken apart.
    delete std::exchange(m_labelEditor, nullptr).data();
    // The drawings under way hold only values: they are cancelled and left to return in
    // their own time, which nothing waits for (the quit drains their pool).
    stopDrawings();
}

// --- Pushed state

void PageCanvas::setImages(PictureTable images)
{
    m_images = std::move(images);
    update();
}

void PageCanvas::setPage(std::optional<Page> page)
{
    // The store hands the same page again on most updates: its layers share storage,
    // and the caches over it stay good.
    const bool samePage = m_page && page && m_page->id == page->id;
    const bool same = samePage && m_page->name == page->name && m_page->layers.sharesStorageWith(page->layers);
    m_page = std::move(page);
    if (!same) {
        m_contentBounds.reset();
        // The frames worked out on this page stay good for the layers an edit left alone.
        if (samePage) {
            m_selectedFrames.reset();
            ++m_framesGeneration;
        } else {
            dropHitCaches();
        }
        workOutFramesAhead();
    }
    adoptPage();
    update();
}

void PageCanvas::setSelected(const QSet<QString>& selection)
{
    const QSet<QString> old = m_selected;
    m_selected = selection;
    if (m_selected != old)
        m_selectedFrames.reset();
    selectionDidChange(old);
}

bool PageCanvas::setPageToken(int token)
{
    if (token == m_pageToken)
        return false;
    m_pageToken = token;
    adoptPage();
    update();
    return true;
}

bool PageCanvas::setRevision(int revision)
{
    // A stroke let go is shown until now: the page pushed with this holds it, or the
    // store refused it.
    if (m_strokeLayers.letGo)
        m_strokeLayers.restart();
    if (revision == m_revision)
        return false;
    m_revision = revision;
    // The frames worked out before stay good for the layers the change left alone; frames
    // worked out ahead for the revision before are not taken. Frames the same update
    // already worked out on this very page, for this selection, are kept whole.
    const bool framesCurrent = m_selectedFrames && m_page && walkedThisSelection()
        && m_walk->layers.sharesStorageWith(m_page->layers);
    if (!framesCurrent)
        m_selectedFrames.reset();
    ++m_framesGeneration;
    workOutFramesAhead();
    m_composedFor.reset();
    recompose();
    rebuildEditPath();
    update();
    return true;
}

void PageCanvas::setTool(Tool tool)
{
    const Tool old = m_tool;
    m_tool = tool;
    if (old != tool)
        toolDidChange(old);
}

void PageCanvas::setCroppingID(const std::optional<QString>& id)
{
    if (m_croppingID == id)
        return;
    m_croppingID = id;
    m_cropDrag.reset();
    beginCropDraft();
    update();
}

void PageCanvas::setPixelSelectID(const std::optional<QString>& id)
{
    if (m_pixelSelectID == id)
        return;
    m_pixelSelectID = id;
    m_pixelDrag.reset();
    m_pixelDraft.reset();
    m_pixelPolygon.reset();
    // The mode's crosshair shows at once, not at the pointer's next move.
    refreshCursor();
    update();
}

void PageCanvas::forgetPixelSelection()
{
    if (m_pixelDrag || (!m_pixelDraft && !m_pixelPolygon))
        return;
    m_pixelDraft.reset();
    m_pixelPolygon.reset();
    update();
}

void PageCanvas::setPixelModes(bool wand, bool oval)
{
    m_wandMode = wand;
    m_ovalMode = oval;
}

void PageCanvas::setEraseSettings(double radius, double softness)
{
    m_eraseRadius = radius;
    m_eraseSoftness = softness;
}

void PageCanvas::setBrushSettings(double radius, double softness, const Color& color)
{
    m_brushRadius = radius;
    m_brushSoftness = softness;
    m_brushColor = color;
}

// --- Composition

void PageCanvas::adoptPage()
{
    if (!m_page) {
        m_boundsToken = -1;
        return;
    }
    if (m_pageToken != m_boundsToken) {
        m_boundsToken = m_pageToken;
        // A composition made from this very page (its layers' storage) serves: a new page
        // pushed with its new token is composed once, not again for the token.
        if (!(m_composedLayers && m_composedLayers->sharesStorageWith(m_page->layers)))
            m_composedFor.reset();
    }
    recompose();
}

QRectF PageCanvas::contentBounds() const
{
    if (!m_page)
        return {};
    if (m_contentBounds)
        return *m_contentBounds;
    // A composition on its way brings the content's box with it.
    if (m_composition.pending())
        return m_contentShown.value_or(QRectF());
    m_contentBounds = m_contentBoxes.of(m_page->layers);
    m_contentShown = m_contentBounds;
    return *m_contentBounds;
}

std::optional<QTransform> PageCanvas::liveGesture() const
{
    if (m_rotating && m_rotationDelta != 0) {
        const QPointF c = m_rotating->centre;
        QTransform rotate;
        rotate.rotateRadians(-m_rotationDelta * M_PI / 180);
        return QTransform::fromTranslate(-c.x(), -c.y()) * rotate * QTransform::fromTranslate(c.x(), c.y());
    }
    if (m_dragging && !m_dragOffset.isNull())
        return QTransform::fromTranslate(m_dragOffset.width(), m_dragOffset.height());
    if (m_activeHandle && m_resizeScale != QSizeF(1, 1)) {
        const QPointF a = m_resizeAnchor;
        return QTransform::fromTranslate(-a.x(), -a.y()) * QTransform::fromScale(m_resizeScale.width(), m_resizeScale.height())
            * QTransform::fromTranslate(a.x(), a.y());
    }
    return std::nullopt;
}

void PageCanvas::recompose()
{
    if (!m_page) {
        m_composition.drop();
        replayHeldInputSoon();
        m_contentShown.reset();
        m_composed.clear();
        m_base.clear();
        m_composedFor.reset();
        m_composedLayers.reset();
        m_flattened = {};
        m_flattenedPage.clear();
        m_liveFor.reset();
        return;
    }
    const std::optional<QTransform> live = liveGesture();
    if (live && m_composition.pending()) {
        // The page changed under the gesture: it is composed again here, with the gesture.
        m_composition.drop();
        replayHeldInputSoon();
    }
    const QString key = m_page->name + (live ? QStringLiteral("|live") : QString());
    if (live) {
        // The moved layers are patched into the composition without them; it is
        // rebuilt first when the page changed under the gesture.
        if (m_composedFor != m_page->name && m_composedFor != key) {
            m_composedFor.reset();
            m_liveFor.reset();
            m_base = Compose::flatten(m_page->layers);
            m_composedLayers = m_page->layers;
            Renderer::prepareShared(m_base);
            ++m_composedGen;
            m_artboards.clear();
            collectArtboards(m_page->layers, QTransform(), m_artboards);
            layoutLabelHits();
            m_liveIndexed = false;
        } else if (!m_liveFor) {
            m_base = m_composed;
            m_liveIndexed = false;
        }
        m_composedFor = key;
        m_liveFor = live;
        recomposeLive();
        return;
    }
    if (m_liveFor && m_composedFor == m_page->name + QStringLiteral("|live") && !m_base.isEmpty()) {
        // The gesture ended and the page is still the one it began on.
        m_composed = m_base;
        m_base.clear();
        m_liveFor.reset();
        m_composedFor = m_page->name;
        update();
        return;
    }
    m_liveFor.reset();
    m_base.clear();
    // While an edit's composition is on its way the drawables shown are older than the
    // page: composeAhead keeps that work or starts it again for the page as it now is.
    if (m_composedFor == key && !m_composed.isEmpty() && !m_composition.pending())
        return;
    if (composeAhead(key))
        return;
    // The composition is let go first, so the drawables the edit left alone are not copied.
    m_composed.clear();
    m_flattened = Compose::reflatten(std::move(m_flattened), m_page->layers);
    m_flattenedPage = m_page->id;
    m_composed = m_flattened.drawables;
    m_composedLayers = m_page->layers;
    // Backdrops are drawn from these on other threads while the view reads them here;
    // the drawables kept from before were made ready then.
    Renderer::prepareShared(m_composed, m_flattened.fresh);
    m_composedFor = key;
    ++m_composedGen;
    m_artboards.clear();
    collectArtboards(m_page->layers, QTransform(), m_artboards);
    layoutLabelHits();
}

void PageCanvas::recomposeLive()
{
    if (!m_liveIndexed || m_composed.size() != m_base.size()) {
        m_composed = m_base;
        m_livePatched = true;
        m_liveIndexed = true;
        m_liveIndexes.clear();
        for (int i = 0; i < m_base.size(); ++i) {
            if (dragSet().contains(m_base[i].id()))
                m_liveIndexes.append(i);
        }
        // A drawable whose moved ancestor is a group keeps its clip with the group (an
        // artboard's own clip, a mask inside the group); a moved leaf keeps the clip it
        // gets from outside, which stays where it is. The selected frames know which
        // selected layers hold others, without a lookup of each.
        const QList<SelectedFrame>& frames = selectedFrames();
        m_liveMovesGroup = std::any_of(frames.cbegin(), frames.cend(),
                                       [](const SelectedFrame& f) { return f.subtree.size() > 1; });
    }
    if (recomposeResized())
        return;
    // The moved drawables take the live transform when a frame draws them (patchLive): on a
    // heavy page only their outlines show the gesture, and thousands of them copied on
    // every step took longer than a frame.
    m_livePatched = false;
}

void PageCanvas::patchLive()
{
    if (m_livePatched || !m_liveFor)
        return;
    m_livePatched = true;
    const QTransform live = *m_liveFor;
    // Only the moved drawables are touched, so a step costs what the moved layers cost.
    for (int i : std::as_const(m_liveIndexes)) {
        Drawable d = m_base[i];
        d.transform = d.transform * live;
        d.bounds = live.mapRect(d.bounds);
        if (d.clip && m_liveMovesGroup && !m_selected.contains(d.id()))
            *d.clip = live.map(*d.clip);
        m_composed[i] = std::move(d);
    }
}

void PageCanvas::collectArtboards(const LayerList& layers, const QTransform& parent, QList<ArtboardLabel>& out)
{
    for (const Layer& layer : layers) {
        if (!layer.visible)
            continue;
        const QTransform toPage = Compose::transform(layer) * parent;
        if (layer.isArtboard) {
            const QRectF box(0, 0, layer.frame.width(), layer.frame.height());
            out.append({layer.id, layer.name.isEmpty() ? QStringLiteral("Artboard") : layer.name, toPage.mapRect(box), {}});
        }
        if (layer.kind.isGroup())
            collectArtboards(layer.children(), toPage, out);
    }
}

void PageCanvas::updateDragSet()
{
    // Made again only when the selected frames changed in more than where they lie.
    const QList<SelectedFrame>& frames = selectedFrames();
    if (m_dragSetSerial == m_selectedMembersSerial)
        return;
    m_dragSetSerial = m_selectedMembersSerial;
    ++m_dragSetGen;
    // Every selected id found, none locked and none holding others: the selection itself,
    // shared rather than hashed again id by id.
    const bool plain = frames.size() == m_selected.size()
        && std::all_of(frames.begin(), frames.end(),
                       [](const SelectedFrame& f) { return !f.locked && f.subtree.size() == 1; });
    retireDragSet();
    if (plain) {
        m_dragSet = m_selected;
        return;
    }
    // Locked layers stay where they are during every gesture.
    auto making = std::make_shared<DragSetMaking>();
    making->subtrees.reserve(frames.size());
    for (const SelectedFrame& selected : frames) {
        if (!selected.locked) {
            making->subtrees.append(selected.subtree);
            making->ids += selected.subtree.size();
        }
    }
    if (making->ids < dragSetOffThread) {
        makeDragSet(*making);
        m_dragSet = std::move(making->made);
        return;
    }
    m_dragSetMaking = making;
    making->done = QtConcurrent::run(&Workers::pool(Workers::Pool::shared), [making] {
        if (!making->claimed.exchange(true))
            makeDragSet(*making);
    });
}

void PageCanvas::retireDragSet()
{
    std::shared_ptr<DragSetMaking> making = std::exchange(m_dragSetMaking, nullptr);
    // A making not yet begun is not begun at all.
    if (making)
        making->claimed.exchange(true);
    QSet<QString> set = std::exchange(m_dragSet, QSet<QString>());
    if ((making && making->ids >= dragSetOffThread) || set.size() >= dragSetOffThread) {
        Workers::pool(Workers::Pool::releasedCompositions)
            .start([making = std::move(making), set = std::move(set)]() mutable {
                making.reset();
                set = QSet<QString>();
            });
    }
}

void PageCanvas::makeDragSet(DragSetMaking& making)
{
    making.made.reserve(making.ids);
    for (const QStringList& subtree : std::as_const(making.subtrees)) {
        for (const QString& id : subtree)
            making.made.insert(id);
    }
    making.subtrees.clear();
}

const QSet<QString>& PageCanvas::dragSet() const
{
    if (const std::shared_ptr<DragSetMaking> making = std::exchange(m_dragSetMaking, nullptr)) {
        if (making->claimed.exchange(true))
            making->done.waitForFinished();
        else
            makeDragSet(*making);
        m_dragSet = std::move(making->made);
    }
    return m_dragSet;
}

void PageCanvas::selectionDidChange(const QSet<QString>& old)
{
    if (m_selected != old && m_editingLayerID && m_selected != QSet<QString>{*m_editingLayerID}) {
        m_editingLayerID.reset();
        rebuildEditPath();
        refreshCursor();
        update();
    }
    if (m_tool == Tool::scissors && !m_editingLayerID)
        beginPathEditing();
    updateDragSet();
    m_liveIndexed = false;
    layoutLabelHits();
    rebuildEditPath();
    update();
}

void PageCanvas::toolDidChange(Tool)
{
    // The stroke's bitmaps are kept only while they may serve the next stroke.
    if (m_tool == Tool::brush || m_tool == Tool::erase) {
        if (!m_everyPointerMove)
            m_everyPointerMove.emplace();
        warmStrokeBuffers();
    } else {
        m_everyPointerMove.reset();
        if (!m_erasing && !m_strokeLayers.letGo) {
            m_strokeWarming.waitForFinished();
            m_strokeLayers = {};
        }
    }
    if (m_tool != Tool::pen)
        finishPen(false);
    if (m_tool != Tool::scissors && m_hoveredSegment) {
        m_hoveredSegment.reset();
        update();
    }
    if (m_tool == Tool::scissors && !m_editingLayerID)
        beginPathEditing();
    rebuildEditPath();
    refreshCursor();
    update();
}


