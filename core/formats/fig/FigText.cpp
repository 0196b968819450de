/*
 * Turns a text node's decoded fields into one TextRun. The run holds the characters, a
 * non-negative font size, an installed or built font name, extra line spacing, kerning and
 * alignment. Spacing given in other units is converted against the run's font size, so the size is
 * set first. Font lookup goes through the shared font service and records substitutions in the
 * context. Only one style is used, and mixed styles add a note.
 */
#include "core/formats/fig/FigText.h"

#include "core/render/fonts/Faces.h"
#include "core/render/fonts/FontService.h"

#include <cmath>

namespace FigImport {

namespace {

// Our layout puts lines this many font sizes apart before extra spacing.
constexpr double NaturalLineHeight = 1.2;

// Keeps NaN and infinities out of the run by replacing them with the fallback.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// A Number {value, units}: RAW is a multiple of the font size, PERCENT a share
// of it, PIXELS page units. Absent gives none.
std::optional<double> inPageUnits(const KiwiValue& number, double fontSize)
{
    // A non-object means the field was absent, and callers then keep their default.
    if (!number.isObject())
        return std::nullopt;
    const double value = finiteOr(number[QStringLiteral("value")].toDouble(), 0);
    const QString units = number[QStringLiteral("units")].enumName();
    if (units == QLatin1String("PIXELS"))
        return value;
    if (units == QLatin1String("PERCENT"))
        return value / 100 * fontSize;
    // RAW and any unlisted unit count as a multiple of the font size, so 1.5 at size 10 gives 15.
    return value * fontSize;
}

// A line height as extra space over our natural line: PERCENT is a share of the
// font's natural line height (100 is "auto"), the other units as above.
double extraLineSpacing(const KiwiValue& lineHeight, double fontSize)
{
    // At size 10, natural is 12. PERCENT 150 gives (1.5 - 1) * 12 = 6, PIXELS 15 gives 3, and an
    // absent height gives 0.
    const double natural = NaturalLineHeight * fontSize;
    if (!lineHeight.isObject())
        return 0;
    if (lineHeight[QStringLiteral("units")].enumName() == QLatin1String("PERCENT"))
        return (finiteOr(lineHeight[QStringLiteral("value")].toDouble(), 100) / 100 - 1) * natural;
    return inPageUnits(lineHeight, fontSize).value_or(natural) - natural;
}

int alignmentOf(const QString& horizontal)
{
    if (horizontal == QLatin1String("CENTER"))
        return int(TextAlignment::Center);
    if (horizontal == QLatin1String("RIGHT"))
        return int(TextAlignment::Right);
    if (horizontal == QLatin1String("JUSTIFIED"))
        return int(TextAlignment::Justified);
    return int(TextAlignment::Left);
}

} // namespace

QString fontNameOf(const KiwiValue& fontName)
{
    const QString postscript = fontName[QStringLiteral("postscript")].toString();
    if (!postscript.isEmpty())
        return postscript;
    QString family = fontName[QStringLiteral("family")].toString();
    QString style = fontName[QStringLiteral("style")].toString();
    // Spaces are dropped, so family "Open Sans" with style "Semi Bold" becomes
    // "OpenSans-SemiBold". With no family, the name is empty.
    family.remove(QLatin1Char(' '));
    style.remove(QLatin1Char(' '));
    if (family.isEmpty())
        return QString();
    return style.isEmpty() ? family : family + QLatin1Char('-') + style;
}

QString installedFontOf(const KiwiValue& fontName, Context& context)
{
    const FontService& fonts = FontService::shared();
    const QString postscript = fontName[QStringLiteral("postscript")].toString();
    if (!postscript.isEmpty() && fonts.face(postscript))
        return postscript;
    const QString family = fontName[QStringLiteral("family")].toString();
    // A family match needs the family to be installed and a member for the style label, with
    // "Regular" used for an empty style. If no member matches, lookup falls through to the built
    // name.
    if (!family.isEmpty() && !fonts.faces(family).isEmpty()) {
        const QString style = fontName[QStringLiteral("style")].toString();
        if (const std::optional<QString> face = Faces::member(style.isEmpty() ? QStringLiteral("Regular") : style, family))
            return *face;
    }
    const QString name = fontNameOf(fontName);
    if (name.isEmpty())
        return name;
    // Only a resolved match that was substituted is recorded, together with the face drawn
    // instead. A name that does not resolve is returned without a note.
    if (const std::optional<FontMatch> match = fonts.resolve(name); match && match->substituted)
        context.missingFont(name, match->face.postScriptName);
    return name;
}

TextRun textRunOf(const KiwiValue& node, Context& context)
{
    TextRun run;
    const KiwiValue& textData = node[QStringLiteral("textData")];
    run.string = textData[QStringLiteral("characters")].toString();
    // Falls back to the run's default size when absent or not finite, and clamps negatives to 0.
    // This must come before the spacing lines, which scale by it.
    run.size = std::max(0.0, finiteOr(node[QStringLiteral("fontSize")].toDouble(run.size), run.size));
    const QString font = installedFontOf(node[QStringLiteral("fontName")], context);
    if (!font.isEmpty())
        run.fontName = font;
    run.lineSpacing = extraLineSpacing(node[QStringLiteral("lineHeight")], run.size);
    if (const std::optional<double> spacing = inPageUnits(node[QStringLiteral("letterSpacing")], run.size))
        run.kern = *spacing;
    run.alignment = alignmentOf(node[QStringLiteral("textAlignHorizontal")].enumName());

    const KiwiValue::Array& styles = textData[QStringLiteral("characterStyleIDs")].elements();
    // Each style id is compared with the first. An empty list never calls the lambda, so it does
    // not count as mixed.
    const bool mixed = std::any_of(styles.begin(), styles.end(),
        [&](const KiwiValue& id) { return id.toInt() != styles.front().toInt(); });
    if (mixed)
        context.note(QStringLiteral("Text with mixed styles was imported in one style."));
    return run;
}

} // namespace FigImport
