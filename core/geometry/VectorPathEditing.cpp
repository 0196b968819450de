/*
 * Edits Bezier vector paths whose points each hold an anchor, optional in and out handles and a
 * curve mode, split into contours of inclusive index ranges. next and previous find segments,
 * wrapping only inside a closed contour. evaluate draws a segment, and closestSegment uses it to
 * hit-test. insertPoint, bend, align and cut change the point list, and followOpposite keeps a
 * point's other handle in line after setHandle or bend moves one.
 */
#include "core/model/VectorPath.h"

#include <QLineF>

#include <cmath>

namespace {

double length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

QPointF lerp(QPointF a, QPointF b, double t)
{
    return a + (b - a) * t;
}

// A missing handle counts as sitting on its anchor, so the cubic formula still holds for a
// half-curved segment.
QPointF outControl(const VectorPoint& p)
{
    return p.hasOut ? p.outHandle : p.anchor;
}

QPointF inControl(const VectorPoint& p)
{
    return p.hasIn ? p.inHandle : p.anchor;
}

// A segment is a cubic as soon as either end has a handle facing it, and a straight line
// otherwise.
bool curved(const VectorPoint& a, const VectorPoint& b)
{
    return a.hasOut || b.hasIn;
}

// Nearest parameter on the segment to p: sampled, then narrowed around the best sample.
std::pair<double, double> nearest(const VectorPoint& a, const VectorPoint& b, QPointF p)
{
    if (!curved(a, b)) {
        const QPointF d = b.anchor - a.anchor;
        const double squared = d.x() * d.x() + d.y() * d.y();
        // Projection onto the chord, clamped to the ends; a zero-length segment answers t = 0.
        const double t = squared > 0 ? std::clamp(QPointF::dotProduct(p - a.anchor, d) / squared, 0.0, 1.0) : 0.0;
        return {t, length(lerp(a.anchor, b.anchor, t) - p)};
    }
    // Twenty-four samples pick a region, then twenty halvings of the step refine t around the best
    // sample, skipping values outside 0..1.
    constexpr int samples = 24;
    double bestT = 0;
    double best = length(a.anchor - p);
    for (int i = 1; i <= samples; ++i) {
        const double t = double(i) / samples;
        const double d = length(VectorPath::evaluate(a, b, t) - p);
        if (d < best) {
            best = d;
            bestT = t;
        }
    }
    double step = 1.0 / samples;
    for (int round = 0; round < 20; ++round) {
        step /= 2;
        for (double t : {bestT - step, bestT + step}) {
            if (t < 0 || t > 1)
                continue;
            const double d = length(VectorPath::evaluate(a, b, t) - p);
            if (d < best) {
                best = d;
                bestT = t;
            }
        }
    }
    return {bestT, best};
}

QRectF controlBox(const VectorPoint& a, const VectorPoint& b)
{
    // A cubic never leaves the box of its four control points, so closestSegment can rule a
    // segment out before sampling it.
    const QPointF points[4] = {a.anchor, outControl(a), inControl(b), b.anchor};
    double left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (const QPointF& q : points) {
        left = std::min(left, q.x());
        right = std::max(right, q.x());
        top = std::min(top, q.y());
        bottom = std::max(bottom, q.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Keeps the handle opposite `moved` in line with it, as the point's mode asks.
void followOpposite(VectorPoint& p, bool outMoved)
{
    const QPointF moved = outMoved ? p.outHandle : p.inHandle;
    QPointF& other = outMoved ? p.inHandle : p.outHandle;
    bool& hasOther = outMoved ? p.hasIn : p.hasOut;
    // Example: with the anchor at (0,0) and the out handle moved to (3,4), Mirrored puts the in
    // handle at (-3,-4). Aligned with an in handle 10 away puts it at (-6,-8). Aligned leaves a
    // missing handle missing, and Free changes nothing.
    const QPointF direction = p.anchor - moved;
    if (p.mode == CurveMode::Mirrored) {
        other = p.anchor + direction;
        hasOther = true;
    } else if (p.mode == CurveMode::Aligned && hasOther) {
        const double reach = length(other - p.anchor);
        const double along = length(direction);
        if (along > 0)
            other = p.anchor + direction * (reach / along);
    }
}

} // namespace

void VectorPoint::convert(CurveMode to, std::optional<QPointF> previous, std::optional<QPointF> next)
{
    mode = to;
    if (to == CurveMode::Straight) {
        hasIn = hasOut = false;
        inHandle = outHandle = anchor;
        return;
    }
    if (!hasIn && !hasOut) {
        // Without handles, both are laid along the line between the neighbours, each a third of
        // the way to its neighbour. Example: anchor (0,0), previous (-30,0) and next (60,0) give
        // in (-10,0) and out (20,0), or 15 each when Mirrored. A side with no reach takes the
        // longer one, or 10 if neither has any.
        QPointF direction;
        if (previous && next)
            direction = *next - *previous;
        else if (next)
            direction = *next - anchor;
        else if (previous)
            direction = anchor - *previous;
        const double along = length(direction);
        const QPointF unit = along > 0 ? direction / along : QPointF(1, 0);
        const double before = previous ? length(anchor - *previous) / 3 : 0;
        const double after = next ? length(*next - anchor) / 3 : 0;
        const double fallback = std::max(before, after) > 0 ? std::max(before, after) : 10.0;
        const double inReach = to == CurveMode::Mirrored ? (before + after) / 2 : before;
        const double outReach = to == CurveMode::Mirrored ? (before + after) / 2 : after;
        inHandle = anchor - unit * (inReach > 0 ? inReach : fallback);
        outHandle = anchor + unit * (outReach > 0 ? outReach : fallback);
        hasIn = hasOut = true;
        return;
    }
    // Free keeps existing handles where they are.
    if (to == CurveMode::Free)
        return;
    // Put both handles on one line through the anchor, along the line between them.
    const double inReach = hasIn ? length(inHandle - anchor) : 0;
    const double outReach = hasOut ? length(outHandle - anchor) : 0;
    QPointF direction = (hasOut ? outHandle : anchor) - (hasIn ? inHandle : anchor);
    if (length(direction) == 0)
        direction = QPointF(1, 0);
    const QPointF unit = direction / length(direction);
    // Mirrored gives both handles the mean reach, and Aligned keeps each length, with a missing
    // handle taking the other's. Example: only an out handle at (6,8) gives (-3,-4) and (3,4) when
    // Mirrored, or (-6,-8) and (6,8) when Aligned.
    const double mirrored = std::max((inReach + outReach) / 2, std::max(inReach, outReach) / 2);
    const double newIn = to == CurveMode::Mirrored ? mirrored : (hasIn ? inReach : outReach);
    const double newOut = to == CurveMode::Mirrored ? mirrored : (hasOut ? outReach : inReach);
    inHandle = anchor - unit * newIn;
    outHandle = anchor + unit * newOut;
    hasIn = hasOut = true;
}

void VectorPoint::setHandle(bool out, QPointF to)
{
    // A handle on a Straight point makes it Free, which followOpposite then leaves alone.
    if (mode == CurveMode::Straight)
        mode = CurveMode::Free;
    (out ? outHandle : inHandle) = to;
    (out ? hasOut : hasIn) = true;
    followOpposite(*this, out);
}

std::optional<int> VectorPath::next(int index) const
{
    if (index < 0 || index >= pointCount())
        return std::nullopt;
    // A closed path wraps from a contour's last point to its first, except in a one-point contour;
    // an index in no contour has no next.
    for (auto [first, last] : contours()) {
        if (index < first || index > last)
            continue;
        if (index < last)
            return index + 1;
        return closed && last > first ? std::optional<int>(first) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> VectorPath::previous(int index) const
{
    if (index < 0 || index >= pointCount())
        return std::nullopt;
    for (auto [first, last] : contours()) {
        if (index < first || index > last)
            continue;
        if (index > first)
            return index - 1;
        return closed && last > first ? std::optional<int>(last) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::pair<VectorPoint, VectorPoint>> VectorPath::segment(int index) const
{
    // The closing segment of a closed contour carries the index of the contour's last point.
    const std::optional<int> to = next(index);
    if (!to)
        return std::nullopt;
    return std::pair{points[index], points[*to]};
}

QPointF VectorPath::evaluate(const VectorPoint& a, const VectorPoint& b, double t)
{
    // A straight segment is parametrised by length, as closestSegment measures it.
    if (!curved(a, b))
        return lerp(a.anchor, b.anchor, t);
    const double u = 1 - t;
    return a.anchor * (u * u * u) + outControl(a) * (3 * u * u * t) + inControl(b) * (3 * u * t * t)
        + b.anchor * (t * t * t);
}

std::optional<VectorPath::SegmentHit> VectorPath::closestSegment(QPointF p, double within) const
{
    // A negative or NaN radius finds nothing.
    if (!(within >= 0))
        return std::nullopt;
    std::optional<SegmentHit> best;
    auto consider = [&](int i, int to) {
        const VectorPoint& a = points[i];
        const VectorPoint& b = points[to];
        // Once a hit exists, the box test tightens to its distance, so farther segments skip
        // sampling; a tie keeps the earlier segment.
        const double reach = best ? std::min(within, best->distance) : within;
        if (!controlBox(a, b).adjusted(-reach, -reach, reach, reach).contains(p))
            return;
        const auto [t, distance] = nearest(a, b, p);
        if (distance <= within && (!best || distance < best->distance))
            best = SegmentHit{i, distance, t};
    };
    for (auto [first, last] : contours()) {
        for (int i = first; i < last; ++i)
            consider(i, i + 1);
        if (closed && last > first)
            consider(last, first);
    }
    return best;
}

std::optional<int> VectorPath::insertPoint(int segmentIndex, double t)
{
    const std::optional<int> to = next(segmentIndex);
    // t must lie strictly inside 0..1, so the new point never lands on an end; it goes in right
    // after segmentIndex.
    if (!to || !(t > 0) || !(t < 1))
        return std::nullopt;
    VectorPoint& a = points[segmentIndex];
    VectorPoint& b = points[*to];
    // On a straight segment the new point is a corner on the line, and neither end changes.
    VectorPoint middle = VectorPoint::corner(evaluate(a, b, t));
    if (curved(a, b)) {
        // De Casteljau: the two halves draw exactly the old curve.
        const QPointF p01 = lerp(a.anchor, outControl(a), t);
        const QPointF p12 = lerp(outControl(a), inControl(b), t);
        const QPointF p23 = lerp(inControl(b), b.anchor, t);
        const QPointF p012 = lerp(p01, p12, t);
        const QPointF p123 = lerp(p12, p23, t);
        if (a.hasOut)
            a.outHandle = p01;
        if (b.hasIn)
            b.inHandle = p23;
        if (!a.hasOut && p01 != a.anchor) {
            a.outHandle = p01;
            a.hasOut = true;
        }
        if (!b.hasIn && p23 != b.anchor) {
            b.inHandle = p23;
            b.hasIn = true;
        }
        // The split point's handles lie on one line through it, so Aligned keeps the joint smooth.
        middle.inHandle = p012;
        middle.outHandle = p123;
        middle.hasIn = middle.hasOut = true;
        middle.mode = CurveMode::Aligned;
    }
    const int at = segmentIndex + 1;
    points.insert(at, middle);
    return at;
}

bool VectorPath::removePoint(int index)
{
    if (index < 0 || index >= pointCount())
        return false;
    const bool starts = points[index].startsContour;
    points.removeAt(index);
    // If the removed point began a contour, the point that slid into its place begins it instead;
    // the first point never carries the flag.
    if (starts && index < pointCount() && !points[index].startsContour)
        points[index].startsContour = true;
    if (!points.isEmpty())
        points[0].startsContour = false;
    return true;
}

void VectorPath::bend(int segmentIndex, QPointF p)
{
    const std::optional<int> to = next(segmentIndex);
    if (!to || !std::isfinite(p.x()) || !std::isfinite(p.y()))
        return;
    VectorPoint& a = points[segmentIndex];
    VectorPoint& b = points[*to];
    // Missing handles go at the thirds of the chord, so the segment still draws the same straight
    // line.
    if (!a.hasOut) {
        a.outHandle = lerp(a.anchor, b.anchor, 1.0 / 3);
        a.hasOut = true;
    }
    if (!b.hasIn) {
        b.inHandle = lerp(a.anchor, b.anchor, 2.0 / 3);
        b.hasIn = true;
    }
    // Where along the segment the pointer grabs it, by its distances to the ends.
    const double da = length(p - a.anchor);
    const double db = length(p - b.anchor);
    const double t = da + db > 0 ? std::clamp(da / (da + db), 0.05, 0.95) : 0.5;
    // Moving both inner handles by shift moves the curve's point at t by weight times shift, so
    // dividing by weight makes the curve pass through p at t. Example: at t = 0.5 the weight is
    // 0.75. The clamp on t keeps the weight at or above 0.1425.
    const double weight = 3 * (1 - t) * (1 - t) * t + 3 * (1 - t) * t * t;
    const QPointF shift = (p - evaluate(a, b, t)) / weight;
    a.outHandle += shift;
    b.inHandle += shift;
    // Each end's opposite handle then follows its mode, which can bend the neighbouring segment
    // too.
    for (auto [point, out] : {std::pair<VectorPoint*, bool>{&a, true}, {&b, false}}) {
        if (point->mode == CurveMode::Straight)
            point->mode = CurveMode::Free;
        else
            followOpposite(*point, out);
    }
}

bool VectorPath::align(const QList<int>& indices, AlignEdge edge)
{
    QList<int> valid;
    for (int i : indices) {
        // Out-of-range and repeated indices are dropped, and fewer than two left means nothing to
        // align.
        if (i >= 0 && i < pointCount() && !valid.contains(i))
            valid.append(i);
    }
    if (valid.size() < 2)
        return false;
    // The target lines come from the box of the chosen anchors only, not their handles.
    double left = points[valid.first()].anchor.x(), right = left;
    double top = points[valid.first()].anchor.y(), bottom = top;
    for (int i : valid) {
        const QPointF a = points[i].anchor;
        left = std::min(left, a.x());
        right = std::max(right, a.x());
        top = std::min(top, a.y());
        bottom = std::max(bottom, a.y());
    }
    bool moved = false;
    for (int i : valid) {
        VectorPoint& point = points[i];
        QPointF target = point.anchor;
        switch (edge) {
        case AlignEdge::Left: target.setX(left); break;
        case AlignEdge::HorizontalCenter: target.setX((left + right) / 2); break;
        case AlignEdge::Right: target.setX(right); break;
        case AlignEdge::Top: target.setY(top); break;
        case AlignEdge::VerticalMiddle: target.setY((top + bottom) / 2); break;
        case AlignEdge::Bottom: target.setY(bottom); break;
        }
        const QPointF shift = target - point.anchor;
        if (shift.isNull())
            continue;
        // The point is replaced by its translated copy; points already in place are skipped, so
        // the result tells whether anything moved.
        point = point.transformed(QTransform::fromTranslate(shift.x(), shift.y()));
        moved = true;
    }
    return moved;
}

bool VectorPath::canCut(int segmentIndex) const
{
    // Only a single-contour path can be cut. An open one keeps at least two points on each side:
    // with 5 points, segments 1 and 2 qualify, and a cut at 1 keeps points 0-1 and returns 2-4.
    if (!next(segmentIndex) || contours().size() != 1)
        return false;
    if (closed)
        return pointCount() >= 2;
    return segmentIndex >= 1 && segmentIndex <= pointCount() - 3;
}

std::optional<VectorPath> VectorPath::cut(int segmentIndex)
{
    if (!canCut(segmentIndex))
        return std::nullopt;
    if (closed) {
        // A closed path just opens at the segment: with 4 points, a cut at 1 reorders them 2, 3,
        // 0, 1, and no second path comes back.
        QList<VectorPoint> opened = points.mid(segmentIndex + 1) + points.mid(0, segmentIndex + 1);
        opened.first().hasIn = false;
        opened.first().inHandle = opened.first().anchor;
        opened.last().hasOut = false;
        opened.last().outHandle = opened.last().anchor;
        points = opened;
        closed = false;
        return std::nullopt;
    }
    VectorPath second;
    second.points = points.mid(segmentIndex + 1);
    // The new ends lose the handles that faced the cut segment.
    second.points.first().hasIn = false;
    second.points.first().inHandle = second.points.first().anchor;
    points = points.mid(0, segmentIndex + 1);
    points.last().hasOut = false;
    points.last().outHandle = points.last().anchor;
    return second;
}
