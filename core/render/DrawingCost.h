#pragma once

#include "core/geometry/Drawable.h"

#include <QList>
#include <QRectF>

#include <limits>

// A rough measure of what drawing costs, for choosing how and where to draw before
// drawing: a canvas backdrop in the frame or off the main thread, a file's preview at
// full size or smaller. Units came to 0.25 to 0.5 µs of one core each (bench_canvas
// reports the measure beside the time); strokes thinner than a device pixel, which the
// raster engine draws without its stroker, cost far less than measured.
namespace DrawingCost {

// The drawables that meet `area` (page space) drawn at `pageToDevice` device pixels per
// page unit: per drawable a fixed part, its outline's elements, the device rows and
// columns it spans, for each border the device area its stroke sweeps, and for a
// picture the device area it covers in `area`. The same
// drawables always measure the same. Measuring stops once the sum reaches `enough` (a
// caller that only compares it with a bound passes the bound). Pure; any thread.
double of(const QList<Drawable>& drawables, const QRectF& area, double pageToDevice,
          double enough = std::numeric_limits<double>::infinity());

} // namespace DrawingCost
