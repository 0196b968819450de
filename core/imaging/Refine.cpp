#include "core/imaging/Refine.h"

#include "core/geometry/Compose.h"
#include "core/imaging/Compare.h"
#include "core/model/Page.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int resolution = 240;      // the tracer's scoring resolution
constexpr double firstStep = 0.02;   // of the longer side of the drawing area
constexpr double finestStep = 0.0025;

// The ways one layer is nudged, in the order they are tried.
enum class Nudge { left, right, up, down, grow, shrink };
constexpr Nudge nudges[] = {Nudge::left, Nudge::right, Nudge::up, Nudge::down, Nudge::grow, Nudge::shrink};

void apply(Layer& layer, Nudge nudge, double step)
{
    switch (nudge) {
    case Nudge::left: layer.frame.translate(-step, 0); return;
    case Nudge::right: layer.frame.translate(step, 0); return;
    case Nudge::up: layer.frame.translate(0, -step); return;
    case Nudge::down: layer.frame.translate(0, step); return;
    case Nudge::grow:
    case Nudge::shrink: {
        const double sign = nudge == Nudge::grow ? 1 : -1;
        const QSizeF size(layer.frame.width() + sign * 2 * step, layer.frame.height() + sign * 2 * step);
        if (!(size.width() > 0) || !(size.height() > 0))
            return;
        const QPointF centre = layer.frame.center();
        layer.resize(size);
        layer.frame.moveCenter(centre);
        return;
    }
    }
}

// How far a box reaches past each side of the drawing area; 0 on a side it keeps to.
std::array<double, 4> overhang(const QRectF& box, const QRectF& drawingArea)
{
    return {std::max(0.0, drawingArea.left() - box.left()), std::max(0.0, drawingArea.top() - box.top()),
            std::max(0.0, box.right() - drawingArea.right()), std::max(0.0, box.bottom() - drawingArea.bottom())};
}

// Whether a nudge from `before` to `after` keeps the layer on the drawing area: past
// no side further than it already was. A stray shape the picture lacks would otherwise
// score better with every step it takes off the area, where the drawing is placed.
bool staysOn(const Layer& before, const Layer& after, const QRectF& drawingArea)
{
    const QRectF now = Compose::visibleBounds(after);
    if (now.isNull())
        return true;
    const QRectF was = Compose::visibleBounds(before);
    const std::array<double, 4> past = overhang(now, drawingArea);
    const std::array<double, 4> already = was.isNull() ? std::array<double, 4>{} : overhang(was, drawingArea);
    const double slack = 1e-9 * std::max(drawingArea.width(), drawingArea.height());
    for (size_t side = 0; side < past.size(); ++side)
        if (past[side] > already[side] + slack)
            return false;
    return true;
}

double area(const Layer& layer) { return std::abs(layer.frame.width() * layer.frame.height()); }

// Visible top-level layers, largest first (page order among equals).
QList<int> order(const LayerList& layers)
{
    QList<int> indexes;
    for (int i = 0; i < layers.size(); ++i)
        if (layers[i].visible)
            indexes.append(i);
    std::stable_sort(indexes.begin(), indexes.end(),
                     [&](int a, int b) { return area(layers[a]) > area(layers[b]); });
    return indexes;
}

} // namespace

namespace Refine {

Outcome polish(const Page& page, const QRectF& bounds, const QImage& matching, double budget,
               const Progress& progress)
{
    const auto score = [&](const Page& drawing) {
        const std::optional<QImage> render = Compare::render(drawing, bounds, matching, {});
        return render ? Compare::inkAgreement(*render, matching, resolution) : 0.0;
    };
    Outcome outcome{page.layers, score(page), 0, 0};
    outcome.end = outcome.start;
    const int limit = std::isfinite(budget) && budget > 0 ? int(std::min(budget, 1e6)) : 0;
    const QList<int> indexes = order(page.layers);
    const QRectF drawingArea = bounds.normalized();
    const double side = std::max(drawingArea.width(), drawingArea.height());
    Page trial = page;
    for (double step = side * firstStep; step >= side * finestStep && outcome.tries < limit && !indexes.isEmpty();
         step /= 2) {
        bool kept = false;
        for (int index : indexes) {
            for (Nudge nudge : nudges) {
                if (outcome.tries >= limit)
                    break;
                Layer changed = trial.layers[index];
                apply(changed, nudge, step);
                if (!staysOn(trial.layers[index], changed, drawingArea))
                    continue;
                Page candidate = trial;
                candidate.layers.replace(index, changed);
                const double value = score(candidate);
                ++outcome.tries;
                if (value > outcome.end) {
                    outcome.end = value;
                    trial = std::move(candidate);
                    kept = true;
                }
                if (progress)
                    progress(outcome.tries, outcome.end);
            }
        }
        if (kept)
            step *= 2; // the same step again while it still helps
    }
    outcome.layers = trial.layers;
    return outcome;
}

} // namespace Refine
