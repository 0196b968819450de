/*
 * Builds the three canvas greys as light/dark pairs, each made once in a function-local static,
 * and picks one of a pair by the lightness of the palette's active window colour.
 */
#include "app/Palette.h"

#include <QPalette>

namespace Palette {
namespace {

// An opaque grey: all three channels take the same level, from 0 to 1.
QColor grey(double level) { return QColor::fromRgbF(float(level), float(level), float(level), 1.0f); }

Dynamic dynamic(double light, double dark) { return Dynamic(grey(light), grey(dark)); }

} // namespace

QColor Dynamic::resolve(const QPalette& appearance) const { return isDark(appearance) ? m_dark : m_light; }

bool isDark(const QPalette& appearance)
{
    const QColor window = appearance.color(QPalette::Active, QPalette::Window);
    // An invalid window colour reads as light, and a window at exactly 0.5 lightness counts as
    // light too.
    return window.isValid() && window.lightnessF() < 0.5;
}

const Dynamic& canvas()
{
    static const Dynamic colour = dynamic(0.925, 0.16);
    return colour;
}

const Dynamic& rail()
{
    static const Dynamic colour = dynamic(1.0, 0.12);
    return colour;
}

const Dynamic& divider()
{
    static const Dynamic colour = dynamic(0.87, 0.24);
    return colour;
}

} // namespace Palette
