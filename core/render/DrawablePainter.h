#pragma once

#include "core/geometry/Drawable.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTransform>

#include <optional>

// Paints one drawable: shadows, fills, borders, text, pictures, artboard
// backgrounds, with its clip and opacity. Used by Renderer; pictures are
// resolved beforehand (decoding is not done while painting, so parallel
// tiles never decode the same picture twice).
class PictureCache;

namespace DrawablePainter {

// One shadow of a drawable, cast for a whole frame: `image` lies with its
// top-left corner at `origin`, measured in device pixels from where the
// drawable's layer space origin falls, so tiles of the frame (which only
// translate it) place it alike.
struct CastShadow {
    QImage image;
    QPointF origin;
};

struct Context {
    // The picture each picture drawable shows, already adjusted and scaled for
    // this frame; a drawable missing here draws nothing.
    const QHash<const Drawable*, QImage>* pictures = nullptr;
    bool honorsExportFlags = false;
    // What the painter adds after its world transform (identity for a plain
    // QImage; a scale for a device pixel ratio).
    QTransform worldToDevice;
    // The drawables' shadows cast beforehand for this frame, in the order of
    // the layer's drawn shadows; a drawable missing here casts its shadows
    // while painting, for the painted area only.
    const QHash<const Drawable*, QList<CastShadow>>* shadows = nullptr;
    // Where pixels made from content (gradient textures) are kept between frames.
    PictureCache* cache = nullptr;
};

// The shadows of `drawable` for a frame drawn through `pageToDevice`, each
// blurred once and then held in `cache` by its content (outline, paints,
// blur, spread, colour and scale) so that later frames reuse it. None when
// the drawable casts no shadow or they are too large to hold whole (a deep
// zoom), in which case painting casts them for the painted area.
std::optional<QList<CastShadow>> castShadows(const Drawable& drawable, const QTransform& pageToDevice,
                                             const Context& context, PictureCache& cache);

// Paints `drawable` with `painter`; `pageToWorld` maps page space to the
// painter's world space and `area` is the device rectangle being painted
// (work outside it is skipped). The painter's state is kept.
void paint(QPainter& painter, const Drawable& drawable, const QTransform& pageToWorld, const QRect& area,
           const Context& context);

// Whether the drawable is drawn at all under these export rules.
bool isDrawn(const Drawable& drawable, bool honorsExportFlags);

} // namespace DrawablePainter
