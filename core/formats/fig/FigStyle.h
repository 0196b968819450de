#pragma once

#include "core/formats/PictureFill.h"
#include "core/formats/fig/FigContext.h"
#include "core/model/Border.h"
#include "core/model/Color.h"
#include "core/model/Paint.h"

#include <QList>
#include <QSizeF>

#include <optional>

// Paints, strokes and effects of a node in our terms. What the model cannot
// hold is dropped with a note in the context.
namespace FigImport {

Color colorOf(const KiwiValue& color);


// The visible solid and gradient paints of a Paint[] as fills, bottom first.
// Picture paints go to `pictures` (when given) rather than into the fills.
QList<Fill> fillsOf(const KiwiValue& paints, Context& context, QList<PicturePaint>* pictures = nullptr);

// The node's strokes as borders: one per visible stroke paint, with the node's
// weight, alignment and dash pattern.
QList<Border> bordersOf(const KiwiValue& node, Context& context);

// The node's visible drop shadows.
QList<Shadow> shadowsOf(const KiwiValue& node, Context& context);

// Notes a blend mode other than normal or pass-through.
void noteBlendMode(const KiwiValue& blendMode, Context& context);

} // namespace FigImport
