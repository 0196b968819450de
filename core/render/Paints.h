#pragma once

#include "core/model/Border.h"
#include "core/model/Paint.h"

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QTransform>

#include <optional>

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
// are centred). A border of no thickness draws nothing. Where the painter maps
// to device pixels by a turn and a scale, the border is outlined in device
// space (deviceBorder) and filled, so that every painter, whatever part of the
// device it paints, shades it alike.
void stroke(QPainter& painter, const QPainterPath& outline, bool closed, const Border& border);

// Whether the border paints anything: a finite positive thickness, not wholly clear.
bool isDrawn(const Border& border);

// How `stroke` draws a border: with pen(border, 2) under the returned clip (the
// outline for an inside border, everything but the outline for an outside one),
// or with pen(border) unclipped (none: a centred border, or any on an open outline).
std::optional<QPainterPath> strokeClip(const QPainterPath& outline, bool closed, const Border& border);

// A border as the area that paints it, in device space: `area` filled with
// `colour` where `clip` allows (empty: unclipped).
struct DeviceBorder {
    QPainterPath area;
    QPainterPath clip;
    QColor colour;
};

// The scale of a mapping that keeps angles and proportions (a turn, a uniform
// scale, a mirror, a shift); none for any other.
std::optional<double> similarityScale(const QTransform& mapping);

// Whether deviceBorder can outline the border through this mapping: a turn and
// a scale, and a stroke wider than two device pixels (narrower ones the paint
// engine draws with a hairline stroker of its own).
bool outlinesInDevice(const Border& border, const QTransform& toDevice);

// The border of `outline` (in the space `toDevice` maps to device pixels) as
// `stroke` paints it, outlined in device space; none when outlinesInDevice says
// no, or for dashes too fine to outline whole (a painter keeps only those it shows).
std::optional<DeviceBorder> deviceBorder(const QPainterPath& outline, bool closed, const Border& border,
                                         const QTransform& toDevice);

// Fills a device border; the painter's world transform must map device space
// to its own (a shift at most). The painter's state is kept.
void fillBorder(QPainter& painter, const DeviceBorder& border);

// The area a border covers, for hit testing and bounds: the stroke of the
// outline at the border's full reach (twice the thickness for inside and
// outside borders, whose outer half is clipped when drawn).
QPainterPath strokeArea(const QPainterPath& outline, const Border& border);

} // namespace Paints
