#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The application's own symbol set (resources/icons, one SVG per symbol named
// like the symbol: "plus", "sparkles.fill", "square.and.arrow.up"). Symbols are
// drawn as single-colour glyphs and tinted when drawn, so one file serves the
// light and the dark appearance and the accent colour alike.
namespace Palette {

// Whether the set has a symbol of that name.
bool hasSymbol(const QString& name);

// The symbol tinted in `color`, `size` device-independent pixels square at the
// device pixel ratio `ratio`. A null pixmap for an unknown name.
QPixmap symbol(const QString& name, const QColor& color, int size, qreal ratio = 1.0);

// An icon of the symbol in `color` (normal) and in `disabledColor` (disabled),
// rendered at 16, 20 and 24 pixels at 1x and 2x.
QIcon symbolIcon(const QString& name, const QColor& color, const QColor& disabledColor);

} // namespace Palette
