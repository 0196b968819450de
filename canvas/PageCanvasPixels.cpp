/*
 * A press in pixel work records at most one of m_cropDrag, m_pixelDrag, m_erasing and
 * m_eraseRectDrag. pixelDragTo and pixelRelease test for them in that order, with crop mode first.
 * Each point is moved into picture space through the inverse of the layer's transform from
 * transformOf before it is stored. Results leave only through the on* callbacks. A true return
 * tells the pointer code the event is used up. Crop mode and pixel selection keep every press,
 * drag and release, even those that hit nothing.
 */
#include "canvas/PageCanvas.h"

#include <cmath>

// Pixel gestures on pictures: the crop rectangle, the pixel-selection box, oval and
// wand, brush and eraser strokes, and the rectangles of the eraser (with Alt or Ctrl), Remove
// and Extend. Every rectangle and point is kept in the picture's own space and
// mapped onto the page through its transform for drawing, so a rotated, flipped or
// skewed picture is cropped and erased exactly where the overlay shows.

namespace {

// The rectangle spanned by two points.
QRectF spanned(QPointF a, QPointF b)
{
    // The rectangle is normalised, so the corners may be given in any order.
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
}

// Both sides must be more than one unit, so a click or a one-unit line counts as no box.
bool largerThanOne(const QRectF& rect) { return rect.width() > 1 && rect.height() > 1; }

} // namespace

void PageCanvas::beginCropDraft()
{
    // Cropping only starts on a layer that exists and has a transform; otherwise the frame and
    // draft keep their old values.
    if (!m_page || !m_croppingID)
        return;
    const Layer* layer = m_page->find(*m_croppingID);
    if (!layer || !transformOf(*m_croppingID, m_page->layers, QTransform()))
        return;
    // The frame and the draft both start as the whole picture in its own space, with the origin at
    // its top-left corner.
    m_cropFrame = m_cropDraft = QRectF(QPointF(0, 0), layer->frame.size());
    setFocus(Qt::OtherFocusReason);
}

std::optional<PageCanvas::Handle> PageCanvas::cropHandleHit(QPointF p) const
{
    const std::optional<QTransform> t =
        m_page && m_croppingID ? transformOf(*m_croppingID, m_page->layers, QTransform()) : std::nullopt;
    if (!t)
        return std::nullopt;
    // A handle is hit inside an 8-screen-pixel square around its mapped position, and the first
    // handle in allHandles order wins.
    const double slop = 8 / std::max(m_scale, minScale);
    for (Handle handle : allHandles) {
        const QPointF at = t->map(handlePoint(handle, m_cropDraft));
        if (std::abs(at.x() - p.x()) <= slop && std::abs(at.y() - p.y()) <= slop)
            return handle;
    }
    return std::nullopt;
}

void PageCanvas::commitCrop()
{
    // The !(x > 0) form also turns away a NaN width or height.
    if (!m_croppingID || !(m_cropFrame.width() > 0) || !(m_cropFrame.height() > 0))
        return;
    // The draft is given in fractions of the frame. Example: a frame of 0,0,200,100 and a draft of
    // 50,25,100,50 give 0.25,0.25,0.5,0.5.
    const QRectF unit((m_cropDraft.x() - m_cropFrame.x()) / m_cropFrame.width(),
                      (m_cropDraft.y() - m_cropFrame.y()) / m_cropFrame.height(),
                      m_cropDraft.width() / m_cropFrame.width(), m_cropDraft.height() / m_cropFrame.height());
    if (onCommitCrop)
        onCommitCrop(*m_croppingID, unit);
}

