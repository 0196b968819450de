#pragma once

#include "core/Result.h"
#include "core/model/ModelEnums.h"

#include <QList>
#include <QPainterPath>

// Boolean operations on filled outlines, done by lib2geom with curves kept as
// curves. Paths are in any one coordinate space (page units in practice); each
// operand is read with its own fill rule, so nonzero paths whose parts overlap
// fill as they draw. Results never cross themselves and use the odd-even rule.
// Pure functions: safe on any thread.
namespace PathBoolean {

// `a` op `b`: Union, Subtract (a minus b), Intersect, Difference (what either
// covers but not both). None lays `b` over `a` with a's fill rule, as a
// combined shape without an operation draws. A result that covers nothing is
// a failure with the message "Nothing is left of those shapes".
Result<QPainterPath> combine(const QPainterPath& a, const QPainterPath& b, BooleanOp op);

// Folds the operands bottom first: the first is the base and each one above it
// is applied to what came before, so Subtract takes every later operand away
// from the first. One operand is returned normalised; none is a failure.
Result<QPainterPath> fold(const QList<QPainterPath>& operands, BooleanOp op);

// The same with an operation per operand (the first operand's is not used).
// When every operation is None the operands are laid together with the first
// one's fill rule; otherwise None joins like Union.
struct Step {
    QPainterPath path;
    BooleanOp op = BooleanOp::Union;
};
Result<QPainterPath> fold(const QList<Step>& steps);

// The same region as `path` (under its own fill rule) drawn as outlines that
// never cross, with the odd-even rule. Curves stay curves.
QPainterPath normalized(const QPainterPath& path);

// The area `path` fills under its own fill rule, in square units.
double area(const QPainterPath& path);

} // namespace PathBoolean
