#include "core/model/Page.h"

#include <cmath>

namespace {

std::optional<Layer> hugged(const Layer& layer);

// The list with each changed layer replaced, or none when no layer changed.
std::optional<LayerList> hugged(const LayerList& list)
{
    std::optional<LayerList> changed;
    for (int i : list.mayLack(LayerList::Mark::HugsChildren)) {
        // A stored group found hugging its children once keeps doing so until it changes.
        if (list.hasMark(i, LayerList::Mark::HugsChildren))
            continue;
        if (auto layer = hugged(list.at(i))) {
            if (!changed)
                changed = list;
            changed->replace(i, std::move(*layer));
        } else {
            list.setMark(i, LayerList::Mark::HugsChildren);
        }
    }
    if (!changed)
        list.setMarkThroughout(LayerList::Mark::HugsChildren);
    return changed;
}

bool canHug(const Layer& layer) { return Page::hugsItsChildren(layer); }

std::optional<QRectF> childBox(const LayerList& children)
{
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const Layer& child : children) {
        const QRectF frame = child.frame.normalized();
        if (!std::isfinite(frame.left()) || !std::isfinite(frame.top()) || !std::isfinite(frame.right())
            || !std::isfinite(frame.bottom()))
            return std::nullopt;
        left = std::min(left, frame.left());
        top = std::min(top, frame.top());
        right = std::max(right, frame.right());
        bottom = std::max(bottom, frame.bottom());
    }
    if (!std::isfinite(left))
        return std::nullopt;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

std::optional<Layer> hugged(const Layer& layer)
{
    if (!layer.kind.hasChildren())
        return std::nullopt;
    std::optional<LayerList> children = hugged(layer.kind.children);
    const LayerList& current = children ? *children : layer.kind.children;
    const std::optional<QRectF> found = canHug(layer) ? childBox(current) : std::nullopt;
    const QRectF box = found.value_or(QRectF(QPointF(0, 0), layer.frame.size()));
    const bool refits = box.topLeft() != QPointF(0, 0) || box.size() != layer.frame.size();
    if (!children && !refits)
        return std::nullopt;
    Layer result = layer;
    if (children)
        result.kind.children = std::move(*children);
    if (refits) {
        const QPointF shift = box.topLeft();
        if (shift != QPointF(0, 0)) {
            for (Layer& child : result.kind.children)
                child.frame.translate(-shift);
        }
        result.frame = QRectF(layer.frame.topLeft() + shift, box.size());
    }
    return result;
}

} // namespace

bool Page::hugsItsChildren(const Layer& layer)
{
    return layer.kind.hasChildren() && !layer.isArtboard && !layer.kind.children.isEmpty() && layer.rotation == 0
        && layer.skewX == 0 && layer.skewY == 0 && !layer.flippedHorizontally && !layer.flippedVertically;
}

Page Page::huggingGroups() const
{
    Page page = *this;
    if (auto changed = hugged(layers))
        page.layers = std::move(*changed);
    return page;
}
