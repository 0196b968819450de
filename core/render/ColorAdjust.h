#pragma once

#include <QImage>

// Brightness, contrast, saturation and hue of a picture, as the inspector sets
// them. Per pixel, on straight (not premultiplied) components from 0 to 1, in
// this order: the hue turns by `hue` degrees and saturation mixes each
// component with the pixel's luminance (weights 0.213, 0.715, 0.072):
// L + (c - L) * saturation; brightness adds: c + brightness; contrast scales
// about the middle grey: (c - 0.5) * contrast + 0.5. The result is clamped to
// 0-1; alpha is unchanged. Thread-safe.
namespace ColorAdjust {

// Whether the values leave a picture unchanged (0, 1, 1 and no hue turn).
bool isNeutral(double brightness, double contrast, double saturation, double hue = 0);

// The adjusted picture in premultiplied ARGB32; the image itself when the
// values are neutral.
QImage apply(const QImage& image, double brightness, double contrast, double saturation, double hue = 0);

} // namespace ColorAdjust
