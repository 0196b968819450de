/*
 * Measures the union of the shown boxes of a list's top-level layers and keeps one box per layer
 * between calls. When the new list has as many layers as the one measured last, layers are matched
 * by index and only those whose storage is no longer shared are measured again. Any other length
 * drops every kept box and measures all layers. A path layer whose shape is still shared offers
 * its kept point bounds to Compose::movedPathBounds.
 */
#include "core/geometry/ContentBounds.h"

#include "core/geometry/Compose.h"
#include "core/geometry/PageSpace.h"
#include "core/render/Parallel.h"

namespace {

// From this many layers to measure, they are measured on the thread pool.
constexpr size_t parallelBoxes = 256;

} // namespace

QRectF ContentBounds::of(const LayerList& layers)
{
    const int count = layers.size();
    std::vector<int> changed;
    // Equal length is what lets index i of the old list stand for index i of the new one.
    const bool aligned = m_layers && m_layers->size() == count;
    if (aligned) {
        for (int i = 0; i < count; ++i) {
            if (!layers.sharesLayerWith(i, *m_layers, i))
                changed.push_back(i);
        }
    } else {
        m_boxes.assign(size_t(count), Measured());
        changed.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            changed[size_t(i)] = i;
    }
    const auto measure = [&](int k) {
        const int i = changed[size_t(k)];
        const Layer& layer = layers.at(i);
        Measured& measured = m_boxes[size_t(i)];
        std::optional<QRectF> path;
        // Kept point bounds are offered only when the old layer at this index shares its shape
        // with the new one; otherwise `path` stays empty.
        if (aligned && measured.path && layer.kind.isPath()
            && m_layers->at(i).kind.path.sharesShapeWith(layer.kind.path))
            path = measured.path;
        measured.shown.reset();
        if (layer.visible) {
            if (!layer.isArtboard)
                measured.shown = Compose::movedPathBounds(layer, QTransform(), path);
            // Artboards, and layers that Compose::movedPathBounds gives no box for, are measured
            // through PageSpace::shownBounds.
            if (!measured.shown)
                measured.shown = PageSpace::shownBounds(layer, QTransform());
        }
        measured.path = path;
    };
    if (changed.size() >= parallelBoxes) {
        parallelFor(int(changed.size()), measure);
    } else {
        for (int k = 0; k < int(changed.size()); ++k)
            measure(k);
    }
    m_layers = layers;
    std::optional<QRectF> box;
    // All kept boxes are joined, not only the remeasured ones, because unchanged layers keep their
    // earlier boxes.
    for (const Measured& measured : m_boxes) {
        const std::optional<QRectF>& r = measured.shown;
        // A null box at the origin shows nothing and stretches nothing.
        if (!r || (r->isNull() && r->topLeft().isNull()))
            continue;
        box = box ? box->united(*r) : *r;
    }
    return box.value_or(QRectF());
}
