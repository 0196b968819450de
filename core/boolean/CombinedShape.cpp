#include "core/boolean/CombinedShape.h"

#include "core/boolean/PathBoolean.h"
#include "core/geometry/Compose.h"
#include "core/render/Parallel.h"

#include <QCache>
#include <QMutex>

namespace {

thread_local quint64 t_outlinesMade = 0;

QPainterPath combined(const Layer& shape)
{
    ++t_outlinesMade;
    const Qt::FillRule rule = shape.kind.windingRule == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill;
    QList<PathBoolean::Step> steps;
    for (const Layer& member : shape.children()) {
        if (!member.visible)
            continue;
        QPainterPath path = Compose::transform(member).map(Compose::outline(member));
        path.setFillRule(rule);
        steps.append({path, CombinedShape::operationFor(shape, member)});
    }
    QPainterPath empty;
    empty.setFillRule(Qt::OddEvenFill);
    return PathBoolean::fold(steps).valueOr(empty);
}

// The outline depends on the members and on the shape's rule and operation only, not
// on its frame or paint.
QByteArray keyOf(const Layer& shape)
{
    QByteArray key = shape.children().signature();
    key.append(char(shape.kind.windingRule));
    key.append(char(shape.booleanOp));
    return key;
}

void collect(const LayerList& layers, std::vector<const Layer*>& shapes)
{
    for (const Layer& layer : layers) {
        // A combined shape works out the ones among its members as it is worked out.
        if (layer.kind.isShapeGroup())
            shapes.push_back(&layer);
        else if (layer.kind.hasChildren())
            collect(layer.children(), shapes);
    }
}

} // namespace

namespace CombinedShape {

BooleanOp operationFor(const Layer& shape, const Layer& member)
{
    return shape.booleanOp != BooleanOp::None ? shape.booleanOp : member.booleanOp;
}

QPainterPath outline(const Layer& shape)
{
    // About 4 million path elements (roughly 100 MB of outlines) at most.
    static QCache<QByteArray, QPainterPath> cache(4'000'000);
    static QMutex lock;
    const QByteArray key = keyOf(shape);
    {
        QMutexLocker locker(&lock);
        if (const QPainterPath* found = cache.object(key))
            return *found;
    }
    const QPainterPath made = combined(shape);
    QMutexLocker locker(&lock);
    cache.insert(key, new QPainterPath(made), std::max(1, made.elementCount()));
    return made;
}

void prepare(const LayerList& layers)
{
    std::vector<const Layer*> shapes;
    collect(layers, shapes);
    parallelFor(int(shapes.size()), [&shapes](int i) { outline(*shapes[size_t(i)]); });
}

quint64 outlinesMade()
{
    return t_outlinesMade;
}

} // namespace CombinedShape
