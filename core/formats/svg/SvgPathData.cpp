/*
 * Keeps path geometry as subpaths of straight and cubic segments, and turns SVG elliptical arcs
 * into cubic pieces. moveTo opens a subpath and lineTo extends the last one, so a moveTo must come
 * first. toPainterPath replays the subpaths into a QPainterPath, and segmentCount totals their
 * segments.
 */
#include "core/formats/svg/SvgPathData.h"

#include "core/formats/svg/SvgScanner.h"

#include <QtMath>

#include <cmath>

namespace svg {

size_t PathData::segmentCount() const
{
    size_t count = 0;
    for (const Subpath& subpath : subpaths)
        count += subpath.segments.size();
    return count;
}

QPainterPath PathData::toPainterPath() const
{
    QPainterPath path;
    for (const Subpath& subpath : subpaths) {
        path.moveTo(subpath.start);
        for (const Segment& segment : subpath.segments) {
            if (segment.curve)
                path.cubicTo(segment.c1, segment.c2, segment.end);
            else
                path.lineTo(segment.end);
        }
        if (subpath.closed)
            path.closeSubpath();
    }
    return path;
}

void PathData::moveTo(QPointF point, bool closed)
{
    Subpath& subpath = subpaths.emplace_back();
    subpath.start = point;
    subpath.closed = closed;
}

void PathData::lineTo(QPointF point)
{
    Subpath& subpath = subpaths.back();
    const QPointF from = subpath.segments.empty() ? subpath.start : subpath.segments.back().end;
    // A straight segment keeps its start and end in the two control slots; toPainterPath reads
    // only its end.
    subpath.segments.push_back({from, point, point, false});
}

void appendArc(std::vector<PathData::Segment>& out, QPointF from, double rx, double ry, double angleDegrees,
               bool largeArc, bool sweep, QPointF to)
{
    // An arc between equal points draws nothing, and a zero radius draws a straight line.
    if (from == to)
        return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        out.push_back({from, to, to, false});
        return;
    }
    const double phi = qDegreesToRadians(angleDegrees);
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Centre parameterisation (SVG implementation notes, F.6.5).
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Radii too small to reach both ends are scaled up until they just do. For example, rx = ry =
    // 1 from (0,0) to (4,0) gives x1 = -2 and lambda = 4, so both radii become 2 and the centre
    // lands on the midpoint (2,0).
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double factor = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
    // Of the two centres that fit, the sign picks the one matching the large-arc and sweep flags.
    if (largeArc == sweep)
        factor = -factor;
    const double cxp = factor * rx * y1 / ry;
    const double cyp = -factor * ry * x1 / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cxp + cosPhi * cyp + (from.y() + to.y()) / 2;

    const double startAngle = std::atan2((y1 - cyp) / ry, (x1 - cxp) / rx);
    double sweepAngle = std::atan2((-y1 - cyp) / ry, (-x1 - cxp) / rx) - startAngle;
    // This wraps the sweep into the direction the sweep flag asks for.
    if (sweep && sweepAngle < 0)
        sweepAngle += 2 * M_PI;
    else if (!sweep && sweepAngle > 0)
        sweepAngle -= 2 * M_PI;

    // Each piece spans at most 90°, and the small offset keeps an exact 90° as one piece. A sweep
    // of π gives two pieces.
    const int pieces = std::max(1, int(std::ceil(std::abs(sweepAngle) / (M_PI / 2) - 1e-9)));
    const double step = sweepAngle / pieces;
    const double kappa = 4.0 / 3.0 * std::tan(step / 4);
    // With scale 0 this is a point on the ellipse. Otherwise it steps along the tangent there,
    // forward or back by tangentSign, to place a control point.
    auto pointAt = [&](double angle, double scale, double tangentSign) {
        const double c = std::cos(angle), s = std::sin(angle);
        const double ex = rx * c - tangentSign * scale * rx * s;
        const double ey = ry * s + tangentSign * scale * ry * c;
        return QPointF(cx + cosPhi * ex - sinPhi * ey, cy + sinPhi * ex + cosPhi * ey);
    };
    double angle = startAngle;
    QPointF current = from;
    for (int i = 0; i < pieces; ++i) {
        const double next = angle + step;
        const QPointF c1 = pointAt(angle, kappa, 1);
        const QPointF c2 = pointAt(next, kappa, -1);
        // The last piece ends exactly at `to`, so rounding cannot leave a gap.
        const QPointF end = i + 1 == pieces ? to : pointAt(next, 0, 0);
        out.push_back({c1, c2, end, true});
        current = end;
        angle = next;
    }
}

} // namespace svg
