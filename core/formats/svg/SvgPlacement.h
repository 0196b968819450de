#pragma once

#include "core/model/Layer.h"

#include <QRectF>
#include <QTransform>

namespace svg {

// Places a box layer (text, picture) drawn at `userRect` under `ctm`: the
// frame keeps the box's size times the scale, centred where the box's
// centre lands, with the turn and a mirror as rotation and flip. False when
// the transform skews, which a frame cannot hold (the result is then the
// nearest unskewed placement).
bool placeBox(Layer& layer, const QRectF& userRect, const QTransform& ctm);

} // namespace svg
