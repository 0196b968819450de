/*
 * Converts between a list of Shadow values and an SVG filter. Writing emits one chain of
 * primitives per shadow, starting from SourceAlpha, with result names ending in the shadow's
 * index. One feMerge then stacks the shadows in list order, with SourceGraphic last. Reading
 * passes the filter's element children in order to a ShadowReader, which tracks each result as a
 * Result kind and rejects any step a Shadow cannot express. Shadows are collected as feDropShadow
 * or feMerge adds them, and the filter counts only if its last result is the graphic.
 */
#include "core/formats/svg/SvgShadows.h"

#include "core/formats/svg/SvgScanner.h"
#include "core/formats/svg/SvgStyleSheet.h"
#include "core/formats/svg/SvgValues.h"
#include "core/formats/svg/SvgWriterSession.h"
#include "core/render/Effects.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <map>
#include <pugixml.hpp>
#include <string>

namespace svg {

namespace {

void attribute(QXmlStreamWriter& out, const char* name, const QString& value)
{
    out.writeAttribute(QLatin1String(name), value);
}

// Spread and blur are written only when finite and non-zero, and `alpha` names whichever result
// came last. With neither, feOffset reads SourceAlpha directly. The index suffix keeps the results
// of different shadows in one filter apart.
void writeOneShadow(QXmlStreamWriter& out, const Shadow& shadow, int index)
{
    const QString n = QString::number(index);
    QString alpha = QStringLiteral("SourceAlpha");
    if (std::isfinite(shadow.spread) && shadow.spread != 0) {
        out.writeEmptyElement(QStringLiteral("feMorphology"));
        attribute(out, "in", alpha);
        attribute(out, "operator", shadow.spread > 0 ? QStringLiteral("dilate") : QStringLiteral("erode"));
        attribute(out, "radius", number(std::abs(shadow.spread)));
        alpha = QStringLiteral("spread") + n;
        attribute(out, "result", alpha);
    }
    // The layer's blur becomes a Gaussian standard deviation here; shadowOf divides by the same
    // factor when reading.
    const double deviation = std::isfinite(shadow.blur) ? std::max(0.0, shadow.blur) * Effects::sigmaPerBlur : 0;
    if (deviation > 0) {
        out.writeEmptyElement(QStringLiteral("feGaussianBlur"));
        attribute(out, "in", alpha);
        attribute(out, "stdDeviation", number(deviation));
        alpha = QStringLiteral("blur") + n;
        attribute(out, "result", alpha);
    }
    out.writeEmptyElement(QStringLiteral("feOffset"));
    attribute(out, "in", alpha);
    attribute(out, "dx", number(shadow.offsetX));
    attribute(out, "dy", number(shadow.offsetY));
    attribute(out, "result", QStringLiteral("offset") + n);
    out.writeEmptyElement(QStringLiteral("feFlood"));
    attribute(out, "flood-color", shadow.color.hex());
    attribute(out, "flood-opacity", number(std::clamp(shadow.color.alpha, 0.0, 1.0)));
    attribute(out, "result", QStringLiteral("color") + n);
    out.writeEmptyElement(QStringLiteral("feComposite"));
    attribute(out, "in", QStringLiteral("color") + n);
    attribute(out, "in2", QStringLiteral("offset") + n);
    attribute(out, "operator", QStringLiteral("in"));
    attribute(out, "result", QStringLiteral("shadow") + n);
}

// What a primitive's result holds, as far as shadows go.
struct Result {
    // alpha is SourceAlpha after any spread, blur and offsets; colour is a flood; shadow is an
    // alpha tinted by a flood; graphic is the source drawing, with any shadows already collected
    // beneath it.
    enum class Kind { alpha, colour, shadow, graphic } kind = Kind::graphic;
    double spread = 0, deviation = 0, dx = 0, dy = 0;
    bool spreadSet = false, blurred = false;
    QColor colour = Qt::black;
    double opacity = 1; // kept apart from the colour, whose alpha is stored coarser
};

// A missing attribute gives the fallback and succeeds. A present one must hold exactly one finite
// number.
bool readNumber(const pugi::xml_node& element, const char* name, double fallback, double* value)
{
    *value = fallback;
    const pugi::xml_attribute found = element.attribute(name);
    return !found || (parseNumber(found.value(), value) && std::isfinite(*value));
}

// One deviation for both axes; two different ones are no shadow of ours.
bool deviation(const pugi::xml_node& element, double* value)
{
    // Splits on spaces and commas: "3", "3 3" and "3,3" give 3, while "3 4" fails.
    const QStringList parts = QString::fromUtf8(element.attribute("stdDeviation").value())
                                  .split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 2)
        return false;
    bool ok = true;
    *value = parts.first().toDouble(&ok);
    return ok && std::isfinite(*value) && *value >= 0 && (parts.size() == 1 || parts.last().toDouble() == *value);
}

// The colour and opacity of a flood.
Result flood(const pugi::xml_node& element)
{
    Result result{Result::Kind::colour};
    result.colour = parseColor(element.attribute("flood-color").value()).value_or(QColor(Qt::black));
    // The result is ignored, so an unreadable flood-opacity does not reject the filter.
    readNumber(element, "flood-opacity", 1, &result.opacity);
    return result;
}

Shadow shadowOf(const Result& result, double scale)
{
    Shadow shadow;
    // Alpha is the colour's own alpha times the flood opacity: 0.5 and 0.4 give 0.2. Offsets and
    // spread are multiplied by `scale`. The deviation goes back to a blur by undoing
    // writeOneShadow's factor.
    const double alpha = std::clamp(double(result.colour.alphaF()) * result.opacity, 0.0, 1.0);
    shadow.color = Color::fromQColor(result.colour).withAlpha(alpha);
    shadow.offsetX = result.dx * scale;
    shadow.offsetY = result.dy * scale;
    shadow.blur = result.deviation / Effects::sigmaPerBlur * scale;
    shadow.spread = result.spread * scale;
    return shadow;
}

// Reads the filter's primitives in order; each changes `last` (the default input of
// the next) and, when it names a result, that result. False on anything that is not
// part of casting shadows under the graphic.
class ShadowReader {
public:
    explicit ShadowReader(double scale) : m_scale(scale) {}

