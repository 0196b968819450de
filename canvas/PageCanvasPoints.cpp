/*
 * Keeps a page-space copy of the path layer being edited in m_editPath and runs every point
 * command against it. rebuildEditPath builds that copy from the layer's points, per-point modes
 * and corner radii, mapped through the layer's composed transform. It must run whenever the edited
 * layer or selection changes, as startEditing and leavePointEditing do. Point selection, the last
 * touched point and the hovered items are plain indices into m_editPath, so they are trimmed or
 * cleared after each rebuild or removal. Each command mutates m_editPath in place, then calls
 * reportEdit to push the layer-space result out.
 */
#include "canvas/PageCanvas.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

// Point editing: a page-space copy of one path layer's points that the user
// selects, drags, inserts, deletes, nudges, aligns, retypes, bends and cuts.
// Every finished edit leaves as one onEditPath (or onSplitPath) in layer space.

namespace {

// Plain Euclidean distance in page units, compared by the hit tests below against a radius already
// converted from screen pixels.
double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

} // namespace

// --- Loading

void PageCanvas::rebuildEditPath()
{
    // Kept so reconcilePointSelection can tell a reload of the same layer, which keeps the point
    // selection, from a switch to another layer, which clears it.
    const std::optional<QString> previous = m_editLayerID;
    // Everything is cleared first, so every early return below leaves no edit path and an identity
    // transform.
    m_editPath.reset();
    m_editLayerID.reset();
    m_editTransform = QTransform();
    // Point editing needs exactly one selected layer, and it must be the one marked for editing;
    // the pen tool never gets an edit path here.
    if (m_tool == Tool::pen || !m_page || m_selected.size() != 1 || !m_editingLayerID
        || *m_selected.begin() != *m_editingLayerID) {
        reconcilePointSelection(previous);
        return;
    }
    const Layer* layer = m_page->find(*m_editingLayerID);
    // transformOf can fail; a layer whose transform can't be resolved is not edited.
    const std::optional<QTransform> t = layer ? transformOf(layer->id, m_page->layers, QTransform()) : std::nullopt;
    if (!layer || !layer->kind.isPath() || !t) {
        reconcilePointSelection(previous);
        return;
    }
    VectorPath path = layer->kind.path;
    // The layer's modes and radii lists may be shorter than its points; points without an entry
    // keep the values stored in the path itself.
    for (int i = 0; i < path.pointCount(); ++i) {
        if (i < layer->pointModes.size())
            path.points[i].mode = layer->pointModes[i];
        if (i < layer->pointRadii.size())
            path.points[i].cornerRadius = layer->pointRadii[i];
    }
    m_editTransform = *t;
    m_editLayerID = layer->id;
    m_editPath = path.transformed(*t);
    reconcilePointSelection(previous);
}

void PageCanvas::reconcilePointSelection(const std::optional<QString>& previousLayer)
{
    // Same layer: indices that fell out of range are dropped. For example, if the path shrank from
    // 5 to 3 points, a selection {1, 4} becomes {1}.
    if (m_editLayerID && m_editLayerID == previousLayer) {
        QSet<int> kept;
        for (int i : std::as_const(m_selectedPoints)) {
            if (i < m_editPath->pointCount())
                kept.insert(i);
        }
        setPointSelection(kept);
        if (m_lastTouchedPoint && *m_lastTouchedPoint >= m_editPath->pointCount())
            setLastTouched(std::nullopt);
        return;
    }
    setPointSelection({});
    setLastTouched(std::nullopt);
}

VectorPath PageCanvas::localised(const VectorPath& path) const
{
    // The inverse of m_editTransform takes page space back to layer space. Mode and corner radius
    // are copied across explicitly afterwards rather than trusting transformed to carry them.
    VectorPath local = path.transformed(m_editTransform.inverted());
    for (int i = 0; i < local.pointCount() && i < path.pointCount(); ++i) {
        local.points[i].mode = path.points[i].mode;
        local.points[i].cornerRadius = path.points[i].cornerRadius;
    }
    return local;
}

