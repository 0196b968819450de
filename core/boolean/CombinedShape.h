#pragma once

#include "core/model/Layer.h"

#include <QPainterPath>

// The geometry of a combined shape (a shape group): its visible members'
// outlines joined bottom up, the bottom member being the base. Compose draws
// combined shapes live through this, and Page::flattenShape bakes it.
namespace CombinedShape {

// How `member` joins the members below it: the combined shape's own
// operation when it has one, otherwise the member's (shapes read from other
// programs carry one per member).
BooleanOp operationFor(const Layer& shape, const Layer& member);

// The outline in the combined shape's layer space, odd-even filled, or an
// empty path when nothing is left (no visible members, or everything cut
// away). Members are read with the shape's winding rule; text members count
// with their glyph outlines, pictures with their boxes. Curves stay curves.
// Worked out once per content: a process-wide cache (bounded by the size of
// the outlines it holds) keeps it by the members' signature, the rule and the
// operation. Thread-safe.
QPainterPath outline(const Layer& shape);

// Works out the outline of every combined shape among the layers and their
// descendants, on the thread pool, so that drawing them later finds them made.
// Readers call this on their worker thread for the pages they read.
void prepare(const LayerList& layers);

// How many outlines the calling thread has worked out rather than found made:
// tests check with it that drawing a prepared page works none out.
quint64 outlinesMade();

} // namespace CombinedShape
