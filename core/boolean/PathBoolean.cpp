#include "core/boolean/PathBoolean.h"

#include "core/Logging.h"
#include "core/boolean/GeomBoolean.h"
#include "core/boolean/GeomBridge.h"

namespace PathBoolean {
namespace {

Failure nothingLeft()
{
    return Failure{QStringLiteral("Nothing is left of those shapes")};
}

QPainterPath laidTogether(const QList<QPainterPath>& operands)
{
    QPainterPath out;
    out.setFillRule(operands.first().fillRule());
    for (const QPainterPath& path : operands)
        out.addPath(path);
    return out;
}

// Applies one step on lib2geom, or on Qt's own clipper when lib2geom gives up;
// either way the running result stays a lib2geom path vector.
Geom::PathVector step(const Geom::PathVector& done, const QPainterPath& next, BooleanOp op)
{
    const Geom::PathVector operand = GeomBoolean::operand(next);
    if (std::optional<Geom::PathVector> result = GeomBoolean::apply(done, operand, op))
        return *result;
    qCInfo(lcGeometry) << "boolean operation fell back to polygons";
    const QPainterPath flat = GeomBoolean::fallback(GeomBoolean::toPainterPath(done), next, op);
    return GeomBoolean::operand(flat);
}

} // namespace

Result<QPainterPath> combine(const QPainterPath& a, const QPainterPath& b, BooleanOp op)
{
    return fold({a, b}, op);
}

Result<QPainterPath> fold(const QList<QPainterPath>& operands, BooleanOp op)
{
    if (operands.isEmpty())
        return nothingLeft();
    if (op == BooleanOp::None) {
        QPainterPath together = laidTogether(operands);
        if (area(together) < 1e-6)
            return nothingLeft();
        return together;
    }
    Geom::PathVector done = GeomBoolean::operand(operands.first());
    for (qsizetype i = 1; i < operands.size(); ++i)
        done = step(done, operands[i], op);
    if (GeomBoolean::isEmpty(done))
        return nothingLeft();
    return GeomBoolean::toPainterPath(done);
}

QPainterPath normalized(const QPainterPath& path)
{
    return GeomBoolean::toPainterPath(GeomBoolean::operand(path));
}

double area(const QPainterPath& path)
{
    return GeomBridge::area(GeomBoolean::operand(path));
}

} // namespace PathBoolean
