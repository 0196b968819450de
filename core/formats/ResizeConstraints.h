#pragma once

#include <QRectF>
#include <QSizeF>

// Where a child of a resized container goes: on each axis the child may keep its
// distance to the start edge, its own length and its distance to the end edge
// fixed; what is not fixed stretches in proportion to the container.
struct AxisPins {
    bool start = false;
    bool length = false;
    bool end = false;
};

double pinnedStart(double start, double length, double oldExtent, double newExtent, AxisPins pins, double* newLength);

QRectF constrainedFrame(const QRectF& child, const QSizeF& oldParent, const QSizeF& newParent, AxisPins horizontal,
                        AxisPins vertical);
