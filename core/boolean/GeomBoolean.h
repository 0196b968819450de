#pragma once

#include "core/model/ModelEnums.h"

#include <QPainterPath>

#include <2geom/pathvector.h>

#include <optional>
#include <vector>

// Boolean operations on lib2geom path vectors, for the code in core/boolean
// that folds many operands without going back to Qt between steps.
//
// lib2geom decides inside and outside by casting horizontal rays, which go
// wrong when a ray grazes a horizontal tangent or runs along a horizontal
// edge; the rectangles and circles people draw are full of both. Operands are
// therefore turned into a working frame at an odd angle, and results turned back.
namespace GeomBoolean {

// An operand in the working frame, cleaned: closed paths that never cross,
// winding +1 where `path` fills under its own fill rule and 0 elsewhere.
Geom::PathVector operand(const QPainterPath& path);

// A cleaned path vector in the working frame back as a Qt path (odd-even rule).
QPainterPath toPainterPath(const Geom::PathVector& paths);

// `a` op `b` for Union, Subtract (a minus b), Intersect and Difference (what
// either covers but not both); None is taken as Union. Both must be cleaned
// (from operand() or an earlier result); so is the answer. Absent when the
// outline cannot be traced, so the caller can fall back to polygons.
std::optional<Geom::PathVector> apply(const Geom::PathVector& a, const Geom::PathVector& b, BooleanOp op);

// The same on Qt paths, used when tracing fails: the answer is right but its
// curves come back as short lines.
QPainterPath fallback(const QPainterPath& a, const QPainterPath& b, BooleanOp op);

// `done` op each of `next` in turn, all traced at once: with cleaned operands
// a run of one operation is one winding predicate (a union of many is
// "at least 1", a run of subtractions the same with the others reversed, an
// intersection of k more "at least k + 1", a chain of differences the odd
// windings). Absent when the outline cannot be traced.
std::optional<Geom::PathVector> applyAll(const Geom::PathVector& done, const std::vector<Geom::PathVector>& next,
                                         BooleanOp op);

// One step of a fold: apply() when it can trace the outline, else the
// polygon fallback with `next` read under its own fill rule.
Geom::PathVector step(const Geom::PathVector& done, const QPainterPath& next, BooleanOp op);

// Several steps of one operation: repeats of an operand are left out where
// the operation makes them change nothing (all but Difference), the rest are
// traced at once, and when that fails each is taken as a step() of its own.
Geom::PathVector steps(const Geom::PathVector& done, const QList<QPainterPath>& next, BooleanOp op);

// What counts as nothing: an area below a millionth of a square unit.
bool isEmpty(const Geom::PathVector& paths);

} // namespace GeomBoolean
