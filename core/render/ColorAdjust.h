#pragma once

#include <QImage>

// Brightness, contrast and saturation of a picture, as the inspector sets them.
// Per pixel, on straight (not premultiplied) components from 0 to 1, in this
// order: saturation mixes each component with the pixel's luminance
// (Rec. 709 weights): L + (c - L) * saturation; brightness adds: c + brightness;
// contrast scales about the middle grey: (c - 0.5) * contrast + 0.5. The result
// is clamped to 0-1; alpha is unchanged. Thread-safe.
namespace ColorAdjust {

// Whether the three values leave a picture unchanged (0, 1, 1).
bool isNeutral(double brightness, double contrast, double saturation);

// The adjusted picture in premultiplied ARGB32; the image itself when the
// values are neutral.
QImage apply(const QImage& image, double brightness, double contrast, double saturation);

} // namespace ColorAdjust
