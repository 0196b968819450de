#pragma once

#include "core/model/Layer.h"

#include <QImage>
#include <QRectF>

#include <optional>

// Crop geometry of picture layers. A crop keeps exactly the part of the picture that
// the layer shows inside a rectangle of its frame, where it is shown on the page:
// the new frame is placed through the layer's own transform (rotation, skew and flips
// about the frame's centre), a distorted picture keeps its distortion (the crop is
// taken around what the rectangle shows and the corners are moved so the kept part
// stays where it was), and erase and brush strokes move with the frame's corner so
// they stay on the same pixels. Pure functions; thread-safe.
namespace PictureCrop {

// The layer cropped to `unit`, a rectangle in fractions of its frame (frame units).
// The crop is never smaller than 0.01 of the picture each way, the frame never
// smaller than 1 page unit. Crops compound: the new one lies inside the old.
Layer cropped(const Layer& layer, const QRectF& unit);

// The layer showing its whole picture again at the same scale: the frame grows by
// the part the crop hid and the crop is removed. Unchanged without a crop whose
// width and height are above 0.
Layer uncropped(const Layer& layer);

// The layer shrunk to the part of its visible picture (`visible`, crop, distortion
// and strokes applied) that holds pixels with alpha above 8. None when nothing
// would change: no such pixels, content within 0.2 % of all four edges, a frame of
// zero size, or a new frame not wider and taller than 1 page unit.
std::optional<Layer> trimmed(const Layer& layer, const QImage& visible);

} // namespace PictureCrop
