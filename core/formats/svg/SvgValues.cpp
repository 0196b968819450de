/*
 * Parses SVG attribute values (transform lists, lengths with units and viewBox boxes) and converts
 * lengths into user units. trimmed and lowered serve as ASCII helpers. The parsers read numbers
 * and white space through Scanner, and they return nothing on malformed input instead of a partial
 * result.
 */
#include "core/formats/svg/SvgValues.h"

#include "core/formats/svg/SvgScanner.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <string>

namespace svg {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && Scanner::isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && Scanner::isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only A to Z are changed, and every other byte, including UTF-8 sequences, is left as it is.
std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

namespace {

// Reads "(a, b, ...)" with between `minCount` and `maxCount` numbers.
int readArguments(Scanner& scanner, double* args, int maxCount)
{
    scanner.skipSpaces();
    if (!scanner.consume("("))
        return -1;
    int count = 0;
    scanner.skipSpaces();
    // Reads at most maxCount numbers. If more numbers follow, the text before ')' is left unread,
    // the consume fails, and the result is -1, as it is when either parenthesis is missing.
    while (count < maxCount && scanner.number(&args[count])) {
        ++count;
        scanner.skipCommaSpaces();
    }
    scanner.skipSpaces();
    return scanner.consume(")") ? count : -1;
}

// The count must fit the function, so "scale(2)" becomes scale(2, 2) and "translate(5)" becomes
// translate(5, 0). The three-argument rotate moves to the centre, rotates, and moves back.
std::optional<QTransform> transformFunction(std::string_view name, const double* a, int count)
{
    if (name == "matrix" && count == 6)
        return QTransform(a[0], a[1], a[2], a[3], a[4], a[5]);
    if (name == "translate" && (count == 1 || count == 2))
        return QTransform::fromTranslate(a[0], count == 2 ? a[1] : 0);
    if (name == "scale" && (count == 1 || count == 2))
        return QTransform::fromScale(a[0], count == 2 ? a[1] : a[0]);
    if (name == "rotate" && (count == 1 || count == 3)) {
        QTransform rotation;
        if (count == 3)
            rotation.translate(a[1], a[2]);
        rotation.rotate(a[0]);
        if (count == 3)
            rotation.translate(-a[1], -a[2]);
        return rotation;
    }
    if (name == "skewX" && count == 1)
        return QTransform(1, 0, std::tan(qDegreesToRadians(a[0])), 1, 0, 0);
    if (name == "skewY" && count == 1)
        return QTransform(1, std::tan(qDegreesToRadians(a[0])), 0, 1, 0, 0);
    return std::nullopt;
}

} // namespace

std::optional<QTransform> parseTransform(std::string_view text)
{
    Scanner scanner(text);
    QTransform total;
    scanner.skipSpaces();
    while (!scanner.atEnd()) {
        const size_t start = scanner.position();
        // The function name is the run of letters before '('; text such as "(1)" gives an empty
        // name and fails.
        while (!scanner.atEnd() && std::isalpha(static_cast<unsigned char>(scanner.peek())))
            scanner.advance();
        const std::string_view name = text.substr(start, scanner.position() - start);
        double args[6] = {};
        const int count = readArguments(scanner, args, 6);
        if (name.empty() || count < 0)
            return std::nullopt;
        const std::optional<QTransform> step = transformFunction(name, args, count);
        if (!step)
            return std::nullopt;
        // Each function applies inside the ones before it.
        total = *step * total;
        scanner.skipCommaSpaces();
    }
    return total;
}

std::optional<Length> parseLength(std::string_view text)
{
    Scanner scanner(trimmed(text));
    Length length;
    if (!scanner.number(&length.value))
        return std::nullopt;
    // The unit is all the text after the number, lower-cased, so "12PX" is read as px, while an
    // unknown unit or any trailing text gives nothing.
    const std::string unit = lowered(scanner.rest());
    static const std::pair<const char*, Length::Unit> units[] = {
        {"", Length::Unit::None}, {"px", Length::Unit::Px}, {"%", Length::Unit::Percent},
        {"em", Length::Unit::Em}, {"ex", Length::Unit::Ex}, {"in", Length::Unit::In},
        {"cm", Length::Unit::Cm}, {"mm", Length::Unit::Mm}, {"pt", Length::Unit::Pt},
        {"pc", Length::Unit::Pc}, {"ch", Length::Unit::Ch}, {"rem", Length::Unit::Rem},
        {"q", Length::Unit::Q}, {"vw", Length::Unit::Vw}, {"vh", Length::Unit::Vh},
        {"vmin", Length::Unit::Vmin}, {"vmax", Length::Unit::Vmax}};
    for (const auto& [name, value] : units) {
        if (unit == name) {
            length.unit = value;
            return length;
        }
    }
    return std::nullopt;
}

// The four numbers may be separated by commas or spaces, and any text after the fourth number is
// ignored.
std::optional<QRectF> parseBox(std::string_view text)
{
    Scanner scanner(text);
    double v[4];
    for (double& value : v) {
        scanner.skipCommaSpaces();
        if (!scanner.number(&value))
            return std::nullopt;
    }
    // A zero or negative width or height is refused.
    if (v[2] <= 0 || v[3] <= 0)
        return std::nullopt;
    return QRectF(v[0], v[1], v[2], v[3]);
}

// Absolute units use 96 px to the inch: 1pt is 4/3, 1pc is 16, 1mm is about 3.78, and 1Q is a
// quarter of a millimetre. ex is taken as half an em. As an example, 50% with a reference of 200
// gives 100.
double toUserUnits(const Length& length, double reference, double fontSize, const RootUnits* root)
{
    static const RootUnits defaults;
    const RootUnits& r = root ? *root : defaults;
    switch (length.unit) {
    case Length::Unit::None:
    case Length::Unit::Px: return length.value;
    case Length::Unit::Percent: return length.value / 100 * reference;
    case Length::Unit::Em: return length.value * fontSize;
    case Length::Unit::Ex: return length.value * fontSize / 2;
    case Length::Unit::In: return length.value * 96;
    case Length::Unit::Cm: return length.value * 96 / 2.54;
    case Length::Unit::Mm: return length.value * 96 / 25.4;
    case Length::Unit::Pt: return length.value * 4 / 3;
    case Length::Unit::Pc: return length.value * 16;
    // The advance of "0" is taken as half an em, as CSS allows when it is not measured.
    case Length::Unit::Ch: return length.value * fontSize / 2;
    case Length::Unit::Rem: return length.value * r.fontSize;
    case Length::Unit::Q: return length.value * 96 / 25.4 / 4;
    case Length::Unit::Vw: return length.value / 100 * r.viewport.width();
    case Length::Unit::Vh: return length.value / 100 * r.viewport.height();
    case Length::Unit::Vmin: return length.value / 100 * std::min(r.viewport.width(), r.viewport.height());
    case Length::Unit::Vmax: return length.value / 100 * std::max(r.viewport.width(), r.viewport.height());
    }
    return length.value;
}

} // namespace svg
