#include "core/geometry/Snapping.h"

#include <array>
#include <cmath>

namespace {

struct Axis {
    bool vertical; // snapping x positions, drawn as vertical lines
    std::array<double, 3> of(const QRectF& r) const
    {
        return vertical ? std::array<double, 3>{r.left(), r.center().x(), r.right()}
                        : std::array<double, 3>{r.top(), r.center().y(), r.bottom()};
    }
    std::pair<double, double> span(const QRectF& r) const
    {
        return vertical ? std::pair{r.top(), r.bottom()} : std::pair{r.left(), r.right()};
    }
};

// The smallest correction along one axis that lands an edge of the rectangle on a target's edge.
std::optional<double> offsetAlong(const QRectF& rect, const QList<QRectF>& targets, double tolerance, Axis axis)
{
    const std::array<double, 3> mine = axis.of(rect);
    std::optional<double> best;
    for (const QRectF& target : targets) {
        for (double edge : axis.of(target)) {
            for (double own : mine) {
                const double delta = edge - own;
                if (std::abs(delta) <= tolerance && (!best || std::abs(delta) < std::abs(*best)))
                    best = delta;
            }
        }
    }
    return best;
}

// The guides along one axis for the rectangle where it ends up: each line it shares with a
// target, spanning the rectangle and every target on that line.
QList<Snapping::Guide> guidesAlong(const QRectF& moved, const QList<QRectF>& targets, Axis axis)
{
    QList<Snapping::Guide> guides;
    for (double position : axis.of(moved)) {
        auto [start, end] = axis.span(moved);
        bool used = false;
        for (const QRectF& target : targets) {
            for (double edge : axis.of(target)) {
                if (std::abs(edge - position) < 1e-6) {
                    const auto [s, e] = axis.span(target);
                    start = std::min(start, s);
                    end = std::max(end, e);
                    used = true;
                }
            }
        }
        if (used)
            guides.append(Snapping::Guide{axis.vertical, position, start, end});
    }
    return guides;
}

} // namespace

namespace Snapping {

Result snap(const QRectF& rect, const QList<QRectF>& targets, double tolerance)
{
    Result result;
    if (!(tolerance >= 0) || !std::isfinite(rect.x()) || !std::isfinite(rect.y()))
        return result;
    const std::optional<double> dx = offsetAlong(rect, targets, tolerance, Axis{true});
    const std::optional<double> dy = offsetAlong(rect, targets, tolerance, Axis{false});
    result.offset = QPointF(dx.value_or(0), dy.value_or(0));
    // Guides show on each axis that snapped, spanning the rectangle where it ends up.
    const QRectF moved = rect.translated(result.offset);
    if (dx)
        result.guides += guidesAlong(moved, targets, Axis{true});
    if (dy)
        result.guides += guidesAlong(moved, targets, Axis{false});
    return result;
}

} // namespace Snapping
