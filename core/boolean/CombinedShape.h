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
QPainterPath outline(const Layer& shape);

} // namespace CombinedShape
