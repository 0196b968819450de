/*
 * Converts a VectorPath's point list into a QPainterPath and back, measures its bounds and counts
 * its drawing elements. contours() splits the points into index ranges at each startsContour flag,
 * and every other method walks those ranges. A segment is a cubic when its first point has an
 * outgoing handle or its second an incoming one; otherwise it is a line. bounds() rebuilds the
 * painter path's own box from the points without making the path. fromPainterPath() reads move,
 * line and curve elements back into points and folds a contour's closing duplicate into its start.
 */
#include "core/model/VectorPath.h"

#include <algorithm>
#include <cmath>

namespace {

bool segmentIsCurved(const VectorPoint& a, const VectorPoint& b)
{
    return a.hasOut || b.hasIn;
}

void addSegment(QPainterPath& path, const VectorPoint& a, const VectorPoint& b)
{
    // A missing handle is replaced by its own anchor, so a point with only one handle still yields
    // a cubic.
    if (segmentIsCurved(a, b))
        path.cubicTo(a.hasOut ? a.outHandle : a.anchor, b.hasIn ? b.inHandle : b.anchor, b.anchor);
    else
        path.lineTo(b.anchor);
}

// The running box of a path's points, as QPainterPath keeps it while it measures itself.
struct Box {
    double minX, minY, maxX, maxY;

    explicit Box(QPointF p) : minX(p.x()), minY(p.y()), maxX(p.x()), maxY(p.y()) {}

    void add(QPointF p)
    {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }

    // A cubic segment: its end and the points where either coordinate turns back.
    void addCurve(QPointF p1, QPointF p2, QPointF p3, QPointF p4)
    {
        // The caller adds the start point, so only the end and the interior turning points are
        // added here.
        add(p4);
        // Evaluates the cubic at t per coordinate by repeated linear interpolation between the
        // control values.
        const auto at = [&](double t) {
            const double u = 1 - t;
            const auto one = [&](double a, double b, double c, double d) {
                double ab = a * u + b * t;
                double bc = b * u + c * t;
                const double cd = c * u + d * t;
                ab = ab * u + bc * t;
                bc = bc * u + cd * t;
                return ab * u + bc * t;
            };
            return QPointF(one(p1.x(), p2.x(), p3.x(), p4.x()), one(p1.y(), p2.y(), p3.y(), p4.y()));
        };
        // Where the derivative a t² + b t + c of one coordinate is zero inside the segment.
        const auto turns = [&](double c1, double c2, double c3, double c4) {
            // Coefficients of the derivative of the cubic in one coordinate.
            const double a = 3 * (-c1 + 3 * c2 - 3 * c3 + c4);
            const double b = 6 * (c1 - 2 * c2 + c3);
            const double c = 3 * (-c1 + c2);
            const auto check = [&](double t) {
                // Roots outside [0, 1] lie on the curve's extension beyond its ends and are
                // ignored.
                if (t >= 0 && t <= 1)
                    add(at(t));
            };
            // When the squared term vanishes the derivative is linear. For example, controls 0, 1,
            // 1, 0 give a = 0, b = -6 and c = 3, so there is one turn, at t = 0.5.
            if (qFuzzyIsNull(a)) {
                if (!qFuzzyIsNull(b))
                    check(-c / b);
                return;
            }
            const double discriminant = b * b - 4 * a * c;
            // With no real root the coordinate only rises or falls along the segment, and its ends
            // already bound it.
            if (discriminant < 0)
                return;
            const double root = std::sqrt(discriminant);
            check((-b + root) / (2 * a));
            check((-b - root) / (2 * a));
        };
        turns(p1.x(), p2.x(), p3.x(), p4.x());
        turns(p1.y(), p2.y(), p3.y(), p4.y());
    }
};

} // namespace

VectorPoint VectorPoint::transformed(const QTransform& transform) const
{
    // Copying first keeps the flags, mode, radius and startsContour. Both handles are mapped
    // whether or not their flags are set.
    VectorPoint p = *this;
    p.anchor = transform.map(anchor);
    p.outHandle = transform.map(outHandle);
    p.inHandle = transform.map(inHandle);
    return p;
}

QList<std::pair<int, int>> VectorPath::contours() const
{
    QList<std::pair<int, int>> ranges;
    int first = 0;
    // Runs one past the last index so that the final contour is closed off at i == pointCount().
    // Point 0 always starts a contour. With 5 points and startsContour on point 3 the ranges are
    // {0,2} and {3,4}; an empty path gives none, and a single point gives {0,0}.
    for (int i = 1; i <= pointCount(); ++i) {
        if (i == pointCount() || points[i].startsContour) {
            ranges.append({first, i - 1});
            first = i;
        }
    }
    return ranges;
}

int VectorPath::elementCount() const
{
    int count = 0;
    for (auto [first, last] : contours()) {
        // One move, plus one element per point after the first. A closed contour adds one close,
        // or a curve and a close when its closing segment is curved. Each curve counts here as one
        // element.
        count += 1 + (last - first);
        if (closed)
            count += segmentIsCurved(points[last], points[first]) ? 2 : 1;
    }
    return count;
}

