/*
 * Places a child on each axis after its container resizes. constrainedFrame runs pinnedStart once
 * per axis, which returns the new start and writes the new length through the pointer.
 */
#include "core/formats/ResizeConstraints.h"

#include <algorithm>
#include <cmath>

namespace {

bool usable(double extent)
{
    return std::isfinite(extent) && extent > 0;
}

} // namespace

double pinnedStart(double start, double length, double oldExtent, double newExtent, AxisPins pins, double* newLength)
{
    *newLength = length;
    // Without a usable old extent or a finite new extent, the child keeps its start and length.
    if (!usable(oldExtent) || !std::isfinite(newExtent))
        return start;
    const double grown = newExtent - oldExtent;
    if (pins.start && pins.end && !pins.length) {
        *newLength = std::max(0.0, length + grown);
        return start;
    }
    if (pins.start && pins.length)
        return start;
    if (pins.end && pins.length)
        return start + grown;
    if (pins.length) // neither edge: the centre moves in proportion
        return (start + length / 2) * newExtent / oldExtent - length / 2;
    if (pins.start) { // the length and the end margin share what is left
        const double rest = oldExtent - start;
        *newLength = usable(rest) ? length * std::max(0.0, newExtent - start) / rest : length;
        return start;
    }
    if (pins.end) {
        const double margin = oldExtent - start - length;
        const double rest = oldExtent - margin;
        const double scale = usable(rest) ? std::max(0.0, newExtent - margin) / rest : 1;
        *newLength = length * scale;
        return start * scale;
    }
    *newLength = length * newExtent / oldExtent;
    return start * newExtent / oldExtent;
}

QRectF constrainedFrame(const QRectF& child, const QSizeF& oldParent, const QSizeF& newParent, AxisPins horizontal,
                        AxisPins vertical)
{
    double width = 0, height = 0;
    const double x = pinnedStart(child.x(), child.width(), oldParent.width(), newParent.width(), horizontal, &width);
    const double y = pinnedStart(child.y(), child.height(), oldParent.height(), newParent.height(), vertical, &height);
    return {x, y, width, height};
}
