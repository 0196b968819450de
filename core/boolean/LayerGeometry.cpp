/*
 * Page-level helpers for boolean edits: choosing the outermost selected layers in painting order,
 * moving a layer's frame into another parent's space by absolute origins, replacing a layer's kind
 * with a path drawn from an outline, composing transforms up the ancestor chain, and removing a
 * set of layers while tracking where the topmost stood.
 */
#include "core/boolean/LayerGeometry.h"

#include "core/geometry/Compose.h"

#include <QSet>

namespace LayerGeometry {

namespace {

// One walk in painting order: a wanted layer is taken and not entered, as
// everything inside it is nested in it.
void collectOutermost(const LayerList& list, QSet<QString>& wanted, QStringList& out)
{
    for (const Layer& layer : list) {
        // Removing the id means a layer is taken at most once; ids that match no layer stay in the
        // set and are never returned.
        if (wanted.remove(layer.id))
            out.append(layer.id);
        else
            collectOutermost(layer.kind.children, wanted, out);
    }
}

} // namespace

QStringList outermostInOrder(const Page& page, const QStringList& ids)
{
    QSet<QString> wanted(ids.begin(), ids.end());
    QStringList outermost;
    collectOutermost(page.layers, wanted, outermost);
    return outermost;
}

Layer inSpaceOf(const Page& page, const QString& id, const std::optional<QString>& parent)
{
    // The id must exist on the page.
    Layer layer = *page.find(id);
    // Example: a layer at page (120, 80) moved under a parent at (100, 50) gets its frame's
    // top-left at (20, 30).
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
    // One point mode per point of the new path; radii, corner radius and auto shape are reset
    // because they described the old kind.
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
    // With Qt's row-vector convention each later factor applies after the earlier ones, so
    // ancestors are applied from the last entry of ancestors() to the first.
    for (qsizetype i = ancestors.size() - 1; i >= 0; --i)
        transform *= Compose::transform(*page.find(ancestors[i]));
    return transform;
}

Page::Removal removeAll(Page& page, const QStringList& idsInOrder)
{
    Page::Removal top;
    if (idsInOrder.isEmpty())
        return top;
    // The topmost comes off first; each later removal under the same parent at a lower index
    // shifts its index down, e.g. layers at 2 and 5 leave the topmost's place at 4.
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