QRectF VectorPath::bounds() const
{
    if (points.isEmpty())
        return {};
    // Measured from the points segment by segment, as the painter path would measure
    // itself, without making it. A contour of one point, which the painter path may
    // leave out, takes the long way.
    const QList<std::pair<int, int>> ranges = contours();
    if (std::any_of(ranges.begin(), ranges.end(), [](const std::pair<int, int>& range) { return range.first == range.second; }))
        return toPainterPath().boundingRect();
    Box box(points.first().anchor);
    const auto segment = [&box](const VectorPoint& a, const VectorPoint& b) {
        if (segmentIsCurved(a, b))
            box.addCurve(a.anchor, a.hasOut ? a.outHandle : a.anchor, b.hasIn ? b.inHandle : b.anchor, b.anchor);
        else
            box.add(b.anchor);
    };
    for (const auto& [first, last] : ranges) {
        // Each contour's start is added explicitly, since a segment adds only its end.
        box.add(points[first].anchor);
        for (int i = first + 1; i <= last; ++i)
            segment(points[i - 1], points[i]);
        // A straight closing segment adds nothing: both of its ends are already in the box.
        if (closed && segmentIsCurved(points[last], points[first]))
            segment(points[last], points[first]);
    }
    return QRectF(box.minX, box.minY, box.maxX - box.minX, box.maxY - box.minY);
}

QPainterPath VectorPath::toPainterPath(WindingRule rule) const
{
    QPainterPath path;
    path.setFillRule(rule == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    const QList<std::pair<int, int>> ranges = contours();
    // Room for every element (three a curve) at once: grown element by element, a long
    // path's storage ends up to half again as large as it needs.
    int elements = 0;
    for (auto [first, last] : ranges) {
        // One for the move. A curve takes three elements in the painter path (two controls and the
        // end). For a closed contour the reservation covers the closing curve's three plus the
        // line closeSubpath may add; a straight close is that one line.
        elements += 1;
        for (int i = first + 1; i <= last; ++i)
            elements += segmentIsCurved(points[i - 1], points[i]) ? 3 : 1;
        if (closed)
            elements += segmentIsCurved(points[last], points[first]) ? 4 : 1;
    }
    path.reserve(elements);
    for (auto [first, last] : ranges) {
        path.moveTo(points[first].anchor);
        for (int i = first + 1; i <= last; ++i)
            addSegment(path, points[i - 1], points[i]);
        if (closed) {
            // A straight closing segment is left to closeSubpath, which draws the line back to the
            // start. A curved one must be drawn before it.
            if (segmentIsCurved(points[last], points[first]))
                addSegment(path, points[last], points[first]);
            path.closeSubpath();
        }
    }
    return path;
}

VectorPath VectorPath::fromPainterPath(const QPainterPath& path, const QList<CurveMode>& modes,
    const QList<double>& radii)
{
    VectorPath result;
    bool firstContour = true;
    int contourStart = -1;
    // When a contour's last point lands on its start, the duplicate is dropped and its incoming
    // handle moves to the start point. The closing curve then survives as the segment from last to
    // first. Contours of fewer than two points are left as they are.
    auto finishContour = [&] {
        if (contourStart < 0 || result.points.size() - contourStart < 2)
            return;
        VectorPoint& start = result.points[contourStart];
        const VectorPoint& end = result.points.last();
        if (end.anchor != start.anchor)
            return;
        if (end.hasIn) {
            start.inHandle = end.inHandle;
            start.hasIn = true;
        }
        result.points.removeLast();
        // Only the first contour decides `closed` for the whole path, but later contours that
        // return to their start still lose their duplicate point.
        if (firstContour)
            result.closed = true;
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            finishContour();
            // A non-negative contourStart means a contour was read before, so the one starting now
            // is not the first.
            if (contourStart >= 0)
                firstContour = false;
            contourStart = int(result.points.size());
            VectorPoint p = VectorPoint::corner(e);
            // The result's first point never gets startsContour, which matches contours() always
            // starting a contour at index 0.
            p.startsContour = contourStart > 0;
            result.points.append(p);
        } else if (e.isLineTo()) {
            result.points.append(VectorPoint::corner(e));
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            VectorPoint& previous = result.points.last();
            previous.outHandle = e;
            previous.hasOut = true;
            VectorPoint p = VectorPoint::corner(path.elementAt(i + 2));
            p.inHandle = path.elementAt(i + 1);
            p.hasIn = true;
            result.points.append(p);
            i += 2;
        }
    }
    finishContour();
    for (int i = 0; i < result.pointCount(); ++i) {
        VectorPoint& p = result.points[i];
        // Indices count points after folding. For example, with two modes given for a four-point
        // result, points 2 and 3 become Free if they hold a handle and Straight otherwise.
        p.mode = i < modes.size() ? modes[i] : (p.hasIn || p.hasOut ? CurveMode::Free : CurveMode::Straight);
        if (i < radii.size())
            p.cornerRadius = radii[i];
    }
    return result;
}

VectorPath VectorPath::transformed(const QTransform& transform) const
{
    // The copy keeps `closed`; each point maps its anchor and both handles.
    VectorPath result = *this;
    for (VectorPoint& p : result.points)
        p = p.transformed(transform);
    return result;
}