void PageCanvas::beginPathEditing()
{
    // Only the select and scissors tools can enter path editing, and only with one selected path
    // layer.
    if ((m_tool != Tool::select && m_tool != Tool::scissors) || !m_page || m_selected.size() != 1)
        return;
    const QString id = *m_selected.begin();
    const Layer* layer = m_page->find(id);
    if (!layer || !layer->kind.isPath())
        return;
    // When the path sits in a group that has children, that group becomes the entered group, so
    // later clicks resolve inside it.
    if (const std::optional<QString> parent = m_page->parentOf(id)) {
        const Layer* holder = m_page->find(*parent);
        if (holder && holder->kind.hasChildren())
            m_enteredGroup = *parent;
    }
    startEditing(id);
    // Takes keyboard focus so key-driven point commands reach the canvas.
    setFocus(Qt::OtherFocusReason);
}

void PageCanvas::startEditing(const QString& id)
{
    m_editingLayerID = id;
    rebuildEditPath();
    refreshCursor();
    update();
}

void PageCanvas::leavePointEditing()
{
    m_editingLayerID.reset();
    rebuildEditPath();
    refreshCursor();
    update();
}

// --- Selection of points

void PageCanvas::setPointSelection(const QSet<int>& points)
{
    // An unchanged selection causes no repaint and no callback.
    if (points == m_selectedPoints)
        return;
    m_selectedPoints = points;
    update();
    if (onPointSelection)
        onPointSelection(points);
}

void PageCanvas::setLastTouched(std::optional<int> index)
{
    if (index == m_lastTouchedPoint)
        return;
    m_lastTouchedPoint = index;
    std::optional<CurveMode> mode;
    // A mode is reported only when the index is inside the current path; otherwise the callback
    // gets an empty mode.
    if (index && m_editPath && *index >= 0 && *index < m_editPath->pointCount())
        mode = m_editPath->points[*index].mode;
    if (onPointSelected)
        onPointSelected(index, mode);
}

void PageCanvas::selectPoint(int index, bool extend)
{
    QSet<int> points = m_selectedPoints;
    // extend toggles the point. A plain press on a point that is already selected keeps the whole
    // selection, so several points can be dragged together. For example, with {2, 5} selected: a
    // plain press on 5 keeps {2, 5}, a plain press on 3 gives {3}, and an extend press on 5 gives
    // {2} with 2 as last touched, the smallest remaining index.
    if (extend) {
        if (!points.remove(index))
            points.insert(index);
    } else if (!points.contains(index)) {
        points = {index};
    }
    setPointSelection(points);
    if (points.contains(index))
        setLastTouched(index);
    else if (!points.isEmpty())
        setLastTouched(*std::min_element(points.begin(), points.end()));
    else
        setLastTouched(std::nullopt);
}

// --- Hover and insertion

std::optional<int> PageCanvas::anchorAt(QPointF p) const
{
    if (!m_editPath)
        return std::nullopt;
    // Seven screen pixels turned into page units, with minScale bounding the divisor from below.
    // At scale 2 the radius is 3.5 page units. When anchors overlap, the lowest index wins.
    const double r = 7 / std::max(m_scale, minScale);
    for (int i = 0; i < m_editPath->pointCount(); ++i) {
        if (distance(m_editPath->points[i].anchor, p) <= r)
            return i;
    }
    return std::nullopt;
}

std::optional<PageCanvas::HandleRef> PageCanvas::handleAt(QPointF p) const
{
    if (!m_editPath)
        return std::nullopt;
    const double r = 7 / std::max(m_scale, minScale);
    for (int i = 0; i < m_editPath->pointCount(); ++i) {
        const VectorPoint& point = m_editPath->points[i];
        // Within a point the out handle is tested before the in handle, and a handle counts only
        // when its has flag is set.
        if (point.hasOut && distance(point.outHandle, p) <= r)
            return HandleRef{i, true};
        if (point.hasIn && distance(point.inHandle, p) <= r)
            return HandleRef{i, false};
    }
    return std::nullopt;
}

bool PageCanvas::isOnPointOrHandle(QPointF p) const
{
    if (!m_editPath)
        return false;
    const double r = 7 / std::max(m_scale, minScale);
    for (const VectorPoint& point : m_editPath->points) {
        if (distance(point.anchor, p) <= r || (point.hasOut && distance(point.outHandle, p) <= r)
            || (point.hasIn && distance(point.inHandle, p) <= r))
            return true;
    }
    return false;
}

