#pragma once

#include "core/model/Color.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPolygonF>

#include <optional>

// The magic wand: the region of like colour around a pixel. A pixel belongs
// to the region when it is 4-connected to the clicked pixel and none of its
// red, green, blue and alpha components (0-255, not premultiplied) differs
// from the clicked pixel's by more than the tolerance. Thread-safe.
namespace Wand {

// The region's outline rings in pixel coordinates, along pixel edges (a single
// pixel at (x, y) gives the square (x, y)-(x+1, y+1)). The first ring is the
// outline, running clockwise on screen; the others are its holes. None when the
// point lies outside the image.
std::optional<QList<QPolygonF>> rings(const QImage& image, QPointF at, double tolerance);

// The mean colour of the region (components 0-1, not premultiplied), or none
// when the point lies outside the image.
std::optional<QColor> averageQColor(const QImage& image, QPointF at, double tolerance);

// The same mean as a model colour.
std::optional<Color> averageColor(const QImage& image, QPointF at, double tolerance);

} // namespace Wand
