#include "core/model/Page.h"

#include "core/boolean/CombinedShape.h"
#include "core/boolean/LayerGeometry.h"
#include "core/geometry/Compose.h"

std::optional<QString> Page::combine(const QStringList& ids, BooleanOp op, const std::optional<QString>& name)
{
    const QStringList chosen = LayerGeometry::outermostInOrder(*this, ids);
    if (chosen.size() < 2)
        return std::nullopt;
    const std::optional<QString> parent = parentOf(chosen.last());
    QList<Layer> members;
    QRectF box;
    for (const QString& id : chosen) {
        members.append(LayerGeometry::inSpaceOf(*this, id, parent));
        const Layer& member = members.last();
        box = box.united(Compose::transform(member).mapRect(QRectF(QPointF(), member.frame.size())));
    }
    LayerList children;
    for (Layer member : members) {
        member.frame.translate(-box.topLeft());
        children.append(member);
    }
    Layer shape(LayerKind::makeShapeGroup(children));
    if (name)
        shape.name = *name;
    shape.frame = box;
    shape.booleanOp = op;
    shape.fills = members.first().fills;
    shape.borders = members.first().borders;
    shape.shadows = members.first().shadows;
    const Removal top = LayerGeometry::removeAll(*this, chosen);
    insertLayer(shape, top.parent, top.index);
    return shape.id;
}

bool Page::flattenShape(const QString& id)
{
    const Layer* found = find(id);
    if (!found || !found->kind.isShapeGroup())
        return false;
    const QPainterPath outline = CombinedShape::outline(*found);
    Layer flat = *found;
    if (!LayerGeometry::becomePath(flat, outline))
        return false;
    return updateLayer(id, [&](Layer& layer) { layer = flat; });
}