void PageCanvas::refreshHover(std::optional<QPointF> p)
{
    std::optional<int> point;
    std::optional<HandleRef> handle;
    // During a drag the hover stays on the dragged item wherever the pointer is.
    if (m_draggingPoint) {
        point = m_draggingPoint;
    } else if (m_draggingHandle) {
        handle = m_draggingHandle;
    } else if (p && m_editPath && !m_editPath->isEmpty() && m_tool != Tool::scissors) {
        handle = handleAt(*p);
        if (!handle)
            point = anchorAt(*p);
    }
    if (point == m_hoveredPoint && handle == m_hoveredHandle)
        return;
    m_hoveredPoint = point;
    m_hoveredHandle = handle;
    update();
}

std::optional<PageCanvas::InsertTarget> PageCanvas::insertionTarget(QPointF p, bool centred) const
{
    // A pointer over a point or handle never proposes an insertion, so pressing there grabs
    // instead of adding.
    if (m_tool == Tool::scissors || !m_editPath || isOnPointOrHandle(p))
        return std::nullopt;
    // The segment tolerance is 14 screen pixels, twice the point radius; centred replaces the
    // hit's parameter with the segment midpoint.
    const std::optional<VectorPath::SegmentHit> hit = m_editPath->closestSegment(p, 14 / std::max(m_scale, minScale));
    if (!hit)
        return std::nullopt;
    return InsertTarget{hit->index, centred ? 0.5 : hit->t};
}

void PageCanvas::refreshInsertPreview()
{
    std::optional<InsertTarget> target;
    if (m_hoverPoint && m_editPath)
        target = insertionTarget(*m_hoverPoint, m_mods.testFlag(Qt::ShiftModifier));
    const auto ends = target ? m_editPath->segment(target->segment) : std::nullopt;
    if (!target || !ends) {
        const bool shown = bool(m_insertPreview);
        m_insertPreview.reset();
        m_insertTarget.reset();
        // Repaints only if a preview was on screen before.
        if (shown)
            update();
        return;
    }
    const QPointF at = VectorPath::evaluate(ends->first, ends->second, target->t);
    // No repaint while the previewed point stays the same.
    if (m_insertPreview == at)
        return;
    m_insertPreview = at;
    m_insertTarget = target;
    update();
}

// --- Commands

void PageCanvas::reportEdit(const QString& actionName)
{
    // The page-space edit is localised back to layer space before it leaves. The repaint happens
    // even when nothing is reported.
    if (m_editPath && m_editLayerID && onEditPath)
        onEditPath(localised(*m_editPath), *m_editLayerID, actionName);
    update();
}

bool PageCanvas::insertPointAtPreview()
{
    if (!m_insertTarget || !m_editPath)
        return false;
    const std::optional<int> index = m_editPath->insertPoint(m_insertTarget->segment, m_insertTarget->t);
    if (!index)
        return false;
    // The new point becomes the only selection; the preview is recomputed because the path under
    // the pointer changed.
    selectPoint(*index, false);
    refreshInsertPreview();
    reportEdit(QStringLiteral("Add Point"));
    return true;
}

bool PageCanvas::removeSelectedPoints()
{
    if (!m_editPath || m_selectedPoints.isEmpty())
        return false;
    QList<int> doomed(m_selectedPoints.begin(), m_selectedPoints.end());
    // Descending order means removing a higher index never shifts a lower one that is still
    // waiting.
    std::sort(doomed.begin(), doomed.end(), std::greater<int>());
    // At least two points always remain. With 4 points and {0, 2, 3} selected, room is 2, so only
    // 3 and 2 are removed.
    const int room = std::max(0, m_editPath->pointCount() - 2);
    doomed = doomed.mid(0, room);
    int removed = 0;
    for (int index : std::as_const(doomed))
        removed += m_editPath->removePoint(index) ? 1 : 0;
    // removePoint can refuse; if every removal failed, nothing is reported.
    if (removed == 0)
        return false;
    setPointSelection({});
    setLastTouched(std::nullopt);
    refreshInsertPreview();
    reportEdit(removed == 1 ? QStringLiteral("Delete Point") : QStringLiteral("Delete Points"));
    return true;
}

bool PageCanvas::removePointUnderCursor()
{
    if (!m_editPath || m_editPath->pointCount() <= 2)
        return false;
    // The anchor under the pointer is preferred; otherwise the last touched point is removed.
    std::optional<int> index = m_hoverPoint ? anchorAt(*m_hoverPoint) : std::nullopt;
    if (!index)
        index = m_lastTouchedPoint;
    if (!index || !m_editPath->removePoint(*index))
        return false;
    setPointSelection({});
    setLastTouched(std::nullopt);
    refreshInsertPreview();
    reportEdit(QStringLiteral("Delete Point"));
    return true;
}

