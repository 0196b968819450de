#pragma once

#include "core/model/Layer.h"
#include "core/render/PictureCache.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace BitmapAdjust {

// Whether the layer's colour adjustments leave its picture as it is.
bool isNeutral(const Layer& layer);

// The picture as displayed: BitmapWarp::visibleImage with the layer's
// brightness, contrast, saturation and hue applied (premultiplied ARGB32).
// None when the picture cannot be made. Cached like the visible picture.
// Thread-safe.
std::optional<QImage> displayImage(const QByteArray& data, const QString& ref, const Layer& layer,
                                   PictureCache& cache = PictureCache::shared());

// The cache key of the displayed picture for this layer state: it changes with the
// bytes and with every edit that changes the pixels shown.
QString displayKey(const QByteArray& data, const QString& ref, const Layer& layer);

} // namespace BitmapAdjust
