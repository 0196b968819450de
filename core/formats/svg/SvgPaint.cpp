#include "core/formats/svg/SvgContext.h"

#include <cmath>

namespace svg {

namespace {

constexpr int kMaxHrefChain = 32;

Color modelColor(const QColor& color, double opacity)
{
    Color out = Color::fromQColor(color);
    out.alpha = std::clamp(out.alpha * opacity, 0.0, 1.0);
    return out;
}

// The gradient and the gradients it inherits from through href, nearest first.
std::vector<pugi::xml_node> hrefChain(Context& context, pugi::xml_node node)
{
    std::vector<pugi::xml_node> chain;
    while (node && int(chain.size()) < kMaxHrefChain) {
        if (std::find(chain.begin(), chain.end(), node) != chain.end())
            break;
        const std::string_view name = localName(node);
        if (name != "linearGradient" && name != "radialGradient")
            break;
        chain.push_back(node);
        node = context.referenced(node);
    }
    return chain;
}

// An attribute from the first gradient of the chain that sets it; geometry
// attributes come only from gradients of the same kind.
pugi::xml_attribute chained(const std::vector<pugi::xml_node>& chain, const char* name, bool sameKindOnly)
{
    for (const pugi::xml_node& node : chain) {
        if (sameKindOnly && localName(node) != localName(chain.front()))
            continue;
        if (const pugi::xml_attribute attribute = node.attribute(name))
            return attribute;
    }
    return {};
}

double offsetOf(const pugi::xml_node& stop)
{
    // A stop offset is a number or a percentage; anything else counts as 0.
    const std::optional<Length> length = parseLength(stop.attribute("offset").value());
    if (!length || (length->unit != Length::Unit::None && length->unit != Length::Unit::Percent))
        return 0;
    const double value = length->unit == Length::Unit::Percent ? length->value / 100 : length->value;
    return std::clamp(value, 0.0, 1.0);
}

QList<Gradient::Stop> stopsOf(Context& context, const std::vector<pugi::xml_node>& chain)
{
    QList<Gradient::Stop> stops;
    for (const pugi::xml_node& node : chain) {
        // currentColor in a stop is the colour in force where the gradient is defined.
        const Style gradientStyle = context.resolver.resolve(node, context.inheritedStyle(node), 100);
        double last = 0;
        for (pugi::xml_node stop = node.first_child(); stop; stop = stop.next_sibling()) {
            if (stop.type() != pugi::node_element || localName(stop) != "stop")
                continue;
            const Style style = context.resolver.resolve(stop, gradientStyle, 100);
            last = std::max(last, offsetOf(stop));
            stops.append({last, modelColor(style.stopColor, style.stopOpacity)});
        }
        if (!stops.isEmpty())
            break;
    }
    return stops;
}

Color averageColor(const QList<Gradient::Stop>& stops)
{
    Color sum{0, 0, 0, 0};
    for (const Gradient::Stop& stop : stops) {
        sum.red += stop.color.red;
        sum.green += stop.color.green;
        sum.blue += stop.color.blue;
        sum.alpha += stop.color.alpha;
    }
    const double n = std::max<qsizetype>(1, stops.size());
    return {sum.red / n, sum.green / n, sum.blue / n, sum.alpha / n};
}

double gradientLength(const std::vector<pugi::xml_node>& chain, const char* name, bool boundingBox,
                      const State& state, char axis, double fallback)
{
    const pugi::xml_attribute attribute = chained(chain, name, true);
    if (!attribute)
        return fallback;
    const std::optional<Length> length = parseLength(attribute.value());
    if (!length)
        return fallback;
    if (boundingBox)
        return length->unit == Length::Unit::Percent ? length->value / 100 : length->value;
    const double reference = axis == 'x' ? state.viewport.width() : axis == 'y' ? state.viewport.height()
                                                                               : state.diagonal();
    return toUserUnits(*length, reference, state.style.fontSize, &state.style.root);
}

// The least and greatest of f over the corners of the unit square (the layer's box).
template <typename F>
std::pair<double, double> overUnitBox(F f)
{
    double low = f(QPointF(0, 0)), high = low;
    for (const QPointF corner : {QPointF(1, 0), QPointF(0, 1), QPointF(1, 1)}) {
        low = std::min(low, f(corner));
        high = std::max(high, f(corner));
    }
    return {low, high};
}

// A gradient that reflects or repeats is drawn as one plain run over every period that
// reaches the box: exact within the box, which is all the fill covers.
bool spreadOverBox(Context& context, Gradient& gradient, Spread spread, double t0, double t1, QPointF startAt0,
                   QPointF step)
{
    QList<Gradient::Stop> stops = spreadStops(gradient.stops, spread, t0, t1);
    if (stops.isEmpty()) {
        context.note(QStringLiteral("Repeating gradients were imported as plain gradients"));
        return false;
    }
    gradient.stops = std::move(stops);
    gradient.start = startAt0 + step * t0;
    gradient.end = startAt0 + step * t1;
    return true;
}

// False when the gradient draws only its last colour (its two points coincide).
bool placeLinear(Context& context, Gradient& gradient, const std::vector<pugi::xml_node>& chain, bool boundingBox,
                 const State& state, const QTransform& toUnit, Spread spread)
{
    gradient.kind = Gradient::Kind::Linear;
    const QPointF p1(gradientLength(chain, "x1", boundingBox, state, 'x', 0),
                     gradientLength(chain, "y1", boundingBox, state, 'y', 0));
    const QPointF p2(gradientLength(chain, "x2", boundingBox, state, 'x', boundingBox ? 1 : state.viewport.width()),
                     gradientLength(chain, "y2", boundingBox, state, 'y', 0));
    const QPointF vector = p2 - p1;
    const double length2 = QPointF::dotProduct(vector, vector);
    if (!(length2 > 0))
        return false;
    gradient.start = toUnit.map(p1);
    gradient.end = toUnit.map(p2);
    // The run's lines stand square to it where it is defined; a skew or a stretch into the box
    // turns them. So the run is set up again in the box from where it is 0 and 1 there.
    bool invertible = false;
    const QTransform fromUnit = toUnit.inverted(&invertible);
    if (invertible) {
        auto t = [&](QPointF q) { return QPointF::dotProduct(fromUnit.map(q) - p1, vector) / length2; };
        const double origin = t(QPointF(0, 0));
        const QPointF slope(t(QPointF(1, 0)) - origin, t(QPointF(0, 1)) - origin);
        const double slope2 = QPointF::dotProduct(slope, slope);
        if (slope2 > 0 && std::isfinite(slope2)) {
            gradient.start = slope * (-origin / slope2);
            gradient.end = gradient.start + slope / slope2;
        }
    }
    const QPointF along = gradient.end - gradient.start;
    const double squared = QPointF::dotProduct(along, along);
    if (spread == Spread::Pad || !(squared > 0))
        return true;
    const auto [low, high] =
        overUnitBox([&](QPointF p) { return QPointF::dotProduct(p - gradient.start, along) / squared; });
    spreadOverBox(context, gradient, spread, std::floor(low), std::ceil(high), gradient.start, along);
    return true;
}

// False when the gradient draws only its last colour (no radius left between fr and r).
bool placeRadial(Context& context, Gradient& gradient, const std::vector<pugi::xml_node>& chain, bool boundingBox,
                 const State& state, const QTransform& toUnit, Spread spread)
{
    gradient.kind = Gradient::Kind::Radial;
    const double half = boundingBox ? 0.5 : 0;
    const double cx = gradientLength(chain, "cx", boundingBox, state, 'x', boundingBox ? half : state.viewport.width() / 2);
    const double cy = gradientLength(chain, "cy", boundingBox, state, 'y', boundingBox ? half : state.viewport.height() / 2);
    const double r = gradientLength(chain, "r", boundingBox, state, 'd', boundingBox ? half : state.diagonal() / 2);
    const double fx = gradientLength(chain, "fx", boundingBox, state, 'x', cx);
    const double fy = gradientLength(chain, "fy", boundingBox, state, 'y', cy);
    const double fr = std::max(0.0, gradientLength(chain, "fr", boundingBox, state, 'd', 0));
    if (!(r > 0) || !(fr < r))
        return false;
    if (fx != cx || fy != cy)
        context.note(QStringLiteral("Radial gradients with a focal point were imported centred"));
    gradient.start = toUnit.map(QPointF(cx, cy));
    // The rim point is taken along x; the renderer stretches the circle over the frame.
    gradient.end = toUnit.map(QPointF(cx + r, cy));
    const QPointF rimY = toUnit.map(QPointF(cx, cy + r));
    const double radius = QLineF(gradient.start, gradient.end).length();
    if (std::abs(radius - QLineF(gradient.start, rimY).length()) > 1e-3)
        gradient.end = gradient.start + QPointF(radius, 0);
    if (fr == 0 && spread == Spread::Pad)
        return true;
    // The run goes from the focal circle (fr) to the rim (r); the model's runs start at the
    // centre, so the centre is t0 of the run, and its end the last period that reaches the box.
    const double inner = fr / r;
    const double t0 = -inner / (1 - inner);
    double t1 = 1;
    if (spread != Spread::Pad) {
        const double farthest = overUnitBox([&](QPointF p) { return QLineF(gradient.start, p).length() / radius; }).second;
        t1 = std::max(1.0, std::ceil((farthest - inner) / (1 - inner)));
    }
    const QPointF step = (gradient.end - gradient.start) * (1 - inner);
    // Where that fails (too many periods) the run is drawn plain, the focal circle kept.
    if (!spreadOverBox(context, gradient, spread, t0, t1, gradient.start + (gradient.end - gradient.start) * inner, step))
        spreadOverBox(context, gradient, Spread::Pad, t0, 1, gradient.start + (gradient.end - gradient.start) * inner, step);
    return true;
}

Spread spreadOf(const std::vector<pugi::xml_node>& chain)
{
    const std::string_view spread = chained(chain, "spreadMethod", false).value();
    return spread == "reflect" ? Spread::Reflect : spread == "repeat" ? Spread::Repeat : Spread::Pad;
}

// A gradient for a layer whose page-space frame is `frame`. Nothing when the
// gradient has no stops or cannot be placed (a bounding box without area).
std::optional<Paint> gradientPaint(Context& context, const pugi::xml_node& server, const State& state,
                                   const QRectF& bbox, const QRectF& frame)
{
    const std::vector<pugi::xml_node> chain = hrefChain(context, server);
    const QList<Gradient::Stop> stops = stopsOf(context, chain);
    if (stops.isEmpty())
        return std::nullopt;
    if (stops.size() == 1)
        return ::Paint::solid(stops.front().color);
    const bool boundingBox = std::string_view(chained(chain, "gradientUnits", false).value()) != "userSpaceOnUse";
    if (boundingBox && (bbox.width() <= 0 || bbox.height() <= 0))
        return std::nullopt;
    if (frame.width() <= 0 || frame.height() <= 0)
        return ::Paint::solid(averageColor(stops));

    QTransform toUnit = parseTransform(chained(chain, "gradientTransform", false).value()).value_or(QTransform());
    if (boundingBox)
        toUnit *= QTransform(bbox.width(), 0, 0, bbox.height(), bbox.x(), bbox.y());
    toUnit *= state.ctm;
    toUnit *= QTransform(1 / frame.width(), 0, 0, 1 / frame.height(), -frame.x() / frame.width(),
                         -frame.y() / frame.height());
    Gradient gradient;
    gradient.stops = stops;
    const bool placed = localName(chain.front()) == "linearGradient"
        ? placeLinear(context, gradient, chain, boundingBox, state, toUnit, spreadOf(chain))
        : placeRadial(context, gradient, chain, boundingBox, state, toUnit, spreadOf(chain));
    if (!placed)
        return ::Paint::solid(stops.back().color);
    return ::Paint::ofGradient(gradient);
}

// What a fill or stroke paint resolves to; nothing for none.
std::optional<Paint> resolvePaint(Context& context, const svg::PaintSpec& paint, const State& state, const QRectF& bbox,
                                  const QRectF& frame)
{
    using Kind = svg::PaintSpec::Kind;
    auto direct = [&](Kind kind, const QColor& color) -> std::optional<::Paint> {
        if (kind == Kind::Color)
            return ::Paint::solid(modelColor(color, 1));
        if (kind == Kind::CurrentColor)
            return ::Paint::solid(modelColor(state.style.color, 1));
        return std::nullopt;
    };
    if (paint.kind != Kind::Server)
        return direct(paint.kind, paint.color);
    const pugi::xml_node server = context.byId(paint.server);
    const std::string_view kind = server ? localName(server) : std::string_view();
    if (kind == "linearGradient" || kind == "radialGradient") {
        if (std::optional<::Paint> gradient = gradientPaint(context, server, state, bbox, frame))
            return gradient;
        return paint.hasFallback ? direct(paint.fallbackKind, paint.fallbackColor) : std::nullopt;
    }
    if (kind == "pattern")
        context.note(QStringLiteral("Pattern fills were left out"));
    if (!server && !paint.hasFallback)
        return std::nullopt;
    return paint.hasFallback ? direct(paint.fallbackKind, paint.fallbackColor) : std::nullopt;
}

} // namespace

std::optional<Fill> strokeAsFill(Context& context, const State& state, const QRectF& bbox, const QRectF& frame)
{
    if (state.style.strokeWidth <= 0)
        return std::nullopt;
    const std::optional<::Paint> stroke = resolvePaint(context, state.style.stroke, state, bbox, frame);
    if (!stroke)
        return std::nullopt;
    return Fill{*stroke, state.style.strokeOpacity};
}

std::optional<Paint> fillPaint(Context& context, const State& state, const QRectF& bbox, const QRectF& frame)
{
    return resolvePaint(context, state.style.fill, state, bbox, frame);
}

bool strokesWithGradient(Context& context, const State& state, const QRectF& bbox, const QRectF& frame)
{
    if (state.style.strokeWidth <= 0 || state.style.stroke.kind != PaintSpec::Kind::Server)
        return false;
    const std::optional<::Paint> stroke = resolvePaint(context, state.style.stroke, state, bbox, frame);
    return stroke && stroke->isGradient();
}

void applyPaint(Context& context, Layer& layer, const pugi::xml_node& element, const State& state, const QRectF& bbox)
{
    const Style& style = state.style;
    if (std::optional<::Paint> fill = resolvePaint(context, style.fill, state, bbox, layer.frame))
        layer.fills.append(Fill{*fill, style.fillOpacity});

    if (style.strokeWidth <= 0)
        return;
    std::optional<::Paint> stroke = resolvePaint(context, style.stroke, state, bbox, layer.frame);
    if (!stroke)
        return;
    Border border;
    if (stroke->isGradient()) {
        context.note(QStringLiteral("Gradient strokes were imported as solid strokes"));
        border.color = averageColor(stroke->gradient.stops);
    } else {
        border.color = stroke->color;
    }
    border.color.alpha = std::clamp(border.color.alpha * style.strokeOpacity, 0.0, 1.0);
    const double scale = std::sqrt(std::abs(state.ctm.determinant()));
    border.thickness = style.strokeWidth * scale;
    border.dash = borderDashes(style, scale);
    const bool capsHeld = style.lineCap == Qt::FlatCap || (style.lineCap == Qt::SquareCap && !style.dashArray.empty());
    if (!capsHeld || style.lineJoin != Qt::MiterJoin)
        context.note(QStringLiteral("Round and square line ends and joins were imported as plain ones"));
    const std::string_view position = element.attribute("data-border-position").value();
    border.position = position == "inside" ? BorderPosition::Inside
        : position == "outside"            ? BorderPosition::Outside
                                           : BorderPosition::Center;
    layer.borders.append(border);
}

} // namespace svg
