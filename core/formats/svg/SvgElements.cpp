#include "core/formats/svg/SvgContext.h"

#include "core/formats/svg/SvgScanner.h"
#include "core/formats/svg/SvgShadows.h"

#include <algorithm>

namespace svg {

namespace {

bool isShape(std::string_view name)
{
    return name == "rect" || name == "circle" || name == "ellipse" || name == "line" || name == "polyline"
        || name == "polygon" || name == "path";
}

// Elements that never draw where they stand.
bool isResource(std::string_view name)
{
    static const char* const names[] = {"defs", "symbol", "clipPath", "mask", "linearGradient", "radialGradient",
        "pattern", "marker", "style", "title", "desc", "metadata", "filter", "script", "font", "font-face",
        "cursor", "view", "animate", "animateTransform", "animateMotion", "set"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

bool hasRole(const pugi::xml_node& element, std::string_view role)
{
    return std::string_view(element.attribute("data-role").value()) == role;
}

bool isTrue(const pugi::xml_node& element, const char* name)
{
    return std::string_view(element.attribute(name).value()) == "true";
}

// Drop shadows are kept; other filter effects are not.
void applyFilter(Context& context, const pugi::xml_node& element, const State& state, std::vector<Layer>& layers)
{
    std::string reference = context.resolver.specified(element, "filter");
    if (reference.empty() || trimmed(reference) == "none")
        return;
    const size_t hash = reference.find('#'), close = reference.find(')');
    const pugi::xml_node filter = hash == std::string::npos || close == std::string::npos
        ? pugi::xml_node()
        : context.byId(std::string_view(reference).substr(hash + 1, close - hash - 1));
    const double scale = std::sqrt(std::abs(state.ctm.determinant()));
    const std::optional<QList<Shadow>> shadows = readShadowFilter(filter, scale);
    const bool other = !shadows;
    if (other || layers.size() != 1) {
        context.note(QStringLiteral("Filter effects were left out"));
        return;
    }
    layers.front().shadows = *shadows;
}

void noteUnsupported(Context& context, const pugi::xml_node& element)
{
    for (const char* marker : {"marker-start", "marker-mid", "marker-end", "marker"})
        if (element.attribute(marker)) {
            context.note(QStringLiteral("Markers were left out"));
            break;
        }
}

// Content drawn in a viewport is cut at the viewport's edge unless its
// overflow is visible; the rectangle is in the user space that `outer` maps.
void clipToViewport(Context& context, const pugi::xml_node& element, const QRectF& viewport, const QTransform& outer,
                    std::vector<Layer>& content)
{
    const std::string overflow = lowered(trimmed(context.resolver.specified(element, "overflow")));
    if (overflow.empty() || overflow == "hidden" || overflow == "scroll")
        clipAt(viewport, outer, content);
}

// An <svg> element: its content in a coordinate system set by x, y, width,
// height and viewBox. A <use> that refers to it may set its width and height
// (`sizeSource`); what it leaves out comes from the element itself.
void convertViewport(Context& context, const pugi::xml_node& element, const pugi::xml_node& sizeSource, State state,
                     std::vector<Layer>& out)
{
    const auto size = [&](const char* name, char axis, double fallback) {
        const pugi::xml_node from = sizeSource && sizeSource.attribute(name) ? sizeSource : element;
        return state.length(from, name, axis, fallback);
    };
    const double x = state.length(element, "x", 'x', 0);
    const double y = state.length(element, "y", 'y', 0);
    const double width = size("width", 'x', state.viewport.width());
    const double height = size("height", 'y', state.viewport.height());
    if (width <= 0 || height <= 0)
        return;
    const QRectF viewport(x, y, width, height);
    QTransform inner = QTransform::fromTranslate(x, y);
    state.viewport = viewport.size();
    if (const std::optional<QRectF> viewBox = parseViewBox(element)) {
        inner = viewBoxTransform(element, *viewBox, viewport);
        state.viewport = viewBox->size();
    }
    const QTransform outer = state.ctm;
    state.ctm = inner * outer;
    std::vector<Layer> content;
    convertChildren(context, element, state, content);
    if (content.empty())
        return;
    clipToViewport(context, element, viewport, outer, content);
    out.push_back(makeGroup(element, std::move(content)));
}

// Layers that share an opacity: one layer takes it, several are grouped.
void applyOpacity(const pugi::xml_node& element, double opacity, std::vector<Layer>& layers)
{
    if (opacity >= 1 || layers.empty())
        return;
    if (layers.size() > 1) {
        Layer group = makeGroup(element, std::move(layers));
        layers = {};
        layers.push_back(std::move(group));
    }
    layers.front().opacity *= opacity;
}

void convertUse(Context& context, const pugi::xml_node& element, const State& state, std::vector<Layer>& out)
{
    const pugi::xml_node target = context.referenced(element);
    if (!target || !context.isSvg(target))
        return;
    const std::string id = target.attribute("id").value();
    const bool cycle = std::find(context.useStack.begin(), context.useStack.end(), id) != context.useStack.end();
    bool containsUse = false;
    for (pugi::xml_node node = element; node; node = node.parent())
        containsUse = containsUse || node == target;
    if (cycle || containsUse) {
        context.note(QStringLiteral("A <use> element that refers to itself was left out"));
        return;
    }
    if (int(context.useStack.size()) >= context.limits.maxUseDepth) {
        context.note(QStringLiteral("<use> elements nested more than %1 deep were left out").arg(context.limits.maxUseDepth));
        return;
    }
    if (!context.takeInstance())
        return;
    State inner = state;
    inner.ctm = QTransform::fromTranslate(state.length(element, "x", 'x', 0), state.length(element, "y", 'y', 0))
        * state.ctm;
    inner.style.contextFill = state.style.fill;
    inner.style.contextStroke = state.style.stroke;
    context.useStack.push_back(id);
    std::vector<Layer> content;
    const std::string_view kind = localName(target);
    if (kind == "symbol") {
        State symbolState = inner;
        symbolState.style = context.resolver.resolve(target, inner.style, inner.diagonal());
        State sized = symbolState;
        // A symbol's viewport starts at the use's origin, which the ctm holds already.
        const double width = state.length(element, "width", 'x', state.viewport.width());
        const double height = state.length(element, "height", 'y', state.viewport.height());
        QTransform toViewport;
        if (const std::optional<QRectF> viewBox = parseViewBox(target)) {
            toViewport = viewBoxTransform(target, *viewBox, QRectF(0, 0, width, height));
            sized.viewport = viewBox->size();
        }
        sized.ctm = toViewport * inner.ctm;
        convertChildren(context, target, sized, content);
        if (!content.empty())
            clipToViewport(context, target, QRectF(0, 0, width, height), inner.ctm, content);
        applyOpacity(target, symbolState.style.opacity, content);
    } else if (kind == "svg") {
        State svgState = inner;
        svgState.style = context.resolver.resolve(target, inner.style, inner.diagonal());
        convertViewport(context, target, element, svgState, content);
        applyOpacity(target, svgState.style.opacity, content);
    } else {
        convertElement(context, target, inner, content);
    }
    context.useStack.pop_back();
    out.insert(out.end(), std::make_move_iterator(content.begin()), std::make_move_iterator(content.end()));
}

// The first child of a <switch> that applies: we know no features or
// languages, so the first child without conditions wins.
pugi::xml_node switchChoice(Context& context, const pugi::xml_node& element)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || !context.isSvg(child))
            continue;
        if (child.attribute("systemLanguage") || child.attribute("requiredExtensions"))
            continue;
        return child;
    }
    return {};
}

// A board we wrote: its background rectangle gives its frame and colour.
std::optional<Layer> artboard(Context& context, const pugi::xml_node& element, const State& state)
{
    std::vector<Layer> children;
    convertChildren(context, element, state, children);
    Layer board = makeGroup(element, std::move(children));
    board.isArtboard = true;
    board.clipsContent = false;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (hasRole(child, "background")) {
            const QRectF box(0, 0, state.length(child, "width", 'x', 0), state.length(child, "height", 'y', 0));
            const QPointF origin = state.ctm.map(QPointF());
            board.frame = QRectF(origin, box.size());
        }
        board.clipsContent = board.clipsContent || hasRole(child, "clip");
    }
    if (const pugi::xml_attribute colour = element.attribute("data-board-color"))
        board.artboardColor = Color::fromHex(QString::fromUtf8(colour.value()));
    board.includeFillInExport = isTrue(element, "data-board-fill");
    return board;
}

} // namespace

