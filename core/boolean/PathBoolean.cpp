#include "core/boolean/PathBoolean.h"

#include "core/boolean/GeomBoolean.h"
#include "core/boolean/GeomBridge.h"

namespace PathBoolean {
namespace {

Failure nothingLeft()
{
    return Failure{QStringLiteral("Nothing is left of those shapes")};
}

// Steps of one operation are traced together, a few dozen at a time: enough
// to spare re-tracing a growing result after every operand, few enough that
// a pile of overlapping operands does not make one huge trace. Intersections
// go one at a time, as their result only shrinks.
qsizetype batchSize(BooleanOp op)
{
    return op == BooleanOp::Intersect ? 1 : 32;
}

BooleanOp joining(BooleanOp op)
{
    return op == BooleanOp::None ? BooleanOp::Union : op;
}

} // namespace

Result<QPainterPath> combine(const QPainterPath& a, const QPainterPath& b, BooleanOp op)
{
    return fold({a, b}, op);
}

Result<QPainterPath> fold(const QList<QPainterPath>& operands, BooleanOp op)
{
    QList<Step> steps;
    for (const QPainterPath& path : operands)
        steps.append({path, op});
    return fold(steps);
}

Result<QPainterPath> fold(const QList<Step>& steps)
{
    if (steps.isEmpty())
        return nothingLeft();
    const bool together = std::all_of(steps.begin() + 1, steps.end(),
                                      [](const Step& s) { return s.op == BooleanOp::None; });
    if (together && steps.size() > 1) {
        QPainterPath laid;
        laid.setFillRule(steps.first().path.fillRule());
        for (const Step& s : steps)
            laid.addPath(s.path);
        if (area(laid) < 1e-6)
            return nothingLeft();
        return laid;
    }
    Geom::PathVector done = GeomBoolean::operand(steps.first().path);
    for (qsizetype i = 1; i < steps.size();) {
        const BooleanOp op = joining(steps[i].op);
        QList<QPainterPath> batch;
        for (; i < steps.size() && joining(steps[i].op) == op && batch.size() < batchSize(op); ++i)
            batch.append(steps[i].path);
        done = GeomBoolean::steps(done, batch, op);
    }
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
