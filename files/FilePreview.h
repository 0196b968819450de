#pragma once

#include "core/geometry/Drawable.h"

#include <QList>
#include <QRectF>

// The picture native files carry of their cover page ("preview.png"), drawn by the
// document renderer. Installed once at start-up, before the first save; any thread may
// then draw with it.
namespace FilePreview {

void install();

// What drawing a preview may cost (DrawingCost units, about a second of one core): a
// save of a very heavy page gets a smaller preview rather than waiting minutes for it.
constexpr double previewBudget = 4'000'000;

// The longer side to draw the preview at: `maxSide`, or half, a quarter or an eighth of
// it, the largest whose drawing of `shown` (page space) stays within the budget, else an
// eighth.
double sizeFor(const QList<Drawable>& drawables, const QRectF& shown, double maxSide);

} // namespace FilePreview
