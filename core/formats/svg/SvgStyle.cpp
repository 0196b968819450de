/*
 * Turns an element's presentation attributes, matching style-sheet declarations and style
 * attribute into one computed Style. resolve starts from a copy of the parent's style, resets the
 * non-inherited fields to their defaults, and gathers (name, value) pairs in cascade order. It
 * then hands each pair to applyProperty, so a later pair overwrites an earlier one. For most
 * properties a value that does not parse leaves the field as it was. parsePaint separates url()
 * references, with their optional fallback, from plain paints, and specified returns a property's
 * raw text without parsing it.
 */
#include "core/formats/svg/SvgStyle.h"

#include "core/formats/svg/SvgScanner.h"
#include "core/formats/svg/SvgValues.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace svg {

namespace {

// Presentation attributes that may also stand as XML attributes.
const char* const kProperties[] = {
    "fill", "stroke", "fill-opacity", "stroke-opacity", "stroke-width", "stroke-miterlimit", "stroke-linecap",
    "stroke-linejoin", "stroke-dasharray", "stroke-dashoffset", "fill-rule", "clip-rule", "visibility", "color",
    "font-family", "font-size", "font-weight", "font-style", "text-anchor", "opacity", "display", "clip-path",
    "mask", "stop-color", "stop-opacity", "mask-type"};

bool isProperty(std::string_view name)
{
    // A linear search over the table; comparing a string_view with a C string compares their
    // characters.
    return std::any_of(std::begin(kProperties), std::end(kProperties), [&](const char* p) { return name == p; });
}

// Accepts a number with an optional trailing percent sign and clamps it into 0 to 1: "50%" gives
// 0.5 and "1.5" gives 1. Any text after the number gives nullopt.
std::optional<double> opacityValue(std::string_view text)
{
    Scanner scanner(trimmed(text));
    double value = 0;
    if (!scanner.number(&value))
        return std::nullopt;
    if (scanner.consume("%"))
        value /= 100;
    if (!scanner.atEnd())
        return std::nullopt;
    return std::clamp(value, 0.0, 1.0);
}

// Returns the id inside url(#id), or an empty string when the text has no url( prefix, no closing
// parenthesis or no '#'.
std::string urlId(std::string_view text)
{
    text = trimmed(text);
    if (!text.starts_with("url("))
        return {};
    const size_t close = text.find(')');
    if (close == std::string_view::npos)
        return {};
    // The offset 4 skips "url(". Only the first character is checked for a quote before both ends
    // are dropped, so "url('#a')" gives "a".
    std::string_view inner = trimmed(text.substr(4, close - 4));
    if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\''))
        inner = inner.substr(1, inner.size() - 2);
    if (!inner.starts_with('#'))
        return {};
    return std::string(inner.substr(1));
}

// "none" gives an empty list, which clears the dashes. A malformed or negative entry gives
// nullopt, so the caller keeps the earlier dash array. Lengths resolve against the viewport
// diagonal and the element's font size.
std::optional<std::vector<double>> dashList(std::string_view text, double diagonal, const Style& style)
{
    std::vector<double> out;
    if (trimmed(text) == "none")
        return out;
    std::string_view rest = text;
    while (!(rest = trimmed(rest)).empty()) {
        // The entry ends at the first space, comma or line break, or at the end of the text.
        const size_t end = std::min(rest.find_first_of(" ,\t\r\n"), rest.size());
        const std::optional<Length> length = parseLength(rest.substr(0, end));
        if (!length)
            return std::nullopt;
        const double value = toUserUnits(*length, diagonal, style.fontSize, &style.root);
        if (value < 0)
            return std::nullopt;
        out.push_back(value);
        rest.remove_prefix(end);
        rest = trimmed(rest);
        if (!rest.empty() && rest.front() == ',')
            rest.remove_prefix(1);
    }
    if (out.size() % 2 == 1)
        out.insert(out.end(), out.begin(), out.end());
    // A pattern whose lengths sum to zero, such as "0 0", becomes empty and so draws a solid
    // stroke.
    const double total = std::accumulate(out.begin(), out.end(), 0.0);
    if (total <= 0)
        out.clear();
    return out;
}

