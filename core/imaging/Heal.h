#pragma once

#include <QImage>
#include <QRectF>

#include <optional>

// The simple local heal: a box of a picture filled in from the pixels around it,
// with two scores that say how far the result can be trusted. Pure and thread-safe:
// run it on any thread.
namespace Heal {

struct Result {
    QImage image;       // the whole picture with the box filled (ARGB32)
    double colorChange; // 0-255: how much the colour varies around the box (0: one colour)
    double inwardError; // 0-255: how far continuing the surroundings inward misses the real pixels
};

// Fills `box` (pixels of `picture`, clipped to it) from its surroundings. None when
// the picture is null, the clipped box is empty, or it covers the whole picture.
std::optional<Result> fill(const QImage& picture, const QRectF& box);

} // namespace Heal
