#include "core/geometry/ContentBounds.h"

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
    if (m_layers && m_layers->size() == count) {
        for (int i = 0; i < count; ++i) {
            if (!layers.sharesLayerWith(i, *m_layers, i))
                changed.push_back(i);
        }
    } else {
        m_boxes.assign(size_t(count), std::nullopt);
        changed.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            changed[size_t(i)] = i;
    }
    const auto measure = [&](int k) {
        const Layer& layer = layers.at(changed[size_t(k)]);
        m_boxes[size_t(changed[size_t(k)])] =
            layer.visible ? std::optional<QRectF>(PageSpace::shownBounds(layer, QTransform())) : std::nullopt;
    };
    if (changed.size() >= parallelBoxes) {
        parallelFor(int(changed.size()), measure);
    } else {
        for (int k = 0; k < int(changed.size()); ++k)
            measure(k);
    }
    m_layers = layers;
    std::optional<QRectF> box;
    for (const std::optional<QRectF>& r : m_boxes) {
        // A null box at the origin shows nothing and stretches nothing.
        if (!r || (r->isNull() && r->topLeft().isNull()))
            continue;
        box = box ? box->united(*r) : *r;
    }
    return box.value_or(QRectF());
}
