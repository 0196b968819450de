/*
 * Each factory sets the shape and only the fields that shape uses; the rest keep their defaults.
 * moved returns a copy with every geometric field shifted, whatever the shape.
 */
#include "core/model/EraseStroke.h"

EraseStroke EraseStroke::ofRect(const QRectF& rect)
{
    EraseStroke stroke;
    stroke.shape = Shape::Rect;
    stroke.rect = rect;
    return stroke;
}

EraseStroke EraseStroke::ofPolygon(const QPolygonF& outline, const QList<QPolygonF>& holes)
{
    EraseStroke stroke;
    stroke.shape = Shape::Polygon;
    stroke.rings.append(outline);
    // The outline goes first and the holes after it, matching the order the Polygon shape reads
    // its rings in.
    stroke.rings.append(holes);
    return stroke;
}

EraseStroke EraseStroke::ofPoints(const QList<QPointF>& points, double radius, double softness,
    std::optional<Color> paint)
{
    EraseStroke stroke;
    stroke.shape = Shape::Freehand;
    stroke.points = points;
    stroke.radius = radius;
    stroke.softness = softness;
    stroke.paint = paint;
    return stroke;
}

EraseStroke EraseStroke::moved(double dx, double dy) const
{
    EraseStroke stroke = *this;
    const QPointF offset(dx, dy);
    // Only positions are shifted. Radius and softness stay the same, because a translation does
    // not change size.
    stroke.rect.translate(offset);
    for (QPolygonF& ring : stroke.rings)
        ring.translate(offset);
    for (QPointF& p : stroke.points)
        p += offset;
    return stroke;
}
