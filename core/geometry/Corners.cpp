/*
 * Rounds the sharp corners of a vector path into a non-zero-fill QPainterPath, one contour at a
 * time. A point qualifies when it has two distinct neighbours, no handle on itself or facing it,
 * sides of non-zero length and a test on the angle between the sides. For each qualifying point
 * roundCorner works out where the curve leaves one side, where it rejoins the other and its two
 * control points. round then walks the contour, ending each side at the next corner's start and
 * adding that corner's cubic. roundableCorners applies the same test but only counts.
 */
#include "core/geometry/Corners.h"

#include <QLineF>

#include <cmath>
#include <numbers>

namespace {

struct Contour {
    int first = 0;
    int last = 0;
    int size() const { return last - first + 1; }
};

// Neighbours of point i inside its contour, -1 where there is none.
std::pair<int, int> neighbours(const VectorPath& path, const Contour& c, int i)
{
    // In a closed contour the first and last points neighbour each other; in an open one the end
    // points lack a neighbour. A closed two-point contour gives previous == next, which
    // isRoundable rejects.
    const int previous = i > c.first ? i - 1 : (path.closed ? c.last : -1);
    const int next = i < c.last ? i + 1 : (path.closed ? c.first : -1);
    return {previous, next};
}

bool isRoundable(const VectorPath& path, const Contour& c, int i)
{
    const auto [previous, next] = neighbours(path, c, i);
    if (previous < 0 || next < 0 || previous == next)
        return false;
    const VectorPoint& p = path.points[i];
    // A handle on the point, or on a neighbour's end facing it, makes a side curved, so the point
    // is not rounded.
    if (p.hasIn || p.hasOut || path.points[previous].hasOut || path.points[next].hasIn)
        return false;
    const QPointF a = path.points[previous].anchor - p.anchor;
    const QPointF b = path.points[next].anchor - p.anchor;
    const double la = std::hypot(a.x(), a.y());
    const double lb = std::hypot(b.x(), b.y());
    if (la < 1e-9 || lb < 1e-9)
        return false;
    // Dividing by both lengths makes cross the sine and dot the cosine of the angle between the
    // sides.
    const double cross = (a.x() * b.y() - a.y() * b.x()) / (la * lb);
    const double dot = (a.x() * b.x() + a.y() * b.y()) / (la * lb);
    // Sides running on in a straight line (or folding back on themselves) make no corner.
    return std::abs(cross) > 1e-6 || dot > 0.999999;
}

QList<Contour> contoursOf(const VectorPath& path)
{
    QList<Contour> result;
    for (auto [first, last] : path.contours())
        result.append({first, last});
    return result;
}

// The rounded corner at p between unit directions u1 (towards the previous point)
// and u2 (towards the next), with the sides' lengths l1 and l2.
struct Rounding {
    QPointF start, control1, control2, end;
};

Rounding roundCorner(QPointF p, QPointF u1, double l1, QPointF u2, double l2, double radius, CornerStyle style)
{
    // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos would
    // return NaN.
    const double cosine = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    const double theta = std::acos(cosine); // angle between the sides
    const double turn = std::numbers::pi - theta;
    // Distance from the corner to where a circle of this radius touches each side. At a right
    // angle tan(π/4) = 1, so radius 10 gives 10.
    double tangent = radius / std::tan(theta / 2);
    const double reach = style == CornerStyle::Smooth ? 1.5 : 1.0;
    const double limit = std::min(l1, l2) / 2;
    // Smooth reaches 1.5 times further, and no corner takes more than half the shorter side.
    // Example: right angle, radius 10, Smooth, sides 20 and 40: limit 10, extent min(15, 10) = 10,
    // tangent 10 / 1.5 ≈ 6.67, so r ≈ 6.67.
    const double extent = std::min(tangent * reach, limit);
    tangent = extent / reach;
    const double r = tangent * std::tan(theta / 2); // the radius that fits
    Rounding result;
    result.start = p + u1 * extent;
    result.end = p + u2 * extent;
    if (style == CornerStyle::Smooth) {
        // A longer entry whose handles lean further into the corner.
        result.control1 = p + u1 * (extent * 0.25);
        result.control2 = p + u2 * (extent * 0.25);
    } else {
        // The usual cubic handle length for a circular arc spanning angle turn. For a right angle
        // turn is π/2 and the handle is about 0.552 r.
        const double handle = (4.0 / 3.0) * std::tan(turn / 4) * r;
        // The control points sit on the sides, stepped back from the tangent points towards the
        // corner.
        result.control1 = result.start - u1 * handle;
        result.control2 = result.end - u2 * handle;
    }
    return result;
}

void addSegment(QPainterPath& out, const VectorPoint& a, const VectorPoint& b, QPointF to)
{
    // A curved side keeps its own handles, with a missing one replaced by its anchor. The end is
    // `to`, which may be a corner's start rather than b's anchor.
    if (a.hasOut || b.hasIn)
        out.cubicTo(a.hasOut ? a.outHandle : a.anchor, b.hasIn ? b.inHandle : b.anchor, to);
    else
        out.lineTo(to);
}

} // namespace

namespace Corners {

int roundableCorners(const VectorPath& path)
{
    int count = 0;
    for (const Contour& c : contoursOf(path)) {
        for (int i = c.first; i <= c.last; ++i)
            count += isRoundable(path, c, i) ? 1 : 0;
    }
    return count;
}

QPainterPath round(const VectorPath& path, double radius, CornerStyle style, const QList<double>& radii)
{
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    for (const Contour& c : contoursOf(path)) {
        // Where each point's corner begins and ends; unrounded points keep their anchor.
        const int n = c.size();
        QList<std::optional<Rounding>> corners(n);
        for (int i = c.first; i <= c.last; ++i) {
            // radii is indexed by point across the whole path. A negative or NaN entry, or a
            // missing one, falls back to `radius`.
            const double r = i < radii.size() && radii[i] >= 0 ? radii[i] : radius;
            // Written as !(r > 0) so that a NaN radius is skipped as well.
            if (!(r > 0) || !std::isfinite(r) || !isRoundable(path, c, i))
                continue;
            const auto [previous, next] = neighbours(path, c, i);
            const QPointF p = path.points[i].anchor;
            const QLineF toPrevious(p, path.points[previous].anchor);
            const QLineF toNext(p, path.points[next].anchor);
            const QPointF u1 = (toPrevious.p2() - p) / toPrevious.length();
            const QPointF u2 = (toNext.p2() - p) / toNext.length();
            corners[i - c.first] = roundCorner(p, u1, toPrevious.length(), u2, toNext.length(), r, style);
        }
        auto entry = [&](int i) { return corners[i - c.first] ? corners[i - c.first]->start : path.points[i].anchor; };
        auto exit = [&](int i) { return corners[i - c.first] ? corners[i - c.first]->end : path.points[i].anchor; };
        // Starting at the first point's exit lets a closed contour's last walk end at its entry
        // and add its corner. In an open contour the first point is never rounded, so this is its
        // anchor.
        out.moveTo(exit(c.first));
        auto walk = [&](int from, int to) {
            addSegment(out, path.points[from], path.points[to], entry(to));
            if (const auto& corner = corners[to - c.first])
                out.cubicTo(corner->control1, corner->control2, corner->end);
        };
        for (int i = c.first + 1; i <= c.last; ++i)
            walk(i - 1, i);
        if (path.closed) {
            // The closing side runs from the last point back to the first and rounds the first
            // point's corner.
            walk(c.last, c.first);
            out.closeSubpath();
        }
    }
    return out;
}

} // namespace Corners
