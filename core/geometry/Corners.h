#pragma once

#include "core/model/ModelEnums.h"
#include "core/model/VectorPath.h"

#include <QList>
#include <QPainterPath>

// Rounding the sharp corners of a path.
//
// A corner can be rounded when the point has both neighbours (inside an open
// contour, or anywhere in a closed one), neither of its own handles, both of its
// sides are straight lines and they meet at an angle (not in a straight line).
// Points with handles are already curved and stay as they are.
namespace Corners {

// How many points of the path can be rounded.
int roundableCorners(const VectorPath& path);

// The outline with every roundable corner rounded: by `radii[i]` when that entry
// is 0 or more, else by `radius`. The radius shrinks where a side is too short
// to hold it (each corner takes at most half of a side). `Rounded` draws a
// circular arc; `Smooth` starts the curve further out and eases into it, like an
// app icon. Fill rule non-zero.
QPainterPath round(const VectorPath& path, double radius, CornerStyle style, const QList<double>& radii = {});

} // namespace Corners
