#pragma once

#include "core/model/Layer.h"

#include <QImage>
#include <QRectF>

#include <functional>

struct Page;

// The tracer's local tidy-up: nudges the top-level layers of a drawing (moves them a
// little, grows or shrinks them about their centre) and keeps each change that makes
// the drawing agree better with the picture it redraws. Pure and thread-safe; the
// tracer runs it off the main thread with values.
namespace Refine {

struct Outcome {
    LayerList layers;  // the page's top-level layers after the kept changes
    double start = 0;  // agreement before any change (Compare::inkAgreement at 240)
    double end = 0;    // agreement after the kept changes; never below `start`
    int tries = 0;     // drawings rendered and scored besides the first
};

// Called after every try with the number of tries so far and the best score.
using Progress = std::function<void(int tries, double best)>;

// Tidies `page` drawn over `bounds` (page units) against `matching`, the picture.
// `budget` is the number of tries: each one renders and scores the whole drawing
// once. Tries go round the visible top-level layers, largest first, with a step of
// 2% of the longer side of `bounds` that halves after a round without a kept change;
// it ends when the budget is spent or the step falls below 0.25%. No nudge takes a
// layer's visible box further past a side of `bounds` than it already was (such a nudge
// is neither tried nor counted), so a drawing on the area stays on it.
Outcome polish(const Page& page, const QRectF& bounds, const QImage& matching, double budget,
               const Progress& progress);

} // namespace Refine
