#pragma once

#include "core/model/Border.h"

#include <QPainterPath>

// Borders as filled outlines, for Convert to Outlines.
//
// A border paints a band along the outline of its shape: centred bands
// straddle the outline, inside bands keep the half within the shape and
// outside bands the half beyond it (each drawn twice as wide and clipped to
// or cut by the shape). Dash lengths are page units. Caps are flat and joins
// mitred (limit 4). An open path is stroked centred whatever the position.
// Pure functions; any thread.
namespace Outlines {

// The area `border` paints around `shape` (the layer's resolved outline, in
// layer space), as non-crossing odd-even outlines with curves kept where the
// stroker keeps them. Empty for a border of no or unusable thickness.
QPainterPath border(const QPainterPath& shape, const Border& border, bool closed);

} // namespace Outlines
