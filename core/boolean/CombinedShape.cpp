#include "core/boolean/CombinedShape.h"

#include "core/boolean/PathBoolean.h"
#include "core/geometry/Compose.h"

namespace CombinedShape {

BooleanOp operationFor(const Layer& shape, const Layer& member)
{
    return shape.booleanOp != BooleanOp::None ? shape.booleanOp : member.booleanOp;
}

QPainterPath outline(const Layer& shape)
{
    const Qt::FillRule rule = shape.kind.windingRule == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill;
    QList<PathBoolean::Step> steps;
    for (const Layer& member : shape.children()) {
        if (!member.visible)
            continue;
        QPainterPath path = Compose::transform(member).map(Compose::outline(member));
        path.setFillRule(rule);
        steps.append({path, operationFor(shape, member)});
    }
    QPainterPath empty;
    empty.setFillRule(Qt::OddEvenFill);
    return PathBoolean::fold(steps).valueOr(empty);
}

} // namespace CombinedShape
