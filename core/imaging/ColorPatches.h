#pragma once

#include "core/model/Color.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPolygonF>
#include <QRect>

#include <algorithm>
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
    // Whether the patch ends in a clear step: the pixels just outside it lie on average
    // `sharpStep` or more past the tolerance (see-through ones count as far off). A
    // painted rim or letter is sharp; a lit cloud or sunny grass that drifts into the
    // colour fades in and is not. A patch with nothing outside it is sharp.
    bool sharp = true;
};

constexpr double sharpStep = 24;

// Patches smaller than a ten-thousandth of a picture of `size` (and than 4 pixels)
// are specks, unless every patch is asked for.
inline int minPatchPixels(QSize size) { return std::max(4, size.width() * size.height() / 10000); }

struct Found {
    QImage mask; // white where the colour matches, black elsewhere (Format_RGB32)
    QList<Patch> patches;
};

// Patches of at least `minPixels` pixels, at most `maxPatches` of them (the largest).
Found find(const QImage& image, const Color& color, double tolerance, int minPixels = 1, int maxPatches = 1000);

// A patch's outline and holes along pixel edges, in pixel coordinates.
std::optional<QList<QPolygonF>> rings(const Found& found, const Patch& patch);

} // namespace ColorPatches
