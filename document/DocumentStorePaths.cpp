#include "core/geometry/Compose.h"
#include "document/DocumentStore.h"

#include <algorithm>
#include <cmath>

// Pen paths, point editing, scissors and the live distortions of the canvas.

namespace {

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Bounds of a path as drawn; none for an empty path, or one with a point or bounds that
// are not finite (a painter path drops such points, so its bounds alone would pass).
std::optional<QRectF> drawnBounds(const VectorPath& path)
{
    if (path.isEmpty())
        return std::nullopt;
    for (const VectorPoint& point : path.points) {
        if (!finite(point.anchor) || !finite(point.inHandle) || !finite(point.outHandle))
            return std::nullopt;
    }
    const QRectF box = path.bounds();
    if (!std::isfinite(box.x()) || !std::isfinite(box.y()) || !std::isfinite(box.width())
        || !std::isfinite(box.height()))
        return std::nullopt;
    return box;
}

VectorPath movedToOrigin(const VectorPath& path, const QRectF& bounds)
{
    return path.transformed(QTransform::fromTranslate(-bounds.x(), -bounds.y()));
}

// Makes the layer a path layer with the per-point lists it keeps beside the path: every
// point's curve mode, and the radii unless no point has one.
void setPath(Layer& layer, const VectorPath& path)
{
    const WindingRule rule = layer.kind.isPath() ? layer.kind.windingRule : WindingRule::NonZero;
    layer.kind = LayerKind::makePath(path, rule);
    layer.pointModes.clear();
    layer.pointRadii.clear();
    bool anyRadius = false;
    for (const VectorPoint& point : path.points) {
        layer.pointModes.append(point.mode);
        layer.pointRadii.append(point.cornerRadius);
        anyRadius = anyRadius || point.cornerRadius >= 0;
    }
    if (!anyRadius)
        layer.pointRadii.clear();
}

double skewAngle(double value)
{
    return std::isfinite(value) ? std::clamp(value, -85.0, 85.0) : 0.0;
}

} // namespace

Layer DocumentStore::place(const VectorPath& path, const QRectF& bounds, Layer layer)
{
    const QRectF frame = Compose::reframed(layer, bounds);
    setPath(layer, movedToOrigin(path, bounds));
    layer.frame = frame;
    return layer;
}

void DocumentStore::commitDrawnPath(const VectorPath& path)
{
    if (path.pointCount() < 2)
        return;
    const std::optional<QRectF> box = drawnBounds(path);
    if (!box)
        return;
    Layer layer;
    setPath(layer, movedToOrigin(path, *box));
    layer.frame = *box;
    if (path.closed) {
        layer.name = QStringLiteral("Path");
        layer.fills = {Fill{Paint::solid(Color::black()), 1}};
    } else {
        layer.name = QStringLiteral("Line");
        Border border;
        border.color = Color::black();
        border.thickness = 1;
        layer.borders = {border};
    }
    addLayer(layer, QStringLiteral("Draw Path"));
}

void DocumentStore::commitEditedPath(const VectorPath& path, const QString& layerID, const QString& actionName)
{
    const std::optional<QRectF> box = drawnBounds(path);
    if (!box)
        return;
    edit({layerID}, actionName, std::nullopt, [&](Layer& layer) { layer = place(path, *box, layer); });
}

void DocumentStore::splitEditedPath(const VectorPath& first, const VectorPath& second, const QString& layerID)
{
    const Layer* cut = m_page ? m_page->find(layerID) : nullptr;
    if (!cut)
        return;
    const std::optional<QRectF> firstBox = drawnBounds(first);
    const std::optional<QRectF> secondBox = drawnBounds(second);
    if (!firstBox || !secondBox)
        return;
    Layer piece = *cut;
    piece.id = Layer::newID();
    piece = place(second, *secondBox, piece);
    mutatePage(QStringLiteral("Cut Path"), [&](Page& page) {
        page.updateLayer(layerID, [&](Layer& layer) { layer = place(first, *firstBox, layer); });
        const std::optional<QString> parent = page.parentOf(layerID);
        const LayerList siblings = page.children(parent);
        int index = siblings.size();
        for (int i = 0; i < siblings.size(); ++i) {
            if (siblings.at(i).id == layerID)
                index = i;
        }
        page.insertLayer(piece, parent, index);
    });
}

void DocumentStore::armScissors()
{
    if (!canEditPath())
        return;
    setTool(Tool::scissors);
    setEditPathToken(m_editPathToken + 1);
}

void DocumentStore::warpCorner(const QString& id, int corner, QPointF point)
{
    if (corner < 0 || corner > 3 || lockedWithin(id))
        return;
    edit({id}, QStringLiteral("Distort"), QStringLiteral("warp-") + id, [corner, point](Layer& layer) {
        if (!layer.kind.isImage())
            return;
        if (layer.distortion.size() != 4)
            layer.distortion = {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)};
        layer.distortion[corner] = point;
    });
}

void DocumentStore::skew(const QString& id, double x, double y)
{
    if (lockedWithin(id))
        return;
    edit({id}, QStringLiteral("Skew"), QStringLiteral("skew-") + id, [x, y](Layer& layer) {
        if (layer.isArtboard || layer.kind.isImage())
            return;
        layer.skewX = skewAngle(x);
        layer.skewY = skewAngle(y);
    });
}

void DocumentStore::perspective(const QString& id, const VectorPath& base, const QRectF& frame,
                                const QList<QPointF>& corners)
{
    if (lockedWithin(id))
        return;
    edit({id}, QStringLiteral("Perspective"), QStringLiteral("warp-") + id, [&](Layer& layer) {
        if (layer.isArtboard || layer.kind.isImage())
            return;
        VectorPath path = base;
        path.closed = layer.kind.isPath() ? layer.kind.path.closed : true;
        setPath(layer, path);
        layer.frame = frame;
        layer.applyPerspective(corners);
    });
}

void DocumentStore::unskew()
{
    edit(sortedSelection(), QStringLiteral("Remove Skew"), std::nullopt, [](Layer& layer) {
        layer.skewX = 0;
        layer.skewY = 0;
    });
}

void DocumentStore::flattenDistort()
{
    edit(sortedSelection(), QStringLiteral("Flatten Distort"), std::nullopt,
         [](Layer& layer) { layer.distortion.clear(); });
}
