#pragma once

// Shapes and measurements shared by the boolean tests: sample points, the
// distance from a point to a path's outline, and a few test shapes.

#include <QPainterPath>
#include <QPointF>
#include <QRandomGenerator>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace shapes {

// The outline of a path as a dense polyline per subpath, curves cut into
// `perCurve` pieces (much finer than QPainterPath's own flattening).
inline std::vector<std::vector<QPointF>> outline(const QPainterPath& path, int perCurve = 48)
{
    std::vector<std::vector<QPointF>> rings;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            rings.push_back({QPointF(e)});
        } else if (e.isLineTo()) {
            rings.back().push_back(QPointF(e));
        } else if (e.isCurveTo()) {
            const QPointF p0 = rings.back().back(), c1 = e, c2 = path.elementAt(i + 1), p3 = path.elementAt(i + 2);
            for (int k = 1; k <= perCurve; ++k) {
                const double t = double(k) / perCurve, u = 1 - t;
                rings.back().push_back(u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p3);
            }
            i += 2;
        }
    }
    for (auto& ring : rings)
        ring.push_back(ring.front());
    return rings;
}

inline double segmentDistance(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    const QPointF d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

inline double distanceToOutline(const QPointF& p, const std::vector<std::vector<QPointF>>& rings)
{
    double best = std::numeric_limits<double>::infinity();
    for (const auto& ring : rings) {
        for (size_t i = 1; i < ring.size(); ++i)
            best = std::min(best, segmentDistance(p, ring[i - 1], ring[i]));
    }
    return best;
}

inline QPointF randomPoint(QRandomGenerator& random, const QRectF& area)
{
    return {area.left() + random.generateDouble() * area.width(), area.top() + random.generateDouble() * area.height()};
}

inline QPainterPath circle(QPointF centre, double radius, Qt::FillRule rule = Qt::WindingFill)
{
    QPainterPath path;
    path.setFillRule(rule);
    path.addEllipse(centre, radius, radius);
    return path;
}

inline QPainterPath rectangle(const QRectF& rect, Qt::FillRule rule = Qt::WindingFill)
{
    QPainterPath path;
    path.setFillRule(rule);
    path.addRect(rect);
    return path;
}

// A five-pointed star drawn in one stroke: its centre is filled under the
// nonzero rule and empty under odd-even.
inline QPainterPath pentagram(QPointF centre, double radius, Qt::FillRule rule)
{
    QPainterPath path;
    path.setFillRule(rule);
    for (int i = 0; i < 5; ++i) {
        const double angle = qDegreesToRadians(-90.0 + i * 144.0);
        const QPointF p = centre + radius * QPointF(std::cos(angle), std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// A wavy closed curve of `segments` cubic pieces around a centre.
inline QPainterPath blob(QRandomGenerator& random, QPointF centre, double radius, int segments)
{
    QPainterPath path;
    std::vector<QPointF> anchors;
    for (int i = 0; i < segments; ++i) {
        const double angle = 2 * M_PI * i / segments;
        const double r = radius * (0.75 + 0.25 * random.generateDouble());
        anchors.push_back(centre + r * QPointF(std::cos(angle), std::sin(angle)));
    }
    path.moveTo(anchors[0]);
    for (int i = 0; i < segments; ++i) {
        const QPointF a = anchors[size_t(i)], b = anchors[size_t((i + 1) % segments)];
        const QPointF normal(-(b - a).y(), (b - a).x());
        const double bulge = (random.generateDouble() - 0.5) * 0.8;
        path.cubicTo(a + (b - a) / 3 + bulge * normal, a + 2 * (b - a) / 3 - bulge * normal, b);
    }
    path.closeSubpath();
    return path;
}

// A smooth closed curve of `segments` cubic pieces through points on
// r(θ) = radius · (1 + amplitude · sin(waves · θ)), tangent-continuous throughout.
inline QPainterPath wave(QPointF centre, double radius, int segments, int waves, double amplitude)
{
    std::vector<QPointF> p;
    for (int i = 0; i < segments; ++i) {
        const double angle = 2 * M_PI * i / segments;
        const double r = radius * (1 + amplitude * std::sin(waves * angle));
        p.push_back(centre + r * QPointF(std::cos(angle), std::sin(angle)));
    }
    const auto at = [&](int i) { return p[size_t((i + segments) % segments)]; };
    QPainterPath path;
    path.moveTo(p[0]);
    for (int i = 0; i < segments; ++i)
        path.cubicTo(at(i) + (at(i + 1) - at(i - 1)) / 6, at(i + 1) - (at(i + 2) - at(i)) / 6, at(i + 1));
    path.closeSubpath();
    return path;
}

inline int curveCount(const QPainterPath& path)
{
    int count = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        count += path.elementAt(i).isCurveTo() ? 1 : 0;
    return count;
}

} // namespace shapes
