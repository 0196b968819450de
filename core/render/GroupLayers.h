#pragma once

#include "core/render/DrawablePainter.h"

#include <QList>

#include <functional>

// Paints drawables in order, bottom first, compositing each translucent group
// (Drawable::groups) as one piece: the group's run of drawables is painted at
// full strength into a device-space image covering what it draws within
// `area`, and that image is laid down at the group's opacity, so the members
// do not show through each other. Groups nest. Drawables outside translucent
// groups are painted straight onto the painter, as DrawablePainter::paint does.
//
// `meets`, when given, tells by index which drawables to paint at all (a tile
// passes over those that miss it). Arguments as for DrawablePainter::paint.
namespace GroupLayers {

void paint(QPainter& painter, const QList<const Drawable*>& drawables, const QTransform& pageToWorld,
           const QRect& area, const DrawablePainter::Context& context,
           const std::function<bool(qsizetype)>& meets = {});

} // namespace GroupLayers
