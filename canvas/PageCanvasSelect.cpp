/*
 * Turns select-tool presses and drags into gestures. selectPress picks one by priority: a rotate
 * zone, then a Ctrl-drag from a corner or side of a single layer, then a resize handle, then a
 * layer hit that selects, cycles or starts a move, and finally empty space, which starts a
 * marquee. It records the chosen gesture's state (m_rotating, m_warpDrag, m_perspectiveDrag,
 * m_skewDrag, m_activeHandle, m_dragging, m_marqueeing), and the matching drag method reads that
 * state on each move. Moves, resizes and rotations are previewed by storing an offset, scale or
 * angle and recomposing. Warps, perspective and skew are sent out through callbacks on every move.
 * Snap targets are gathered at press time.
 */
#include "canvas/PageCanvas.h"

#include "core/geometry/Compose.h"

#include <cmath>

// The select tool: click selection, group entering, moves with snapping, the
// layer marquee, the eight resize handles, the rotate zones, and the Ctrl-drags
// that distort a picture, put a shape into perspective or skew it. Locked layers
// (themselves or through a group) are never transformed by these gestures.

void PageCanvas::selectPress(QPointF p, Qt::KeyboardModifiers mods)
{
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool command = mods.testFlag(Qt::ControlModifier);
    const std::optional<QRectF> bounds = selectionBounds();
    // Rotate zones and handles are live only when there are bounds and at least one selected layer
    // is unlocked.
    const bool transformable = bounds && !selectionAllLocked();
    if (transformable) {
        if (rotateCornerUnder(p)) {
            const QPointF c = bounds->center();
            // The angle from the box centre to the press is kept; dragRotate measures each move
            // against it.
            m_rotating = Rotating{c, std::atan2(p.y() - c.y(), p.x() - c.x())};
            m_rotationDelta = 0;
            if (onRotateBegin)
                onRotateBegin();
            return;
        }
        if (const std::optional<Handle> handle = handleUnder(p)) {
            const Layer* only = m_selected.size() == 1 && m_page ? m_page->find(*m_selected.begin()) : nullptr;
            // Ctrl on a corner of a single layer warps an image and puts any other non-artboard
            // into perspective. Ctrl on a side skews a layer that is neither an artboard nor an
            // image. Any other case falls through to a plain resize.
            if (command && only && cornerIndex(*handle) >= 0) {
                if (only->kind.isImage()) {
                    if (const auto t = transformOf(only->id, m_page->layers, QTransform())) {
                        m_warpDrag = SkewDrag{only->id, cornerIndex(*handle), *t};
                        return;
                    }
                } else if (!only->isArtboard) {
                    const std::optional<QPainterPath> path = Compose::resolvedPath(*only);
                    const std::optional<QTransform> u = unskewedTransform(only->id);
                    if (path && u) {
                        // The quad starts as the unit square in normalised frame coordinates, and
                        // dragPerspective moves one of its entries per drag.
                        m_perspectiveDrag = PerspectiveDrag{only->id, cornerIndex(*handle), *u, *path, only->frame,
                                                            {{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
                        return;
                    }
                }
            } else if (command && only && sideIndex(*handle) >= 0 && !only->isArtboard && !only->kind.isImage()) {
                if (const std::optional<QTransform> u = unskewedTransform(only->id)) {
                    m_skewDrag = SkewDrag{only->id, sideIndex(*handle), *u};
                    return;
                }
            }
            // A plain resize starts from scale 1, with its anchor at the point anchorPoint gives
            // for the handle.
            m_activeHandle = *handle;
            m_resizeAnchor = anchorPoint(*handle, *bounds);
            m_resizeScale = QSizeF(1, 1);
            m_snapTargets = m_page ? m_page->snapTargets(m_selected) : QList<QRectF>();
            if (onResizeBegin)
                onResizeBegin();
            return;
        }
    }

    std::optional<Layer> hit = layerHit(p);
    // An artboard's body is not a hit; only its label selects it.
    if (hit && hit->isArtboard && !labelAt(p))
        hit.reset();
    if (!hit) {
        // A press on empty space clears the selection unless Shift is held, leaves any entered
        // group and starts a marquee.
        if (!shift && onSelect)
            onSelect(std::nullopt, false);
        m_enteredGroup.reset();
        update();
        m_marqueeing = true;
        return;
    }
    // Pressing a layer outside the entered group leaves the group.
    if (m_enteredGroup && m_page && !m_page->isInside(hit->id, *m_enteredGroup)) {
        m_enteredGroup.reset();
        update();
    }
    // Ctrl+Shift first tries cycling through the stacked layers under the pointer; if there is
    // nothing to cycle, it falls through to drill selection.
    if (command && shift && cyclePress(p))
        return;
    const bool drill = command && shift;
    const std::optional<Layer> target = selectionTarget(*hit, drill);
    const QString id = target->id;
    // Pressing a layer that is already selected moves the whole selection; otherwise only the
    // pressed target moves.
    const QSet<QString> moving = m_selected.contains(id) ? m_selected : QSet<QString>{id};
    if (shift || !m_selected.contains(id)) {
        if (onSelect)
            onSelect(id, shift && !drill);
    }
    // A Shift press (not drill) only toggles the selection and starts no move.
    if (shift && !drill)
        return;
    m_dragging = true;
    if (onDragBegin)
        onDragBegin(id);
    setSelected(moving);
    m_snapTargets = m_page ? m_page->snapTargets(moving) : QList<QRectF>();
}

bool PageCanvas::cyclePress(QPointF p)
{
    QStringList candidates;
    // Walks the composed list from the back, so candidates are gathered topmost first.
    for (auto it = m_composed.crbegin(); it != m_composed.crend(); ++it) {
        const Drawable& d = *it;
        if (d.clip && !d.clip->contains(p))
            continue;
        bool inside = false;
        if (d.path) {
            // The page outline is made on asking; the box rules most shapes out first.
            QPainterPath filled = d.bounds.adjusted(-1, -1, 1, 1).contains(p) ? *d.outline() : QPainterPath();
            filled.setFillRule(Qt::WindingFill);
            inside = filled.contains(p);
        } else if (d.role == Drawable::Role::Text || d.pictureKey) {
            // Text and pictures are tested against their frame rectangle mapped through the
            // drawable's transform.
            inside = d.transform.map(QPolygonF(QRectF(0, 0, d.layer().frame.width(), d.layer().frame.height())))
                         .containsPoint(p, Qt::WindingFill);
        }
        // Each layer is listed once, and unreachable layers are left out.
        if (inside && !candidates.contains(d.id()) && !unreachable(d.id()))
            candidates.append(d.id());
    }
    if (candidates.isEmpty())
        return false;
    qsizetype next = 0;
    // Cycling picks the candidate after the current single selection and wraps around. With A, B,
    // C under the pointer and B selected, C comes next, and after C comes A. With no selected
    // candidate it starts at the topmost.
    if (m_selected.size() == 1 && candidates.contains(*m_selected.begin()))
        next = (candidates.indexOf(*m_selected.begin()) + 1) % candidates.size();
    const QString id = candidates[next];
    if (onSelect)
        onSelect(id, false);
    m_dragging = true;
    if (onDragBegin)
        onDragBegin(id);
    setSelected({id});
    m_snapTargets = m_page ? m_page->snapTargets({id}) : QList<QRectF>();
    return true;
}

bool PageCanvas::doubleClickChain(QPointF p)
{
    if (!m_page)
        return false;
    const std::optional<Layer> hit = layerHit(p);
    const auto memberOf = [&](const Layer& group) -> bool {
        if (const std::optional<QString> member = memberPathHit(group, p)) {
            enterMemberPath(group.id, *member);
            return true;
        }
        return false;
    };
    // On empty space or an artboard, a member path of any shape group under the pointer is
    // entered, topmost first.
    if (!hit || hit->isArtboard) {
        for (auto it = m_composed.crbegin(); it != m_composed.crend(); ++it) {
            if (it->layer().kind.isShapeGroup() && memberOf(it->layer()))
                return true;
        }
        if (!hit)
            return false;
    }
    // Double-clicking the sole selected layer opens it: a path for point editing, text for typing,
    // an image for pixel selection.
    const bool onlyHit = m_selected == QSet<QString>{hit->id};
    if (onlyHit && hit->kind.isPath()) {
        startEditing(hit->id);
        return true;
    }
    if (onlyHit && hit->kind.isText()) {
        beginTextEdit(hit->id, hit->kind.text);
        return true;
    }
    if (onlyHit && hit->kind.isImage()) {
        if (onEnterPixelSelect)
            onEnterPixelSelect(hit->id);
        return true;
    }
    // A shape group opens a member path when it is the sole selection or contains the single
    // selected layer.
    if (hit->kind.isShapeGroup()
        && (onlyHit || (m_selected.size() == 1 && m_page->ancestors(*m_selected.begin()).contains(hit->id)))
        && memberOf(*hit))
        return true;
    const std::optional<Layer> target = selectionTarget(*hit, false);
    const Layer* group = m_page->find(target->id);
    // A non-artboard group with children is entered. selectionTarget is asked again after
    // m_enteredGroup changes, so its answer may differ from target.
    if (group && group->kind.hasChildren() && !group->isArtboard) {
        m_enteredGroup = group->id;
        update();
        if (onSelect)
            onSelect(selectionTarget(*hit, false)->id, false);
    } else if (onSelect) {
        onSelect(hit->id, false);
    }
    return true;
}

void PageCanvas::enterMemberPath(const QString& groupID, const QString& memberID)
{
    m_enteredGroup = groupID;
    startEditing(memberID);
    if (onSelect)
        onSelect(memberID, false);
}

void PageCanvas::dragMove(QPointF p, Qt::KeyboardModifiers mods)
{
    m_movePoint = p;
    const bool copies = mods.testFlag(Qt::AltModifier);
    // The cursor changes only when the Alt state flips; Alt marks the move as a copy.
    if (copies != m_moveCopies)
        setCursor(copies ? Qt::DragCopyCursor : Qt::ArrowCursor);
    m_moveCopies = copies;
    QPointF o = p - m_dragAnchor;
    // Shift keeps the move on the axis the pointer went furthest along.
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    // On a tie the move stays on the x axis.
    const bool alongX = std::abs(o.x()) >= std::abs(o.y());
    if (shift)
        o = alongX ? QPointF(o.x(), 0) : QPointF(0, o.y());
    const bool snapOff = mods.testFlag(Qt::ControlModifier);
    if (snapOff || m_snapTargets.isEmpty()) {
        m_snapGuides.clear();
    } else if (const std::optional<QRectF> bounds = selectionBounds()) {
        // The moved bounds snap against the press-time targets within seven screen pixels; Ctrl
        // turns snapping off.
        const Snapping::Result snapped =
            Snapping::snap(bounds->translated(o), m_snapTargets, 7 / std::max(m_scale, minScale));
        QPointF offset = snapped.offset;
        QList<Snapping::Guide> guides = snapped.guides;
        if (shift) {
            // Only the free axis snaps; the held one stays where the press was.
            offset = alongX ? QPointF(offset.x(), 0) : QPointF(0, offset.y());
            // A move held along x keeps only vertical guides, and a move along y only horizontal
            // ones.
            guides.removeIf([alongX](const Snapping::Guide& g) { return g.vertical != alongX; });
        }
        o += offset;
        m_snapGuides = guides;
    }
    m_dragOffset = QSizeF(o.x(), o.y());
    recompose();
    update();
}

bool PageCanvas::proportionalResize(Handle handle) const
{
    bool proportional = true;
    if (m_page) {
        for (const QString& id : m_selected) {
            const Layer* layer = m_page->find(id);
            if (!layer)
                continue;
            // Text keeps its ratio on corner handles only; other layers follow lockRatio. Every
            // selected layer must keep its ratio for the resize to be proportional, and an empty
            // selection counts as proportional.
            const bool keeps = layer->kind.isText() ? cornerIndex(handle) >= 0 : layer->lockRatio;
            proportional = proportional && keeps;
        }
    }
    return proportional;
}

void PageCanvas::dragResize(QPointF p, Qt::KeyboardModifiers mods)
{
    const std::optional<QRectF> bounds = selectionBounds();
    const Handle h = *m_activeHandle;
    m_movePoint = p;
    // Alt resizes about the box's centre; without it the opposite side or corner stays.
    m_resizeAnchor = mods.testFlag(Qt::AltModifier) ? bounds->center() : anchorPoint(h, *bounds);
    const QPointF a = m_resizeAnchor;
    // d runs from the anchor to the handle, so each scale is the pointer's distance divided by the
    // handle's. Anchor x 0, handle x 100 and pointer x 150 give sx 1.5.
    const QPointF d = handlePoint(h, *bounds) - a;
    // The n and s handles don't scale x, and e and w don't scale y; a box thinner than 0.001 on an
    // axis doesn't scale it either, which avoids dividing by almost zero.
    const bool validX = std::abs(d.x()) > 0.001 && h != Handle::n && h != Handle::s;
    const bool validY = std::abs(d.y()) > 0.001 && h != Handle::e && h != Handle::w;
    const double sx = validX ? (p.x() - a.x()) / d.x() : 1;
    const double sy = validY ? (p.y() - a.y()) / d.y() : 1;
    // Shift inverts the proportional default.
    const bool proportional = proportionalResize(h) != mods.testFlag(Qt::ShiftModifier);
    const auto sign = [](double v) { return v < 0 ? -1.0 : 1.0; };
    QSizeF scale = snappedScale(QSizeF(sx, sy), a, d, validX, validY, mods);
    if (proportional) {
        if (validX && validY) {
            // Both axes take the larger magnitude and keep their own signs: sx 1.2 and sy -0.8
            // give (1.2, -1.2).
            const double m = std::max(std::abs(sx), std::abs(sy));
            scale = QSizeF(m * sign(sx), m * sign(sy));
        } else if (validX) {
            // A side handle drags the other axis along with the same magnitude.
            scale = QSizeF(sx, std::abs(sx));
        } else if (validY) {
            scale = QSizeF(std::abs(sy), sy);
        } else {
            scale = QSizeF(1, 1);
        }
    }
    // Each axis is clamped to at least 0.01, so dragging past the anchor gives a tiny box rather
    // than a mirrored one: -1.2 becomes 0.01.
    m_resizeScale = QSizeF(std::max(scale.width(), 0.01), std::max(scale.height(), 0.01));
    recompose();
    update();
}

QSizeF PageCanvas::snappedScale(QSizeF scale, QPointF a, QPointF d, bool validX, bool validY,
                                Qt::KeyboardModifiers mods)
{
    // The moving sides snap to the edges and centres of the other layers, as a move does
    // (not with Ctrl); the fixed ones stay where they are.
    m_snapGuides.clear();
    if (mods.testFlag(Qt::ControlModifier) || m_snapTargets.isEmpty() || !(validX || validY))
        return scale;
    const double tolerance = 7 / std::max(m_scale, minScale);
    // The dragged corner under the current scale; each moving edge is snapped as a zero-width line
    // spanning the box.
    const QPointF moving(a.x() + d.x() * scale.width(), a.y() + d.y() * scale.height());
    const QRectF box = QRectF(a, moving).normalized();
    if (validX) {
        const Snapping::Result snapped =
            Snapping::snap(QRectF(moving.x(), box.top(), 0, box.height()), m_snapTargets, tolerance);
        // The scale is recomputed so the edge lands on the snapped position. With anchor x 0, d.x
        // 100, moving x 148 and a snap offset of +2, the width scale becomes 1.5.
        scale.setWidth((moving.x() + snapped.offset.x() - a.x()) / d.x());
        for (const Snapping::Guide& guide : snapped.guides) {
            if (guide.vertical && !m_snapGuides.contains(guide))
                m_snapGuides.append(guide);
        }
    }
    if (validY) {
        const Snapping::Result snapped =
            Snapping::snap(QRectF(box.left(), moving.y(), box.width(), 0), m_snapTargets, tolerance);
        scale.setHeight((moving.y() + snapped.offset.y() - a.y()) / d.y());
        for (const Snapping::Guide& guide : snapped.guides) {
            if (!guide.vertical && !m_snapGuides.contains(guide))
                m_snapGuides.append(guide);
        }
    }
    return scale;
}

void PageCanvas::dragRotate(QPointF p, Qt::KeyboardModifiers mods)
{
    const QPointF c = m_rotating->centre;
    // The turn is taken the short way round, so crossing the left of the centre (where
    // the pointer's angle wraps) reads 10 degrees rather than -350.
    double delta = std::remainder(-(std::atan2(p.y() - c.y(), p.x() - c.x()) - m_rotating->startAngle) * 180 / M_PI, 360.0);
    // Shift rounds to 15-degree steps: 22 becomes 15 and 23 becomes 30.
    if (mods.testFlag(Qt::ShiftModifier))
        delta = 15 * std::round(delta / 15);
    m_rotationDelta = delta;
    recompose();
    update();
}

void PageCanvas::dragWarp(QPointF p)
{
    const Layer* layer = m_page ? m_page->find(m_warpDrag->id) : nullptr;
    if (!layer || !(layer->frame.width() > 0 && layer->frame.height() > 0))
        return;
    // The pointer is mapped into the layer's local frame and divided by the frame size. With a 200
    // by 100 frame, local (100, 50) gives (0.5, 0.5). An empty frame is ignored.
    const QPointF q = m_warpDrag->t.inverted().map(p);
    if (onWarpCorner)
        onWarpCorner(m_warpDrag->id, m_warpDrag->corner, QPointF(q.x() / layer->frame.width(), q.y() / layer->frame.height()));
    update();
}

void PageCanvas::dragPerspective(QPointF p)
{
    PerspectiveDrag& drag = *m_perspectiveDrag;
    const QPointF q = drag.t.inverted().map(p);
    // Frames of one unit or less on either side are ignored.
    if (!(drag.frame.width() > 1 && drag.frame.height() > 1))
        return;
    drag.quad[drag.corner] = QPointF(q.x() / drag.frame.width(), q.y() / drag.frame.height());
    // The whole quad goes out on each move, together with the transform and frame captured at
    // press time.
    if (onPerspective)
        onPerspective(drag.id, drag.base, drag.frame, drag.quad);
    update();
}

void PageCanvas::dragSkew(QPointF p)
{
    const Layer* layer = m_page ? m_page->find(m_skewDrag->id) : nullptr;
    if (!layer)
        return;
    const QPointF q = m_skewDrag->t.inverted().map(p);
    // The local pointer position is turned into skew values for the side held in the drag's corner
    // field.
    const auto [x, y] = Compose::skew(m_skewDrag->corner, q, *layer);
    if (onSkew)
        onSkew(m_skewDrag->id, x, y);
    update();
}
