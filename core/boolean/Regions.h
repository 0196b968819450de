#pragma once

#include <2geom/pathvector.h>

#include <functional>
#include <optional>

// Regions described by winding numbers, traced back into outlines.
//
// Every boolean operation here reduces to one question asked of a set of
// closed paths: which points does a predicate on the winding number accept?
// Nonzero filling accepts any winding but 0, even-odd the odd ones; once each
// operand is cleaned so it winds +1 inside and 0 outside, laying two operands
// together makes union "at least 1", intersection "2", difference "exactly 1",
// and subtraction the same as union with the second operand reversed.
//
// The answer is traced by cutting every curve where another crosses or
// touches it, keeping the pieces whose two sides the predicate tells apart,
// turning each so the accepted side winds +1, and chaining them into closed
// paths that never cross. Curves stay curves (pieces of the input curves);
// coincident edges, shared borders and repeated outlines are handled because
// each piece is judged by the points just beside it. Consecutive pieces of a
// path that nothing crosses or touches in between form a run, judged once; a
// path that nothing crosses or touches at all is kept or dropped whole.
//
// lib2geom supplies curve intersections and per-curve winding. Its horizontal
// rays misjudge points level with a horizontal tangent, so callers pass paths
// turned into a working frame at an odd angle (see GeomBoolean).
namespace Regions {

using Predicate = std::function<bool(int winding)>;

// The outline of the points whose winding number in `paths` the predicate
// accepts. Absent when the pieces do not close up into paths (numerical
// trouble), so the caller can fall back to something coarser.
// Pure function; thread-safe.
std::optional<Geom::PathVector> boundary(const Geom::PathVector& paths, const Predicate& inside);

} // namespace Regions
