/*
 * Holds what one SVG document shares while it is read: an index of elements by id, the collected
 * CSS sheet, a cache of computed styles, budgets for layers, path segments and use instances, and
 * deduplicated notes for the user. The constructor walks the whole tree once before anything else,
 * so every id and style rule is known up front. State turns attribute lengths into user units
 * against its viewport, and the free functions at the end measure layer bounds.
 */
#include "core/formats/svg/SvgContext.h"

#include <algorithm>
#include <cmath>

namespace svg {

namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";

bool isCss(const pugi::xml_node& style)
{
    const std::string type = lowered(trimmed(style.attribute("type").value()));
    // A style element with no type, or an empty one, counts as CSS.
    return type.empty() || type == "text/css";
}

} // namespace

double State::diagonal() const
{
    // This is the reference for lengths not tied to an axis: a 300 by 400 viewport gives about
    // 353.6.
    return std::sqrt((viewport.width() * viewport.width() + viewport.height() * viewport.height()) / 2);
}

double State::length(const pugi::xml_node& element, const char* name, char axis, double fallback) const
{
    const pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute)
        return fallback;
    const std::optional<Length> parsed = parseLength(attribute.value());
    if (!parsed)
        return fallback;
    // Any axis other than 'x' or 'y' uses the diagonal, and a missing or unreadable attribute
    // gives the fallback.
    const double reference = axis == 'x' ? viewport.width() : axis == 'y' ? viewport.height() : diagonal();
    return toUserUnits(*parsed, reference, style.fontSize, &style.root);
}

Context::Context(std::shared_ptr<pugi::xml_document> doc, const SVGReader::Limits& readerLimits)
    : limits(readerLimits), m_doc(std::move(doc)), m_segmentsLeft(readerLimits.maxPathSegments),
      m_layersLeft(readerLimits.maxLayers), m_instancesLeft(readerLimits.maxUseInstances)
{
    nestedBytesLeft = readerLimits.maxNestedBytes;
    std::vector<pugi::xml_node> stack{root()};
    while (!stack.empty()) {
        const pugi::xml_node node = stack.back();
        stack.pop_back();
        if (const pugi::xml_attribute id = node.attribute("id"))
            m_ids.emplace(id.value(), node);
        if (localName(node) == "style" && isCss(node)) {
            for (pugi::xml_node text = node.first_child(); text; text = text.next_sibling())
                if (text.type() == pugi::node_pcdata || text.type() == pugi::node_cdata)
                    sheet.add(text.value());
        }
        // Children are pushed last first so they pop in document order, which also keeps style
        // sheets in document order.
        for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling())
            if (child.type() == pugi::node_element)
                stack.push_back(child);
    }
    // The note is added once, after the whole sheet is read.
    if (sheet.skippedRules() > 0)
        note(QStringLiteral("Some style rules use selectors that are not supported and were skipped"));
}

pugi::xml_node Context::byId(std::string_view id) const
{
    // An unknown id gives an empty node, which tests false.
    const auto found = m_ids.find(std::string(id));
    return found == m_ids.end() ? pugi::xml_node() : found->second;
}

pugi::xml_node Context::referenced(const pugi::xml_node& element) const
{
    // href is preferred, and xlink:href is read only when href is empty or absent. Only local
    // fragments resolve: "#a" finds id a, and anything else finds nothing.
    std::string_view href = element.attribute("href").value();
    if (href.empty())
        href = element.attribute("xlink:href").value();
    href = trimmed(href);
    if (!href.starts_with('#'))
        return {};
    return byId(href.substr(1));
}

bool Context::isSvg(const pugi::xml_node& element) const
{
    const std::string_view name = element.name();
    const size_t colon = name.find(':');
    const std::string declaration =
        colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(name.substr(0, colon));
    // The nearest declaration of this prefix decides, so an inner redeclaration wins over an outer
    // one.
    for (pugi::xml_node node = element; node && node.type() == pugi::node_element; node = node.parent()) {
        if (const pugi::xml_attribute attribute = node.attribute(declaration.c_str()))
            return attribute.value() == kSvgNamespace;
    }
    // Files often leave the default namespace out; an undeclared prefix is foreign.
    return colon == std::string_view::npos;
}

