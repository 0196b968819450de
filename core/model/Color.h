#pragma once

#include <QColor>
#include <QString>

#include <optional>

// An sRGB colour with alpha; every component runs from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }

    // Reads "rgb", "rrggbb" or "rrggbbaa", with or without a leading "#", in either case.
    // The colour gets `alpha`, except that an 8-digit value's own alpha wins, so a value
    // written as hex() + two alpha digits reads back whole. Anything else gives none.
    static std::optional<Color> fromHex(const QString& text, double alpha = 1);

    // "#rrggbb" in lower case, components rounded to 8 bits; alpha is not included.
    QString hex() const;
    // hex() followed by the alpha as two lower-case digits ("#rrggbbaa").
    QString hexWithAlpha() const;

    // Whether two colours count as the same: equal 8-bit components and alpha within 1/510.
    bool matches(const Color& other) const;

    QColor toQColor() const;
    static Color fromQColor(const QColor& color);

    // This colour with another alpha.
    Color withAlpha(double newAlpha) const { return {red, green, blue, newAlpha}; }

    friend bool operator==(const Color&, const Color&) = default;
};
