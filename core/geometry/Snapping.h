#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

// Snapping a moving rectangle to the edges and centres of others.
namespace Snapping {

// A line to draw while a move snaps: vertical ones are x = position from
// y = start to y = end, horizontal ones y = position from x = start to x = end.
struct Guide {
    bool vertical = false;
    double position = 0;
    double start = 0;
    double end = 0;

    bool operator==(const Guide&) const = default;
};

struct Result {
    QPointF offset; // add to the move so the rectangle snaps
    QList<Guide> guides;
};

// Per axis, the moving rectangle's left, centre and right (top, middle, bottom)
// snap to the nearest left, centre or right (top, middle, bottom) of any target
// within `tolerance` (page units); the smallest correction wins, and every
// alignment it makes shows a guide spanning the rectangle and the targets it
// lines up with. No target within tolerance: zero offset on that axis.
Result snap(const QRectF& rect, const QList<QRectF>& targets, double tolerance);

} // namespace Snapping
