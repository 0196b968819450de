/*
 * Maps named directions to endpoints in the unit box and back. It also builds fades and reverses
 * stops.
 */
#include "core/model/Gradient.h"

#include <algorithm>

std::optional<GradientDirection> Gradient::direction() const
{
    for (GradientDirection d : {GradientDirection::Horizontal, GradientDirection::Vertical}) {
        // Exact equality is required, so endpoints that are only nearly horizontal or vertical
        // give none.
        if (start == startOf(d) && end == endOf(d))
            return d;
    }
    return std::nullopt;
}

QPointF Gradient::startOf(GradientDirection direction)
{
    return direction == GradientDirection::Horizontal ? QPointF(0, 0.5) : QPointF(0.5, 0);
}

QPointF Gradient::endOf(GradientDirection direction)
{
    return direction == GradientDirection::Horizontal ? QPointF(1, 0.5) : QPointF(0.5, 1);
}

void Gradient::reverse()
{
    // Example: red at 0.2 and blue at 1 become red at 0.8 and blue at 0. Reversing the order then
    // keeps positions ascending.
    for (Stop& stop : stops)
        stop.position = 1 - stop.position;
    std::reverse(stops.begin(), stops.end());
}

Gradient Gradient::fade(const Color& from, GradientDirection direction)
{
    Gradient gradient;
    gradient.kind = Kind::Linear;
    gradient.start = startOf(direction);
    gradient.end = endOf(direction);
    // Opaque at the start point, with the same colour fully transparent at the end point.
    gradient.stops = {{0, from}, {1, from.withAlpha(0)}};
    return gradient;
}
