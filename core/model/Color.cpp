/*
 * Converts colour components between 0-1 doubles, 8-bit hex text and QColor. Every component is
 * clamped to 0-1 first, and a non-finite one becomes 0.
 */
#include "core/model/Color.h"

#include <algorithm>
#include <cmath>

namespace {

int toByte(double component)
{
    // Non-finite components become 0 rather than going through lround, so the hex text always
    // holds a byte from 0 to 255.
    if (!std::isfinite(component))
        return 0;
    // Example: 0.5 × 255 = 127.5, which rounds to 128 and is written as "80".
    return int(std::lround(std::clamp(component, 0.0, 1.0) * 255.0));
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}

} // namespace

std::optional<Color> Color::fromHex(const QString& text, double alpha)
{
    QString digits = text.startsWith(QLatin1Char('#')) ? text.mid(1) : text;
    // Three digits double each character, so "abc" becomes "aabbcc".
    if (digits.size() == 3) {
        QString expanded;
        for (QChar c : digits)
            expanded += QString(2, c);
        digits = expanded;
    }
    if (digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    for (QChar c : digits) {
        // The check above 127 rejects any non-ASCII character, whatever its Latin-1 form.
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 127)
            return std::nullopt;
    }
    // Each byte is parsed from two hex digits and divided by 255, so "80" reads as 128/255 ≈
    // 0.502.
    auto byteAt = [&](int index) { return digits.mid(index * 2, 2).toInt(nullptr, 16) / 255.0; };
    Color color{byteAt(0), byteAt(1), byteAt(2), alpha};
    if (digits.size() == 8)
        color.alpha = byteAt(3);
    return color;
}

QString Color::hex() const
{
    return QLatin1Char('#') + twoDigits(toByte(red)) + twoDigits(toByte(green)) + twoDigits(toByte(blue));
}

QString Color::hexWithAlpha() const
{
    return hex() + twoDigits(toByte(alpha));
}

bool Color::matches(const Color& other) const
{
    // Colour channels are compared as rounded bytes, but alpha is compared as a double within half
    // an 8-bit step.
    return toByte(red) == toByte(other.red) && toByte(green) == toByte(other.green)
        && toByte(blue) == toByte(other.blue) && std::abs(alpha - other.alpha) < 0.5 / 255.0;
}

QColor Color::toQColor() const
{
    auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(float(unit(red)), float(unit(green)), float(unit(blue)), float(unit(alpha)));
}

Color Color::fromQColor(const QColor& color)
{
    // toRgb first converts HSV, CMYK or HSL specs, so the F readers return RGB components.
    const QColor rgb = color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}