    // Any primitive name outside the handled set rejects the filter. A repeated result name
    // replaces the earlier entry, so later references see the newest.
    bool read(const pugi::xml_node& primitive)
    {
        const std::string_view name = localName(primitive);
        std::optional<Result> made;
        if (name == "feDropShadow")
            made = dropShadow(primitive);
        else if (name == "feMorphology" || name == "feGaussianBlur" || name == "feOffset")
            made = alphaStep(primitive, name);
        else if (name == "feFlood")
            made = flood(primitive);
        else if (name == "feComposite")
            made = composite(primitive);
        else if (name == "feMerge")
            made = merge(primitive);
        if (!made)
            return false;
        m_last = *made;
        if (const std::string_view result = primitive.attribute("result").value(); !result.empty())
            m_named[std::string(result)] = *made;
        return true;
    }

    // The shadows, when the filter ends in the graphic with its shadows.
    std::optional<QList<Shadow>> finish() const
    {
        // A filter with no primitives still ends in the graphic, so it gives an empty list, not
        // none.
        if (m_last.kind != Result::Kind::graphic)
            return std::nullopt;
        return m_shadows;
    }

private:
    // An empty "in" means the previous result, and the two source keywords start fresh results.
    // Any other keyword, or a name not yet produced, gives none, which rejects the primitive.
    std::optional<Result> input(const pugi::xml_node& primitive, const char* attribute) const
    {
        const std::string_view in = primitive.attribute(attribute).value();
        if (in.empty())
            return m_last;
        if (in == "SourceAlpha")
            return Result{Result::Kind::alpha};
        if (in == "SourceGraphic")
            return Result{Result::Kind::graphic};
        const auto found = m_named.find(std::string(in));
        return found == m_named.end() ? std::nullopt : std::optional<Result>(found->second);
    }

    std::optional<Result> dropShadow(const pugi::xml_node& primitive)
    {
        // The input must be the graphic. Offsets and deviation default to 2 when absent, and the
        // flood attributes are read from this same element. The shadow is recorded at once.
        const std::optional<Result> in = input(primitive, "in");
        Result shadow{Result::Kind::shadow};
        if (!in || in->kind != Result::Kind::graphic || !readNumber(primitive, "dx", 2, &shadow.dx)
            || !readNumber(primitive, "dy", 2, &shadow.dy))
            return std::nullopt;
        shadow.deviation = 2;
        if (primitive.attribute("stdDeviation") && !deviation(primitive, &shadow.deviation))
            return std::nullopt;
        const Result colour = flood(primitive);
        shadow.colour = colour.colour;
        shadow.opacity = colour.opacity;
        m_shadows.append(shadowOf(shadow, m_scale));
        return Result{Result::Kind::graphic};
    }

