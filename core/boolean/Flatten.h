#pragma once

#include "core/model/Document.h"
#include "core/model/Layer.h"

#include <QList>
#include <QRectF>

#include <optional>

// Measures for rendering a set of layers into one picture (Flatten to Image).
namespace Flatten {

// What the layers show, in the space their frames are in (the page's for
// top-level layers): the union of their visible bounds. None when nothing
// shows or the box is unusable.
std::optional<QRectF> bounds(const QList<Layer>& layers);

// Pixels per page unit for the picture: 2, so it stays sharp on dense
// screens and when zoomed a little; more where a picture among the layers
// has more pixels than that per unit (its own resolution is kept); never so
// much that the longer side passes 8192 pixels, and never below 0.01.
double scale(const QList<Layer>& layers, const PictureTable& images, const QRectF& bounds);

} // namespace Flatten
