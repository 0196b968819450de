#pragma once

#include "core/model/Layer.h"

#include <QRectF>
#include <QTransform>

namespace svg {

// How the box's own scale may be said: `Stretch` sizes width and height apart
// (pictures), `Even` keeps one scale for both (text, whose letters cannot be
// stretched) and says the rest with both skews.
enum class BoxScale { Stretch, Even };

// Places a box layer (text, picture) drawn at `userRect` under `ctm`: the
// frame's centre is where the box's centre lands; its size, flip, skew and
// turn are those of the transform, in the terms Compose::transform reads
// (a mirror is a horizontal flip). False when the layer cannot hold the
// transform exactly (an even scale that the transform stretches, or a skew
// past the model's 85°); the result is then the nearest placement it can hold.
bool placeBox(Layer& layer, const QRectF& userRect, const QTransform& ctm, BoxScale scale = BoxScale::Stretch);

} // namespace svg
