/*
 * Works out the box of the visible layers and the pixels-per-unit to draw them at: at least 2,
 * raised to the densest visible picture's own resolution, lowered so the longer side stays within
 * 8192 pixels, and never below 0.01. Callers take bounds first and pass its box to scale.
 */
#include "core/boolean/Flatten.h"

#include "core/geometry/Compose.h"
#include "core/render/BitmapImage.h"

#include <cmath>

namespace Flatten {
namespace {

constexpr double baseScale = 2;
constexpr double maxSide = 8192;
constexpr double minScale = 0.01;

// The largest pixels-per-unit of the pictures among the layers.
double pictureDensity(const Layer& layer, const PictureTable& images)
{
    double density = 0;
    if (layer.kind.isImage() && layer.visible) {
        if (const std::optional<QSize> size = BitmapImage::declaredSize(images.value(layer.kind.imageKey))) {
            const QRectF crop = layer.crop.value_or(QRectF(0, 0, 1, 1));
            // A 1000 by 500 picture cropped to half its width shows 500 by 500 pixels; in a 250 by
            // 250 frame that is 2 per unit.
            const double shownWidth = size->width() * crop.width(), shownHeight = size->height() * crop.height();
            if (layer.frame.width() > 0 && layer.frame.height() > 0)
                density = std::max(shownWidth / layer.frame.width(), shownHeight / layer.frame.height());
        }
    }
    for (const Layer& child : layer.children())
        density = std::max(density, pictureDensity(child, images));
    return std::isfinite(density) ? density : 0;
}

} // namespace

std::optional<QRectF> bounds(const QList<Layer>& layers)
{
    QRectF box;
    for (const Layer& layer : layers) {
        if (!layer.visible)
            continue;
        const QRectF shown = Compose::visibleBounds(layer);
        if (!shown.isNull())
            box = box.united(shown);
    }
    const bool usable = std::isfinite(box.x()) && std::isfinite(box.y()) && std::isfinite(box.width())
                        && std::isfinite(box.height()) && box.width() > 0 && box.height() > 0;
    // An empty, degenerate or non-finite box gives no bounds.
    if (!usable)
        return std::nullopt;
    return box;
}

double scale(const QList<Layer>& layers, const PictureTable& images, const QRectF& bounds)
{
    double scale = baseScale;
    for (const Layer& layer : layers)
        scale = std::max(scale, pictureDensity(layer, images));
    const double longer = std::max(bounds.width(), bounds.height());
    // The cap wins over pictures: a 16384-unit long side gives 0.5 whatever their density.
    if (longer > 0 && std::isfinite(longer))
        scale = std::min(scale, maxSide / longer);
    return std::max(scale, minScale);
}

} // namespace Flatten
