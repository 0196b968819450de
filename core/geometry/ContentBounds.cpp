#include "core/geometry/ContentBounds.h"

#include "core/geometry/PageSpace.h"
#include "core/render/Parallel.h"

namespace {

// From this many layers to measure, they are measured on the thread pool.
constexpr size_t parallelBoxes = 256;

} // namespace

// Every member of a layer is compared below but the frame's origin: a member added to
// Layer changes its size, and this stops the build until it is compared here too.
static_assert(sizeof(void*) != 8 || sizeof(Layer) == 656, "compare the new member of Layer in ContentBounds::onlyMoved");

bool ContentBounds::onlyMoved(const Layer& was, const Layer& now)
{
    // Sizes exactly (a rectangle's own comparison is fuzzy); the cheap members first, the
    // lists last (lists that share their storage compare at once).
    return was.frame.width() == now.frame.width() && was.frame.height() == now.frame.height()
        && was.rotation == now.rotation && was.skewX == now.skewX && was.skewY == now.skewY
        && was.flippedHorizontally == now.flippedHorizontally && was.flippedVertically == now.flippedVertically
        && was.visible == now.visible && was.locked == now.locked && was.lockRatio == now.lockRatio
        && was.isArtboard == now.isArtboard && was.artboardColor == now.artboardColor
        && was.includeFillInExport == now.includeFillInExport && was.clipsContent == now.clipsContent
        && was.isMask == now.isMask && was.ignoresMask == now.ignoresMask && was.opacity == now.opacity
        && was.excludedFromExport == now.excludedFromExport && was.cornerRadius == now.cornerRadius
        && was.cornerStyle == now.cornerStyle && was.booleanOp == now.booleanOp && was.crop == now.crop
        && was.brightness == now.brightness && was.contrast == now.contrast && was.saturation == now.saturation
        && was.hue == now.hue && was.autoShape == now.autoShape && was.kind == now.kind && was.id == now.id
        && was.name == now.name && was.fills == now.fills && was.borders == now.borders
        && was.shadows == now.shadows && was.pointModes == now.pointModes && was.pointRadii == now.pointRadii
        && was.distortion == now.distortion && was.eraseStrokes == now.eraseStrokes;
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
