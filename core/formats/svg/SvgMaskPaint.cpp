#include "core/formats/svg/SvgContext.h"

#include <cmath>

namespace svg {

namespace {

// Steps a stretch between two stops is drawn in when the mask's value is the product of a
// colour's luminance and its alpha, both changing along it (the product is no straight line).
constexpr int kStepsPerStretch = 8;

// What a mask colour lets through: its alpha, times its luminance for luminance masks
// (taken from the sRGB components, as drawing engines take it for masks).
double passed(const Color& color, bool luminance)
{
    const double light = luminance ? 0.2125 * color.red + 0.7154 * color.green + 0.0721 * color.blue : 1;
    return std::clamp(light * color.alpha, 0.0, 1.0);
}

// The stops of the mask's gradient as what they let through (in the alpha of each stop).
QList<Gradient::Stop> passedStops(const QList<Gradient::Stop>& stops, double opacity, bool luminance)
{
    const int steps = luminance && stops.size() * kStepsPerStretch <= kMaxGradientStops ? kStepsPerStretch : 1;
    QList<Gradient::Stop> out;
    for (qsizetype i = 0; i < stops.size(); ++i) {
        const int parts = i + 1 < stops.size() && stops[i + 1].position > stops[i].position ? steps : 1;
        for (int k = 0; k < parts; ++k) {
            const double f = double(k) / parts;
            const Gradient::Stop& next = stops[std::min(i + 1, stops.size() - 1)];
            Color color = mixedColor(stops[i].color, next.color, f);
            color.alpha *= opacity;
            out.append({stops[i].position + (next.position - stops[i].position) * f, Color{0, 0, 0, passed(color, luminance)}});
        }
    }
    return out;
}

// The one shape a mask draws and its state, when it draws exactly one: unstroked, unclipped
// and unmasked (a mask naming the mask itself loops and is ignored).
std::optional<std::pair<pugi::xml_node, State>> onlyShape(Context& context, const pugi::xml_node& mask,
                                                          const std::string& id, const State& inner)
{
    std::optional<std::pair<pugi::xml_node, State>> found;
    for (pugi::xml_node child = mask.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || !context.isSvg(child))
            continue;
        State state = inner;
        state.style = context.resolver.resolve(child, inner.style, inner.diagonal());
        const Style& style = state.style;
        const bool stroked = style.stroke.kind != PaintSpec::Kind::None && style.strokeWidth > 0;
        if (!style.displayed || (style.fill.kind == PaintSpec::Kind::None && !stroked))
            continue;
        if (found || stroked || !style.visible || !style.clipPath.empty() || !style.clipShape.empty()
            || (!style.mask.empty() && style.mask != id))
            return std::nullopt;
        state.ctm = elementTransform(context, child) * inner.ctm;
        found = std::make_pair(child, state);
    }
    return found;
}

} // namespace

bool gradeByMask(Context& context, const std::string& id, const State& state, const QRectF& bbox, Layer& content)
{
    if (!content.kind.isPath() || content.isMask || content.fills.isEmpty() || !content.borders.isEmpty()
        || !content.shadows.isEmpty())
        return false;
    for (const Fill& fill : content.fills)
        if (!fill.paint.isSolid())
            return false;
    const pugi::xml_node mask = context.byId(id);
    if (!mask || localName(mask) != "mask")
        return false;
    State inner = state;
    inner.style = context.resolver.resolve(mask, context.inheritedStyle(mask), state.diagonal());
    if (!inner.style.mask.empty())
        return false;
    if (std::string_view(mask.attribute("maskContentUnits").value()) == "objectBoundingBox")
        inner.ctm = QTransform(bbox.width(), 0, 0, bbox.height(), bbox.x(), bbox.y()) * state.ctm;
    const auto shape = onlyShape(context, mask, id, inner);
    if (!shape)
        return false;
    const auto& [element, shapeState] = *shape;
    const std::optional<PathData> geometry = shapeGeometry(context, element, shapeState);
    if (!geometry)
        return false;
    const std::optional<Paint> paint =
        fillPaint(context, shapeState, geometry->toPainterPath().boundingRect(), content.frame);
    if (!paint)
        return false;
    const double opacity = shapeState.style.fillOpacity * shapeState.style.opacity;
    const bool luminance = inner.style.maskType != "alpha";
    if (paint->isSolid()) {
        Color color = paint->color;
        color.alpha *= opacity;
        content.opacity *= passed(color, luminance);
        return true;
    }
    Gradient through = paint->gradient;
    through.stops = passedStops(paint->gradient.stops, opacity, luminance);
    for (Fill& fill : content.fills) {
        Gradient graded = through;
        for (Gradient::Stop& stop : graded.stops) {
            const double alpha = stop.color.alpha;
            stop.color = fill.paint.color;
            stop.color.alpha *= alpha;
        }
        fill.paint = Paint::ofGradient(graded);
    }
    return true;
}

} // namespace svg
