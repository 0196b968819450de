#include "core/boolean/GeomBridge.h"

#include <2geom/bezier-curve.h>
#include <2geom/choose.h>
#include <2geom/sbasis-to-bezier.h>

#include <cmath>

namespace GeomBridge {
namespace {

// lib2geom keeps the binomial coefficients its Bézier arithmetic uses in one process-wide
// table that it grows, unguarded, whenever a larger one is asked for: threads working on
// curves at once corrupted the heap growing it together. It is grown here once, under the
// guard of a local static, to more rows than the arithmetic on cubic curves asks for,
// before any curve reaches lib2geom; from then on every thread only reads it.
constexpr unsigned kBinomialRows = 64;

void growBinomialTable()
{
    static const bool grown = Geom::choose<double>(kBinomialRows, 0) > 0;
    Q_UNUSED(grown);
}

bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

Geom::Point toGeom(const QPointF& p)
{
    return Geom::Point(p.x(), p.y());
}

QPointF toQt(const Geom::Point& p)
{
    return QPointF(p.x(), p.y());
}

// Collects one subpath; gives up on the subpath when a coordinate is unusable.
class SubpathBuilder {
public:
    void start(const QPointF& p)
    {
        m_path = Geom::Path(toGeom(p));
        m_valid = finite(p);
        m_started = true;
    }
    void lineTo(const QPointF& p)
    {
        if (!accept({p}))
            return;
        if (toGeom(p) != m_path.finalPoint())
            m_path.appendNew<Geom::LineSegment>(toGeom(p));
    }
    void cubicTo(const QPointF& c1, const QPointF& c2, const QPointF& p)
    {
        if (!accept({c1, c2, p}))
            return;
        const Geom::Point from = m_path.finalPoint();
        if (toGeom(c1) == from && toGeom(c2) == from && toGeom(p) == from)
            return;
        m_path.appendNew<Geom::CubicBezier>(toGeom(c1), toGeom(c2), toGeom(p));
    }
    void finish(Geom::PathVector& out)
    {
        if (!m_started || !m_valid || m_path.empty())
            return;
        // A last line back onto the start is the closing segment itself.
        if (m_path.size_open() > 1 && m_path.back_open().isLineSegment()
            && m_path.finalPoint() == m_path.initialPoint())
            m_path.erase_last();
        m_path.close(true);
        const Geom::OptRect bounds = m_path.boundsFast();
        if (!bounds || bounds->hasZeroArea())
            return;
        out.push_back(m_path);
        m_started = false;
    }

private:
    bool accept(std::initializer_list<QPointF> points)
    {
        for (const QPointF& p : points)
            m_valid = m_valid && finite(p);
        return m_started && m_valid;
    }

    Geom::Path m_path;
    bool m_valid = false;
    bool m_started = false;
};

void appendCurve(QPainterPath& out, const Geom::Curve& curve)
{
    if (curve.isLineSegment()) {
        out.lineTo(toQt(curve.finalPoint()));
        return;
    }
    if (auto bezier = dynamic_cast<const Geom::BezierCurve*>(&curve)) {
        if (bezier->order() == 2) {
            out.quadTo(toQt((*bezier)[1]), toQt((*bezier)[2]));
            return;
        }
        if (bezier->order() == 3) {
            out.cubicTo(toQt((*bezier)[1]), toQt((*bezier)[2]), toQt((*bezier)[3]));
            return;
        }
    }
    // Arcs and higher orders: refit as cubics within a hundredth of a unit.
    const Geom::Path cubics = Geom::cubicbezierpath_from_sbasis(curve.toSBasis(), 0.01);
    for (const Geom::Curve& piece : cubics)
        appendCurve(out, piece);
}

} // namespace

Geom::PathVector toPathVector(const QPainterPath& path)
{
    growBinomialTable();
    Geom::PathVector out;
    SubpathBuilder builder;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            builder.finish(out);
            builder.start(e);
            break;
        case QPainterPath::LineToElement:
            builder.lineTo(e);
            break;
        case QPainterPath::CurveToElement:
            if (i + 2 < path.elementCount()) {
                builder.cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    builder.finish(out);
    return out;
}

QPainterPath toPainterPath(const Geom::PathVector& paths)
{
    QPainterPath out;
    out.setFillRule(Qt::OddEvenFill);
    for (const Geom::Path& path : paths) {
        if (path.empty())
            continue;
        out.moveTo(toQt(path.initialPoint()));
        for (auto it = path.begin(); it != path.end_closed(); ++it) {
            if (it->isDegenerate())
                continue;
            appendCurve(out, *it);
        }
        out.closeSubpath();
    }
    return out;
}

double signedArea(const Geom::Path& path)
{
    // Green's theorem: half the integral of x dy - y dx. For a cubic it is a
    // fixed sum of the cross products of its control points; other curves are
    // integrated by three-point Gauss-Legendre, exact up to quintics.
    static constexpr double nodes[3] = {0.1127016653792583, 0.5, 0.8872983346207417};
    static constexpr double weights[3] = {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0};
    const auto x = [](const Geom::Point& a, const Geom::Point& b) { return a.x() * b.y() - a.y() * b.x(); };
    double twice = 0;
    for (auto it = path.begin(); it != path.end_closed(); ++it) {
        const Geom::Curve& curve = *it;
        if (curve.isLineSegment()) {
            twice += x(curve.initialPoint(), curve.finalPoint());
            continue;
        }
        if (const auto* cubic = dynamic_cast<const Geom::CubicBezier*>(&curve)) {
            const Geom::Point p0 = (*cubic)[0], p1 = (*cubic)[1], p2 = (*cubic)[2], p3 = (*cubic)[3];
            twice += (6 * x(p0, p1) + 3 * x(p0, p2) + x(p0, p3) + 3 * x(p1, p2) + 3 * x(p1, p3) + 6 * x(p2, p3)) / 10;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const std::vector<Geom::Point> pd = curve.pointAndDerivatives(nodes[k], 1);
            twice += weights[k] * (pd[0].x() * pd[1].y() - pd[0].y() * pd[1].x());
        }
    }
    return twice / 2;
}

double area(const Geom::PathVector& paths)
{
    double total = 0;
    for (const Geom::Path& path : paths)
        total += signedArea(path);
    return total;
}

} // namespace GeomBridge
