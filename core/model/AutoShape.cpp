/*
 * Builds the closed outline of a regular polygon or star inside the ellipse of the given rect.
 * Every corner is a sharp point. A star's odd corners sit on a smaller ellipse whose radius is
 * scaled by the ratio.
 */
#include "core/model/AutoShape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

VectorPath AutoShape::path(const QRectF& rect) const
{
    VectorPath result;
    if (kind == Kind::None)
        return result;
    const int n = std::clamp(sides, minimumSides, maximumSides);
    // A NaN ratio would pass through std::clamp unchanged, so any non-finite ratio falls back to
    // the minimum instead.
    const double ratio = std::isfinite(innerRatio)
        ? std::clamp(innerRatio, minimumInnerRatio, maximumInnerRatio) : minimumInnerRatio;
    const int count = kind == Kind::Star ? 2 * n : n;
    const QPointF centre = rect.center();
    for (int k = 0; k < count; ++k) {
        // For a five-point star, count is 10. k=0 gives -π/2, the top centre because y points
        // down. Each step adds 36°, running clockwise on screen.
        const double angle = -std::numbers::pi / 2 + 2 * std::numbers::pi * k / count;
        const double scale = (kind == Kind::Star && k % 2 == 1) ? ratio : 1.0;
        const QPointF p(centre.x() + scale * rect.width() / 2 * std::cos(angle),
            centre.y() + scale * rect.height() / 2 * std::sin(angle));
        result.points.append(VectorPoint::corner(p));
    }
    result.closed = true;
    return result;
}
