#pragma once

#include <QPainterPath>

#include <2geom/pathvector.h>

// The one place where Qt paths meet lib2geom. Only core/boolean includes this
// header; everything above it works with QPainterPath.
//
// Both directions keep curves as curves: lines stay line segments and cubic
// Béziers stay cubic Béziers (QPainterPath stores quadratics as cubics).
// Coordinates are passed through unchanged (page units in, page units out).
namespace GeomBridge {

// Every subpath becomes a closed Geom::Path, as filling closes it. Zero-length
// segments and subpaths without extent are dropped, and non-finite
// coordinates drop the subpath that holds them, so lib2geom never sees them.
// The fill rule is not carried: lib2geom reads the result even-odd.
Geom::PathVector toPathVector(const QPainterPath& path);

// Each Geom::Path becomes a closed subpath; the result uses the odd-even fill
// rule, which is how lib2geom's output is meant to be read.
QPainterPath toPainterPath(const Geom::PathVector& paths);

// The enclosed area of a path vector whose paths never cross and wind +1
// inside (cleaned operands and boolean results): outer rings turn
// counter-clockwise in a y-up frame and add, holes turn the other way and cut.
double area(const Geom::PathVector& paths);

// Signed area of one closed path (positive when it turns counter-clockwise
// in a y-up frame), exact for lines and cubics.
double signedArea(const Geom::Path& path);

} // namespace GeomBridge
