/*
 * Maps the decoded node tree to pages of layers. pages walks the root's CANVAS children and passes
 * each page's nodes to childLayers, which calls layerOf for each node. layerOf enforces the depth
 * and layer-count limits held in the shared Context, applies instance overrides, chooses
 * container, booleanGroup, textLayer or shape by node type, and then applyCommon sets placement,
 * visibility, opacity and shadows. container recurses one level deeper, taking an INSTANCE's
 * children from its component, and may add a rectangle background for the node's own fills and
 * borders.
 */
#include "core/formats/fig/FigMapper.h"

#include "core/formats/AutoWidthText.h"
#include "core/geometry/Compose.h"

#include <cmath>

namespace FigImport {

namespace {

bool anyVisible(const KiwiValue& list)
{
    // Entries with no visible field count as visible. An empty or absent list gives false.
    const KiwiValue::Array& items = list.elements();
    return std::any_of(items.begin(), items.end(),
        [](const KiwiValue& item) { return item[QStringLiteral("visible")].toBool(true); });
}

bool isContainerType(const QString& type)
{
    static const QStringList types{QStringLiteral("FRAME"), QStringLiteral("GROUP"), QStringLiteral("SYMBOL"),
        QStringLiteral("INSTANCE"), QStringLiteral("SECTION")};
    return types.contains(type);
}

// Frames that were made as groups: they hug their content and paint nothing.
bool isGroupLike(const KiwiValue& node, const QString& type)
{
    if (type == QLatin1String("GROUP"))
        return true;
    // A resize-to-fit FRAME with no visible fill or stroke is treated as a group, so it gets no
    // background and no clip.
    return type == QLatin1String("FRAME") && node[QStringLiteral("resizeToFit")].toBool()
        && !anyVisible(node[QStringLiteral("fillPaints")]) && !anyVisible(node[QStringLiteral("strokePaints")])
;
}

BooleanOp booleanOpOf(const QString& operation)
{
    if (operation == QLatin1String("INTERSECT"))
        return BooleanOp::Intersect;
    if (operation == QLatin1String("SUBTRACT"))
        return BooleanOp::Subtract;
    if (operation == QLatin1String("XOR"))
        return BooleanOp::Difference;
    // Unknown or absent operations fall back to Union; XOR maps to Difference.
    return BooleanOp::Union;
}

// Whether every child's placed box stays inside the w×h box.
bool childrenInside(const LayerList& children, const QSizeF& size)
{
    // Half a unit of slack absorbs rounding. Example: in a 100×100 box, a child spanning −0.3 to
    // 100.4 counts as inside, but one reaching 101 does not.
    const QRectF box = QRectF(QPointF(0, 0), size).adjusted(-0.5, -0.5, 0.5, 0.5);
    for (const Layer& child : children) {
        // Each child's own box is mapped through its transform, so a rotated child is tested by
        // its bounding rectangle.
        if (!box.contains(Compose::transform(child).mapRect(QRectF(QPointF(0, 0), child.frame.size()))))
            return false;
    }
    return true;
}

} // namespace

QList<Page> Mapper::pages()
{
    QList<Page> pages;
    const KiwiValue* root = m_context.tree.root();
    if (!root)
        return pages;
    for (const KiwiValue* canvas : m_context.tree.children(*root)) {
        // Only CANVAS nodes become pages, and internal-only canvases are skipped.
        if ((*canvas)[QStringLiteral("type")].enumName() != QLatin1String("CANVAS")
            || (*canvas)[QStringLiteral("internalOnly")].toBool())
            continue;
        Page page((*canvas)[QStringLiteral("name")].toString());
        // Depth starts at 1 and topLevel is true, so containers placed directly on a page become
        // artboards.
        page.layers = childLayers(m_context.tree.children(*canvas), Scope(), 1, true);
        pages.append(page);
    }
    return pages;
}

LayerList Mapper::childLayers(const std::vector<const KiwiValue*>& nodes, const Scope& scope, int depth, bool topLevel)
{
    std::vector<Layer> layers;
    layers.reserve(nodes.size());
    for (const KiwiValue* node : nodes) {
        if (std::optional<Layer> layer = layerOf(*node, scope, depth, topLevel))
            layers.push_back(std::move(*layer));
    }
    return LayerList(std::move(layers));
}

std::optional<Layer> Mapper::layerOf(const KiwiValue& raw, const Scope& scope, int depth, bool topLevel)
{
    // Both limits are checked before the node is mapped. Every refused node repeats the same note
    // text, but Context keeps it only once.
    if (depth > m_context.maxDepth) {
        m_context.note(QStringLiteral("Layers nested more than %1 deep were left out.").arg(m_context.maxDepth));
        return std::nullopt;
    }
    if (m_context.layerCount >= m_context.maxLayers) {
        m_context.note(QStringLiteral("The file has more than %1 layers; the rest were left out.").arg(m_context.maxLayers));
        return std::nullopt;
    }
    // When overrides apply, this is a merged copy, and everything below reads it instead of raw.
    const KiwiValue& node = withOverrides(raw, scope);
    const QString type = node[QStringLiteral("type")].enumName();
    std::optional<Layer> layer;
    if (isContainerType(type))
        layer = container(node, scope, depth, topLevel);
    else if (type == QLatin1String("BOOLEAN_OPERATION"))
        layer = booleanGroup(node, scope, depth);
    else if (type == QLatin1String("TEXT"))
        layer = textLayer(node);
    else if (type == QLatin1String("SLICE"))
        m_context.note(QStringLiteral("Slices were left out."));
    else
        layer = shape(node, type);
    if (!layer)
        return std::nullopt;
    // Counted only on success, after any children that container or booleanGroup have already
    // mapped and counted.
    ++m_context.layerCount;
    applyCommon(*layer, node);
    // Auto width fits the frame to the text; auto height and fixed sizes keep theirs.
    if (layer->kind.isText() && node[QStringLiteral("textAutoResize")].enumName() == QLatin1String("WIDTH_AND_HEIGHT"))
        layer->frame = AutoWidthText::frame(layer->kind.text, layer->frame);
    return layer;
}

void Mapper::applyCommon(Layer& layer, const KiwiValue& node)
{
    const QSizeF size = sizeOf(node);
    const Placement placement = placementOf(size, matrixOf(node[QStringLiteral("transform")]));
    if (!placement.exact)
        m_context.note(QStringLiteral("Skewed or stretched layers were placed without their skew or stretch."));
    layer.name = node[QStringLiteral("name")].toString();
    layer.frame = placement.frame;
    layer.rotation = placement.rotation;
    layer.flippedHorizontally = placement.flippedHorizontally;
    layer.flippedVertically = placement.flippedVertically;
    layer.visible = node[QStringLiteral("visible")].toBool(true);
    layer.locked = node[QStringLiteral("locked")].toBool(false);
    const double opacity = node[QStringLiteral("opacity")].toDouble(1);
    // A non-finite opacity becomes 1, and the rest are clamped to 0..1, so 1.4 becomes 1.
    layer.opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1;
    layer.isMask = node[QStringLiteral("mask")].toBool(false);
    if (layer.isMask && node[QStringLiteral("maskType")].enumName() == QLatin1String("LUMINANCE"))
        m_context.note(QStringLiteral("Luminance masks were imported as shape masks."));
    noteBlendMode(node[QStringLiteral("blendMode")], m_context);
    layer.shadows = shadowsOf(node, m_context);
}

std::optional<Layer> Mapper::container(const KiwiValue& node, const Scope& scope, int depth, bool topLevel)
{
    const QString type = node[QStringLiteral("type")].enumName();
    const QSizeF size = sizeOf(node);
    LayerList children;
    if (type == QLatin1String("INSTANCE")) {
        const KiwiValue* symbol = nullptr;
        // A missing or self-containing component leaves the instance as an empty group;
        // instanceScope has already recorded the note.
        if (const std::optional<Scope> inner = instanceScope(node, scope, symbol))
            children = childLayers(m_context.tree.children(*symbol), *inner, depth + 1, false);
    } else {
        children = childLayers(m_context.tree.children(node), scope, depth + 1, false);
    }

    Layer layer(LayerKind::makeGroup(), Layer::newID());
    // Group-like nodes keep only their children: no artboard flag, no clip, no background.
    if (isGroupLike(node, type)) {
        layer.kind.children = std::move(children);
        return layer;
    }
    const bool clips = !node[QStringLiteral("frameMaskDisabled")].toBool(false);
    if (topLevel) {
        layer.isArtboard = true;
        layer.clipsContent = clips;
        const QList<Fill> fills = fillsOf(node[QStringLiteral("fillPaints")], m_context);
        // A single solid fill with no visible stroke and no corner radius can become the artboard
        // colour. Anything else needs a real background layer.
        const bool plain = fills.size() == 1 && fills.front().paint.isSolid()
            && !anyVisible(node[QStringLiteral("strokePaints")]) && node[QStringLiteral("cornerRadius")].toDouble() <= 0;
        if (plain) {
            const Fill& fill = fills.front();
            // The fill's opacity is folded into the colour's alpha. Example: alpha 0.5 at fill
            // opacity 0.5 gives 0.25.
            layer.artboardColor = fill.paint.color.withAlpha(fill.paint.color.alpha * fill.opacity);
            layer.includeFillInExport = !node[QStringLiteral("exportBackgroundDisabled")].toBool(false);
        } else if (std::optional<Layer> back = background(node, size, false, false)) {
            children.insert(0, *back);
        }
    } else if (std::optional<Layer> back = background(node, size, clips, clips && !childrenInside(children, size))) {
        children.insert(0, *back);
    }
    layer.kind.children = std::move(children);
    return layer;
}

std::optional<Layer> Mapper::background(const KiwiValue& node, const QSizeF& size, bool clip, bool needsClip)
{
    QList<PicturePaint> pictures;
    const QList<Fill> fills = fillsOf(node[QStringLiteral("fillPaints")], m_context, &pictures);
    const QList<Border> borders = bordersOf(node, m_context);
    // A node with nothing to paint still gets a background when that background must act as the
    // clip shape.
    if (fills.isEmpty() && borders.isEmpty() && pictures.isEmpty() && !needsClip)
        return std::nullopt;
    Layer back(LayerKind::makePath(rectanglePath(size)), Layer::newID());
    back.name = QStringLiteral("Background");
    back.frame = QRectF(QPointF(0, 0), size);
    back.fills = fills;
    back.borders = borders;
    // One Straight mode for each of the rectangle path's four corners.
    back.pointModes = QList<CurveMode>(4, CurveMode::Straight);
    // A negative corner radius is treated as 0.
    back.cornerRadius = std::max(0.0, node[QStringLiteral("cornerRadius")].toDouble());
    back.isMask = clip && needsClip;
    // Counted here because the background never passes through layerOf.
    ++m_context.layerCount;
    if (!pictures.isEmpty())
        return withPictures(back, pictures);
    return back;
}

std::optional<Layer> Mapper::booleanGroup(const KiwiValue& node, const Scope& scope, int depth)
{
    LayerList children = childLayers(m_context.tree.children(node), scope, depth + 1, false);
    // A boolean with no mappable operands yields no layer.
    if (children.isEmpty())
        return std::nullopt;
    const BooleanOp op = booleanOpOf(node[QStringLiteral("booleanOperation")].enumName());
    // Every operand carries the node's operation; the shape group's own fills and borders paint
    // the combined result.
    for (Layer& child : children)
        child.booleanOp = op;
    Layer layer(LayerKind::makeShapeGroup(std::move(children)), Layer::newID());
    layer.fills = fillsOf(node[QStringLiteral("fillPaints")], m_context);
    layer.borders = bordersOf(node, m_context);
    return layer;
}

} // namespace FigImport
