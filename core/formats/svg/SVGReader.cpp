#include "core/formats/svg/SVGReader.h"

#include "core/formats/svg/SvgContext.h"
#include "core/formats/svg/SvgXml.h"

#include <memory>

namespace {

using namespace svg;

// Children's frames become relative to their parent's origin.
void relativize(Layer& layer)
{
    if (!layer.kind.hasChildren())
        return;
    for (Layer& child : layer.kind.children) {
        relativize(child);
        child.frame.translate(-layer.frame.topLeft());
    }
}

} // namespace

::Result<SVGReader::Result> SVGReader::read(const QByteArray& data) const
{
    return read(data, nullptr);
}

::Result<SVGReader::Result> SVGReader::read(QByteArray data, Sink& sink) const
{
    return read(std::move(data), &sink);
}

::Result<SVGReader::Result> SVGReader::read(QByteArray data, Sink* sink) const
{
    XmlLimits xmlLimits;
    xmlLimits.maxBytes = m_limits.maxBytes;
    xmlLimits.maxElements = m_limits.maxElements;
    xmlLimits.maxDepth = m_limits.maxDepth;
    auto parsed = parseXml(std::move(data), xmlLimits);
    if (!parsed)
        return parsed.error();
    auto context = std::make_unique<Context>(std::move(parsed.value()), m_limits);
    if (!context->isSvg(context->root()))
        return Failure{QStringLiteral("This file's root element is not in the SVG namespace")};

    const std::optional<QSizeF> size = drawingSize(context->root());
    // Each layer handed over waits for the next one to be made, so that the last (often a
    // group of the whole drawing) is handed over once the XML tree is let go of.
    std::optional<Layer> waiting;
    std::function<void(Layer&&)> each;
    if (sink) {
        sink->start(size);
        each = [&](Layer&& layer) {
            relativize(layer);
            if (waiting)
                sink->take(std::move(*waiting), context->images);
            waiting = std::move(layer);
        };
    }
    std::vector<Layer> layers = convertDrawing(*context, size, QTransform(), each);
    for (Layer& layer : layers)
        relativize(layer);
    if (context->sheet.matchingSpent())
        context->note(QStringLiteral("The style sheet would take too long to apply; some of its rules were left out"));

    Result result;
    result.images = std::move(context->images);
    result.notes = context->notes();
    result.size = size;
    context.reset();
    if (sink) {
        if (waiting)
            sink->take(std::move(*waiting), result.images);
        for (Layer& layer : layers)
            sink->take(std::move(layer), result.images);
        layers.clear();
    }
    Page page(QStringLiteral("Page 1"));
    page.layers = LayerList(std::move(layers));
    result.document.pages.append(std::move(page));
    return result;
}

namespace svg {

std::optional<QSizeF> drawingSize(const pugi::xml_node& root)
{
    const std::optional<QRectF> viewBox = parseViewBox(root);
    auto absolute = [&](const char* name) -> std::optional<double> {
        const std::optional<Length> length = parseLength(root.attribute(name).value());
        if (!length || length->unit == Length::Unit::Percent || length->value <= 0)
            return std::nullopt;
        return toUserUnits(*length, 0, 16);
    };
    std::optional<double> width = absolute("width"), height = absolute("height");
    if (viewBox) {
        const double aspect = viewBox->width() / viewBox->height();
        if (!width && height)
            width = *height * aspect;
        if (!height && width)
            height = *width / aspect;
        if (!width)
            width = viewBox->width();
        if (!height)
            height = viewBox->height();
    }
    if (!width || !height)
        return std::nullopt;
    return QSizeF(*width, *height);
}

namespace {

// Whether the root states a width or height of zero, which disables its rendering.
bool zeroSized(const pugi::xml_node& root)
{
    for (const char* name : {"width", "height"}) {
        const std::optional<Length> length = parseLength(root.attribute(name).value());
        if (length && length->value == 0)
            return true;
    }
    return false;
}

// The element's children as convertChildren makes them, each child's layers handed over
// as soon as that child is converted.
void convertEach(Context& context, const pugi::xml_node& element, const State& state,
                 const std::function<void(Layer&&)>& each)
{
    std::vector<Layer> made;
    for (pugi::xml_node child = element.first_child(); child && !context.exhausted(); child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        convertElement(context, child, state, made);
        for (Layer& layer : made)
            each(std::move(layer));
        made.clear();
    }
}

} // namespace

std::vector<Layer> convertDrawing(Context& context, const std::optional<QSizeF>& size, const QTransform& base,
                                  const std::function<void(Layer&&)>& each)
{
    const pugi::xml_node root = context.root();
    State state;
    state.viewport = size.value_or(QSizeF(100, 100));
    Style initial;
    initial.root.viewport = state.viewport;
    context.initialStyle = initial;
    state.style = context.resolver.resolve(root, initial, state.diagonal());
    state.style.root.fontSize = state.style.fontSize;
    if (const std::optional<QRectF> viewBox = parseViewBox(root)) {
        state.ctm = viewBoxTransform(root, *viewBox, QRectF(QPointF(), state.viewport));
        state.viewport = viewBox->size();
    }
    state.ctm = elementTransform(context, root) * state.ctm * base;

    std::vector<Layer> layers;
    if (zeroSized(root))
        context.note(QStringLiteral("This drawing's width or height is zero, so it shows nothing"));
    else if (state.style.displayed && each && state.style.opacity >= 1)
        convertEach(context, root, state, each);
    else if (state.style.displayed)
        convertChildren(context, root, state, layers);
    if (state.style.opacity < 1 && !layers.empty()) {
        if (layers.size() == 1) {
            layers.front().opacity *= state.style.opacity;
        } else {
            Layer group = makeGroup(root, std::move(layers));
            group.opacity = state.style.opacity;
            layers = {std::move(group)};
        }
    }
    return layers;
}

} // namespace svg
