/*
 * Page members for compound shapes and outlines: combine wraps the chosen layers in a new shape
 * group at the topmost one's place, flattenShape replaces a shape group by a path of its combined
 * outline, and convertToOutlines turns text into glyph paths and borders into filled path layers,
 * entering plain groups. Each builds its replacement before editing the page.
 */
#include "core/model/Page.h"

#include "core/boolean/CombinedShape.h"
#include "core/boolean/LayerGeometry.h"
#include "core/boolean/Outlines.h"
#include "core/geometry/Compose.h"

std::optional<QString> Page::combine(const QStringList& ids, BooleanOp op, const std::optional<QString>& name)
{
    const QStringList chosen = LayerGeometry::outermostInOrder(*this, ids);
    if (chosen.size() < 2)
        return std::nullopt;
    // Every member is moved into the topmost layer's parent space, wherever it came from.
    const std::optional<QString> parent = parentOf(chosen.last());
    QList<Layer> members;
    QRectF box;
    for (const QString& id : chosen) {
        members.append(LayerGeometry::inSpaceOf(*this, id, parent));
        const Layer& member = members.last();
        // The box starts as a null rectangle, which united() ignores, so it grows from the first
        // member's mapped rectangle.
        box = box.united(Compose::transform(member).mapRect(QRectF(QPointF(), member.frame.size())));
    }
    LayerList children;
    for (Layer member : members) {
        // Frames are re-based to the box's corner, so members keep their page position inside a
        // group framed at the box.
        member.frame.translate(-box.topLeft());
        children.append(member);
    }
    Layer shape(LayerKind::makeShapeGroup(children));
    if (name)
        shape.name = *name;
    shape.frame = box;
    shape.booleanOp = op;
    // Style is taken from the first member, the bottom one in painting order.
    shape.fills = members.first().fills;
    shape.borders = members.first().borders;
    shape.shadows = members.first().shadows;
    // Removal comes after the copies are made; the insertion place is counted once every chosen
    // layer is gone.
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

namespace {

// A copy of the layer that draws in its own space unmoved: its transform is
// left to the group that takes its place.
Layer inPlace(const Layer& layer)
{
    Layer copy = layer.withNewIDs();
    copy.frame.moveTopLeft(QPointF());
    copy.rotation = copy.skewX = copy.skewY = 0;
    copy.flippedHorizontally = copy.flippedVertically = false;
    return copy;
}

} // namespace

bool Page::convertToOutlines(const QString& id)
{
    const Layer* found = find(id);
    if (!found)
        return false;
    const Layer layer = *found;
    // Artboards are not entered; they fall through to the kind check below and give false.
    if (layer.kind.isGroup() && !layer.isArtboard) {
        bool changed = false;
        for (const Layer& child : layer.children())
            changed = convertToOutlines(child.id) || changed;
        return changed;
    }
    if (layer.kind.isText()) {
        Layer glyphs = layer;
        if (!LayerGeometry::becomePath(glyphs, Compose::outline(layer)))
            return false;
        return updateLayer(id, [&](Layer& target) { target = glyphs; });
    }
    if (!layer.kind.isPath() && !layer.kind.isShapeGroup())
        return false;
    const QPainterPath shape = *Compose::resolvedPath(layer);
    // Shape groups count as closed; paths use their own flag.
    const bool closed = layer.kind.isShapeGroup() || layer.kind.path.closed;
    LayerList bands;
    for (const Border& border : layer.borders) {
        Layer band(LayerKind::makePath({}));
        band.name = QStringLiteral("Border");
        band.fills = {Fill{Paint::solid(border.color), 1}};
        // Bands whose outline is empty are dropped.
        if (LayerGeometry::becomePath(band, Outlines::border(shape, border, closed)))
            bands.append(band);
    }
    if (bands.isEmpty())
        return false;
    Layer result = layer;
    result.borders.clear();
    // A single band on an unfilled layer replaces the layer itself, its outline mapped through the
    // band's transform into the layer's space, keeping the layer's shadows.
    if (bands.size() == 1 && layer.fills.isEmpty()) {
        const Layer& band = bands.first();
        LayerGeometry::becomePath(result, Compose::transform(band).map(Compose::outline(band)));
        result.fills = band.fills;
    } else {
        LayerList children;
        if (!layer.fills.isEmpty()) {
            // The filled copy gets new ids and draws unmoved, as the group keeps the layer's
            // transform.
            Layer filled = inPlace(layer);
            filled.borders.clear();
            children.append(filled);
        } else {
            bands[0].shadows = layer.shadows; // groups draw no shadows of their own
        }
        for (const Layer& band : bands)
            children.append(band);
        result.kind = LayerKind::makeGroup(children);
        result.fills.clear();
        result.shadows.clear();
        result.booleanOp = BooleanOp::None;
    }
    return updateLayer(id, [&](Layer& target) { target = result; });
}
