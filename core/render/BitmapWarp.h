#pragma once

#include "core/model/Layer.h"
#include "core/render/PictureCache.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// A picture layer's pixels as the canvas shows them, before colour
// adjustments: the stored picture cropped, distorted into its corners and
// with the layer's erase and brush strokes applied in order. The result has
// the cropped part's pixel size; layer space (0, 0)-(frame width, frame
// height) maps onto it. Results are held in the picture cache by the picture
// key and the layer's edit state. Thread-safe.
namespace BitmapWarp {

// None when the bytes are not a readable picture or the layer is not a picture.
std::optional<QImage> visibleImage(const QByteArray& data, const QString& ref, const Layer& layer,
                                   PictureCache& cache = PictureCache::shared());

// The pixel rectangle of the stored picture that a crop (unit coordinates of
// the whole picture; none = all) shows, clamped to the picture and at least
// one pixel.
QRect cropPixels(const QSize& picture, const std::optional<QRectF>& crop);

// Whether the layer's picture is not distorted (no corners, or the unit square's).
bool undistorted(const Layer& layer);

// Lays the layer's strokes [from, to) on `image` (premultiplied ARGB32), which
// spans the layer's box at whatever pixel size: stroke coordinates are layer space.
void applyStrokes(QImage& image, const Layer& layer, qsizetype from, qsizetype to);

// The cache key of the visible picture for this layer state.
QString stateKey(const QString& decodedKey, const Layer& layer);

} // namespace BitmapWarp
