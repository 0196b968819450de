#include "core/geometry/Compose.h"

#include "core/boolean/CombinedShape.h"
#include "core/geometry/Corners.h"
#include "core/render/Parallel.h"
#include "core/render/text/TextOutline.h"

#include <QtMath>

#include <atomic>
#include <cmath>

namespace {

constexpr double maximumSkew = 85;
// From this many children a group's visible bounds are measured on the pool.
constexpr int parallelChildren = 1024;

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

QRectF layerBox(const Layer& layer)
{
    return QRectF(0, 0, layer.frame.width(), layer.frame.height());
}

bool hasRadius(const Layer& layer)
{
    if (layer.cornerRadius > 0)
        return true;
    return std::any_of(layer.pointRadii.begin(), layer.pointRadii.end(), [](double r) { return r > 0; });
}

// A plain path that its transform to the page only moves: its box is its points' bounds,
// moved.
bool isMovedPath(const Layer& layer, const QTransform& toPage)
{
    return layer.kind.isPath() && !hasRadius(layer) && !layer.kind.path.isEmpty()
        && toPage.type() <= QTransform::TxTranslate;
}

QPolygonF distortionQuad(const Layer& layer)
{
    const QRectF box = layerBox(layer);
    QPolygonF quad;
    for (const QPointF& unit : layer.distortion)
        quad << QPointF(unit.x() * box.width(), unit.y() * box.height());
    return quad;
}

} // namespace