Layer makeGroup(const pugi::xml_node& element, std::vector<Layer> children)
{
    Layer group(LayerKind::makeGroup(LayerList(std::move(children))));
    group.name = layerName(element);
    group.frame = unitedFrames(group.kind.children.items());
    return group;
}

void clipAt(const QRectF& viewport, const QTransform& ctm, std::vector<Layer>& layers)
{
    QPainterPath clip;
    clip.addRect(viewport);
    const QPainterPath pageClip = ctm.map(clip);
    if (pageClip.boundingRect().contains(unitedFrames(layers)))
        return;
    if (std::optional<Layer> mask = pathLayer(pageClip, WindingRule::NonZero, true)) {
        mask->isMask = true;
        mask->name = QStringLiteral("Clip");
        layers.insert(layers.begin(), std::move(*mask));
    }
}

std::optional<QRectF> parseViewBox(const pugi::xml_node& element)
{
    const pugi::xml_attribute attribute = element.attribute("viewBox");
    if (!attribute)
        return std::nullopt;
    return parseBox(attribute.value());
}

QTransform viewBoxTransform(const pugi::xml_node& element, const QRectF& viewBox, const QRectF& viewport)
{
    const std::string aspect = std::string(trimmed(element.attribute("preserveAspectRatio").value()));
    double sx = viewport.width() / viewBox.width();
    double sy = viewport.height() / viewBox.height();
    double tx = viewport.x() - viewBox.x() * sx;
    double ty = viewport.y() - viewBox.y() * sy;
    if (!aspect.starts_with("none")) {
        const bool slice = aspect.find("slice") != std::string::npos;
        const double scale = slice ? std::max(sx, sy) : std::min(sx, sy);
        const std::string align = aspect.empty() ? "xMidYMid" : aspect.substr(0, 8);
        const double extraX = viewport.width() - viewBox.width() * scale;
        const double extraY = viewport.height() - viewBox.height() * scale;
        const double ax = align.starts_with("xMin") ? 0 : align.starts_with("xMax") ? 1 : 0.5;
        const double ay = align.ends_with("YMin") ? 0 : align.ends_with("YMax") ? 1 : 0.5;
        sx = sy = scale;
        tx = viewport.x() - viewBox.x() * scale + extraX * ax;
        ty = viewport.y() - viewBox.y() * scale + extraY * ay;
    }
    return QTransform(sx, 0, 0, sy, tx, ty);
}

