/*
 * The pen lays a path one corner point per press, shows a preview that follows the pointer, and
 * hands the points to onDrawPath when a press lands back on the first point or finishPen runs.
 * Point editing works on m_editPath. pointPress records one gesture: a pending segment click, a
 * handle drag, a drag of the selected anchors, or a point marquee. pointDrag advances whichever of
 * these is set, and pointRelease ends it and reports an edit by name. The scissors cut the segment
 * nearest a press. Every tolerance is a count of screen pixels divided by the scale, which is
 * clamped below by minScale.
 */
#include "canvas/PageCanvas.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

// The pen's presses, the presses, drags and releases of point editing and the
// scissors, and the two overlays they show.

namespace {

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// The control point a cubic leaves this anchor by; without an out handle it is the anchor itself,
// so that end of the segment is straight.
QPointF outControl(const VectorPoint& p) { return p.hasOut ? p.outHandle : p.anchor; }
QPointF inControl(const VectorPoint& p) { return p.hasIn ? p.inHandle : p.anchor; }

} // namespace

// --- Pen

bool PageCanvas::penWouldClose(QPointF p) const
{
    // The path closes only with at least two points and a press within 7 screen pixels of the
    // first anchor; at scale 2 that is 3.5 page units.
    return m_penPoints.size() >= 2 && distance(m_penPoints.first().anchor, p) <= 7 / std::max(m_scale, minScale);
}

QPointF PageCanvas::penTarget(QPointF p, bool shift) const
{
    // Shift snaps to a 45-degree step from the last anchor; the first point has nothing to snap
    // from.
    if (!shift || m_penPoints.isEmpty())
        return p;
    return constrained(p, m_penPoints.last().anchor);
}

void PageCanvas::penPress(QPointF p, bool shift)
{
    // A closing press adds no point: the path is finished as closed and the tool is left.
    if (penWouldClose(p)) {
        finishPen(true);
        if (onExitTool)
            onExitTool();
        return;
    }
    m_penPoints.append(VectorPoint::corner(penTarget(p, shift)));
    update();
}

void PageCanvas::penHover(QPointF p, bool shift)
{
    // Before the first point there is no rubber band to draw, so hovering is ignored.
    if (m_penPoints.isEmpty())
        return;
    m_penCursor = penTarget(p, shift);
    update();
}

void PageCanvas::finishPen(bool close)
{
    // The points are taken and the pen is cleared first, so the pen starts empty again even when
    // too few points make no path.
    const QList<VectorPoint> points = std::exchange(m_penPoints, {});
    m_penCursor.reset();
    // A single point is dropped without drawing anything.
    if (points.size() < 2)
        return;
    VectorPath path;
    path.points = points;
    path.closed = close;
    if (onDrawPath)
        onDrawPath(path);
    update();
}

// --- Scissors

void PageCanvas::scissorsPress(QPointF p)
{
    // A press cuts the segment within 14 screen pixels; one that misses every segment does
    // nothing. The caller only comes here with m_editPath set.
    const std::optional<VectorPath::SegmentHit> hit = m_editPath->closestSegment(p, 14 / std::max(m_scale, minScale));
    if (hit)
        cutSegment(hit->index);
}

// --- Point editing gestures

void PageCanvas::pointPress(QPointF p, int clickCount, bool shift)
{
    const double slop = 14 / std::max(m_scale, minScale);
    // A curve is tested only off points and handles, so a handle lying on the curve is still
    // grabbed. The segment is not bent yet: pointDrag turns it into a bend once the pointer moves,
    // and pointRelease makes it a click that inserts a point.
    if (!isOnPointOrHandle(p)) {
        if (const std::optional<VectorPath::SegmentHit> hit = m_editPath->closestSegment(p, slop)) {
            m_pendingSegment = PendingSegment{hit->index, p, shift};
            return;
        }
    }
    // A double-click on an anchor toggles its kind: a point with any handle becomes straight, a
    // point without handles becomes mirrored. The anchor drag started by the first click of the
    // pair is dropped.
    if (clickCount > 1) {
        if (const std::optional<int> anchor = anchorAt(p)) {
            m_draggingPoint.reset();
            selectPoint(*anchor, false);
            const VectorPoint& point = m_editPath->points[*anchor];
            applyPointMode(point.hasIn || point.hasOut ? CurveMode::Straight : CurveMode::Mirrored);
            refreshHover(p);
            return;
        }
    }
    // Handles are tested before anchors, so a handle drawn over its own anchor is the one taken.
    if (const std::optional<HandleRef> handle = handleAt(p)) {
        m_draggingHandle = handle;
        m_pointDragMoved = false;
        refreshHover(p);
        return;
    }
    // The start position of each selected point is recorded after selectPoint updates the
    // selection, and indices outside the path are skipped. pointDrag moves every recorded point
    // from these starts.
    if (const std::optional<int> anchor = anchorAt(p)) {
        m_draggingPoint = anchor;
        m_pointDragMoved = false;
        m_pressExtended = shift;
        selectPoint(*anchor, shift);
        m_dragPointStart.clear();
        for (int i : std::as_const(m_selectedPoints)) {
            if (i >= 0 && i < m_editPath->pointCount())
                m_dragPointStart.insert(i, m_editPath->points[i].anchor);
        }
        refreshHover(p);
        return;
    }
    // A press on empty space starts a point marquee; without Shift the point selection is cleared
    // first.
    m_marqueeingPoints = true;
    m_marqueeing = true;
    if (!shift)
        setPointSelection({});
    m_pressExtended = shift;
}

