#pragma once

#include "core/geometry/Drawable.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTransform>

// Paints one drawable: shadows, fills, borders, text, pictures, artboard
// backgrounds, with its clip and opacity. Used by Renderer; pictures are
// resolved beforehand (decoding is not done while painting, so parallel
// tiles never decode the same picture twice).
namespace DrawablePainter {

struct Context {
    // The picture each picture drawable shows, already adjusted and scaled for
    // this frame; a drawable missing here draws nothing.
    const QHash<const Drawable*, QImage>* pictures = nullptr;
    bool honorsExportFlags = false;
    // What the painter adds after its world transform (identity for a plain
    // QImage; a scale for a device pixel ratio).
    QTransform worldToDevice;
};

// Paints `drawable` with `painter`; `pageToWorld` maps page space to the
// painter's world space and `area` is the device rectangle being painted
// (work outside it is skipped). The painter's state is kept.
void paint(QPainter& painter, const Drawable& drawable, const QTransform& pageToWorld, const QRect& area,
           const Context& context);

// Whether the drawable is drawn at all under these export rules.
bool isDrawn(const Drawable& drawable, bool honorsExportFlags);

} // namespace DrawablePainter
