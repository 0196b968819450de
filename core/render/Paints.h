#pragma once

#include "core/model/Border.h"
#include "core/model/Paint.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

// Painting primitives the renderer builds on: fills with solid colours and
// gradients, borders placed on, inside or outside an outline, with dashes.
// All draw in the painter's current coordinates (a layer's own space, page
// units); `box` is the layer's box (0, 0, width, height) in that space.
class PictureCache;

namespace Paints {

// The brush of a paint over the box. Gradient start and end points are unit
// points of the box, so a radial gradient over a wide box is an ellipse.
// Linear and radial gradients pad beyond their ends; an angular gradient
// turns clockwise on screen from the direction of start to end. `opacity`
// multiplies every colour's alpha.
QBrush brush(const Paint& paint, const QRectF& box, double opacity = 1);

// Fills the outline with each fill in order (the first fill lowest). Angular
// gradients keep their pixels in `cache`, when given, for later frames.
void fill(QPainter& painter, const QPainterPath& outline, const QList<Fill>& fills, const QRectF& box,
          PictureCache* cache = nullptr);

// The pen that draws a border `scale` times its thickness (2 for borders that
// are half clipped away), with its dash lengths, which are in page units,
// turned into the pen's own units. Dashes with no positive length draw solid.
QPen pen(const Border& border, double scale = 1);

// Strokes the border along the outline: centred on it, or for a closed outline
// wholly inside or outside it (an open outline has no inside: its borders
// are centred). A border of no thickness draws nothing.
void stroke(QPainter& painter, const QPainterPath& outline, bool closed, const Border& border);

// The area a border covers, for hit testing and bounds: the stroke of the
// outline at the border's full reach (twice the thickness for inside and
// outside borders, whose outer half is clipped when drawn).
QPainterPath strokeArea(const QPainterPath& outline, const Border& border);

} // namespace Paints
