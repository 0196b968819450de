#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPolygonF>

#include <optional>

// Pixel edits of pictures: freehand erase and brush strokes with a radius and
// a softness, and hard-edged erased areas. Coordinates and radii are in the
// image's pixels. The image must be premultiplied ARGB32. Thread-safe on
// distinct images.
namespace StrokePaint {

// A freehand stroke through the points (one point: a dot), `radius` pixels
// around the line. `softness` from 0 (hard edge) to 1 (fading from the centre
// line) is the outer part of the radius over which the stroke fades out.
// With a paint colour the stroke paints over the pixels; without one it
// erases them to transparent.
void freehand(QImage& image, const QPolygonF& points, double radius, double softness,
              const std::optional<QColor>& paint);

// Erases everything inside `area` (its own fill rule) to transparent.
void erase(QImage& image, const QPainterPath& area);

} // namespace StrokePaint
