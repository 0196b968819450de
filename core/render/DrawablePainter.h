#pragma once

#include "core/geometry/Drawable.h"
#include "core/render/SharedBorders.h"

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

// Pixels of a drawable made once for a whole frame (a shadow, or the content
// itself): `image` lies with its top-left corner at `origin`, measured in
// device pixels from where the drawable's layer space origin falls, so tiles
// of the frame (which only translate it) place it alike.
struct Placed {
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
    const QHash<const Drawable*, QList<Placed>>* shadows = nullptr;
    // Where pixels made from content (gradient textures) are kept between frames.
    PictureCache* cache = nullptr;
    // The drawables' content painted beforehand for this frame (see
    // ContentSlot); used only where the painter maps straight to device pixels
    // (identity `worldToDevice`). A drawable missing here is painted outright.
    const QHash<const Drawable*, Placed>* contents = nullptr;
    // Borders outlined once for every tile that paints them (see SharedBorders); a
    // drawable missing here, or painted through another mapping, strokes its own.
    const QHash<const Drawable*, SharedBorders::Outlined>* borders = nullptr;
};

// The shadows of `drawable` for a frame drawn through `pageToDevice`, each
// blurred once and then held in `cache` by its content (outline, paints,
// blur, spread, colour and scale) so that later frames reuse it. None when
// the drawable casts no shadow or they are too large to hold whole (a deep
// zoom), in which case painting casts them for the painted area.
std::optional<QList<Placed>> castShadows(const Drawable& drawable, const QTransform& pageToDevice,
                                         const Context& context, PictureCache& cache);

// Content held for a frame: the drawable's fills, borders, text or picture
// (no shadows, at full opacity) painted once into a device-space image and
// kept in the picture cache by what it shows (see ContentKey; the mapping is
// taken relative to the image, so a pan by whole pixels finds it again), so
// that a frame redrawn after an edit or a pan repaints only what changed.
struct ContentSlot {
    QString key;    // cache key: content fingerprint and image size
    QRect region;   // device pixels the image covers
    QPointF origin; // the region's corner from where the layer's origin falls
};

// Where `drawable`'s content would be held for a frame drawn through
// `pageToDevice`; none for artboards, pictures not made for the frame and
// content larger than largestHeldContent pixels.
std::optional<ContentSlot> contentSlot(const Drawable& drawable, const QTransform& pageToDevice,
                                       const Context& context);

// The content painted into an image covering `region` (device pixels), cut
// to the pixels it paints: the image's offset() is where it lies in `region`.
QImage contentImage(const Drawable& drawable, const QTransform& pageToDevice, const QRect& region,
                    const Context& context);

// Device pixels of the largest content image held for a frame.
constexpr qint64 largestHeldContent = qint64(512) * 512;

// Paints `drawable` with `painter`; `pageToWorld` maps page space to the
// painter's world space and `area` is the device rectangle being painted
// (work outside it is skipped). The painter's state is kept.
void paint(QPainter& painter, const Drawable& drawable, const QTransform& pageToWorld, const QRect& area,
           const Context& context);

// Whether the drawable is drawn at all under these export rules.
bool isDrawn(const Drawable& drawable, bool honorsExportFlags);

} // namespace DrawablePainter
