#pragma once

#include "core/render/Renderer.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

struct Page;

// Scores a drawing against the picture it redraws. Both are laid over white and
// brought to a common small size; a pixel is ink when it is clearly not white.
// Pure and thread-safe.
namespace Compare {

// The page's layers over `bounds` (page units) drawn on white at the pixel size
// of `matching`. None when `matching` is null or `bounds` is empty.
std::optional<QImage> render(const Page& page, const QRectF& bounds, const QImage& matching,
                             const Renderer::Pictures& images);

// How closely the ink of `a` agrees with the ink of `b`, 0 to 1 (1 = the same),
// measured with the longer side at `resolution` pixels. Symmetric. Where either
// has at least 2% ink the score is the F1 of their ink (a pixel of one counts as
// matched when the other has ink within one pixel), half of it earned by place
// and half by the colour closeness of the ink they share (1 less the mean RGB
// distance over the largest one); on nearly blank pictures it leans towards the share of
// pixels both leave as paper. 0 for a null picture.
double inkAgreement(const QImage& a, const QImage& b, int resolution);

// The drawing's ink over the picture's, the longer side at `resolution`: ink of
// both dark grey, ink only in the drawing red, ink only in the picture blue,
// paper white. None when either is null.
std::optional<QImage> overlay(const QImage& drawing, const QImage& picture, int resolution);

// Where the drawing differs from the picture, as text: the overall agreement,
// then the cells of a `cells` x `cells` grid over `bounds` with the most ink
// missing and the most ink extra, in page units.
QString report(const QImage& drawing, const QImage& picture, const QRectF& bounds, int cells);

} // namespace Compare
