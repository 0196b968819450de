#pragma once

#include <QColor>

class QPalette;

// The three appearance-dependent greys the canvas draws with. Each colour is
// made once, on first use, and shared by the whole process; it resolves against
// the appearance it is drawn in, so nothing is rebuilt when the desktop switches
// between light and dark.
namespace Palette {

// A colour with a light and a dark value, chosen per drawing appearance.
class Dynamic {
public:
    Dynamic(QColor light, QColor dark) : m_light(light), m_dark(dark) {}
    // The dark value when the appearance reads as dark, else the light value.
    QColor resolve(const QPalette& appearance) const;
    QColor light() const { return m_light; }
    QColor dark() const { return m_dark; }

private:
    QColor m_light;
    QColor m_dark;
};

// Whether a palette is a dark appearance: its window colour is darker than
// middle grey. A palette without a window colour reads as light.
bool isDark(const QPalette& appearance);

// The backdrop of the page view, behind and around the page (0.925 / 0.16).
const Dynamic& canvas();
// The fill of the minimap panel (white / 0.12).
const Dynamic& rail();
// Artboard outlines and the minimap border (0.87 / 0.24).
const Dynamic& divider();

} // namespace Palette
