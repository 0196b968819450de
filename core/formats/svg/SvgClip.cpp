/*
 * Turns an element's clip-path reference, basic-shape clip and mask into one region in page space,
 * then wraps the element's layers in a group whose first layer is that region marked as a mask.
 * clipRegion finds a clipPath by id and guards it with a nesting depth, a stack of clip paths
 * being resolved and a per-document step count. resolvedRegion unites the children that clipChild
 * builds, and clipChild can call clipRegion again for a child's own clip path. Masks keep only the
 * outline of their shown children, cut to the mask rectangle. An empty region clears the layers,
 * which hides the element.
 */
#include "core/formats/svg/SvgContext.h"

namespace svg {

namespace {

// clipRegion accepts depths 0 through 8 and refuses deeper ones, so at most nine clip paths nest
// inside one another.
constexpr int kMaxClipNesting = 8;
// Clip-path children resolved per document: nested clip paths that each reach several others
// would otherwise multiply the work at every level.
constexpr int kMaxClipSteps = 20000;

// These are declared ahead because clipChild, clipRegion and resolvedRegion call each other.
std::optional<QPainterPath> clipRegion(Context& context, const std::string& id, const State& state,
                                       const QRectF& bbox, int depth);
std::optional<QPainterPath> resolvedRegion(Context& context, const pugi::xml_node& clip, const State& state,
                                           const QRectF& bbox, int depth);

// The outline of one clip-path child in page space, with its own transform,
// clip rule and clip path; empty for elements that do not take part.
QPainterPath clipChild(Context& context, const pugi::xml_node& child, const State& state, int depth)
{
    // Text nodes, comments and elements outside the SVG namespace give an empty path, and callers
    // skip empty paths.
    if (child.type() != pugi::node_element || !context.isSvg(child))
        return {};
    State inner = state;
    inner.style = context.resolver.resolve(child, state.style, state.diagonal());
    if (!inner.style.displayed || !inner.style.visible)
        return {};
    inner.ctm = elementTransform(context, child) * state.ctm;
    pugi::xml_node shape = child;
    if (localName(child) == "use") {
        shape = context.referenced(child);
        if (!shape || !context.isSvg(shape))
            return {};
        // Points go through the shape's own transform, then the use element's x and y offset, then
        // the use's transform, then the parent's.
        inner.ctm = QTransform::fromTranslate(state.length(child, "x", 'x', 0), state.length(child, "y", 'y', 0))
            * inner.ctm;
        // The referenced shape inherits its style from the use element.
        inner.style = context.resolver.resolve(shape, inner.style, state.diagonal());
        inner.ctm = elementTransform(context, shape) * inner.ctm;
    }
    if (localName(shape) == "text") {
        context.note(QStringLiteral("Text used as a clipping path was left out"));
        return {};
    }
    const std::optional<PathData> data = shapeGeometry(context, shape, inner);
    if (!data)
        return {};
    const QPainterPath local = data->toPainterPath();
    // local stays in user space because the child's own clip path measures its bbox on the
    // untransformed geometry.
    QPainterPath path = inner.ctm.map(local);
    path.setFillRule(inner.style.evenOddClip ? Qt::OddEvenFill : Qt::WindingFill);
    // An unusable reference leaves this child unclipped.
    if (!inner.style.clipPath.empty()) {
        if (const std::optional<QPainterPath> own =
                clipRegion(context, inner.style.clipPath, inner, local.boundingRect(), depth + 1))
            path = path.intersected(*own);
    }
    return path;
}

// The clip region of a clipPath element in page space, or nothing when the
// reference is unusable (missing, not a clipPath, or recursive).
std::optional<QPainterPath> clipRegion(Context& context, const std::string& id, const State& state,
                                       const QRectF& bbox, int depth)
{
    const pugi::xml_node clip = context.byId(id);
    if (!clip || localName(clip) != "clipPath" || depth > kMaxClipNesting)
        return std::nullopt;
    // A clip path reached again from inside itself loops: the reference is ignored.
    if (std::find(context.clipStack.begin(), context.clipStack.end(), id) != context.clipStack.end())
        return std::nullopt;
    if (context.clipSteps >= kMaxClipSteps) {
        context.note(QStringLiteral("Clipping that would take too long to work out was left out"));
        return std::nullopt;
    }
    // Only the chain being resolved sits on the stack, so siblings may share a clip path. If A's
    // child refers to B and B's clip-path refers back to A, A is found here and that reference is
    // ignored.
    context.clipStack.push_back(id);
    const std::optional<QPainterPath> region = resolvedRegion(context, clip, state, bbox, depth);
    context.clipStack.pop_back();
    return region;
}

std::optional<QPainterPath> resolvedRegion(Context& context, const pugi::xml_node& clip, const State& state,
                                           const QRectF& bbox, int depth)
{
    State inner = state;
    // The style inherits from the clipPath's own ancestors, not from the element being clipped.
    inner.style = context.resolver.resolve(clip, context.inheritedStyle(clip), state.diagonal());
    QTransform units;
    // This maps the unit square onto bbox: with bbox (10, 20, 100, 50) the point (0.5, 0.5) lands
    // at (60, 45).
    if (std::string_view(clip.attribute("clipPathUnits").value()) == "objectBoundingBox")
        units = QTransform(bbox.width(), 0, 0, bbox.height(), bbox.x(), bbox.y());
    inner.ctm = elementTransform(context, clip) * units * state.ctm;
    QPainterPath region;
    // With no usable child the region stays empty, which hides the element.
    for (pugi::xml_node child = clip.first_child(); child; child = child.next_sibling()) {
        ++context.clipSteps;
        const QPainterPath part = clipChild(context, child, inner, depth);
        if (!part.isEmpty())
            region = region.isEmpty() ? part : region.united(part);
    }
    if (!inner.style.clipPath.empty()) {
        // A reference that cannot be used (missing, or looping back) is ignored.
        if (const std::optional<QPainterPath> outer = clipRegion(context, inner.style.clipPath, state, bbox, depth + 1))
            region = region.intersected(*outer);
    }
    return region;
}

// The rectangle a mask shows at most (x, y, width, height, in maskUnits) in page space.
QPainterPath maskArea(const pugi::xml_node& mask, const State& state, const QRectF& bbox)
{
    QRectF area;
    if (std::string_view(mask.attribute("maskUnits").value()) == "userSpaceOnUse") {
        const QSizeF v = state.viewport;
        area = QRectF(state.length(mask, "x", 'x', -0.1 * v.width()), state.length(mask, "y", 'y', -0.1 * v.height()),
                      state.length(mask, "width", 'x', 1.2 * v.width()), state.length(mask, "height", 'y', 1.2 * v.height()));
    } else {
        // Plain numbers are fractions of the box and percentages are divided by 100, so 0.5 and
        // 50% both mean half. Other units count as bare numbers.
        auto fraction = [&](const char* name, double fallback) {
            const std::optional<Length> length = parseLength(mask.attribute(name).value());
            if (!length)
                return fallback;
            return length->unit == Length::Unit::Percent ? length->value / 100 : length->value;
        };
        // With the defaults and bbox (0, 0, 100, 50) the area is (-10, -5, 120, 60).
        area = QRectF(bbox.x() + fraction("x", -0.1) * bbox.width(), bbox.y() + fraction("y", -0.1) * bbox.height(),
                      fraction("width", 1.2) * bbox.width(), fraction("height", 1.2) * bbox.height());
    }
    QPainterPath path;
    if (area.width() > 0 && area.height() > 0)
        path.addRect(area);
    return state.ctm.map(path);
}

// The outline of a picture in a mask: the rectangle it is drawn in.
QPainterPath pictureOutline(Context& context, const pugi::xml_node& image, const State& state)
{
    State inner = state;
    inner.style = context.resolver.resolve(image, state.style, state.diagonal());
    if (!inner.style.displayed || !inner.style.visible)
        return {};
    // Width and height default to 0, so an image without them adds no outline.
    const QRectF viewport(state.length(image, "x", 'x', 0), state.length(image, "y", 'y', 0),
                          state.length(image, "width", 'x', 0), state.length(image, "height", 'y', 0));
    QPainterPath path;
    if (viewport.width() > 0 && viewport.height() > 0)
        path.addRect(viewport);
    return (elementTransform(context, image) * state.ctm).map(path);
}

// A mask can only be kept as the outline of what it shows, within its own rectangle.
std::optional<QPainterPath> maskRegion(Context& context, const std::string& id, const State& state,
                                       const QRectF& bbox, bool asOutline)
{
    const pugi::xml_node mask = context.byId(id);
    if (!mask || localName(mask) != "mask")
        return std::nullopt;
    if (asOutline)
        context.note(QStringLiteral("Masks were imported as clipping shapes"));
    State inner = state;
    inner.style = context.resolver.resolve(mask, context.inheritedStyle(mask), state.diagonal());
    // Only the children's transform changes here. maskArea is measured with state, so maskUnits is
    // unaffected.
    if (std::string_view(mask.attribute("maskContentUnits").value()) == "objectBoundingBox")
        inner.ctm = QTransform(bbox.width(), 0, 0, bbox.height(), bbox.x(), bbox.y()) * state.ctm;
    QPainterPath region;
    for (pugi::xml_node child = mask.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        State childState = inner;
        childState.style = context.resolver.resolve(child, inner.style, inner.diagonal());
        // Visibility is checked later, inside clipChild and pictureOutline.
        if (childState.style.fill.kind == PaintSpec::Kind::None || !childState.style.displayed)
            continue;
        // The depth restarts at 0 for the clip paths of each mask child.
        const QPainterPath part =
            localName(child) == "image" ? pictureOutline(context, child, inner) : clipChild(context, child, inner, 0);
        if (!part.isEmpty())
            region = region.isEmpty() ? part : region.united(part);
    }
    const QPainterPath area = maskArea(mask, state, bbox);
    // Intersecting only when the content spills past the area avoids a path operation in the other
    // case.
    if (!area.contains(region.boundingRect()))
        region = region.intersected(area);
    return region;
}

} // namespace

void applyClipAndMask(Context& context, const pugi::xml_node& element, const State& state, std::vector<Layer>& layers,
                      const QRectF& bbox)
{
    const Style& style = state.style;
    if (style.clipPath.empty() && style.clipShape.empty() && style.mask.empty())
        return;
    std::optional<QPainterPath> region;
    // A clip-path reference takes precedence, and the basic shape is read only when there is none.
    if (!style.clipPath.empty()) {
        region = clipRegion(context, style.clipPath, state, bbox, 0);
    } else if (!style.clipShape.empty()) {
        // The basic shape is used only if its elements fit the remaining segment budget, which it
        // then spends. Otherwise it clips nothing.
        const std::optional<QPainterPath> shape = basicShape(style.clipShape, bbox, state, context.segmentsLeft());
        if (shape && size_t(shape->elementCount()) <= context.segmentsLeft()) {
            context.spendSegments(size_t(shape->elementCount()));
            region = state.ctm.map(*shape);
        }
    }
    if (!style.mask.empty()) {
        // Grading is tried only for a single layer. The mask outline is intersected either way,
        // and the import note is added only when grading did not succeed.
        const bool graded = layers.size() == 1 && gradeByMask(context, style.mask, state, bbox, layers.front());
        if (const std::optional<QPainterPath> masked = maskRegion(context, style.mask, state, bbox, !graded))
            region = region ? region->intersected(*masked) : *masked;
    }
    // Every reference was unusable, so the layers stay unclipped.
    if (!region)
        return;
    // A usable but empty region clips everything away.
    if (region->isEmpty()) {
        layers.clear();
        return;
    }
    std::optional<Layer> mask =
        pathLayer(*region, region->fillRule() == Qt::OddEvenFill ? WindingRule::EvenOdd : WindingRule::NonZero, true);
    if (!mask) {
        layers.clear();
        return;
    }
    mask->isMask = true;
    mask->name = QStringLiteral("Clip");
    std::vector<Layer> content{*mask};
    content.insert(content.end(), std::make_move_iterator(layers.begin()), std::make_move_iterator(layers.end()));
    Layer group(LayerKind::makeGroup(LayerList(std::move(content))));
    group.name = layerName(element);
    // The group frame also covers the mask layer.
    group.frame = unitedFrames(group.kind.children.items());
    layers.clear();
    layers.push_back(std::move(group));
}

} // namespace svg
