#pragma once

#include "core/formats/fig/FigContext.h"
#include "core/model/TextRun.h"

namespace FigImport {

// A TEXT node's characters and first style as a run. The font is named by its
// PostScript name; a font that is not installed is recorded in the context
// with the face drawn instead. Line height and letter spacing become our
// extra spacing in page units.
TextRun textRunOf(const KiwiValue& node, Context& context);

// Our PostScript-style name for a Figma FontName {family, style, postscript}:
// its PostScript name, else "Family-Style" without spaces.
QString fontNameOf(const KiwiValue& fontName);

// The installed face's PostScript name for a FontName (by PostScript name, else
// by family and face label). A font that is not installed keeps fontNameOf's
// name and is recorded in the context with the face drawn instead.
QString installedFontOf(const KiwiValue& fontName, Context& context);

} // namespace FigImport