QTransform elementTransform(Context& context, const pugi::xml_node& element)
{
    std::string text = context.resolver.specified(element, "transform");
    if (text.empty())
        return {};
    const std::optional<QTransform> transform = parseTransform(text);
    return transform.value_or(QTransform());
}

void convertChildren(Context& context, const pugi::xml_node& element, const State& state, std::vector<Layer>& out)
{
    for (pugi::xml_node child = element.first_child(); child && !context.exhausted(); child = child.next_sibling())
        if (child.type() == pugi::node_element)
            convertElement(context, child, state, out);
}

void convertElement(Context& context, const pugi::xml_node& element, const State& parent, std::vector<Layer>& out)
{
    if (!context.isSvg(element) || context.exhausted())
        return;
    const std::string_view name = localName(element);
    if (isResource(name) || hasRole(element, "background"))
        return;
    // Content repeated by <use> counts against the read's instance budget as it is expanded.
    if (!context.useStack.empty() && !context.takeInstance())
        return;
    State state = parent;
    state.style = context.resolver.resolve(element, parent.style, parent.diagonal());
    if (!state.style.displayed)
        return;
    state.ctm = elementTransform(context, element) * parent.ctm;
    noteUnsupported(context, element);

    // A container takes its place in the layer budget before its children do, so that what
    // fits keeps the group it belongs to; the place is given back when it makes no group.
    const bool container = name == "g" || name == "a" || name == "switch" || name == "svg" || name == "use";
    const bool wrapper = name == "g" && hasRole(element, "clip");
    const bool reserved = container && !wrapper;
    if (reserved && !context.takeLayer())
        return;

    std::vector<Layer> made;
    std::optional<QRectF> userBounds;
    if (isShape(name)) {
        QRectF bounds;
        if (std::optional<Layer> layer = shapeLayer(context, element, state, &bounds)) {
            userBounds = bounds;
            made.push_back(std::move(*layer));
        }
    } else if (name == "g" && hasRole(element, "clip")) {
        // A wrapper we wrote for masks and boards: its layers belong to the parent.
        convertChildren(context, element, state, out);
        return;
    } else if (name == "g" && isTrue(element, "data-artboard")) {
        if (std::optional<Layer> board = artboard(context, element, state))
            made.push_back(std::move(*board));
    } else if (name == "g" || name == "a" || name == "switch") {
        std::vector<Layer> children;
        if (name == "switch") {
            if (const pugi::xml_node choice = switchChoice(context, element))
                convertElement(context, choice, state, children);
        } else {
            convertChildren(context, element, state, children);
        }
        if (!children.empty())
            made.push_back(makeGroup(element, std::move(children)));
    } else if (name == "svg") {
        convertViewport(context, element, pugi::xml_node(), state, made);
    } else if (name == "use") {
        std::vector<Layer> content;
        convertUse(context, element, state, content);
        if (content.size() == 1 && content.front().name.isEmpty())
            content.front().name = layerName(element);
        if (content.size() > 1) {
            made.push_back(makeGroup(element, std::move(content)));
        } else {
            // The one layer took its own place already.
            if (!content.empty())
                context.giveBackLayer();
            made = std::move(content);
        }
    } else if (name == "text") {
        convertText(context, element, state, made);
    } else if (name == "image") {
        if (std::optional<Layer> layer = imageLayer(context, element, state))
            made.push_back(std::move(*layer));
    } else if (name == "foreignObject") {
        context.note(QStringLiteral("Foreign content (HTML inside SVG) was left out"));
    }
    if (made.empty()) {
        if (reserved)
            context.giveBackLayer();
        return;
    }
    if (!reserved && !context.takeLayer())
        return;
    if (made.size() == 1 && state.style.opacity < 1)
        made.front().opacity *= state.style.opacity;
    if (made.size() == 1) {
        made.front().isMask = made.front().isMask || isTrue(element, "data-mask");
        made.front().ignoresMask = isTrue(element, "data-ignores-mask");
    }
    applyFilter(context, element, state, made);
    const Style& style = state.style;
    if (!element.attribute("data-crop") && (!style.clipPath.empty() || !style.clipShape.empty() || !style.mask.empty())) {
        // Other content's box is what it draws, mapped back into this element's user space.
        const QRectF bbox = userBounds ? *userBounds : drawnBounds(made, state.ctm.inverted(), context.measurePointsLeft);
        applyClipAndMask(context, element, state, made, bbox);
    }
    out.insert(out.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
}

} // namespace svg
