#pragma once

#include "core/geometry/Drawable.h"

#include <QImage>
#include <QString>
#include <QTransform>

// A fingerprint of what a drawable paints (its outline, fills, borders and
// picture) as drawn through `layerToImage`, for caches of pixels made from
// that content. Two drawables with equal keys paint the same pixels into an
// image of the same size. The translation of `layerToImage` counts to 1/64
// of a pixel, its other terms to about a millionth, so a frame panned by
// whole pixels finds what the previous frame made.
namespace ContentKey {

QString of(const Drawable& drawable, const QImage* picture, const QTransform& layerToImage);

} // namespace ContentKey