bool PageCanvas::pointDrag(QPointF p)
{
    if (!m_editPath)
        return false;
    if (m_draggingPoint) {
        // Each point goes to its start plus the pointer's offset from the press, not by the step
        // since the last event, so no error builds up. The handles shift by the same amount as the
        // anchor. Example: start (10,10), press at (0,0), pointer at (5,2) gives a target of
        // (15,12); an anchor now at (13,11) moves by (2,1).
        const QPointF offset = p - m_dragAnchor;
        for (auto it = m_dragPointStart.cbegin(); it != m_dragPointStart.cend(); ++it) {
            // Starts recorded for indices the path no longer has are skipped.
            if (it.key() >= m_editPath->pointCount())
                continue;
            VectorPoint& point = m_editPath->points[it.key()];
            const QPointF by = it.value() + offset - point.anchor;
            point.anchor += by;
            point.outHandle += by;
            point.inHandle += by;
        }
        m_pointDragMoved = true;
    } else if (m_draggingHandle) {
        if (m_draggingHandle->index < m_editPath->pointCount())
            m_editPath->points[m_draggingHandle->index].setHandle(m_draggingHandle->out, p);
        m_pointDragMoved = true;
    } else if (m_pendingSegment) {
        // Until the pointer leaves a 3.5-screen-pixel circle around the press, the press stays a
        // click and the curve is left as it is.
        if (distance(p, m_pendingSegment->at) <= 3.5 / std::max(m_scale, minScale))
            return true;
        m_bendingSegment = m_pendingSegment->index;
        m_pendingSegment.reset();
        m_editPath->bend(*m_bendingSegment, p);
    } else if (m_bendingSegment) {
        m_editPath->bend(*m_bendingSegment, p);
    } else {
        // With no point gesture running, false lets dragTo try rotation, resizing, the marquee and
        // the move.
        return false;
    }
    update();
    return true;
}

bool PageCanvas::pointRelease()
{
    if (m_draggingPoint) {
        const int index = *std::exchange(m_draggingPoint, std::nullopt);
        // A click on an anchor that did not move, without Shift, narrows the selection to that
        // point only at release, so pressing inside a multi-selection can still drag all of it.
        // The undo name is singular or plural by how many starts were recorded.
        if (m_pointDragMoved) {
            reportEdit(m_dragPointStart.size() < 2 ? QStringLiteral("Move Point") : QStringLiteral("Move Points"));
        } else if (!m_pressExtended) {
            setPointSelection({index});
            setLastTouched(index);
        }
        m_dragPointStart.clear();
        refreshHover(m_hoverPoint);
    } else if (m_draggingHandle) {
        m_draggingHandle.reset();
        if (m_pointDragMoved)
            reportEdit(QStringLiteral("Adjust Handle"));
        refreshHover(m_hoverPoint);
    } else if (m_bendingSegment) {
        m_bendingSegment.reset();
        reportEdit(QStringLiteral("Bend Curve"));
    } else if (m_pendingSegment) {
        const PendingSegment pending = *std::exchange(m_pendingSegment, std::nullopt);
        const auto hit = m_editPath ? m_editPath->closestSegment(pending.at, 14 / std::max(m_scale, minScale))
                                    : std::nullopt;
        if (hit) {
            m_insertTarget = InsertTarget{hit->index, pending.centred ? 0.5 : hit->t};
            insertPointAtPreview();
        }
    } else {
        // False lets the release fall through to rotation, resizing, the marquee and the move.
        return false;
    }
    update();
    return true;
}

void PageCanvas::pointMarqueeRelease()
{
    m_marqueeing = false;
    m_marqueeingPoints = false;
    const std::optional<QRectF> rect = std::exchange(m_marquee, std::nullopt);
    // A marquee must be more than 2 by 2 page units. With Shift held at the press it adds to the
    // existing selection, and the lowest selected index becomes the last touched point.
    if (rect && rect->width() > 2 && rect->height() > 2 && m_editPath) {
        QSet<int> points = m_pressExtended ? m_selectedPoints : QSet<int>();
        for (int i = 0; i < m_editPath->pointCount(); ++i) {
            if (rect->contains(m_editPath->points[i].anchor))
                points.insert(i);
        }
        setPointSelection(points);
        setLastTouched(points.isEmpty() ? std::nullopt
                                        : std::optional<int>(*std::min_element(points.begin(), points.end())));
    } else if (!m_pressExtended && m_tool == Tool::select) {
        leavePointEditing();
    }
    update();
}

