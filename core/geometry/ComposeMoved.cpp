#include "core/geometry/Compose.h"
#include "core/render/Parallel.h"

#include <atomic>
#include <cmath>

// A list whose changed layers were only moved (a nudge, a drag of the selection) keeps its
// drawables: each moved layer's are those from before, carried by the layer's offset. No
// outline is resolved and no box measured again.

namespace {

// From this many moved layers, they are looked at and carried on the thread pool.
constexpr int parallelMoved = 256;

// Offsets within this of each other (in page units) carry the drawing alike: every
// drawable lands within a millionth of a unit of where one offset puts it.
constexpr double sameOffset = 1e-6;

// Runs `body` for each of `count` moved layers, on the thread pool when there are many.
template <typename Body> void eachMoved(int count, const Body& body)
{
    if (count >= parallelMoved) {
        parallelFor(count, body);
        return;
    }
    for (int k = 0; k < count; ++k)
        body(k);
}

// The offset by which `now` lies moved from `was`, the layers otherwise the same (their
// frames' sizes too); none otherwise.
std::optional<QPointF> movedBy(const Layer& was, const Layer& now)
{
    if (was.frame.size() != now.frame.size())
        return std::nullopt;
    const QPointF offset = now.frame.topLeft() - was.frame.topLeft();
    if (!std::isfinite(offset.x()) || !std::isfinite(offset.y()))
        return std::nullopt;
    Layer probe = was;
    probe.frame = now.frame;
    if (!(probe == now))
        return std::nullopt;
    return offset;
}

// The drawables [first, end) of the top-level layer `was`, carried by `offset` for `now`:
// the layer's own drawable takes its transform afresh, those of what it holds are moved.
// A clip met by several drawables in a row is moved once and shared again.
void carry(Drawable* drawables, int first, int end, const Layer& was, const std::shared_ptr<const Layer>& now,
           QPointF offset)
{
    const QTransform by = QTransform::fromTranslate(offset.x(), offset.y());
    std::optional<QPainterPath> clipWas;
    QPainterPath clipNow;
    for (int j = first; j < end; ++j) {
        Drawable& d = drawables[j];
        if (&d.layer() == &was) {
            d.setLayer(now);
            d.transform = Compose::transform(*now);
        } else {
            d.transform = d.transform * by;
        }
        // A drawable wholly outside its clip has no box, wherever both go.
        if (!d.clip || !d.bounds.isNull())
            d.bounds.translate(offset);
        if (d.clip) {
            if (!clipWas || !(*clipWas == *d.clip)) {
                clipWas = *d.clip;
                clipNow = d.clip->translated(offset);
            }
            d.clip = clipNow;
        }
    }
}

} // namespace

namespace Compose {

std::optional<Flattened> moved(Flattened& before, const LayerList& layers)
{
    const int count = layers.size();
    if (count != before.layers.size() || before.starts.size() != size_t(count) + 1)
        return std::nullopt;
    std::vector<int> changed;
    for (int i = 0; i < count; ++i) {
        if (!layers.sharesLayerWith(i, before.layers, i))
            changed.push_back(i);
    }
    if (changed.empty())
        return std::nullopt;
    // A mask clips the layers above it: the list is carried only when all of it moved
    // alike, clips with it.
    if (before.masked && changed.size() != size_t(count))
        return std::nullopt;
    std::vector<QPointF> offsets(changed.size());
    std::atomic<bool> other{false};
    const auto look = [&](int k) {
        if (other.load(std::memory_order_relaxed))
            return;
        const int i = changed[size_t(k)];
        const std::optional<QPointF> offset = movedBy(before.layers.at(i), layers.at(i));
        if (offset)
            offsets[size_t(k)] = *offset;
        else
            other.store(true, std::memory_order_relaxed);
    };
    eachMoved(int(changed.size()), look);
    if (other.load())
        return std::nullopt;
    bool alike = changed.size() == size_t(count);
    for (size_t k = 1; k < offsets.size() && alike; ++k) {
        alike = std::abs(offsets[k].x() - offsets[0].x()) <= sameOffset
            && std::abs(offsets[k].y() - offsets[0].y()) <= sameOffset;
    }
    if (before.masked && !alike)
        return std::nullopt;

    Flattened out;
    out.layers = layers;
    out.starts = before.starts;
    out.masked = before.masked;
    // Taken over when no one else holds them, else copied once, whole; then each moved
    // layer's drawables are changed in place.
    out.drawables = std::move(before.drawables);
    Drawable* drawables = out.drawables.data();
    const auto move = [&](int k) {
        const int i = changed[size_t(k)];
        carry(drawables, out.starts[size_t(i)], out.starts[size_t(i) + 1], before.layers.at(i), layers.shared(i),
              offsets[size_t(k)]);
    };
    eachMoved(int(changed.size()), move);
    for (int i : changed)
        out.markFresh(out.starts[size_t(i)], out.starts[size_t(i) + 1]);
    if (alike)
        out.movedBy = offsets[0];
    return out;
}

} // namespace Compose
