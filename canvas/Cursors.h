#pragma once

#include "core/model/ModelEnums.h"

#include <QCursor>
#include <QImage>

// Cursors the desktop does not offer, drawn at run time and kept for the life of
// the application: rotate and resize cursors turned to a handle's angle, the pen
// with a badge, scissors and the move-point arrow; and the inspector's
// corner-style glyphs. Images are drawn with y pointing up about their centre,
// which is the hot spot. Main thread only.

namespace HandleCursors {
// The angle of a cursor drawn for `degrees`: the nearest multiple of 5, halves away
// from zero; all angles with one bucket share one cursor.
int bucket(double degrees);
// 28 × 28 points, hot spot in the middle; cached under "t" + bucket.
QCursor rotate(double degrees);
// 28 × 28 points, a double arrow along the angle; cached under "r" + bucket.
QCursor resize(double degrees);
} // namespace HandleCursors

namespace VectorCursors {
enum class Badge { add, close, plain };
// 34 × 34 points, hot spot at the nib's tip in the middle; cached per badge.
QCursor pen(Badge badge);
QCursor scissors();
QCursor movePoint();
} // namespace VectorCursors

namespace CornerGlyph {
// A 15 × 15 black stroke of an L whose corner is rounded in the style (a mask
// image: the control that shows it tints it). Cached per style.
QImage image(CornerStyle style);
} // namespace CornerGlyph
