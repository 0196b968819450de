#pragma once

#include "core/model/Layer.h"

#include <QRectF>
#include <QTransform>

namespace svg {

// Whether the layer may size its width and height apart: `Stretch` for pictures,
// `Even` for text, whose letters cannot be stretched. Either way one scale with
// skews along both axes is taken where that says the transform.
enum class BoxScale { Stretch, Even };

// Places a box layer (text, picture) drawn at `userRect` under `ctm`: the
// frame's centre is where the box's centre lands; its size, flip, skew and
// turn are those of the transform, in the terms Compose::transform reads
// (a mirror is a horizontal flip). False when the layer cannot hold the
// transform exactly (an even scale that the transform stretches, or a skew
// past the model's 85°); the result is then the nearest placement it can hold.
bool placeBox(Layer& layer, const QRectF& userRect, const QTransform& ctm, BoxScale scale = BoxScale::Stretch);

} // namespace svg
