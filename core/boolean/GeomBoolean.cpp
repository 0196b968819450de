#include "core/boolean/GeomBoolean.h"

#include "core/Logging.h"
#include "core/boolean/GeomBridge.h"
#include "core/boolean/Regions.h"

#include <2geom/transforms.h>

#include <cmath>

namespace GeomBoolean {
namespace {

const Geom::Rotate& workingFrame()
{
    static const Geom::Rotate frame(0.4137);
    return frame;
}

// lib2geom throws its own error types (not all std::exception) on curves it
// cannot intersect; that counts as an outline that cannot be traced.
std::optional<Geom::PathVector> traced(const Geom::PathVector& paths, const Regions::Predicate& inside)
{
    try {
        return Regions::boundary(paths, inside);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

Geom::PathVector operand(const QPainterPath& path)
{
    const Geom::PathVector paths = GeomBridge::toPathVector(path) * workingFrame();
    if (paths.empty())
        return paths;
    const bool nonzero = path.fillRule() == Qt::WindingFill;
    std::optional<Geom::PathVector> cleaned = traced(
        paths, [nonzero](int winding) { return nonzero ? winding != 0 : winding % 2 != 0; });
    if (cleaned)
        return *cleaned;
    qCInfo(lcGeometry) << "outline could not be traced; cleaned it as polygons";
    return GeomBridge::toPathVector(path.simplified()) * workingFrame();
}

QPainterPath toPainterPath(const Geom::PathVector& paths)
{
    return GeomBridge::toPainterPath(paths * workingFrame().inverse());
}

std::optional<Geom::PathVector> apply(const Geom::PathVector& a, const Geom::PathVector& b, BooleanOp op)
{
    Geom::PathVector both = a;
    const Geom::PathVector second = op == BooleanOp::Subtract ? b.reversed(false) : b;
    both.insert(both.end(), second.begin(), second.end());
    switch (op) {
    case BooleanOp::None:
    case BooleanOp::Union:
    case BooleanOp::Subtract:
        return traced(both, [](int winding) { return winding >= 1; });
    case BooleanOp::Intersect:
        return traced(both, [](int winding) { return winding >= 2; });
    case BooleanOp::Difference:
        return traced(both, [](int winding) { return winding == 1; });
    }
    return std::nullopt;
}

QPainterPath fallback(const QPainterPath& a, const QPainterPath& b, BooleanOp op)
{
    switch (op) {
    case BooleanOp::None:
    case BooleanOp::Union:
        return a.united(b);
    case BooleanOp::Subtract:
        return a.subtracted(b);
    case BooleanOp::Intersect:
        return a.intersected(b);
    case BooleanOp::Difference:
        return a.subtracted(b).united(b.subtracted(a));
    }
    return {};
}

Geom::PathVector step(const Geom::PathVector& done, const QPainterPath& next, BooleanOp op)
{
    if (std::optional<Geom::PathVector> result = apply(done, operand(next), op))
        return *result;
    qCInfo(lcGeometry) << "boolean operation fell back to polygons";
    return operand(fallback(toPainterPath(done), next, op));
}

bool isEmpty(const Geom::PathVector& paths)
{
    return paths.empty() || std::abs(GeomBridge::area(paths)) < 1e-6;
}

} // namespace GeomBoolean
