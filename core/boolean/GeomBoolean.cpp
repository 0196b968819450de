/*
 * Rotates Qt paths into a fixed working frame, cleans each into non-crossing outlines by tracing
 * winding numbers, and combines them by laying operands into one path vector and tracing once
 * under a winding predicate; toPainterPath rotates the result back. Path vectors handed between
 * these functions stay in the working frame, so one from elsewhere must pass through operand()
 * first. When tracing fails, operand() falls back to Qt's simplified polygons, and steps() retries
 * one operand at a time through step(), which uses Qt's own boolean operations.
 */
#include "core/boolean/GeomBoolean.h"

#include "core/Logging.h"
#include "core/boolean/GeomBridge.h"
#include "core/boolean/Regions.h"

#include <2geom/transforms.h>

#include <algorithm>
#include <cmath>

namespace GeomBoolean {
namespace {

const Geom::Rotate& workingFrame()
{
    // Built once on first use; operand() applies it and toPainterPath() its inverse, and the two
    // must stay paired.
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

// The same outline element for element (QPainterPath's own comparison
// forgives small differences).
bool identical(const QPainterPath& a, const QPainterPath& b)
{
    // The fill rule counts too, as the same elements fill differently under the two rules.
    if (a.fillRule() != b.fillRule() || a.elementCount() != b.elementCount())
        return false;
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element x = a.elementAt(i), y = b.elementAt(i);
        // Exact floating-point equality, so near-identical outlines are kept as distinct.
        if (x.type != y.type || x.x != y.x || x.y != y.y)
            return false;
    }
    return true;
}

} // namespace

Geom::PathVector operand(const QPainterPath& path)
{
    const Geom::PathVector paths = GeomBridge::toPathVector(path) * workingFrame();
    if (paths.empty())
        return paths;
    const bool nonzero = path.fillRule() == Qt::WindingFill;
    // The predicate mirrors the Qt fill rule: an area drawn twice over has winding 2, which
    // nonzero keeps and odd-even drops.
    std::optional<Geom::PathVector> cleaned = traced(
        paths, [nonzero](int winding) { return nonzero ? winding != 0 : winding % 2 != 0; });
    if (cleaned)
        return *cleaned;
    qCInfo(lcGeometry) << "outline could not be traced; cleaned it as polygons";
    // The polygons from simplified() are not traced again; their curves stay flattened.
    return GeomBridge::toPathVector(path.simplified()) * workingFrame();
}

QPainterPath toPainterPath(const Geom::PathVector& paths)
{
    return GeomBridge::toPainterPath(paths * workingFrame().inverse());
}

std::optional<Geom::PathVector> apply(const Geom::PathVector& a, const Geom::PathVector& b, BooleanOp op)
{
    return applyAll(a, {b}, op);
}

std::optional<Geom::PathVector> applyAll(const Geom::PathVector& done, const std::vector<Geom::PathVector>& next,
                                         BooleanOp op)
{
    Geom::PathVector all = done;
    for (const Geom::PathVector& operand : next) {
        // Reversed operands wind -1, so a point in done and one operand sums to 0, in done alone
        // to 1, and the at-least-1 test leaves done minus every operand.
        const Geom::PathVector laid = op == BooleanOp::Subtract ? operand.reversed(false) : operand;
        all.insert(all.end(), laid.begin(), laid.end());
    }
    // Counts done as well; for done plus two operands, count is 3, and a point inside only two of
    // them (winding 2) is dropped, which holds only while each cleaned operand winds +1.
    const int count = int(next.size()) + 1;
    switch (op) {
    case BooleanOp::None:
    case BooleanOp::Union:
    case BooleanOp::Subtract:
        return traced(all, [](int winding) { return winding >= 1; });
    case BooleanOp::Intersect:
        return traced(all, [count](int winding) { return winding >= count; });
    case BooleanOp::Difference:
        return traced(all, [](int winding) { return winding % 2 != 0; });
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
        // Both one-sided differences joined give what either covers but not both.
        return a.subtracted(b).united(b.subtracted(a));
    }
    return {};
}

Geom::PathVector step(const Geom::PathVector& done, const QPainterPath& next, BooleanOp op)
{
    if (std::optional<Geom::PathVector> result = apply(done, operand(next), op))
        return *result;
    qCInfo(lcGeometry) << "boolean operation fell back to polygons";
    // The fallback reads `done` back as an odd-even Qt path, and its answer is cleaned again so
    // the fold can continue.
    return operand(fallback(toPainterPath(done), next, op));
}

Geom::PathVector steps(const Geom::PathVector& done, const QList<QPainterPath>& next, BooleanOp op)
{
    // Taking from or intersecting with nothing stays nothing, so no tracing is done.
    if ((op == BooleanOp::Subtract || op == BooleanOp::Intersect) && done.empty())
        return done;
    QList<QPainterPath> distinct;
    for (const QPainterPath& path : next) {
        const bool repeat = std::any_of(distinct.begin(), distinct.end(),
                                        [&](const QPainterPath& kept) { return identical(kept, path); });
        // For Difference a repeat is kept, since two equal copies cancel each other.
        if (op == BooleanOp::Difference || !repeat)
            distinct.append(path);
    }
    std::vector<Geom::PathVector> operands;
    for (const QPainterPath& path : distinct)
        operands.push_back(operand(path));
    if (std::optional<Geom::PathVector> result = applyAll(done, operands, op))
        return *result;
    // The fold retries only the deduplicated operands, in order.
    Geom::PathVector folded = done;
    for (const QPainterPath& path : distinct)
        folded = step(folded, path, op);
    return folded;
}

bool isEmpty(const Geom::PathVector& paths)
{
    // The absolute value allows for either orientation.
    return paths.empty() || std::abs(GeomBridge::area(paths)) < 1e-6;
}

} // namespace GeomBoolean
