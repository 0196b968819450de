/*
 * Applies a bitmap layer's colour adjustments on top of BitmapWarp's visible picture and caches
 * the result. A neutral layer uses the warp's key and picture unchanged, so it shares their cache
 * entry.
 */
#include "core/render/BitmapAdjust.h"

#include "core/render/BitmapWarp.h"
#include "core/render/ColorAdjust.h"

namespace BitmapAdjust {

bool isNeutral(const Layer& layer)
{
    // An unset hue counts as 0 here, in the key and in the applied adjustment alike.
    return ColorAdjust::isNeutral(layer.brightness, layer.contrast, layer.saturation, layer.hue.value_or(0));
}

QString displayKey(const QByteArray& data, const QString& ref, const Layer& layer)
{
    const QString visible = BitmapWarp::stateKey(PictureCache::decodedKey(ref, data), layer);
    if (isNeutral(layer))
        return visible;
    return visible
        + QStringLiteral("|adjusted|%1,%2,%3,%4")
              .arg(layer.brightness)
              .arg(layer.contrast)
              .arg(layer.saturation)
              .arg(layer.hue.value_or(0));
}

std::optional<QImage> displayImage(const QByteArray& data, const QString& ref, const Layer& layer,
                                   PictureCache& cache)
{
    if (isNeutral(layer))
        return BitmapWarp::visibleImage(data, ref, layer, cache);
    // The factory runs only on a cache miss. The visible picture inside it is fetched through the
    // same cache under its own key.
    return cache.obtain(displayKey(data, ref, layer), [&]() -> std::optional<QImage> {
        const std::optional<QImage> visible = BitmapWarp::visibleImage(data, ref, layer, cache);
        if (!visible)
            return std::nullopt;
        return ColorAdjust::apply(*visible, layer.brightness, layer.contrast, layer.saturation,
                                  layer.hue.value_or(0));
    });
}

} // namespace BitmapAdjust