// --- Overlays

void PageCanvas::drawPointOverlay(QPainter& painter)
{
    // The edited path is not outlined while the pen tool is active.
    if (m_tool == Tool::pen || !m_editPath)
        return;
    const double s = std::max(m_scale, minScale);
    const double r = 4 / s;
    const QColor tint = accent();
    QColor faint = tint;
    faint.setAlphaF(0.7f);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(faint, 1 / s));
    painter.drawPath(m_editPath->toPainterPath());
    // The scissors' hovered segment is rebuilt from its two end points and drawn 3.5 screen pixels
    // wide with round caps.
    if (m_tool == Tool::scissors && m_hoveredSegment) {
        if (const auto ends = m_editPath->segment(*m_hoveredSegment)) {
            QPainterPath segment(ends->first.anchor);
            segment.cubicTo(outControl(ends->first), inControl(ends->second), ends->second.anchor);
            QPen thick(tint, 3.5 / s);
            thick.setCapStyle(Qt::RoundCap);
            painter.setPen(thick);
            painter.drawPath(segment);
        }
    }
    QColor half = tint;
    half.setAlphaF(0.5f);
    const QPen ring(Qt::white, 1.4 / s);
    for (int i = 0; i < m_editPath->pointCount(); ++i) {
        const VectorPoint& point = m_editPath->points[i];
        // A side is drawn only if the point has that handle: a line from the anchor, then a dot of
        // 0.8 r, which grows to 1.1 r with a white ring while hovered.
        for (const bool out : {true, false}) {
            if (!(out ? point.hasOut : point.hasIn))
                continue;
            const QPointF at = out ? point.outHandle : point.inHandle;
            painter.setPen(QPen(half, 1 / s));
            painter.drawLine(point.anchor, at);
            const bool hovered = m_hoveredHandle == HandleRef{i, out};
            painter.setPen(hovered ? ring : Qt::NoPen);
            painter.setBrush(tint);
            const double radius = (hovered ? 1.1 : 0.8) * r;
            painter.drawEllipse(at, radius, radius);
            painter.setBrush(Qt::NoBrush);
        }
        const bool selected = m_selectedPoints.contains(i);
        const bool hovered = m_hoveredPoint == i;
        // Anchor half-sides: r plain, 1.15 r hovered or selected, 1.3 r both. At scale 1, r is 4,
        // so a selected point is a 9.2-pixel box. Points with handles are drawn round and points
        // without handles are drawn square.
        const double half = (selected ? (hovered ? 1.3 : 1.15) : (hovered ? 1.15 : 1.0)) * r;
        QColor fill = selected ? tint : hovered ? tint : QColor(Qt::white);
        if (hovered && !selected)
            fill.setAlphaF(0.55f);
        painter.setBrush(fill);
        painter.setPen(QPen(selected || hovered ? QColor(Qt::white) : tint, 1.4 / s));
        const QRectF box(point.anchor.x() - half, point.anchor.y() - half, 2 * half, 2 * half);
        if (point.hasIn || point.hasOut)
            painter.drawEllipse(box);
        else
            painter.drawRect(box);
    }
    // The spot where a click would insert a point, drawn as a white disc with a plus.
    if (m_insertPreview) {
        QColor white(Qt::white);
        white.setAlphaF(0.9f);
        painter.setBrush(white);
        painter.setPen(QPen(tint, 1.4 / s));
        painter.drawEllipse(*m_insertPreview, r, r);
        const double arm = 0.55 * r;
        painter.drawLine(*m_insertPreview - QPointF(arm, 0), *m_insertPreview + QPointF(arm, 0));
        painter.drawLine(*m_insertPreview - QPointF(0, arm), *m_insertPreview + QPointF(0, arm));
    }
    painter.restore();
}

void PageCanvas::drawPenPreview(QPainter& painter)
{
    if (m_tool != Tool::pen || m_penPoints.isEmpty())
        return;
    const double s = std::max(m_scale, minScale);
    const double r = 4 / s;
    VectorPath preview;
    // A copy of the points gets the pointer position appended, so the last segment follows the
    // pointer without being stored.
    preview.points = m_penPoints;
    if (m_penCursor)
        preview.points.append(VectorPoint::corner(*m_penCursor));
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(accent(), 1.2 / s));
    painter.drawPath(preview.toPainterPath());
    painter.setPen(QPen(accent(), 1.4 / s));
    for (int i = 0; i < m_penPoints.size(); ++i) {
        // The first anchor is filled with the accent colour to mark where a press closes the path.
        painter.setBrush(i == 0 ? accent() : QColor(Qt::white));
        const QPointF at = m_penPoints[i].anchor;
        painter.drawRect(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
    }
    painter.restore();
}
