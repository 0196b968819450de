#pragma once

#include "core/formats/fig/FigContext.h"
#include "core/model/TextRun.h"

namespace FigImport {

// A TEXT node's characters and first style as a run. The font is named by its
// PostScript name; a font that is not installed is recorded in the context
// with the face drawn instead. Line height and letter spacing become our
// extra spacing in page units.
TextRun textRunOf(const KiwiValue& node, Context& context);

// Our PostScript-style name for a Figma FontName {family, style, postscript}.
QString fontNameOf(const KiwiValue& fontName);

} // namespace FigImport