namespace Compose {

QTransform transform(const Layer& layer)
{
    const QRectF frame = layer.frame;
    const QPointF centre(frame.width() / 2, frame.height() / 2);
    QTransform result = QTransform::fromTranslate(-centre.x(), -centre.y());
    if (layer.flippedHorizontally || layer.flippedVertically)
        result *= QTransform::fromScale(layer.flippedHorizontally ? -1 : 1, layer.flippedVertically ? -1 : 1);
    const double skewX = std::clamp(finiteOr(layer.skewX, 0), -maximumSkew, maximumSkew);
    const double skewY = std::clamp(finiteOr(layer.skewY, 0), -maximumSkew, maximumSkew);
    if (skewX != 0 || skewY != 0)
        result *= QTransform(1, std::tan(qDegreesToRadians(skewY)), std::tan(qDegreesToRadians(skewX)), 1, 0, 0);
    const double rotation = finiteOr(layer.rotation, 0);
    if (rotation != 0)
        result *= QTransform().rotate(-rotation); // counter-clockwise on screen
    result *= QTransform::fromTranslate(frame.x() + centre.x(), frame.y() + centre.y());
    return result;
}

std::optional<QPainterPath> resolvedPath(const Layer& layer)
{
    if (layer.kind.isShapeGroup())
        return CombinedShape::outline(layer);
    if (!layer.kind.isPath())
        return std::nullopt;
    const VectorPath& path = layer.kind.path;
    QPainterPath result = hasRadius(layer)
        ? Corners::round(path, layer.cornerRadius, layer.cornerStyle, layer.pointRadii)
        : path.toPainterPath();
    result.setFillRule(layer.kind.windingRule == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    return result;
}

QPainterPath outline(const Layer& layer)
{
    switch (layer.kind.type) {
    case LayerKind::Type::Path:
    case LayerKind::Type::ShapeGroup: return *resolvedPath(layer);
    case LayerKind::Type::Text:
        return TextOutline::cached(layer.kind.text, layer.frame.width(), layer.frame.size())->outline();
    case LayerKind::Type::Image: {
        QPainterPath box;
        if (layer.distortion.size() == 4)
            box.addPolygon(distortionQuad(layer));
        else
            box.addRect(layerBox(layer));
        box.closeSubpath();
        return box;
    }
    case LayerKind::Type::Group: break;
    }
    QPainterPath result;
    result.setFillRule(Qt::WindingFill);
    for (const Layer& child : layer.children()) {
        if (child.visible)
            result.addPath(transform(child).map(outline(child)));
    }
    if (layer.isArtboard && layer.clipsContent) {
        QPainterPath board;
        board.addRect(layerBox(layer));
        result = result.intersected(board);
    }
    return result;
}

std::optional<QRectF> movedPathBounds(const Layer& layer, const QTransform& base, std::optional<QRectF>& pathBounds)
{
    const QTransform toPage = transform(layer) * base;
    if (!isMovedPath(layer, toPage))
        return std::nullopt;
    if (!pathBounds)
        pathBounds = layer.kind.path.bounds();
    return pathBounds->translated(toPage.dx(), toPage.dy());
}

namespace {

// Whether a child's box counts towards its group's.
bool shows(const QRectF& shown) { return !shown.isEmpty() || shown.width() > 0 || shown.height() > 0; }

// The visible bounds of a group of thousands with no mask among its children (everything
// grouped at once): each run of children united on the pool, the runs' boxes then united
// in order, so the calling thread neither measures most of them nor goes through them all
// again. None when a child is a mask, whose clipping depends on every child below it.
template <typename Measure>
std::optional<QRectF> unmaskedBoundsOnPool(const LayerList& children, const Measure& measure)
{
    const int count = children.size();
    const int runs = (count + parallelChildren - 1) / parallelChildren;
    std::vector<QRectF> united(static_cast<size_t>(runs));
    std::atomic<bool> masked = false;
    parallelFor(runs, [&](int run) {
        QRectF box;
        const int end = std::min(count, (run + 1) * parallelChildren);
        for (int i = run * parallelChildren; i < end && !masked.load(std::memory_order_relaxed); ++i) {
            const Layer& child = children.at(i);
            if (child.isMask)
                masked.store(true, std::memory_order_relaxed);
            if (!child.visible || child.isMask)
                continue;
            const QRectF shown = measure(i, child);
            if (shows(shown))
                box = box.united(shown);
        }
        united[size_t(run)] = box;
    });
    if (masked.load())
        return std::nullopt;
    QRectF result;
    for (const QRectF& box : united) {
        if (shows(box))
            result = result.united(box);
    }
    return result;
}

// The visible bounds of a group (no clipping artboard), from its
// children's as `measure(i, child)` gives them.
template <typename Measure>
QRectF groupBounds(const Layer& layer, const Measure& measure)
{
    const LayerList& children = layer.children();
    std::vector<QRectF> measured;
    if (children.size() >= parallelChildren) {
        if (const std::optional<QRectF> unmasked = unmaskedBoundsOnPool(children, measure))
            return *unmasked;
        // With a mask among them they are measured on the pool and united below in
        // order, as masks need.
        measured.resize(size_t(children.size()));
        parallelFor(int(children.size()), [&](int i) {
            const Layer& child = children.at(i);
            if (child.visible)
                measured[size_t(i)] = measure(i, child);
        });
    }
    QRectF result;
    std::optional<QRectF> mask;
    for (int i = 0; i < children.size(); ++i) {
        const Layer& child = children.at(i);
        if (!child.visible)
            continue;
        QRectF shown = measured.empty() ? measure(i, child) : measured[size_t(i)];
        if (mask && !child.ignoresMask && !child.isMask)
            shown = shown.intersected(*mask);
        if (child.isMask)
            mask = shown;
        if (shows(shown))
            result = result.united(shown);
    }
    return result;
}

} // namespace

QRectF visibleBounds(const Layer& layer, const QTransform& base)
{
    const QTransform toPage = transform(layer) * base;
    if (layer.kind.isGroup()) {
        if (layer.isArtboard && layer.clipsContent)
            return toPage.mapRect(layerBox(layer));
        return groupBounds(layer, [&toPage](int, const Layer& child) { return visibleBounds(child, toPage); });
    }
    // A plain path only moved into place: its points' bounds, moved, with no outline made
    // (a page of thousands of paths is measured after every change of them all).
    if (isMovedPath(layer, toPage))
        return layer.kind.path.bounds().translated(toPage.dx(), toPage.dy());
    if (auto path = resolvedPath(layer))
        return toPage.map(*path).boundingRect();
    if (layer.kind.isImage() && layer.distortion.size() == 4)
        return toPage.map(distortionQuad(layer)).boundingRect();
    return toPage.mapRect(layerBox(layer));
}

QRectF visibleBounds(const Layer& layer, const QTransform& base, const std::vector<std::optional<QRectF>>& childPathBounds)
{
    if (!layer.kind.isGroup() || (layer.isArtboard && layer.clipsContent)
        || qsizetype(childPathBounds.size()) != layer.children().size())
        return visibleBounds(layer, base);
    const QTransform toPage = transform(layer) * base;
    return groupBounds(layer, [&](int i, const Layer& child) {
        std::optional<QRectF> held = childPathBounds[size_t(i)];
        if (held && child.kind.isPath()) {
            if (const std::optional<QRectF> moved = movedPathBounds(child, toPage, held))
                return *moved;
        }
        return visibleBounds(child, toPage);
    });
}

std::pair<double, double> skew(int side, QPointF point, const Layer& layer)
{
    const double w = layer.frame.width();
    const double h = layer.frame.height();
    double x = finiteOr(layer.skewX, 0);
    double y = finiteOr(layer.skewY, 0);
    auto angle = [](double rise, double run) {
        return run > 0 ? std::clamp(qRadiansToDegrees(std::atan(rise / run)), -maximumSkew, maximumSkew) : 0.0;
    };
    switch (side) {
    case 0: x = angle(w / 2 - point.x(), h / 2); break;
    case 1: y = angle(point.y() - h / 2, w / 2); break;
    case 2: x = angle(point.x() - w / 2, h / 2); break;
    case 3: y = angle(h / 2 - point.y(), w / 2); break;
    default: break;
    }
    return {std::clamp(x, -maximumSkew, maximumSkew), std::clamp(y, -maximumSkew, maximumSkew)};
}

QRectF reframed(const Layer& layer, const QRectF& localBounds)
{
    // transform(p) = origin + c + M (p - c); solve for the origin that maps
    // localBounds' corner (new local origin) where the old transform put it.
    const QTransform old = transform(layer);
    Layer moved = layer;
    moved.frame = QRectF(QPointF(0, 0), localBounds.size());
    const QTransform fresh = transform(moved);
    const QPointF shift = old.map(localBounds.topLeft()) - fresh.map(QPointF(0, 0));
    return QRectF(shift, localBounds.size());
}

} // namespace Compose
