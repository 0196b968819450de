#pragma once

#include "core/geometry/Drawable.h"
#include "core/render/Paints.h"

#include <QList>
#include <QPainterPath>
#include <QPainter>
#include <QTransform>

#include <optional>

// A shape's borders outlined once, in device space, for a frame whose tiles all
// paint the same large shape: stroking a long curved outline (offsetting its
// curves, joins, dashes) costs far more than filling the result, and every tile
// the shape meets would otherwise stroke all of it again for its few pixels.
// Each tile then fills the shared outlines (Paints::deviceBorder, as its own
// stroke would have outlined them), shifted to its own pixels.
namespace SharedBorders {

struct Outlined {
    QTransform layerToDevice;             // the mapping the outlines were made for
    QList<Paints::DeviceBorder> borders; // drawn ones, in the layer's order
    // Per border, whether it is outlined in layer space, as the paint engine itself
    // strokes a thin solid pen (then filled through the painter's own mapping).
    QList<bool> inLayer;
};

// Whether outlining the drawable's borders once pays and can be done: a shape
// whose drawn borders all outline in device space through this mapping
// (Paints::outlinesInDevice), or are thin solid pens the paint engine would
// outline in layer space. Cheap; no outline is made.
bool worthSharing(const Drawable& drawable, const QTransform& pageToDevice);

// The outlines, ready for several threads to fill at once; none when a border
// cannot be outlined here (dashes finer than its length warrants).
std::optional<Outlined> outline(const Drawable& drawable, const QTransform& pageToDevice);

// Paints the outlines when the painter maps layer space to device pixels as they
// were made for, give or take a shift (a tile or a piece of the frame); otherwise
// paints nothing and answers false. The painter's state is kept.
bool paint(QPainter& painter, const Outlined& outlined);

} // namespace SharedBorders
