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

// The correction along one axis and the guides it makes.
std::pair<double, QList<Snapping::Guide>> snapAxis(const QRectF& rect, const QList<QRectF>& targets, double tolerance,
                                                    Axis axis)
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
    if (!best)
        return {0.0, {}};
    const QRectF moved = axis.vertical ? rect.translated(*best, 0) : rect.translated(0, *best);
    const std::array<double, 3> snapped = axis.of(moved);
    QList<Snapping::Guide> guides;
    for (double position : snapped) {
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
    return {*best, guides};
}

} // namespace

namespace Snapping {

Result snap(const QRectF& rect, const QList<QRectF>& targets, double tolerance)
{
    Result result;
    if (!(tolerance >= 0) || !std::isfinite(rect.x()) || !std::isfinite(rect.y()))
        return result;
    const auto [dx, vertical] = snapAxis(rect, targets, tolerance, Axis{true});
    const auto [dy, horizontal] = snapAxis(rect, targets, tolerance, Axis{false});
    result.offset = QPointF(dx, dy);
    // Guides along one axis span the rectangle where it ends up on the other.
    for (Guide g : vertical) {
        g.start = std::min(g.start, rect.top() + dy);
        g.end = std::max(g.end, rect.bottom() + dy);
        result.guides.append(g);
    }
    for (Guide g : horizontal) {
        g.start = std::min(g.start, rect.left() + dx);
        g.end = std::max(g.end, rect.right() + dx);
        result.guides.append(g);
    }
    return result;
}

} // namespace Snapping
