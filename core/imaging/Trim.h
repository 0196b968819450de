#pragma once

#include <QImage>
#include <QRectF>

#include <optional>

namespace Trim {

// The smallest rectangle holding every pixel whose alpha is above
// `alphaAbove` (0-255), in fractions of the image (0 to 1, origin top-left).
// None for a null image or when no pixel is that opaque. Thread-safe.
std::optional<QRectF> contentBounds(const QImage& image, int alphaAbove);

} // namespace Trim
