#include "core/boolean/LayerGeometry.h"

#include "core/geometry/Compose.h"

#include <QHash>

namespace LayerGeometry {

QStringList outermostInOrder(const Page& page, const QStringList& ids)
{
    QHash<QString, int> order;
    const QList<Layer> all = page.layersInOrder();
    for (int i = 0; i < all.size(); ++i)
        order.insert(all[i].id, i);
    QStringList found;
    for (const QString& id : ids) {
        if (order.contains(id) && !found.contains(id))
            found.append(id);
    }
    QStringList outermost;
    for (const QString& id : found) {
        const bool nested = std::any_of(found.begin(), found.end(),
                                        [&](const QString& other) { return other != id && page.isInside(id, other); });
        if (!nested)
            outermost.append(id);
    }
    std::sort(outermost.begin(), outermost.end(),
              [&](const QString& a, const QString& b) { return order.value(a) < order.value(b); });
    return outermost;
}

Layer inSpaceOf(const Page& page, const QString& id, const std::optional<QString>& parent)
{
    Layer layer = *page.find(id);
    const QPointF origin = page.absoluteOrigin(id).value_or(layer.frame.topLeft());
    const QPointF parentOrigin = parent ? page.absoluteOrigin(*parent).value_or(QPointF()) : QPointF();
    layer.frame.moveTopLeft(origin - parentOrigin);
    return layer;
}

bool becomePath(Layer& layer, const QPainterPath& outline)
{
    if (outline.isEmpty())
        return false;
    VectorPath path = VectorPath::fromPainterPath(outline);
    const QRectF bounds = path.bounds();
    if (path.isEmpty() || !bounds.isValid())
        return false;
    path = path.transformed(QTransform::fromTranslate(-bounds.x(), -bounds.y()));
    layer.frame = Compose::reframed(layer, bounds);
    layer.kind = LayerKind::makePath(path, outline.fillRule() == Qt::OddEvenFill ? WindingRule::EvenOdd
                                                                                 : WindingRule::NonZero);
    layer.booleanOp = BooleanOp::None;
    layer.pointModes.clear();
    for (const VectorPoint& point : path.points)
        layer.pointModes.append(point.mode);
    layer.pointRadii.clear();
    layer.cornerRadius = 0;
    layer.autoShape = AutoShape();
    return true;
}

QTransform pageTransform(const Page& page, const QString& id)
{
    const Layer* layer = page.find(id);
    if (!layer)
        return {};
    QTransform transform = Compose::transform(*layer);
    const QStringList ancestors = page.ancestors(id);
    for (qsizetype i = ancestors.size() - 1; i >= 0; --i)
        transform *= Compose::transform(*page.find(ancestors[i]));
    return transform;
}

Page::Removal removeAll(Page& page, const QStringList& idsInOrder)
{
    Page::Removal top;
    if (idsInOrder.isEmpty())
        return top;
    if (std::optional<Page::Removal> removed = page.removeLayer(idsInOrder.last()))
        top = *removed;
    for (qsizetype i = idsInOrder.size() - 2; i >= 0; --i) {
        const std::optional<Page::Removal> removed = page.removeLayer(idsInOrder[i]);
        if (removed && removed->parent == top.parent && removed->index < top.index)
            --top.index;
    }
    return top;
}

} // namespace LayerGeometry