void PageCanvas::cropDragTo(QPointF p)
{
    const std::optional<QTransform> t = m_page ? transformOf(*m_croppingID, m_page->layers, QTransform()) : std::nullopt;
    if (!t)
        return;
    const QTransform back = t->inverted();
    // Both the press point and the current point are mapped back into picture space before they
    // are subtracted, so dragging a rotated picture moves its edges along its own axes.
    const QPointF d = back.map(p) - back.map(m_cropDrag->start);
    QRectF r = m_cropDrag->rect;
    // A move translates the rectangle captured at the press and then clamps it inside the frame.
    // Example: frame 0 to 200, width 100, a left edge dragged to 150 is clamped to 100.
    if (!m_cropDrag->handle) {
        r.translate(d);
        r.moveLeft(std::min(std::max(r.left(), m_cropFrame.left()), m_cropFrame.right() - r.width()));
        r.moveTop(std::min(std::max(r.top(), m_cropFrame.top()), m_cropFrame.bottom() - r.height()));
        m_cropDraft = r;
        update();
        return;
    }
    const Handle handle = *m_cropDrag->handle;
    const bool left = handle == Handle::nw || handle == Handle::sw || handle == Handle::w;
    const bool right = handle == Handle::ne || handle == Handle::e || handle == Handle::se;
    const bool top = handle == Handle::nw || handle == Handle::n || handle == Handle::ne;
    const bool bottom = handle == Handle::sw || handle == Handle::s || handle == Handle::se;
    // Only the edges the handle touches follow the delta; a corner moves two edges and a side
    // handle moves one.
    double x0 = r.left() + (left ? d.x() : 0);
    double x1 = r.right() + (right ? d.x() : 0);
    double y0 = r.top() + (top ? d.y() : 0);
    double y1 = r.bottom() + (bottom ? d.y() : 0);
    const double minimum = 8 / std::max(m_scale, minScale);
    // Edges closer than 8 screen pixels are pushed apart. A left or top drag keeps the far edge
    // and puts the moved edge one minimum before it; any other drag puts the far edge one minimum
    // after. Example: x0 = 50, x1 = 52 on a left drag gives x0 = 44, x1 = 52. Edges that crossed
    // by more than the minimum are put in order by spanned.
    if (std::abs(x1 - x0) < minimum) {
        if (left)
            x0 = std::max(x0, x1) - minimum;
        x1 = x0 + minimum;
    }
    if (std::abs(y1 - y0) < minimum) {
        if (top)
            y0 = std::max(y0, y1) - minimum;
        y1 = y0 + minimum;
    }
    // The result is cut to the frame, so the draft can never reach past the picture.
    m_cropDraft = spanned(QPointF(x0, y0), QPointF(x1, y1)).intersected(m_cropFrame);
    update();
}

bool PageCanvas::pixelPress(QPointF p, Qt::KeyboardModifiers mods)
{
    if (m_croppingID) {
        const std::optional<QTransform> t =
            m_page ? transformOf(*m_croppingID, m_page->layers, QTransform()) : std::nullopt;
        // In crop mode a handle is tried first, then the inside of the draft, which moves it. A
        // press anywhere else starts nothing but is still taken.
        if (const std::optional<Handle> handle = cropHandleHit(p))
            m_cropDrag = CropDrag{handle, p, m_cropDraft};
        else if (t && m_cropDraft.contains(t->inverted().map(p)))
            m_cropDrag = CropDrag{std::nullopt, p, m_cropDraft};
        return true;
    }
    // An armed Remove or Extend takes the drag as its box, also on a picture in pixel
    // selection, whose box or wand would otherwise take it.
    const bool boxTool = m_tool == Tool::remove || m_tool == Tool::extend;
    // In pixel selection a press starts a box, oval or wand drag in picture space and drops the
    // settled box. A picture without a transform takes the press and starts nothing.
    if (m_pixelSelectID && !boxTool) {
        const std::optional<QTransform> t =
            m_page ? transformOf(*m_pixelSelectID, m_page->layers, QTransform()) : std::nullopt;
        if (t) {
            const QPointF at = t->inverted().map(p);
            m_pixelDrag = PixelDrag{*t, at, at};
            m_pixelDraft.reset();
            update();
        }
        return true;
    }
    const bool stroke = m_tool == Tool::brush || m_tool == Tool::erase;
    // Past this point only the brush, the eraser, Remove and Extend act.
    if (!stroke && !boxTool)
        return false;
    const std::optional<Layer> target = eraseTarget(p);
    const std::optional<QTransform> t =
        target && m_page ? transformOf(target->id, m_page->layers, QTransform()) : std::nullopt;
    if (!t) {
        // The eraser says nothing over empty canvas, but a picture it may not change
        // (locked or hidden) gets the same word as the brush.
        if (onBrushMiss && (m_tool == Tool::brush || (m_tool == Tool::erase && blockedPictureAt(p))))
            onBrushMiss();
        return true;
    }
    const QPointF at = t->inverted().map(p);
    // The eraser's box: Alt-drag, or Ctrl-drag where the window manager takes Alt-drag.
    const bool boxModifier = mods.testAnyFlags(Qt::AltModifier | Qt::ControlModifier);
    // Remove and Extend always drag a box. The eraser drags a box with Alt or Ctrl, and otherwise
    // paints a stroke. The stroke keeps the page point of the press for Shift constraining and
    // stores its points in picture space.
    if (!stroke || (boxModifier && m_tool == Tool::erase))
        m_eraseRectDrag = EraseRectDrag{target->id, *t, at, at};
    else {
        m_erasing = Erasing{target->id, {at}, *t, p};
        m_strokeLayers.restart();
        m_brushAt = p;
    }
    update();
    return true;
}

