#pragma once

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSize>

#include <optional>

// Growing a picture past its edges, and putting a model's drawing of the new part
// back into it. Pure and thread-safe: run them on any thread.
namespace Extend {

struct Result {
    QImage image;  // the grown picture (ARGB32)
    QPoint offset; // where the unextended picture sits inside it, in pixels
    double error;  // 0-255: how far the same grow misses a strip of the real picture of that size
};

// Grows `picture` so that it covers the union of itself and `box` (pixels, may hang
// off any edge), mirroring the picture across each edge it passes. None for a null
// picture, an empty box, or a box already inside the picture.
std::optional<Result> grow(const QImage& picture, const QRectF& box);

// A transparent canvas of `size` with `original` drawn at `offset`: what the model
// is asked to finish. None when the canvas is empty or the picture does not fit on it.
std::optional<QImage> canvasForModel(const QImage& original, QSize size, QPoint offset);

// `into` with `region` (its pixels, clipped to it) taken from `model`, which is first
// scaled to the size of `into` when it comes back at another size. None for a null
// image or an empty clipped region.
std::optional<QImage> merge(const QImage& model, const QImage& into, const QRectF& region);

// The frame math of a grow, for a picture of `pixels` shown in a layer frame.

// A box in layer units as picture pixels (x by pixels/frame width, y by height).
QRectF pixelBox(const QRectF& box, QSizeF frameSize, QSize pixels);

// Whether the union of the picture and `pixelBox` stays within twice the picture's
// width and twice its height (exactly twice is allowed).
bool withinLimit(QSize pixels, const QRectF& pixelBox);

// The layer frame after a grow, so that the existing pixels keep their place:
// origin moved back by the offset and size grown, both in layer units.
QRectF grownFrame(const QRectF& frame, QSize pixels, QSize grown, QPoint offset);

// The part of a grown canvas the model is asked to draw, as fractions of the grown
// size: the band below the unextended picture when there is room below, else the
// band above, else the one to the right, else the one to the left.
QRectF modelRegion(QSize grown, const QRect& original);

} // namespace Extend
