#pragma once

#include <QColor>
#include <QImage>

// Pixel effects behind shadows. All work in device pixels on premultiplied
// ARGB32 images and are thread-safe.
namespace Effects {

// The Gaussian standard deviation of a shadow's blur value: the blur value
// spans about two deviations, as in the usual box-shadow reading.
constexpr double sigmaPerBlur = 0.5;

// Blurs the image in place with a Gaussian of the given deviation (pixels).
void blur(QImage& image, double sigma);

// A shadow made from the alpha of `silhouette`: grown (or, negative, shrunk)
// by `spread` pixels, blurred by a Gaussian of deviation `sigma` pixels and
// tinted with `color` (its alpha multiplies the silhouette's). The result has
// the silhouette's size; the caller leaves room around the shape for the
// spread and about three deviations of blur.
QImage shadow(const QImage& silhouette, const QColor& color, double spread, double sigma);

// Pixels to leave around a shape for a spread and a blur deviation.
int margin(double spread, double sigma);

} // namespace Effects