bool PageCanvas::pixelDragTo(QPointF p, Qt::KeyboardModifiers mods)
{
    if (m_cropDrag && m_croppingID) {
        cropDragTo(p);
        return true;
    }
    if (m_pixelDrag) {
        QPointF at = m_pixelDrag->t.inverted().map(p);
        // Shift makes the box square, using the longer side and keeping each side's sign. Example:
        // a drag of (30,-10) becomes (30,-30).
        if (mods.testFlag(Qt::ShiftModifier)) {
            const QPointF d = at - m_pixelDrag->start;
            const double side = std::max(std::abs(d.x()), std::abs(d.y()));
            at = m_pixelDrag->start + QPointF(std::copysign(side, d.x()), std::copysign(side, d.y()));
        }
        m_pixelDrag->current = at;
        update();
        return true;
    }
    if (m_erasing) {
        // Shift holds the stroke to a 45-degree line from its first point, in page space, and the
        // result is then mapped into the picture.
        const QPointF at = mods.testFlag(Qt::ShiftModifier) ? constrained(p, m_erasing->first) : p;
        m_brushAt = at;
        m_erasing->points.append(m_erasing->t.inverted().map(at));
        update();
        return true;
    }
    if (m_eraseRectDrag) {
        m_eraseRectDrag->current = m_eraseRectDrag->t.inverted().map(p);
        update();
        return true;
    }
    // Crop mode and pixel selection also keep drags that belong to no gesture, so the selection
    // code never sees them.
    return m_croppingID || m_pixelSelectID;
}