    // Only an alpha input is accepted. Morphology may come once and only before any blur, and blur
    // only once, because a Shadow holds one spread and one deviation. Offsets may repeat and add
    // up: dx 3 then dx 2 give 5.
    std::optional<Result> alphaStep(const pugi::xml_node& primitive, std::string_view name) const
    {
        std::optional<Result> in = input(primitive, "in");
        if (!in || in->kind != Result::Kind::alpha)
            return std::nullopt;
        if (name == "feMorphology") {
            const std::string_view op = primitive.attribute("operator").value();
            double radius = 0;
            if (in->spreadSet || in->blurred || (op != "dilate" && op != "erode")
                || !readNumber(primitive, "radius", 0, &radius) || radius < 0)
                return std::nullopt;
            // dilate widens the shadow (positive spread); erode narrows it (negative spread).
            in->spread = op == "dilate" ? radius : -radius;
            in->spreadSet = true;
        } else if (name == "feGaussianBlur") {
            if (in->blurred || !deviation(primitive, &in->deviation))
                return std::nullopt;
            in->blurred = true;
        } else {
            double dx = 0, dy = 0;
            if (!readNumber(primitive, "dx", 0, &dx) || !readNumber(primitive, "dy", 0, &dy))
                return std::nullopt;
            in->dx += dx;
            in->dy += dy;
        }
        return in;
    }

    // Accepts only operator "in" with a flood as "in" and an alpha as "in2"; a missing operator
    // reads as empty and is refused. The result keeps the alpha's spread, blur and offsets and
    // takes the flood's colour and opacity.
    std::optional<Result> composite(const pugi::xml_node& primitive) const
    {
        const std::optional<Result> colour = input(primitive, "in");
        const std::optional<Result> shape = input(primitive, "in2");
        if (std::string_view(primitive.attribute("operator").value()) != "in" || !colour
            || colour->kind != Result::Kind::colour || !shape || shape->kind != Result::Kind::alpha)
            return std::nullopt;
        Result shadow = *shape;
        shadow.kind = Result::Kind::shadow;
        shadow.colour = colour->colour;
        shadow.opacity = colour->opacity;
        return shadow;
    }

    // Shadows first, then the graphic on top of them.
    std::optional<Result> merge(const pugi::xml_node& primitive)
    {
        // Non-element children such as comments are skipped. Each node's input must be a shadow or
        // the graphic. The shadows are appended in node order after any collected from
        // feDropShadow.
        QList<Shadow> cast;
        bool graphic = false;
        for (pugi::xml_node node = primitive.first_child(); node; node = node.next_sibling()) {
            if (node.type() != pugi::node_element)
                continue;
            const std::optional<Result> in = localName(node) == "feMergeNode" ? input(node, "in") : std::nullopt;
            if (!in || graphic)
                return std::nullopt; // only the graphic may come last
            if (in->kind == Result::Kind::shadow)
                cast.append(shadowOf(*in, m_scale));
            else if (in->kind == Result::Kind::graphic)
                graphic = true;
            else
                return std::nullopt;
        }
        if (!graphic)
            return std::nullopt;
        m_shadows.append(cast);
        return Result{Result::Kind::graphic};
    }

    double m_scale;
    // Starts as the graphic because the first primitive's unnamed input is SourceGraphic.
    Result m_last{Result::Kind::graphic};
    std::map<std::string, Result> m_named;
    QList<Shadow> m_shadows;
};

} // namespace

// The merge lists shadow0 to shadowN-1 and then SourceGraphic, which is the form
// ShadowReader::merge accepts. An empty list leaves a merge of the graphic alone.
void writeShadowFilter(QXmlStreamWriter& out, const QString& id, const QList<Shadow>& shadows, const QRectF& region)
{
    out.writeStartElement(QStringLiteral("filter"));
    attribute(out, "id", id);
    attribute(out, "filterUnits", QStringLiteral("userSpaceOnUse"));
    attribute(out, "x", number(region.x()));
    attribute(out, "y", number(region.y()));
    attribute(out, "width", number(region.width()));
    attribute(out, "height", number(region.height()));
    // Shadows are blurred and tinted in sRGB, as they are drawn.
    attribute(out, "color-interpolation-filters", QStringLiteral("sRGB"));
    for (int i = 0; i < shadows.size(); ++i)
        writeOneShadow(out, shadows.at(i), i);
    out.writeStartElement(QStringLiteral("feMerge"));
    for (int i = 0; i < shadows.size(); ++i) {
        out.writeEmptyElement(QStringLiteral("feMergeNode"));
        attribute(out, "in", QStringLiteral("shadow") + QString::number(i));
    }
    out.writeEmptyElement(QStringLiteral("feMergeNode"));
    attribute(out, "in", QStringLiteral("SourceGraphic"));
    out.writeEndElement();
    out.writeEndElement();
}

std::optional<QList<Shadow>> readShadowFilter(const pugi::xml_node& filter, double scale)
{
    // The first primitive the reader refuses makes the whole filter none.
    if (!filter || localName(filter) != "filter")
        return std::nullopt;
    ShadowReader reader(scale);
    for (pugi::xml_node primitive = filter.first_child(); primitive; primitive = primitive.next_sibling()) {
        if (primitive.type() == pugi::node_element && !reader.read(primitive))
            return std::nullopt;
    }
    return reader.finish();
}

} // namespace svg