// Keywords map to fixed sizes. "larger" and "smaller" scale the parent by 1.2, so a parent of 20
// gives 24 or about 16.7. Other lengths use parentSize both as the reference length and as the
// font size.
std::optional<double> fontSizeValue(std::string_view text, double parentSize, const RootUnits& root)
{
    // Lowercasing lets "Large" or "LARGER" match the keyword table.
    const std::string word = lowered(trimmed(text));
    static const std::pair<const char*, double> named[] = {
        {"xx-small", 9}, {"x-small", 10}, {"small", 13}, {"medium", 16}, {"large", 18}, {"x-large", 24},
        {"xx-large", 32}};
    for (const auto& [name, size] : named)
        if (word == name)
            return size;
    if (word == "larger")
        return parentSize * 1.2;
    if (word == "smaller")
        return parentSize / 1.2;
    const std::optional<Length> length = parseLength(word);
    if (!length)
        return std::nullopt;
    return toUserUnits(*length, parentSize, parentSize, &root);
}

// Applies one declaration to `style`. `parent` is read only for "inherit", for font-size, and for
// the root units that font-size uses.
void applyProperty(Style& style, const Style& parent, std::string_view name, std::string_view raw, double diagonal)
{
    const std::string_view value = trimmed(raw);
    // Style begins as a copy of the parent, so only the non-inherited properties named here need
    // copying.
    if (value == "inherit") {
        if (name == "opacity") style.opacity = parent.opacity;
        else if (name == "stop-color") style.stopColor = parent.stopColor;
        else if (name == "stop-opacity") style.stopOpacity = parent.stopOpacity;
        // Inherited properties already hold the parent's value.
        return;
    }
    // The context paints come from the style's own contextFill and contextStroke fields. A paint
    // that fails to parse leaves the target unchanged.
    if (name == "fill" || name == "stroke") {
        PaintSpec& target = name == "fill" ? style.fill : style.stroke;
        if (value == "context-fill" || value == "context-stroke")
            target = value == "context-fill" ? style.contextFill : style.contextStroke;
        else if (const std::optional<PaintSpec> paint = parsePaint(value))
            target = *paint;
    } else if (name == "fill-opacity" || name == "stroke-opacity" || name == "opacity" || name == "stop-opacity") {
        // The property name picks which of the four opacity fields gets the parsed value.
        if (const std::optional<double> v = opacityValue(value))
            (name == "fill-opacity" ? style.fillOpacity
             : name == "stroke-opacity" ? style.strokeOpacity
             : name == "opacity" ? style.opacity : style.stopOpacity) = *v;
    } else if (name == "stroke-width") {
        // Negative widths are ignored, while zero is accepted.
        if (const std::optional<Length> l = parseLength(value); l && l->value >= 0)
            style.strokeWidth = toUserUnits(*l, diagonal, style.fontSize, &style.root);
    } else if (name == "stroke-miterlimit") {
        double v = 0;
        // Limits below 1 are ignored and the earlier limit is kept.
        if (parseNumber(value, &v) && v >= 1)
            style.miterLimit = v;
    } else if (name == "stroke-linecap") {
        if (value == "butt") style.lineCap = Qt::FlatCap;
        else if (value == "round") style.lineCap = Qt::RoundCap;
        else if (value == "square") style.lineCap = Qt::SquareCap;
    } else if (name == "stroke-linejoin") {
        // "miter-clip" is drawn as a plain miter join.
        if (value == "miter" || value == "miter-clip") style.lineJoin = Qt::MiterJoin;
        else if (value == "round") style.lineJoin = Qt::RoundJoin;
        else if (value == "bevel") style.lineJoin = Qt::BevelJoin;
    } else if (name == "stroke-dasharray") {
        if (const auto dashes = dashList(value, diagonal, style))
            style.dashArray = *dashes;
    } else if (name == "stroke-dashoffset") {
        if (const std::optional<Length> l = parseLength(value))
            style.dashOffset = toUserUnits(*l, diagonal, style.fontSize, &style.root);
    } else if (name == "fill-rule" || name == "clip-rule") {
        if (value == "evenodd" || value == "nonzero")
            (name == "fill-rule" ? style.evenOddFill : style.evenOddClip) = value == "evenodd";
    } else if (name == "visibility") {
        // Only "hidden" and "collapse" hide the element. Any other word, including an unknown one,
        // counts as visible.
        style.visible = value == "visible" || value.empty() ? true : !(value == "hidden" || value == "collapse");
    } else if (name == "display") {
        // Any value other than "none" shows the element.
        style.displayed = value != "none";
    } else if (name == "color") {
        if (const std::optional<QColor> c = parseColor(value))
            style.color = *c;
    } else if (name == "stop-color") {
        if (value == "currentColor" || value == "currentcolor")
            style.stopColor = style.color;
        else if (const std::optional<QColor> c = parseColor(value))
            style.stopColor = *c;
    } else if (name == "clip-path" || name == "mask") {
        (name == "clip-path" ? style.clipPath : style.mask) = urlId(value);
        // When clip-path is not a url() reference and not "none", its raw text is kept as a shape,
        // such as "circle(40% at 50% 50%)".
        if (name == "clip-path")
            style.clipShape = style.clipPath.empty() && value != "none" ? std::string(value) : std::string();
    } else if (name == "mask-type") {
        if (value == "alpha" || value == "luminance")
            style.maskType = std::string(value);
    } else if (name == "font-family") {
        // Only the first family in the list is kept, with quotes removed: "'Open Sans', serif"
        // gives Open Sans.
        const QString family = QString::fromUtf8(value.data(), qsizetype(value.size())).split(QLatin1Char(',')).first();
        style.fontFamily = family.trimmed().remove(QLatin1Char('"')).remove(QLatin1Char('\''));
    } else if (name == "font-size") {
        // The size resolves against the parent's font size, not this element's, so "2em" under a
        // 16 parent gives 32.
        if (const std::optional<double> size = fontSizeValue(value, parent.fontSize, parent.root); size && *size >= 0)
            style.fontSize = *size;
    } else if (name == "font-weight") {
        double weight = 0;
        // "bolder" and "lighter" set fixed weights rather than weights relative to the parent.
        // Numeric weights are truncated and clamped into 1 to 1000.
        if (value == "bold" || value == "bolder") style.fontWeight = 700;
        else if (value == "normal" || value == "lighter") style.fontWeight = 400;
        else if (parseNumber(value, &weight)) style.fontWeight = std::clamp(int(weight), 1, 1000);
    } else if (name == "font-style") {
        // Any value other than italic or oblique resets the style to upright.
        style.italic = value == "italic" || value == "oblique";
    } else if (name == "text-anchor") {
        if (value == "start" || value == "middle" || value == "end")
            style.textAnchor = QString::fromLatin1(value.data(), qsizetype(value.size()));
    }
}

} // namespace

