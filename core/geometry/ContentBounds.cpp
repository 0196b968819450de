#include "core/geometry/ContentBounds.h"

#include "core/geometry/PageSpace.h"
#include "core/render/Parallel.h"

namespace {

// From this many layers to measure, they are measured on the thread pool.
constexpr size_t parallelBoxes = 256;

} // namespace

bool ContentBounds::onlyMoved(const Layer& was, const Layer& now)
{
    // Sizes exactly (a rectangle's own comparison is fuzzy), then everything else with the
    // origins made alike on a copy.
    if (was.frame.width() != now.frame.width() || was.frame.height() != now.frame.height())
        return false;
    Layer placed = was;
    placed.frame.moveTopLeft(now.frame.topLeft());
    return placed == now;
}

QRectF ContentBounds::of(const LayerList& layers)
{
    const int count = layers.size();
    std::vector<int> changed;
    const bool aligned = m_layers && m_layers->size() == count;
    if (aligned) {
        for (int i = 0; i < count; ++i) {
            if (!layers.sharesLayerWith(i, *m_layers, i))
                changed.push_back(i);
        }
    } else {
        m_boxes.assign(size_t(count), Box());
        changed.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            changed[size_t(i)] = i;
    }
    const auto measure = [&](int k) {
        const int i = changed[size_t(k)];
        const Layer& layer = layers.at(i);
        Box& box = m_boxes[size_t(i)];
        // Moving a layer moves its box alike. The box is moved from where it was measured,
        // so moves one after another (and their undo) add no rounding of their own. A box
        // without a size may stand for nothing shown (an empty group's), which stays put.
        if (aligned && box.measured && !box.measured->isNull() && onlyMoved(m_layers->at(i), layer)) {
            box.moved = layer.frame.topLeft() - box.origin;
            return;
        }
        box.measured = layer.visible ? std::optional<QRectF>(PageSpace::shownBounds(layer, QTransform())) : std::nullopt;
        box.origin = layer.frame.topLeft();
        box.moved = QPointF();
    };
    if (changed.size() >= parallelBoxes) {
        parallelFor(int(changed.size()), measure);
    } else {
        for (int k = 0; k < int(changed.size()); ++k)
            measure(k);
    }
    m_layers = layers;
    std::optional<QRectF> box;
    for (const Box& measured : m_boxes) {
        if (!measured.measured)
            continue;
        const QRectF r = measured.moved.isNull() ? *measured.measured : measured.measured->translated(measured.moved);
        // A null box at the origin shows nothing and stretches nothing.
        if (r.isNull() && r.topLeft().isNull())
            continue;
        box = box ? box->united(r) : r;
    }
    return box.value_or(QRectF());
}
