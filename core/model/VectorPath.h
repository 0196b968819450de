#pragma once

#include "core/model/ModelEnums.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <optional>
#include <utility>

// One point of a path: its anchor and two handles, absolute in the path's space.
// A handle counts only when its flag is set; a segment whose end points have no
// handles on its side is a straight line. `cornerRadius` is -1 for a point without
// its own radius. `startsContour` marks the first point of a further contour (sub-path)
// of a compound path; the pen and the editors leave it false.
struct VectorPoint {
    QPointF anchor;
    QPointF outHandle;
    QPointF inHandle;
    bool hasOut = false;
    bool hasIn = false;
    CurveMode mode = CurveMode::Straight;
    double cornerRadius = -1;
    bool startsContour = false;

    // A corner point at p: both handles at p, neither present, Straight, no radius.
    static VectorPoint corner(QPointF p) { return {p, p, p, false, false, CurveMode::Straight, -1, false}; }

    VectorPoint transformed(const QTransform& transform) const;

    // --- Editing (defined in core/geometry)

    // Gives the point the curve mode: Straight drops both handles; the others make
    // handles along the line from the previous to the next anchor when the point has
    // none (a third of the way to each neighbour), then keep them opposite (Aligned),
    // opposite and equally long (Mirrored) or as they are (Free).
    void convert(CurveMode to, std::optional<QPointF> previous, std::optional<QPointF> next);
    // Moves the outgoing (or incoming) handle to a point; Mirrored sets the other
    // handle opposite at the same length, Aligned opposite at its own length, Free
    // leaves it. A Straight point becomes Free with that one handle.
    void setHandle(bool out, QPointF to);

    friend bool operator==(const VectorPoint&, const VectorPoint&) = default;
};

// An editable path: an ordered list of points and an open or closed state that
// applies to each of its contours. Coordinates are in the owning layer's space
// (page units, y down). Corner radii are data here; rounding them is geometry's job,
// so toPainterPath() draws the points as they are.
struct VectorPath {
    QList<VectorPoint> points;
    bool closed = false;

    int pointCount() const { return int(points.size()); }
    bool isEmpty() const { return points.isEmpty(); }

    // Number of drawing elements: per contour one move, one line or curve per segment,
    // and for a closed contour a curve back to its start when that segment is curved,
    // then one close. Glyph keys and summaries count with this.
    int elementCount() const;

    // Bounds of the path as drawn (curve extrema, not control points); empty when no points.
    QRectF bounds() const;
    // Whether both hold the same storage of points and close alike, so they measure alike.
    bool sharesShapeWith(const VectorPath& other) const
    {
        return closed == other.closed && points.isSharedWith(other.points);
    }

    QPainterPath toPainterPath(WindingRule rule = WindingRule::NonZero) const;

    // Builds points from a painter path. A sub-path whose last point returns to its start
    // is closed; the whole path is closed when its first contour is. Modes and radii, when
    // given, are applied by point index; otherwise points with handles are Free, others Straight.
    static VectorPath fromPainterPath(const QPainterPath& path, const QList<CurveMode>& modes = {},
        const QList<double>& radii = {});

    VectorPath transformed(const QTransform& transform) const;

    // Index ranges [first, last] of the contours, in order.
    QList<std::pair<int, int>> contours() const;

    // --- Editing (defined in core/geometry)
    //
    // Segment i runs from point i to next(i): inside a contour to the following
    // point, and in a closed path from a contour's last point back to its first.

    struct SegmentHit {
        int index = 0;
        double distance = 0;
        double t = 0; // 0 at the segment's start, 1 at its end
    };

    std::optional<int> next(int index) const;
    std::optional<int> previous(int index) const;
    // The end points of a segment; none when there is no such segment.
    std::optional<std::pair<VectorPoint, VectorPoint>> segment(int index) const;
    // The point at t on the cubic from a to b (a's outgoing handle, or its anchor
    // when it has none; b's incoming handle, or its anchor); on a straight segment
    // t is the share of its length.
    static QPointF evaluate(const VectorPoint& a, const VectorPoint& b, double t);
    // The segment nearest to p within `within`, with where on it p is nearest.
    std::optional<SegmentHit> closestSegment(QPointF p, double within) const;
    // Splits the segment at t (0 < t < 1) without changing its shape; the new
    // point's index, or none for an unknown segment or a t outside (0, 1).
    std::optional<int> insertPoint(int segment, double t);
    // Removes a point; false for an unknown index.
    bool removePoint(int index);
    // Reshapes the segment so that it passes through p, moving both of its
    // handles alike (a straight segment gets handles at its thirds first).
    void bend(int segment, QPointF p);
    // Lines the anchors up (handles move with them) on the edge of the box around
    // them; true when an anchor moved.
    bool align(const QList<int>& indices, AlignEdge edge);
    // Whether cutting the segment leaves pieces of at least two points each
    // (single-contour paths only).
    bool canCut(int segment) const;
    // Cuts the segment away: an open path keeps the first piece and returns the
    // second; a closed path opens there (starting after the cut) and returns none.
    std::optional<VectorPath> cut(int segment);

    friend bool operator==(const VectorPath&, const VectorPath&) = default;
};
