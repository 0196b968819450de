#include "core/boolean/CurveCrossings.h"

#include <2geom/bezier-curve.h>

#include <algorithm>
#include <cmath>

namespace CurveCrossings {
namespace {

bool atEnd(double t)
{
    return t <= endSlack || t >= 1 - endSlack;
}

Geom::Point endPoint(const Geom::Curve& c, double t)
{
    return t <= endSlack ? c.initialPoint() : c.finalPoint();
}

void markEnd(SourceCurve& c, double t)
{
    (t <= endSlack ? c.startTouched : c.endTouched) = true;
}

void readControlPoints(SourceCurve& c)
{
    const auto* bezier = dynamic_cast<const Geom::BezierCurve*>(c.curve);
    if (!bezier || bezier->order() > 3)
        return;
    c.controlCount = int(bezier->order()) + 1;
    for (int i = 0; i < c.controlCount; ++i)
        c.control[size_t(i)] = (*bezier)[unsigned(i)];
}

// Two curves of one path that follow each other meet at their shared end;
// that meeting is no crossing.
bool sharedJoint(const SourceCurve& a, const SourceCurve& b, double ta, double tb)
{
    if (a.path != b.path)
        return false;
    const bool aThenB = (a.index + 1) % a.count == b.index;
    const bool bThenA = (b.index + 1) % b.count == a.index;
    return (aThenB && ta >= 1 - endSlack && tb <= endSlack) || (bThenA && tb >= 1 - endSlack && ta <= endSlack);
}

// True when `a`, followed by `b` in its path, provably meets `b` only at
// their joint and neither's far end comes within `tolerance` of the other:
// a line through the joint, halfway between the two tangents, has every
// other control point of `a` more than `tolerance` on one side and every
// other one of `b` on the other. Each curve lies in its control points'
// hull, so nothing but the joint can meet.
bool onlyJointShared(const SourceCurve& a, const SourceCurve& b, double tolerance)
{
    if (a.controlCount < 2 || b.controlCount < 2 || a.count <= 2)
        return false;
    const Geom::Point joint = a.control[size_t(a.controlCount - 1)];
    if (b.control[0] != joint)
        return false;
    Geom::Point into, outOf;
    for (int i = a.controlCount - 2; i >= 0 && into == Geom::Point(); --i)
        into = joint - a.control[size_t(i)];
    for (int i = 1; i < b.controlCount && outOf == Geom::Point(); ++i)
        outOf = b.control[size_t(i)] - joint;
    if (into == Geom::Point() || outOf == Geom::Point())
        return false;
    const auto unit = [](const Geom::Point& v) { return v / std::sqrt(Geom::dot(v, v)); };
    Geom::Point normal = unit(into) + unit(outOf);
    if (Geom::dot(normal, normal) < 1e-12)
        return false;
    normal = unit(normal);
    for (int i = 0; i + 1 < a.controlCount; ++i) {
        if (Geom::dot(a.control[size_t(i)] - joint, normal) >= -tolerance)
            return false;
    }
    for (int i = 1; i < b.controlCount; ++i) {
        if (Geom::dot(b.control[size_t(i)] - joint, normal) <= tolerance)
            return false;
    }
    return true;
}

bool neighboursMeetingOnlyAtJoint(const SourceCurve& a, const SourceCurve& b, double tolerance)
{
    if (a.path != b.path)
        return false;
    if ((a.index + 1) % a.count == b.index)
        return onlyJointShared(a, b, tolerance);
    if ((b.index + 1) % b.count == a.index)
        return onlyJointShared(b, a, tolerance);
    return false;
}

// Lines and quadratics never cross themselves; nor does a cubic whose control
// polygon runs forward along its chord, as it moves monotonically that way.
bool cannotCrossItself(const SourceCurve& c)
{
    if (c.controlCount == 2 || c.controlCount == 3)
        return true;
    if (c.controlCount != 4)
        return false;
    const Geom::Point chord = c.control[3] - c.control[0];
    for (size_t i = 0; i < 3; ++i) {
        if (Geom::dot(c.control[i + 1] - c.control[i], chord) <= 0)
            return false;
    }
    return true;
}

// The same curve twice, either way round (an outline drawn twice): they
// meet everywhere, so nothing cuts them, and the pieces' judging and
// deduplication treat them as one.
bool sameCurve(SourceCurve& a, SourceCurve& b)
{
    const int n = a.controlCount;
    if (n == 0 || n != b.controlCount)
        return false;
    const bool forward = std::equal(a.control.begin(), a.control.begin() + n, b.control.begin());
    const bool backward = std::equal(a.control.begin(), a.control.begin() + n, b.control.rbegin() + (4 - n));
    if (!forward && !backward)
        return false;
    a.startTouched = a.endTouched = b.startTouched = b.endTouched = true;
    return true;
}

double distanceToLine(const Geom::Point& p, const Geom::Point& from, const Geom::Point& to)
{
    const Geom::Point along = to - from;
    const double length = along.length();
    return length > 0 ? std::abs(Geom::cross(p - from, along)) / length : Geom::distance(p, from);
}

// Two straight edges on one line (shared or overlapping borders) cross
// nowhere; where their ends lie on each other is for the touch test. Left
// to the intersector, the rounding of the working frame's turn makes them
// cross at a tiny angle somewhere along the overlap.
bool onOneLine(const SourceCurve& a, const SourceCurve& b, double tolerance)
{
    if (a.controlCount != 2 || b.controlCount != 2)
        return false;
    const auto& p = a.control;
    const auto& q = b.control;
    return distanceToLine(q[0], p[0], p[1]) <= tolerance && distanceToLine(q[1], p[0], p[1]) <= tolerance
        && distanceToLine(p[0], q[0], q[1]) <= tolerance && distanceToLine(p[1], q[0], q[1]) <= tolerance;
}

void recordCrossings(SourceCurve& a, SourceCurve& b, double tolerance)
{
    if (onOneLine(a, b, tolerance))
        return;
    for (const Geom::CurveIntersection& x : a.curve->intersect(*b.curve)) {
        const double ta = x.first, tb = x.second;
        if (sharedJoint(a, b, ta, tb))
            continue;
        if (atEnd(ta))
            markEnd(a, ta);
        if (atEnd(tb))
            markEnd(b, tb);
        if (atEnd(ta) && atEnd(tb))
            continue;
        // Where one side meets at its end, that end is the exact meeting point.
        const Geom::Point p = atEnd(tb) ? endPoint(*b.curve, tb) : atEnd(ta) ? endPoint(*a.curve, ta) : x.point();
        if (!atEnd(ta))
            a.cuts.push_back({ta, p});
        if (!atEnd(tb))
            b.cuts.push_back({tb, p});
    }
}

// An end of `from` lying on `onto` (shared borders, overlapping straight
// edges) cuts `onto` there; lib2geom reports no crossing for collinear overlaps.
void recordTouches(SourceCurve& onto, SourceCurve& from, double tolerance)
{
    Geom::Rect reach = onto.bounds;
    reach.expandBy(tolerance);
    for (const double fromT : {0.0, 1.0}) {
        const Geom::Point end = from.curve->pointAt(fromT);
        if (!reach.contains(end))
            continue;
        const double t = onto.curve->nearestTime(end);
        if (Geom::distance(onto.curve->pointAt(t), end) > tolerance || sharedJoint(onto, from, t, fromT))
            continue;
        markEnd(from, fromT);
        if (atEnd(t))
            markEnd(onto, t);
        else
            onto.cuts.push_back({t, end});
    }
}

void recordSelfCrossings(SourceCurve& c)
{
    if (cannotCrossItself(c))
        return;
    for (const Geom::CurveIntersection& x : c.curve->intersectSelf()) {
        if (!atEnd(x.first) && !atEnd(x.second)) {
            c.cuts.push_back({x.first, x.point()});
            c.cuts.push_back({x.second, x.point()});
        }
    }
}

} // namespace

std::vector<SourceCurve> collect(const Geom::PathVector& paths)
{
    std::vector<SourceCurve> out;
    std::vector<const Geom::Curve*> curves;
    for (std::size_t p = 0; p < paths.size(); ++p) {
        curves.clear();
        for (auto it = paths[p].begin(); it != paths[p].end_closed(); ++it) {
            if (!it->isDegenerate())
                curves.push_back(&*it);
        }
        for (std::size_t i = 0; i < curves.size(); ++i) {
            out.push_back({curves[i], p, i, curves.size(), curves[i]->boundsFast()});
            readControlPoints(out.back());
        }
    }
    return out;
}

void find(std::vector<SourceCurve>& curves, double tolerance)
{
    // The sweep runs left to right over boxes widened by the tolerance; the
    // boxes still open are kept side by side, apart from the curves.
    struct Open {
        Geom::Rect reach;
        std::size_t index;
    };
    std::vector<Open> boxes(curves.size());
    for (std::size_t i = 0; i < curves.size(); ++i) {
        boxes[i] = {curves[i].bounds, i};
        boxes[i].reach.expandBy(tolerance);
    }
    std::sort(boxes.begin(), boxes.end(), [](const Open& a, const Open& b) { return a.reach.left() < b.reach.left(); });
    std::vector<Open> open;
    for (const Open& box : boxes) {
        SourceCurve& current = curves[box.index];
        std::erase_if(open, [&](const Open& o) { return o.reach.right() < box.reach.left(); });
        for (const Open& o : open) {
            if (!o.reach.intersects(current.bounds))
                continue;
            SourceCurve& other = curves[o.index];
            if (neighboursMeetingOnlyAtJoint(current, other, tolerance) || sameCurve(current, other))
                continue;
            recordCrossings(current, other, tolerance);
            recordTouches(current, other, tolerance);
            recordTouches(other, current, tolerance);
        }
        recordSelfCrossings(current);
        open.push_back(box);
    }
}

} // namespace CurveCrossings
