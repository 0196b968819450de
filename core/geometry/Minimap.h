#pragma once

#include <QRectF>
#include <QSizeF>
#include <QTransform>

// Geometry of the overview map drawn over the canvas.
namespace Minimap {

// Shown when there is content and part of it lies outside the visible rectangle.
bool isNeeded(const QRectF& content, const QRectF& visible);

// Page space into the map's box (origin at the box's top-left corner): the box
// around content and visible rectangle together, scaled to fit inside the box
// less `padding` on every side, keeping its proportions, centred. Invertible
// (a degenerate box counts as one unit wide and high).
QTransform transform(const QRectF& content, const QRectF& visible, const QSizeF& box, double padding);

} // namespace Minimap
