#pragma once

#include "core/model/Layer.h"

#include <QRectF>

#include <optional>

// Refits paths with fewer points, keeping every point of the old outline
// within a tolerance of the new one.
//
// Detail to tolerance: a detail d in 0…1 gives a tolerance of
//     diagonal × 0.04 × (1 − d)²,  at least diagonal × 0.0002,
// where the diagonal is that of the path's bounds. So 1 keeps almost every
// point (a fifty-thousandth of the size), 0.8 ("Light") allows 0.16 % of the
// size, 0.5 ("Medium") 1 %, 0.25 ("Strong") 2.25 % and 0.2 about 2.6 %.
// Tolerances are in the path's own units (page units for layers).
//
// How: each contour is sampled densely, split at its corners (where the
// direction turns by more than 45° over a few tolerances, so tracing noise
// below the tolerance makes no corner), and every stretch between corners
// is fitted with as few cubic Béziers as keep each sample within 90 % of the
// tolerance (lib2geom's fitter). Pieces that are straight within the
// tolerance become lines. Pure functions; any thread.
namespace Simplify {

double toleranceFor(double detail, const QRectF& bounds);

// The refitted path, or none when refitting would not lower the number of
// points (or the path has nothing to fit). Open or closed state and
// contours are kept; the points' corner radii are dropped.
std::optional<VectorPath> path(const VectorPath& source, double tolerance);

struct Change {
    int pointsBefore = 0;
    int pointsAfter = 0;
};

// Simplifies a path layer in place with the given tolerance, or, when none,
// the tolerance of `detail` for the path's bounds. Point modes follow the
// new points and per-point radii are cleared. None (and no change) for other
// layers and when nothing could be dropped.
std::optional<Change> layer(Layer& layer, std::optional<double> tolerance, double detail = 0.5);

} // namespace Simplify