bool PageCanvas::pixelRelease()
{
    if (m_croppingID) {
        // Ending a crop drag keeps the draft; only commitCrop applies it.
        m_cropDrag.reset();
        return true;
    }
    if (m_pixelDrag) {
        const PixelDrag drag = *std::exchange(m_pixelDrag, std::nullopt);
        const QString id = m_pixelSelectID.value_or(QString());
        if (m_wandMode) {
            // The press point decides, wherever the pointer was let go.
            m_pixelDraft.reset();
            // No rings from the callback, or no callback at all, clears the wand selection.
            const std::optional<QList<QPolygonF>> rings = onWandClick ? onWandClick(id, drag.start) : std::nullopt;
            m_pixelPolygon = rings ? std::optional<PixelPolygon>(PixelPolygon{id, *rings}) : std::nullopt;
            return true;
        }
        const QRectF box = spanned(drag.start, drag.current);
        // A real box replaces any wand rings and is reported. A box of one unit or less counts as
        // a click and clears the pixel selection.
        if (largerThanOne(box)) {
            m_pixelDraft = box;
            m_pixelPolygon.reset();
            if (onPixelRect)
                onPixelRect(box);
        } else {
            m_pixelDraft.reset();
            if (onPixelClear)
                onPixelClear();
        }
        return true;
    }
    if (m_erasing) {
        const Erasing stroke = *std::exchange(m_erasing, std::nullopt);
        const auto& report = m_tool == Tool::brush ? onPaint : onErase;
        // Without a callback for the current tool the stroke is simply let go.
        if (!report) {
            m_strokeLayers.restart();
            return true;
        }
        // The stroke stays laid over the view until the page that holds it is pushed
        // (queued by the report); should the store refuse it, nothing is pushed, and it
        // goes just after.
        m_strokeLayers.letGo = stroke;
        report(stroke.layer, stroke.points);
        // The queued check runs after the events already waiting, and drops the laid-over stroke
        // only if letGo is still set then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_strokeLayers.letGo) {
                    m_strokeLayers.restart();
                    update();
                }
            },
            Qt::QueuedConnection);
        return true;
    }
    if (m_eraseRectDrag) {
        const EraseRectDrag drag = *std::exchange(m_eraseRectDrag, std::nullopt);
        const QRectF box = spanned(drag.start, drag.current);
        if (largerThanOne(box)) {
            // The tool at release chooses the report: Extend, Remove, and otherwise the eraser's
            // rectangle. Boxes of one unit or less report nothing.
            const auto& report = m_tool == Tool::extend ? onExtendRect
                : m_tool == Tool::remove                ? onRemoveRect
                                                        : onEraseRect;
            if (report)
                report(drag.id, box);
        }
        return true;
    }
    // In pixel selection a release with no gesture is still taken.
    return m_pixelSelectID.has_value();
}

bool PageCanvas::eraseSelectedPixels()
{
    if (!m_pixelSelectID)
        return false;
    const QString id = *m_pixelSelectID;
    // Wand rings win over the box when they belong to this picture and their first ring has at
    // least three points. They are taken out here, so a second call cannot erase them again.
    if (m_pixelPolygon && m_pixelPolygon->id == id && !m_pixelPolygon->rings.isEmpty()
        && m_pixelPolygon->rings.first().size() >= 3) {
        const QList<QPolygonF> rings = std::exchange(m_pixelPolygon, std::nullopt)->rings;
        if (onErasePolygon)
            onErasePolygon(id, rings);
        update();
        return true;
    }
    if (m_pixelDraft && largerThanOne(*m_pixelDraft)) {
        const QRectF box = *std::exchange(m_pixelDraft, std::nullopt);
        // The box is erased as an oval or as a rectangle, as m_ovalMode says; either way it is
        // used up.
        const auto& report = m_ovalMode ? onEraseOval : onEraseRect;
        if (report)
            report(id, box);
        update();
        return true;
    }
    return false;
}

bool PageCanvas::blockedPictureAt(QPointF p) const
{
    // True when the only selected layer is a picture that unreachable reports, or when the bitmap
    // under the pointer is.
    if (m_selected.size() == 1 && m_page) {
        const Layer* layer = m_page->find(*m_selected.begin());
        if (layer && layer->kind.isImage() && unreachable(layer->id))
            return true;
    }
    const std::optional<Layer> hit = bitmapHit(p);
    return hit && unreachable(hit->id);
}

void PageCanvas::pixelHover(QPointF p)
{
    std::optional<QPointF> at;
    // The ring is shown only for the brush and the eraser, outside crop and pixel selection, over
    // a target they can act on.
    if ((m_tool == Tool::brush || m_tool == Tool::erase) && !m_croppingID && !m_pixelSelectID && eraseTarget(p)) {
        at = p;
        warmStrokeBuffers();
    }
    // A repaint happens only when the ring appears, moves or goes away.
    if (at != m_brushAt) {
        m_brushAt = at;
        update();
    }
}
