#pragma once

#include "core/model/Color.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPolygonF>
#include <QRect>

#include <optional>

// The patches of one colour in a picture: 4-connected regions of pixels whose
// red, green and blue (0-255, not premultiplied) each lie within a tolerance
// of the colour; pixels with alpha below 8 never count. Patches are numbered
// from 1, largest first, so "C1" names the same region to whoever asks with
// the same picture, colour and tolerance. Thread-safe.
namespace ColorPatches {

struct Patch {
    int number = 0;
    int pixels = 0;
    QRect bounds; // pixel coordinates
    QPoint seed;  // one pixel of the patch
};

struct Found {
    QImage mask; // white where the colour matches, black elsewhere (Format_RGB32)
    QList<Patch> patches;
};

// Patches of at least `minPixels` pixels, at most `maxPatches` of them (the largest).
Found find(const QImage& image, const Color& color, double tolerance, int minPixels = 1, int maxPatches = 1000);

// A patch's outline and holes along pixel edges, in pixel coordinates.
std::optional<QList<QPolygonF>> rings(const Found& found, const Patch& patch);

} // namespace ColorPatches