namespace {

// "none", "currentColor" or a colour: every paint but a reference to a paint server.
std::optional<PaintSpec> plainPaint(std::string_view text)
{
    PaintSpec paint;
    if (text == "none") {
        paint.kind = PaintSpec::Kind::None;
        return paint;
    }
    if (text == "currentColor" || text == "currentcolor") {
        paint.kind = PaintSpec::Kind::CurrentColor;
        return paint;
    }
    // "#ff0000 icc-color(...)": the colour before an ICC colour still counts.
    const std::string_view colourText = text.substr(0, std::min(text.find(" icc-color"), text.size()));
    // A colour that does not parse makes the whole paint invalid.
    if (const std::optional<QColor> color = parseColor(colourText)) {
        paint.kind = PaintSpec::Kind::Color;
        paint.color = *color;
        return paint;
    }
    return std::nullopt;
}

} // namespace

// The reference branch needs a closing parenthesis. Everything after it is read as a fallback.
std::optional<PaintSpec> parsePaint(std::string_view input)
{
    const std::string_view text = trimmed(input);
    if (!text.starts_with("url("))
        return plainPaint(text);
    // A reference without its closing parenthesis is no paint at all.
    const size_t close = text.find(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    PaintSpec paint;
    paint.kind = PaintSpec::Kind::Server;
    // urlId parses the text again. If there is no '#', the kind is still Server but the id is
    // empty.
    paint.server = urlId(text);
    // The fallback after the reference is a plain paint; a second reference is not one.
    const std::string_view rest = trimmed(text.substr(close + 1));
    // "url(#g) red" gives a red fallback. "url(#g) none" sets hasFallback with a fallbackKind of
    // None.
    if (const std::optional<PaintSpec> fallback = rest.empty() ? std::nullopt : plainPaint(rest)) {
        paint.hasFallback = true;
        paint.fallbackKind = fallback->kind;
        paint.fallbackColor = fallback->color;
    }
    return paint;
}

Style StyleResolver::resolve(const pugi::xml_node& element, const Style& parent, double diagonal) const
{
    // The context paints and root units pass down unchanged from the parent.
    Style style = parent;
    const Style defaults;
    style.opacity = defaults.opacity;
    style.displayed = defaults.displayed;
    style.clipPath.clear();
    style.clipShape.clear();
    style.mask.clear();
    style.stopColor = defaults.stopColor;
    style.stopOpacity = defaults.stopOpacity;
    style.maskType = defaults.maskType;

    // "color" first, so currentColor in the same element sees it.
    std::vector<std::pair<std::string, std::string>> cascade;
    // XML attributes come first, so every other source overrides them. Only names in the property
    // table are taken.
    for (const pugi::xml_attribute& attribute : element.attributes()) {
        const std::string_view name = attribute.name();
        if (isProperty(name))
            cascade.emplace_back(name, attribute.value());
    }
    std::vector<const Declaration*> important;
    // !important sheet declarations are held back so they can be appended after the style
    // attribute.
    for (const Declaration* declaration : m_sheet.matching(element)) {
        if (declaration->important)
            important.push_back(declaration);
        else
            cascade.emplace_back(declaration->name, declaration->value);
    }
    // Declarations in the style attribute follow the ordinary sheet rules, so they override those
    // rules.
    for (const Declaration& declaration : parseDeclarations(element.attribute("style").value()))
        cascade.emplace_back(declaration.name, declaration.value);
    for (const Declaration* declaration : important)
        cascade.emplace_back(declaration->name, declaration->value);

    // The partition is stable, so when several "color" entries exist the last one still wins, and
    // the other properties keep their cascade order.
    std::stable_partition(cascade.begin(), cascade.end(), [](const auto& p) { return p.first == "color"; });
    // Sheet and style-attribute declarations can name any property, so the name is checked against
    // the table again.
    for (const auto& [name, value] : cascade)
        if (isProperty(name))
            applyProperty(style, parent, name, value, diagonal);
    return style;
}

// Later sources overwrite earlier ones. !important is not considered here, so a style-attribute
// value replaces any sheet value.
std::string StyleResolver::specified(const pugi::xml_node& element, std::string_view property) const
{
    std::string found;
    // Unlike resolve, this function reads the attribute for any property name, not only for names
    // in the property table.
    if (const pugi::xml_attribute attribute = element.attribute(std::string(property).c_str()))
        found = attribute.value();
    for (const Declaration* declaration : m_sheet.matching(element))
        if (declaration->name == property)
            found = declaration->value;
    for (const Declaration& declaration : parseDeclarations(element.attribute("style").value()))
        if (declaration.name == property)
            found = declaration.value;
    return found;
}

} // namespace svg
