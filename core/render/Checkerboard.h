#pragma once

#include <QPainterPath>
#include <QRectF>

// The checker pattern shown under translucent colours: 5-unit square cells
// starting at the rectangle's top-left corner, every other one filled, cells
// at the right and bottom edges cut to the rectangle.
namespace Checkerboard {

constexpr double cell = 5;

// The filled cells of the pattern inside `rect`, each a separate rectangle.
QPainterPath path(const QRectF& rect);

} // namespace Checkerboard
