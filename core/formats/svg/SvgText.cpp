#include "core/formats/svg/SvgContext.h"
#include "core/formats/svg/SvgPlacement.h"
#include "core/formats/svg/SvgScanner.h"

#include "core/render/fonts/Faces.h"
#include "core/render/text/TextOutline.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace svg {

namespace {

struct Collected {
    QString text;
    bool spansDiffer = false;
};

// Gathers the characters of a text element and its tspans in order.
void collect(Context& context, const pugi::xml_node& element, Collected& out, int depth)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            out.text += QString::fromUtf8(child.value());
        } else if (child.type() == pugi::node_element && context.isSvg(child) && depth < 32) {
            const std::string_view name = localName(child);
            if (name != "tspan" && name != "textPath" && name != "a")
                continue;
            for (const char* attribute : {"x", "y", "dx", "dy", "rotate", "fill", "style", "class", "font-size",
                                          "font-family", "font-weight"})
                out.spansDiffer = out.spansDiffer || bool(child.attribute(attribute));
            collect(context, child, out, depth + 1);
        }
    }
}

// White space as SVG's default handling leaves it: newlines dropped, tabs
// as spaces, runs of spaces as one, none at the ends.
QString collapsed(QString text)
{
    text.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!(c == QLatin1Char(' ') && out.endsWith(QLatin1Char(' '))))
            out.append(c);
    return out.trimmed();
}

struct Metrics {
    double width = 0;
    double ascent = 0;
    double height = 0;
};

// The face of the family that matches weight and slant, when installed.
QString fontName(const Style& style)
{
    const bool bold = style.fontWeight >= 600;
    const QString label = bold && style.italic ? QStringLiteral("Bold Italic")
        : bold                                 ? QStringLiteral("Bold")
        : style.italic                         ? QStringLiteral("Italic")
                                               : QStringLiteral("Regular");
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const std::optional<QString> face = Faces::member(label, style.fontFamily))
            return *face;
    return style.fontFamily;
}

// Metrics from our own text layout when a GUI is up (it needs one), else a
// close guess: an average glyph is about half an em wide.
Metrics measure(const TextRun& run, double width = 0)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const TextLayout layout = TextOutline::metrics(run, width);
        if (layout.face)
            return {layout.naturalSize.width(), layout.firstBaseline, layout.naturalSize.height()};
    }
    return {0.55 * run.size * run.string.size(), 0.8 * run.size, 1.2 * run.size};
}

double firstNumber(const pugi::xml_node& element, const char* name, const State& state, char axis)
{
    std::string_view list = trimmed(element.attribute(name).value());
    const size_t end = std::min(list.find_first_of(" ,\t\r\n"), list.size());
    const std::optional<Length> length = parseLength(list.substr(0, end));
    if (!length)
        return 0;
    return toUserUnits(*length, axis == 'x' ? state.viewport.width() : state.viewport.height(), state.style.fontSize,
                       &state.style.root);
}

} // namespace

void convertText(Context& context, const pugi::xml_node& element, const State& state, std::vector<Layer>& out)
{
    Collected collected;
    collect(context, element, collected, 0);
    // Our own files carry the exact text, line breaks included.
    const pugi::xml_attribute written = element.attribute("data-text");
    const QString text = written ? QString::fromUtf8(written.value()) : collapsed(collected.text);
    if (text.trimmed().isEmpty())
        return;
    if (collected.spansDiffer && !written)
        context.note(QStringLiteral("Text spans with their own position or style were merged into their text"));

    const Style& style = state.style;
    TextRun run;
    run.string = text;
    run.fontName = fontName(style);
    run.size = style.fontSize;
    // Our own files name the width a paragraph wraps at (within what a layout takes).
    double wrap = 0;
    if (written && !(parseNumber(element.attribute("data-width").value(), &wrap) && wrap > 0 && wrap < 1e6))
        wrap = 0;
    const Metrics metrics = measure(run, wrap);
    const QString& anchor = style.textAnchor;
    const double shift = anchor == QLatin1StringView("middle") ? 0.5 : anchor == QLatin1StringView("end") ? 1 : 0;
    // Without a position of its own, the text starts where its first span does.
    pugi::xml_node placed = element;
    if (!element.attribute("x") && !element.attribute("y"))
        for (pugi::xml_node span = element.first_child(); span; span = span.next_sibling())
            if (span.type() == pugi::node_element && localName(span) == "tspan") {
                placed = span;
                break;
            }
    const double x = firstNumber(placed, "x", state, 'x') + firstNumber(placed, "dx", state, 'x');
    const double baseline = firstNumber(placed, "y", state, 'y') + firstNumber(placed, "dy", state, 'y');
    // A little slack keeps the layout from wrapping the last word at the same width.
    const double width = wrap > 0 ? wrap : metrics.width + 0.01;
    const QRectF box(x - width * shift, baseline - metrics.ascent, width, metrics.height);

    run.alignment = int(shift == 0.5 ? TextAlignment::Center : shift == 1 ? TextAlignment::Right : TextAlignment::Left);
    Layer layer(LayerKind::makeText(run));
    layer.name = layerName(element);
    layer.visible = style.visible;
    if (!placeBox(layer, box, state.ctm, BoxScale::Even))
        context.note(QStringLiteral("Text stretched unevenly or skewed past 85° was imported as near as a text layer can show it"));
    const double scale = box.width() > 0 ? layer.frame.width() / box.width() : std::sqrt(std::abs(state.ctm.determinant()));
    layer.kind.text.size = style.fontSize * scale;
    applyPaint(context, layer, element, state, box);
    out.push_back(std::move(layer));
}

} // namespace svg
