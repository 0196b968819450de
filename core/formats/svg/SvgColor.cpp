/*
 * Reads a CSS colour. parseColor trims and lowercases the text, then hands #-forms to hexColor,
 * anything with a parenthesis to functionalColor and plain words to Qt's colour names, handling
 * transparent itself. Each path returns nothing rather than a guess when the text is not a colour
 * it can read.
 */
#include "core/formats/svg/SvgScanner.h"
#include "core/formats/svg/SvgValues.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace svg {

namespace {

// Only lowercase digits are needed, as parseColor lowercases its input first.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<QColor> hexColor(std::string_view digits)
{
    // Only the 3, 4, 6 and 8 digit forms exist; anything longer is no colour.
    int values[8];
    // This guards the fixed array. Lengths up to 8 other than 3, 4, 6 and 8 fall to the default
    // case.
    if (digits.size() > std::size(values))
        return std::nullopt;
    for (size_t i = 0; i < digits.size(); ++i) {
        values[i] = hexDigit(digits[i]);
        if (values[i] < 0)
            return std::nullopt;
    }
    switch (digits.size()) {
    case 3:
    case 4: {
        // One digit is scaled by 17, so f gives 255 and 8 gives 136.
        const int alpha = digits.size() == 4 ? values[3] * 17 : 255;
        return QColor(values[0] * 17, values[1] * 17, values[2] * 17, alpha);
    }
    case 6:
    case 8: {
        const int alpha = digits.size() == 8 ? values[6] * 16 + values[7] : 255;
        return QColor(values[0] * 16 + values[1], values[2] * 16 + values[3], values[4] * 16 + values[5], alpha);
    }
    default:
        return std::nullopt;
    }
}

struct Component {
    double value = 0;
    bool percent = false;
};

// Reads the arguments of rgb()/hsl(): comma- or space-separated, with an
// optional alpha after a comma or a slash.
int readComponents(Scanner& scanner, Component* out, int maxCount)
{
    int count = 0;
    scanner.skipSpaces();
    while (count < maxCount) {
        // The fourth value, the alpha, may follow a slash: rgb(255 0 0 / 50%) reads four values
        // with alpha 0.5.
        if (count == 3) {
            scanner.skipSpaces();
            if (scanner.consume("/"))
                scanner.skipSpaces();
        }
        if (!scanner.number(&out[count].value))
            break;
        if (scanner.consume("%"))
            out[count].percent = true;
        else if (count == 0)
            scanner.consume("deg");
        ++count;
        scanner.skipCommaSpaces();
    }
    scanner.skipSpaces();
    // Anything left after the closing parenthesis makes the whole call fail with -1.
    return scanner.consume(")") && scanner.atEnd() ? count : -1;
}

double unitClamp(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

double alphaOf(const Component* parts, int count)
{
    if (count < 4)
        return 1;
    // Alpha defaults to fully opaque, and 1.5 or 150% clamp to 1.
    return unitClamp(parts[3].percent ? parts[3].value / 100 : parts[3].value);
}

std::optional<QColor> functionalColor(const std::string& text)
{
    const bool hsl = text.starts_with("hsl");
    const size_t open = text.find('(');
    if (open == std::string::npos)
        return std::nullopt;
    const std::string name = text.substr(0, open);
    // The name must end right at the parenthesis, so "rgb (" is rejected.
    if (name != "rgb" && name != "rgba" && name != "hsl" && name != "hsla")
        return std::nullopt;
    Scanner scanner(std::string_view(text).substr(open + 1));
    Component parts[4];
    const int count = readComponents(scanner, parts, 4);
    if (count != 3 && count != 4)
        return std::nullopt;
    // The colour's components are all numbers or all percentages; a hue is never a percentage.
    const bool mixed = hsl ? parts[0].percent || parts[1].percent != parts[2].percent
                           : parts[0].percent != parts[1].percent || parts[1].percent != parts[2].percent;
    if (mixed)
        return std::nullopt;
    QColor color;
    if (hsl) {
        // Hues wrap into 0 to 360, so -30 becomes 330.
        double hue = std::fmod(parts[0].value, 360.0);
        if (hue < 0)
            hue += 360;
        color = QColor::fromHslF(float(hue / 360), float(unitClamp(parts[1].value / 100)),
                                 float(unitClamp(parts[2].value / 100)));
    } else {
        double rgb[3];
        for (int i = 0; i < 3; ++i)
            rgb[i] = unitClamp(parts[i].percent ? parts[i].value / 100 : parts[i].value / 255);
        color = QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]));
    }
    color.setAlphaF(float(alphaOf(parts, count)));
    return color;
}

} // namespace

std::optional<QColor> parseColor(std::string_view input)
{
    const std::string text = lowered(trimmed(input));
    if (text.empty())
        return std::nullopt;
    if (text[0] == '#')
        return hexColor(std::string_view(text).substr(1));
    if (text.find('(') != std::string::npos)
        return functionalColor(text);
    // Named colours are letters only, so digits, hyphens or spaces left after trimming mean no
    // colour.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return std::nullopt;
    if (text == "transparent")
        return QColor(0, 0, 0, 0);
    const QColor named = QColor::fromString(QLatin1StringView(text.data(), qsizetype(text.size())));
    if (!named.isValid())
        return std::nullopt;
    return named;
}

} // namespace svg
