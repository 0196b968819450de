#pragma once

#include <QColor>
#include <QRectF>
#include <QTransform>

#include <optional>
#include <string_view>

namespace svg {

// Reads a transform list ("translate(10) rotate(45 50 50) matrix(...)").
// A malformed list gives nothing: the attribute is then ignored, as if absent.
std::optional<QTransform> parseTransform(std::string_view text);

// Reads a colour: named colours, #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(),
// rgba() with numbers or percentages, hsl(), hsla(); "transparent".
// Case-insensitive. Components are clamped; nothing for anything else.
std::optional<QColor> parseColor(std::string_view text);

// An SVG length: a number and its unit as written.
struct Length {
    enum class Unit { None, Px, Percent, Em, Ex, Ch, Rem, In, Cm, Mm, Q, Pt, Pc, Vw, Vh, Vmin, Vmax };
    double value = 0;
    Unit unit = Unit::None;
};

// Reads a length ("12", "12px", "50%", "2em"); nothing when malformed.
std::optional<Length> parseLength(std::string_view text);

// What the units relative to the whole drawing refer to: the root's font
// size (rem) and the outermost viewport in px (vw, vh, vmin, vmax).
struct RootUnits {
    double fontSize = 16;
    QSizeF viewport{100, 100};
};

// Converts to user units. `reference` is what 100% means (a viewport
// width, height or normalised diagonal); `fontSize` is what 1em means.
// Without `root`, rem and the viewport units use the defaults above.
double toUserUnits(const Length& length, double reference, double fontSize, const RootUnits* root = nullptr);

// Reads four numbers "x y width height" (a viewBox); nothing when malformed or not positive in size.
std::optional<QRectF> parseBox(std::string_view text);

// Trims ASCII white space from both ends.
std::string_view trimmed(std::string_view text);

// Lower-cases ASCII letters.
std::string lowered(std::string_view text);

} // namespace svg
