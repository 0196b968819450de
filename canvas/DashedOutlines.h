#pragma once

#include <QColor>
#include <QList>
#include <QRectF>

class QImage;

// The outlines of a large selection drawn into an ARGB32 premultiplied image: each
// rectangle (device pixels, corners on pixel centres) as a one-pixel line without
// antialiasing, dashed `dashScale` × (4 on, 3 off), looking exactly as QPainter's
// cosmetic pen draws the whole rectangle with that dash pattern. Rectangles in an opaque
// colour are written straight into its pixels, at a small part of what the general line
// drawer costs per pixel, from 2,000 of them in bands of rows on the thread pool. One
// across the image's edge keeps the dashes of the whole outline, where the painter, cutting
// each side at its clip, would shift them. Tiny ones and other colours go to QPainter. Any one
// thread per image.
namespace DashedOutlines {

void draw(QImage& image, const QList<QRectF>& rects, const QColor& colour, double dashScale);

} // namespace DashedOutlines
