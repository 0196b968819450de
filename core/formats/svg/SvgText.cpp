#include "core/formats/svg/SvgContext.h"
#include "core/formats/svg/SvgPlacement.h"

#include <QFont>
#include <QFontMetricsF>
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
    double descent = 0;
};

// Text metrics from the platform fonts when a GUI is up, else a close guess
// (an average glyph is about half an em wide).
Metrics measure(const QString& text, const Style& style)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QFont font(style.fontFamily);
        font.setPixelSize(std::max(1, qRound(style.fontSize)));
        font.setWeight(QFont::Weight(std::clamp(style.fontWeight, 1, 1000)));
        font.setItalic(style.italic);
        const QFontMetricsF metrics(font);
        const double factor = style.fontSize / font.pixelSize();
        return {metrics.horizontalAdvance(text) * factor, metrics.ascent() * factor, metrics.descent() * factor};
    }
    return {0.55 * style.fontSize * text.size(), 0.8 * style.fontSize, 0.2 * style.fontSize};
}

double firstNumber(const pugi::xml_node& element, const char* name, const State& state, char axis)
{
    std::string_view list = trimmed(element.attribute(name).value());
    const size_t end = std::min(list.find_first_of(" ,\t\r\n"), list.size());
    const std::optional<Length> length = parseLength(list.substr(0, end));
    if (!length)
        return 0;
    return toUserUnits(*length, axis == 'x' ? state.viewport.width() : state.viewport.height(), state.style.fontSize);
}

} // namespace

void convertText(Context& context, const pugi::xml_node& element, const State& state, std::vector<Layer>& out)
{
    Collected collected;
    collect(context, element, collected, 0);
    const QString text = collapsed(collected.text);
    if (text.isEmpty())
        return;
    if (collected.spansDiffer)
        context.note(QStringLiteral("Text spans with their own position or style were merged into their text"));

    const Style& style = state.style;
    const Metrics metrics = measure(text, style);
    const QString& anchor = style.textAnchor;
    const double shift = anchor == QLatin1StringView("middle") ? 0.5 : anchor == QLatin1StringView("end") ? 1 : 0;
    const double x = firstNumber(element, "x", state, 'x') + firstNumber(element, "dx", state, 'x');
    const double baseline = firstNumber(element, "y", state, 'y') + firstNumber(element, "dy", state, 'y');
    const QRectF box(x - metrics.width * shift, baseline - metrics.ascent, metrics.width,
                     metrics.ascent + metrics.descent);

    TextRun run;
    run.string = text;
    run.fontName = style.fontFamily;
    run.alignment = int(shift == 0.5 ? TextAlignment::Center : shift == 1 ? TextAlignment::Right : TextAlignment::Left);
    Layer layer(LayerKind::makeText(run));
    layer.name = layerName(element);
    layer.visible = style.visible;
    if (!placeBox(layer, box, state.ctm))
        context.note(QStringLiteral("Skewed text was imported without its skew"));
    const double scale = box.width() > 0 ? layer.frame.width() / box.width() : std::sqrt(std::abs(state.ctm.determinant()));
    layer.kind.text.size = style.fontSize * scale;
    applyPaint(context, layer, element, state, box);
    out.push_back(std::move(layer));
}

} // namespace svg
