#pragma once

#include "core/model/Color.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <optional>

// One non-destructive pixel edit of a picture layer, in the layer's own space
// (page units, origin at the frame's top-left, before crop). A stroke without a
// paint colour erases; one with a colour paints. A layer applies its strokes in order.
struct EraseStroke {
    enum class Shape {
        Rect,     // erases `rect`
        Polygon,  // erases `rings`: the first is the outline, the others are holes
        Freehand, // a line through `points`, `radius` wide on each side
    };

    Shape shape = Shape::Freehand;
    QRectF rect;
    QList<QPolygonF> rings;
    QList<QPointF> points;
    double radius = 0;
    double softness = 0; // 0 hard edge to 1 fully feathered
    std::optional<Color> paint;

    static EraseStroke ofRect(const QRectF& rect);
    static EraseStroke ofPolygon(const QPolygonF& outline, const QList<QPolygonF>& holes = {});
    static EraseStroke ofPoints(const QList<QPointF>& points, double radius, double softness,
        std::optional<Color> paint = std::nullopt);

    bool erases() const { return !paint.has_value(); }

    // The same stroke shifted by (dx, dy), for when the layer's box moves under it.
    EraseStroke moved(double dx, double dy) const;

    friend bool operator==(const EraseStroke&, const EraseStroke&) = default;
};
