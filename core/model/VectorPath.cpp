#include "core/model/VectorPath.h"

namespace {

bool segmentIsCurved(const VectorPoint& a, const VectorPoint& b)
{
    return a.hasOut || b.hasIn;
}

void addSegment(QPainterPath& path, const VectorPoint& a, const VectorPoint& b)
{
    if (segmentIsCurved(a, b))
        path.cubicTo(a.hasOut ? a.outHandle : a.anchor, b.hasIn ? b.inHandle : b.anchor, b.anchor);
    else
        path.lineTo(b.anchor);
}

} // namespace

VectorPoint VectorPoint::transformed(const QTransform& transform) const
{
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
    return toPainterPath().boundingRect();
}

QPainterPath VectorPath::toPainterPath(WindingRule rule) const
{
    QPainterPath path;
    path.setFillRule(rule == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    for (auto [first, last] : contours()) {
        path.moveTo(points[first].anchor);
        for (int i = first + 1; i <= last; ++i)
            addSegment(path, points[i - 1], points[i]);
        if (closed) {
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
        if (firstContour)
            result.closed = true;
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            finishContour();
            if (contourStart >= 0)
                firstContour = false;
            contourStart = int(result.points.size());
            VectorPoint p = VectorPoint::corner(e);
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
        p.mode = i < modes.size() ? modes[i] : (p.hasIn || p.hasOut ? CurveMode::Free : CurveMode::Straight);
        if (i < radii.size())
            p.cornerRadius = radii[i];
    }
    return result;
}

VectorPath VectorPath::transformed(const QTransform& transform) const
{
    VectorPath result = *this;
    for (VectorPoint& p : result.points)
        p = p.transformed(transform);
    return result;
}
