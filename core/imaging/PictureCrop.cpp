#include "core/imaging/PictureCrop.h"

#include "core/geometry/Compose.h"
#include "core/imaging/Trim.h"

#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace PictureCrop {

namespace {

QPolygonF corners(const QRectF& rect)
{
    return QPolygonF{rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
}

bool finite(const QPolygonF& points)
{
    return std::all_of(points.begin(), points.end(),
                       [](QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); });
}

// The distortion as a map from the cropped picture's unit square onto the frame's
// unit square; none for an undistorted picture or unusable corners.
std::optional<QTransform> warpOf(const Layer& layer)
{
    const QPolygonF quad(layer.distortion);
    if (quad.size() != 4 || !finite(quad) || quad == corners(QRectF(0, 0, 1, 1)))
        return std::nullopt;
    QTransform warp;
    if (!QTransform::quadToQuad(corners(QRectF(0, 0, 1, 1)), quad, warp))
        return std::nullopt;
    return warp;
}

// The rectangle's corners through a projective map, or none when the map's horizon
// crosses the rectangle (its corners would wrap through infinity).
std::optional<QPolygonF> mapped(const QTransform& map, const QRectF& rect)
{
    const QPolygonF points = corners(rect);
    int sign = 0;
    for (QPointF p : points) {
        const double w = map.m13() * p.x() + map.m23() * p.y() + map.m33();
        const int s = w > 1e-12 ? 1 : (w < -1e-12 ? -1 : 0);
        if (s == 0 || (sign != 0 && s != sign))
            return std::nullopt;
        sign = s;
    }
    const QPolygonF result = map.map(points);
    return finite(result) ? std::optional<QPolygonF>(result) : std::nullopt;
}

// The corners in fractions of `box`: the distortion of a frame that shows `box`.
QList<QPointF> inUnitsOf(const QPolygonF& points, const QRectF& box)
{
    QList<QPointF> result;
    for (QPointF p : points)
        result.append(QPointF((p.x() - box.x()) / box.width(), (p.y() - box.y()) / box.height()));
    return result;
}

// Moves the frame so that `local` (a rectangle of the layer's space) becomes its box
// where it was shown, and the strokes with it.
void reframe(Layer& layer, const QRectF& local)
{
    const Layer before = layer;
    layer.frame = Compose::reframed(before, local);
    for (EraseStroke& stroke : layer.eraseStrokes)
        stroke = stroke.moved(-local.x(), -local.y());
}

Layer cropTo(const Layer& layer, const QRectF& unit, bool clamped)
{
    const double fw = layer.frame.width();
    const double fh = layer.frame.height();
    // The part of the cropped picture that shows inside `unit`, and the corners
    // that keep it where it was.
    QRectF part = unit;
    std::optional<QList<QPointF>> distortion;
    const std::optional<QTransform> warp = warpOf(layer);
    bool invertible = false;
    const QTransform back = warp ? warp->inverted(&invertible) : QTransform();
    if (warp && invertible && unit.width() > 0 && unit.height() > 0) {
        const std::optional<QPolygonF> seen = mapped(back, unit);
        const QRectF inside = seen ? seen->boundingRect().intersected(QRectF(0, 0, 1, 1)) : QRectF();
        const std::optional<QPolygonF> shown = inside.isEmpty() ? std::nullopt : mapped(*warp, inside);
        if (shown) {
            part = inside;
            distortion = inUnitsOf(*shown, unit);
        }
    }
    const QRectF crop = layer.crop.value_or(QRectF(0, 0, 1, 1));
    const double minimumCrop = clamped ? 0.01 : 0;
    const double minimumFrame = clamped ? 1 : 0;
    Layer result = layer;
    result.crop = QRectF(crop.x() + crop.width() * part.x(), crop.y() + crop.height() * part.y(),
                         std::max(crop.width() * part.width(), minimumCrop),
                         std::max(crop.height() * part.height(), minimumCrop));
    if (distortion)
        result.distortion = *distortion;
    reframe(result, QRectF(fw * unit.x(), fh * unit.y(), std::max(fw * unit.width(), minimumFrame),
                           std::max(fh * unit.height(), minimumFrame)));
    return result;
}

} // namespace

Layer cropped(const Layer& layer, const QRectF& unit) { return cropTo(layer, unit, true); }

Layer uncropped(const Layer& layer)
{
    if (!layer.crop || !(layer.crop->width() > 0) || !(layer.crop->height() > 0))
        return layer;
    const QRectF crop = *layer.crop;
    // The whole picture in units of the part now shown.
    const QRectF whole(-crop.x() / crop.width(), -crop.y() / crop.height(), 1 / crop.width(), 1 / crop.height());
    QRectF unit = whole;
    std::optional<QList<QPointF>> distortion;
    if (const std::optional<QTransform> warp = warpOf(layer)) {
        if (const std::optional<QPolygonF> shown = mapped(*warp, whole)) {
            unit = shown->boundingRect();
            if (unit.width() > 0 && unit.height() > 0)
                distortion = inUnitsOf(*shown, unit);
            else
                unit = whole;
        }
    }
    Layer result = layer;
    result.crop.reset();
    if (distortion)
        result.distortion = *distortion;
    const double fw = layer.frame.width();
    const double fh = layer.frame.height();
    reframe(result, QRectF(fw * unit.x(), fh * unit.y(), fw * unit.width(), fh * unit.height()));
    return result;
}

std::optional<Layer> trimmed(const Layer& layer, const QImage& visible)
{
    const QRectF frame = layer.frame;
    if (!(frame.width() > 0) || !(frame.height() > 0))
        return std::nullopt;
    const std::optional<QRectF> bounds = Trim::contentBounds(visible, 8);
    if (!bounds)
        return std::nullopt;
    if (bounds->left() <= 0.002 && bounds->top() <= 0.002 && bounds->right() >= 0.998 && bounds->bottom() >= 0.998)
        return std::nullopt;
    if (!(frame.width() * bounds->width() > 1) || !(frame.height() * bounds->height() > 1))
        return std::nullopt;
    return cropTo(layer, *bounds, false);
}

} // namespace PictureCrop
