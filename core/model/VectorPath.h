#pragma once

#include "core/model/ModelEnums.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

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

    QPainterPath toPainterPath(WindingRule rule = WindingRule::NonZero) const;

    // Builds points from a painter path. A sub-path whose last point returns to its start
    // is closed; the whole path is closed when its first contour is. Modes and radii, when
    // given, are applied by point index; otherwise points with handles are Free, others Straight.
    static VectorPath fromPainterPath(const QPainterPath& path, const QList<CurveMode>& modes = {},
        const QList<double>& radii = {});

    VectorPath transformed(const QTransform& transform) const;

    // Index ranges [first, last] of the contours, in order.
    QList<std::pair<int, int>> contours() const;

    friend bool operator==(const VectorPath&, const VectorPath&) = default;
};