bool PageCanvas::nudgePoints(double dx, double dy)
{
    if (!m_editPath || m_selectedPoints.isEmpty())
        return false;
    const QPointF by(dx, dy);
    // The anchor and both handles move by the same amount, so the curve's shape at the point is
    // kept. Out-of-range indices are skipped.
    for (int i : std::as_const(m_selectedPoints)) {
        if (i < 0 || i >= m_editPath->pointCount())
            continue;
        VectorPoint& point = m_editPath->points[i];
        point.anchor += by;
        point.outHandle += by;
        point.inHandle += by;
    }
    reportEdit(m_selectedPoints.size() == 1 ? QStringLiteral("Nudge Point") : QStringLiteral("Nudge Points"));
    return true;
}

void PageCanvas::applyPointMode(CurveMode mode)
{
    if (!m_editPath || !m_lastTouchedPoint || *m_lastTouchedPoint < 0 || *m_lastTouchedPoint >= m_editPath->pointCount())
        return;
    const int i = *m_lastTouchedPoint;
    // Each neighbour's anchor is passed to convert. previous or next is empty at an open path's
    // ends, and such a neighbour is passed as nothing.
    const auto anchorOf = [&](std::optional<int> at) -> std::optional<QPointF> {
        return at ? std::optional<QPointF>(m_editPath->points[*at].anchor) : std::nullopt;
    };
    m_editPath->points[i].convert(mode, anchorOf(m_editPath->previous(i)), anchorOf(m_editPath->next(i)));
    // Reported directly because the touched index hasn't changed, so setLastTouched would send
    // nothing.
    if (onPointSelected)
        onPointSelected(i, mode);
    reportEdit(QStringLiteral("Change Point Type"));
}

void PageCanvas::alignSelectedPoints(AlignEdge edge)
{
    if (!m_editPath || m_selectedPoints.size() < 2)
        return;
    QList<int> indices(m_selectedPoints.begin(), m_selectedPoints.end());
    // Sorted because a QSet has no order, which gives align a stable index list.
    std::sort(indices.begin(), indices.end());
    if (m_editPath->align(indices, edge))
        reportEdit(QStringLiteral("Align Points"));
}

void PageCanvas::cutSegment(int segment)
{
    if (!m_editPath)
        return;
    // Segments that cut refuses are passed on to cutEndSegment, which only deals with the first or
    // last segment of an open single-contour path.
    if (!m_editPath->canCut(segment)) {
        cutEndSegment(segment);
        return;
    }
    const std::optional<VectorPath> second = m_editPath->cut(segment);
    setPointSelection({});
    setLastTouched(std::nullopt);
    m_hoveredSegment.reset();
    // A second piece means the path was split in two and goes out as a split. Otherwise the cut
    // stays within one path and is reported as an ordinary edit.
    if (second) {
        if (m_editLayerID && onSplitPath)
            onSplitPath(localised(*m_editPath), localised(*second), *m_editLayerID);
    } else {
        reportEdit(QStringLiteral("Cut Segment"));
    }
    refreshInsertPreview();
    update();
}

void PageCanvas::cutEndSegment(int segment)
{
    VectorPath& path = *m_editPath;
    const int last = path.pointCount() - 1;
    // Only an open path with one contour, cut at its first segment (0) or its last (last - 1),
    // qualifies. With 5 points, last is 4, so segments 0 and 3 do.
    if (path.closed || path.contours().size() != 1 || last < 1 || (segment != 0 && segment != last - 1))
        return;
    // Two points make a single segment, and cutting it is refused with a message.
    if (last == 1) {
        if (onCutRefused)
            onCutRefused(QStringLiteral("A line of one segment can't be cut: it would leave a single point. Delete the line instead."));
        return;
    }
    // The piece beyond the cut would be a lone point: it goes, and the new end keeps no
    // handle towards it.
    if (segment == 0) {
        path.removePoint(0);
        // The handle is collapsed onto the anchor as well as flagged off.
        path.points.first().hasIn = false;
        path.points.first().inHandle = path.points.first().anchor;
    } else {
        path.removePoint(last);
        path.points.last().hasOut = false;
        path.points.last().outHandle = path.points.last().anchor;
    }
    setPointSelection({});
    setLastTouched(std::nullopt);
    m_hoveredSegment.reset();
    reportEdit(QStringLiteral("Cut Segment"));
    refreshInsertPreview();
    update();
}
