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

// A freehand stroke's strength per pixel, for strokes drawn a piece at a time: the
// alpha (0–255, the paint's alpha included) of the stroke through `points` over
// `region`, the part of `bounds` the stroke reaches (empty when it reaches none).
// Strength falls with the distance to the centre line, so the strength of a whole
// stroke is the larger of its pieces' strengths at every pixel.
struct Coverage {
    QRect region;
    QImage alpha; // Format_Alpha8, region-sized
};
Coverage coverage(const QPolygonF& points, double radius, double softness, double strength, const QRect& bounds);

// Applies a stroke's strength to `image` over `region`, reading it from `alpha` (a
// Format_Alpha8 image whose top-left pixel lies at `alphaOrigin` of `image`): with a
// paint colour, the colour at that strength over the pixels; without one, erasing them.
void applyCoverage(QImage& image, const QImage& alpha, QPoint alphaOrigin, const QRect& region,
                   const std::optional<QColor>& paint);

// Erases everything inside `area` (its own fill rule) to transparent.
void erase(QImage& image, const QPainterPath& area);

} // namespace StrokePaint
