#pragma once

#include "core/model/TextRun.h"

#include <QRectF>

// Texts that size themselves to their content (Sketch's flexible width, Figma's auto width)
// are stored with the frame their own font gave them. Drawn with another font that frame is
// too narrow or too wide, and a narrow one makes the text wrap mid-word. Such a text takes
// the frame of its content as we lay it out: the width of its widest unwrapped line (with a
// little room) and the height of its lines, kept at its left edge, centre or right edge as
// it is aligned, and at its top. Without a GUI there is no text layout, and the frame is
// returned as stored. Safe on any thread.
namespace AutoWidthText {

QRectF frame(const TextRun& run, const QRectF& stored);

} // namespace AutoWidthText
