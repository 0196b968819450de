#pragma once

#include "core/model/ModelEnums.h"

#include <QCursor>
#include <QImage>

// Cursors the desktop does not offer, drawn at run time and kept for the life of
// the application: rotate and resize cursors turned to a handle's angle, the pen
// with a badge, scissors and the move-point arrow; and the inspector's
// corner-style glyphs. Images are drawn with y pointing up about their centre,
// which is the hot spot. Cursors are drawn for a device pixel ratio (the screen's),
// so they keep their size in points and stay sharp at 1 and at 2. Main thread only.

namespace CursorImages {
// Whether a cursor's hot spot is given in the image's pixels (X takes the image's
// pixels and the hot spot as they are) rather than in points. Follows the platform;
// tests set it to check both.
bool hotSpotInPixels();
void setHotSpotInPixels(bool pixels);
} // namespace CursorImages

namespace HandleCursors {
// The angle of a cursor drawn for `degrees`: the nearest multiple of 5, halves away
// from zero; all angles with one bucket share one cursor.
int bucket(double degrees);
// 28 × 28 points at `ratio` pixels per point, hot spot in the middle; cached under
// "t" + bucket and the ratio.
QCursor rotate(double degrees, double ratio = 1);
// 28 × 28 points, a double arrow along the angle; cached under "r" + bucket and the ratio.
QCursor resize(double degrees, double ratio = 1);
} // namespace HandleCursors

namespace VectorCursors {
enum class Badge { add, close, plain };
// 34 × 34 points, hot spot at the nib's tip in the middle; cached per badge.
QCursor pen(Badge badge, double ratio = 1);
QCursor scissors(double ratio = 1);
QCursor movePoint(double ratio = 1);
} // namespace VectorCursors

namespace CornerGlyph {
// A 15 × 15 black stroke of an L whose corner is rounded in the style (a mask
// image: the control that shows it tints it). Cached per style.
QImage image(CornerStyle style);
} // namespace CornerGlyph
