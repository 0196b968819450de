/*
 * Snapshots what the page-wide passes read of a layer, then compares the changed layer against
 * that snapshot to decide which recorded LayerList marks survive the change. Children and path
 * points are compared by shared storage rather than by value, so the check stays cheap however
 * deep the subtree is; the other fields are compared by value.
 */
#include "core/model/LayerShape.h"

LayerShape::LayerShape(const Layer& layer)
    : frame(layer.frame), rotation(layer.rotation), skewX(layer.skewX), skewY(layer.skewY),
      cornerRadius(layer.cornerRadius), brightness(layer.brightness), contrast(layer.contrast),
      saturation(layer.saturation), flippedHorizontally(layer.flippedHorizontally),
      flippedVertically(layer.flippedVertically), isArtboard(layer.isArtboard), type(layer.kind.type),
      children(layer.kind.children), points(layer.kind.path.points)
{
}

bool LayerShape::sameAs(const Layer& layer) const
{
    // A change of the children or the points detaches them from the storage held here.
    const LayerList& now = layer.kind.children;
    // Two empty lists match even when they were built separately, since neither can hold anything
    // the passes would read.
    const bool sameChildren = now.sharesStorageWith(children) || (now.isEmpty() && children.isEmpty());
    const QList<VectorPoint>& path = layer.kind.path.points;
    // A points list equal in value but rebuilt into new storage counts as changed, which only
    // makes marksKept return 0.
    const bool samePoints = path.constData() == points.constData() && path.size() == points.size();
    return sameChildren && samePoints && layer.frame == frame && layer.rotation == rotation && layer.skewX == skewX
        && layer.skewY == skewY && layer.cornerRadius == cornerRadius && layer.brightness == brightness
        && layer.contrast == contrast && layer.saturation == saturation
        && layer.flippedHorizontally == flippedHorizontally && layer.flippedVertically == flippedVertically
        && layer.isArtboard == isArtboard && layer.kind.type == type;
}

quint8 LayerShape::marksKept(const LayerShape& before, const Layer& changed)
{
    if (!before.sameAs(changed))
        return 0;
    // Written so that an opacity that is not a number fails too.
    const bool sound = changed.opacity >= 0 && changed.opacity <= 1;
    // An opacity of 0.5 keeps both marks; 1.5 or a NaN (every comparison false) keeps HugsChildren
    // alone.
    return quint8(LayerList::Mark::HugsChildren) | (sound ? quint8(LayerList::Mark::SoundGeometry) : quint8(0));
}