const Style& Context::inheritedStyle(const pugi::xml_node& element)
{
    // The nearest ancestor already computed, then each one below it, outermost first.
    std::vector<pugi::xml_node> pending;
    const Style* style = &initialStyle;
    for (pugi::xml_node node = element.parent(); node && node.type() == pugi::node_element; node = node.parent()) {
        if (const auto found = m_computed.find(node.internal_object()); found != m_computed.end()) {
            style = &found->second;
            break;
        }
        pending.push_back(node);
    }
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        // Ancestors are resolved against the root viewport's diagonal, not that of a nested
        // viewport.
        const double diagonal = std::sqrt((initialStyle.root.viewport.width() * initialStyle.root.viewport.width()
                                           + initialStyle.root.viewport.height() * initialStyle.root.viewport.height()) / 2);
        // Each ancestor is cached as it is computed, so later calls stop at the first cached one.
        // The element itself is never cached.
        style = &m_computed.emplace(it->internal_object(), resolver.resolve(*it, *style, diagonal)).first->second;
    }
    return *style;
}

void Context::note(const QString& text)
{
    // Keeps each text once, in the order it was first noted.
    if (!m_notes.contains(text))
        m_notes.append(text);
}

bool Context::takeLayer()
{
    if (m_layersLeft <= 0) {
        if (!m_exhausted)
            note(QStringLiteral("The drawing has more than %1 shapes; the rest were left out").arg(limits.maxLayers));
        // The flag is shared by all three budgets, so only the first one to run out adds a note.
        m_exhausted = true;
        return false;
    }
    --m_layersLeft;
    return true;
}

bool Context::takeInstance()
{
    if (m_instancesLeft <= 0) {
        if (!m_exhausted)
            note(QStringLiteral("The drawing repeats its content through <use> more than %1 times; the rest was left out")
                     .arg(limits.maxUseInstances));
        m_exhausted = true;
        return false;
    }
    --m_instancesLeft;
    return true;
}

void Context::spendLayers(int count)
{
    // The clamp keeps the count from going below zero, and a negative count spends nothing.
    m_layersLeft -= std::clamp(count, 0, m_layersLeft);
}

void Context::spendSegments(size_t count)
{
    // min keeps the unsigned count from wrapping.
    m_segmentsLeft -= std::min(count, m_segmentsLeft);
    if (m_segmentsLeft == 0 && !m_exhausted) {
        note(QStringLiteral("The drawing's paths are too long; the rest were left out"));
        m_exhausted = true;
    }
}

QRectF unitedFrames(const std::vector<Layer>& layers)
{
    QRectF united;
    bool first = true;
    for (const Layer& layer : layers) {
        // Zero-width or zero-height frames (straight lines) still count.
        united = first ? layer.frame : QRectF(QPointF(std::min(united.left(), layer.frame.left()),
                                                      std::min(united.top(), layer.frame.top())),
                                              QPointF(std::max(united.right(), layer.frame.right()),
                                                      std::max(united.bottom(), layer.frame.bottom())));
        first = false;
    }
    return united;
}

QString layerName(const pugi::xml_node& element)
{
    // The first attribute present wins, even if its value is empty.
    for (const char* attribute : {"data-name", "inkscape:label", "id"})
        if (const pugi::xml_attribute found = element.attribute(attribute))
            return QString::fromUtf8(found.value());
    return {};
}

namespace {

void uniteDrawn(const Layer& layer, const QTransform& toUser, std::optional<QRectF>& united, size_t& pointsLeft)
{
    // Mask layers are left out of the bounds.
    if (layer.isMask)
        return;
    if (layer.kind.hasChildren()) {
        for (const Layer& child : layer.kind.children)
            uniteDrawn(child, toUser, united, pointsLeft);
        return;
    }
    const size_t points = size_t(layer.kind.path.points.size());
    // Exact path bounds are measured only while the shared point budget lasts. Past it, the
    // layer's mapped frame is used instead.
    const bool measured = layer.kind.isPath() && points <= pointsLeft;
    pointsLeft -= measured ? points : 0;
    const QRectF bounds = measured
        ? toUser.map(layer.kind.path.toPainterPath(layer.kind.windingRule).translated(layer.frame.topLeft())).boundingRect()
        : toUser.mapRect(layer.frame);
    // Zero-width or zero-height bounds (straight lines) still count.
    united = united ? QRectF(QPointF(std::min(united->left(), bounds.left()), std::min(united->top(), bounds.top())),
                             QPointF(std::max(united->right(), bounds.right()), std::max(united->bottom(), bounds.bottom())))
                    : bounds;
}

} // namespace

QRectF drawnBounds(const std::vector<Layer>& layers, const QTransform& toUser, size_t& pointsLeft)
{
    std::optional<QRectF> united;
    for (const Layer& layer : layers)
        uniteDrawn(layer, toUser, united, pointsLeft);
    // No drawn layer gives an empty rectangle.
    return united.value_or(QRectF());
}

} // namespace svg
