/*
 * Builds the leaf layers: geometric shapes become path layers, VECTOR nodes become paths from
 * their networks, TEXT becomes text layers, and picture paints wrap a shape in a clipping group.
 * shape() dispatches on the node type and calls shapePath() for the outline, which records radii,
 * smoothing and star or polygon settings on the layer as it goes. When a shape has no dedicated
 * outline, the file's own fillGeometry commands are used instead. Fills and borders come from the
 * style helpers, and layerCount in the context is raised for the extra layers that are made here.
 */
#include "core/formats/fig/FigMapper.h"
#include "core/formats/fig/FigText.h"

#include <cmath>

// Leaf layers of the mapping: shapes, vectors, text and pictures.

namespace FigImport {

namespace {

constexpr double FullTurn = 2 * M_PI;

// The node's fill geometry as one painter path, in local coordinates.
std::optional<QPainterPath> fillGeometryOf(const KiwiValue& node, const Context& context, WindingRule& rule)
{
    QPainterPath all;
    bool any = false;
    // Each fillGeometry entry is decoded from its command blob, and entries whose blob cannot be
    // read are skipped without failing the whole path.
    for (const KiwiValue& path : node[QStringLiteral("fillGeometry")].elements()) {
        const std::optional<QPainterPath> part = commandsPath(context.blob(path[QStringLiteral("commandsBlob")]));
        if (!part)
            continue;
        // The winding rule is taken from the first readable part only, so later parts with a
        // different rule still share it.
        if (!any)
            rule = path[QStringLiteral("windingRule")].enumName() == QLatin1String("ODD") ? WindingRule::EvenOdd
                                                                                          : WindingRule::NonZero;
        all.addPath(*part);
        any = true;
    }
    return any ? std::optional<QPainterPath>(all) : std::nullopt;
}

bool isFullEllipse(const KiwiValue& arc)
{
    // A node without arc data is taken as a whole ellipse.
    if (!arc.isObject())
        return true;
    const double start = arc[QStringLiteral("startingAngle")].toDouble();
    // A missing ending angle defaults to a full turn, so start 0 with no end gives a full ellipse;
    // start 0 with end π gives |π − 2π| = π, which is not a full turn, and any positive inner
    // radius makes it a ring.
    const double end = arc[QStringLiteral("endingAngle")].toDouble(FullTurn);
    const double inner = arc[QStringLiteral("innerRadius")].toDouble();
    return std::abs(std::abs(end - start) - FullTurn) < 1e-4 && inner <= 0;
}

// Per-point radii from the vector's style table: each vertex's style may carry
// its own corner radius. Empty when none does.
QList<double> pointRadiiOf(const KiwiValue& vectorData, const QList<uint32_t>& pointStyles)
{
    QHash<uint32_t, double> radii;
    for (const KiwiValue& style : vectorData[QStringLiteral("styleOverrideTable")].elements()) {
        const KiwiValue& radius = style[QStringLiteral("cornerRadius")];
        // Non-finite radii are ignored and negative ones are clamped to 0.
        if (!radius.isAbsent() && std::isfinite(radius.toDouble()))
            radii.insert(uint32_t(style[QStringLiteral("styleID")].toInt()), std::max(0.0, radius.toDouble()));
    }
    QList<double> out;
    bool any = false;
    for (uint32_t style : pointStyles) {
        // A point whose style has no radius gets −1, which keeps the list aligned with the points
        // while marking that the point has no radius of its own.
        const double radius = radii.value(style, -1);
        any = any || radius >= 0;
        out.append(radius);
    }
    return any ? out : QList<double>();
}

} // namespace

std::optional<VectorPath> Mapper::shapePath(const KiwiValue& node, const QString& type, Layer& layer, WindingRule& rule)
{
    const QSizeF size = sizeOf(node);
    const double radius = node[QStringLiteral("cornerRadius")].toDouble();
    // NaN or infinite radii become 0 and negative ones are clamped to 0; any positive
    // cornerSmoothing switches the whole layer to smooth corners.
    layer.cornerRadius = std::isfinite(radius) ? std::max(0.0, radius) : 0;
    if (node[QStringLiteral("cornerSmoothing")].toDouble() > 0)
        layer.cornerStyle = CornerStyle::Smooth;

    if (type == QLatin1String("ROUNDED_RECTANGLE") || type == QLatin1String("RECTANGLE")) {
        // Independent radii are appended in the order top-left, top-right, bottom-right,
        // bottom-left, which is the corner order that shape() matches against the path's point
        // count.
        if (node[QStringLiteral("rectangleCornerRadiiIndependent")].toBool()) {
            for (const char* corner : {"rectangleTopLeftCornerRadius", "rectangleTopRightCornerRadius",
                     "rectangleBottomRightCornerRadius", "rectangleBottomLeftCornerRadius"}) {
                const double r = node[QString::fromLatin1(corner)].toDouble();
                layer.pointRadii.append(std::isfinite(r) ? std::max(0.0, r) : 0);
            }
        }
        return rectanglePath(size);
    }
    if (type == QLatin1String("ELLIPSE") && isFullEllipse(node[QStringLiteral("arcData")]))
        return ellipsePath(size);
    if (type == QLatin1String("STAR") || type == QLatin1String("REGULAR_POLYGON")) {
        layer.autoShape.kind = type == QLatin1String("STAR") ? AutoShape::Kind::Star : AutoShape::Kind::Polygon;
        // A missing count gives 5 sides and a missing inner scale gives 0.5, and both are clamped
        // to the AutoShape limits before the path is generated in the node's box.
        layer.autoShape.sides = int(std::clamp<int64_t>(node[QStringLiteral("count")].toInt(5),
            AutoShape::minimumSides, AutoShape::maximumSides));
        layer.autoShape.innerRatio = std::clamp(node[QStringLiteral("starInnerScale")].toDouble(0.5),
            AutoShape::minimumInnerRatio, AutoShape::maximumInnerRatio);
        return layer.autoShape.path(QRectF(QPointF(0, 0), size));
    }
    if (type == QLatin1String("LINE")) {
        VectorPath line;
        // A line runs along the top edge from x 0 to the node's width, and its height is ignored.
        line.points = {VectorPoint::corner({0, 0}), VectorPoint::corner({size.width(), 0})};
        return line;
    }
    // Arcs, rings and vectors without a usable network: the outline the file drew.
    if (std::optional<QPainterPath> outline = fillGeometryOf(node, m_context, rule))
        return VectorPath::fromPainterPath(*outline);
    return std::nullopt;
}

std::optional<Layer> Mapper::vectorLayer(const KiwiValue& node)
{
    const QSizeF size = sizeOf(node);
    const KiwiValue& data = node[QStringLiteral("vectorData")];
    const KiwiValue& normalized = data[QStringLiteral("normalizedSize")];
    const double nw = normalized[QStringLiteral("x")].toDouble(size.width());
    const double nh = normalized[QStringLiteral("y")].toDouble(size.height());
    // The network is stored in normalizedSize units and scaled to the node's size; for example,
    // size 200×100 with normalizedSize 100×50 gives a scale of 2×2, and a non-positive normalized
    // side scales by 1.
    const QSizeF scale(nw > 0 ? size.width() / nw : 1, nh > 0 ? size.height() / nh : 1);
    std::optional<std::vector<NetworkRegion>> regions =
        networkRegions(m_context.blob(data[QStringLiteral("vectorNetworkBlob")]), scale);
    // None here makes shape() fall back to the generic outline path, which ends in the
    // fillGeometry commands.
    if (!regions)
        return std::nullopt;

    // Regions may carry their own fills through the style table.
    QHash<uint32_t, const KiwiValue*> styles;
    for (const KiwiValue& style : data[QStringLiteral("styleOverrideTable")].elements())
        styles.insert(uint32_t(style[QStringLiteral("styleID")].toInt()), &style);
    const auto fillsFor = [&](uint32_t style) {
        const KiwiValue* entry = styles.value(style, nullptr);
        // Style 0, an unknown style, or a style without fillPaints uses the node's own fills.
        const bool own = style != 0 && entry && entry->has(QStringLiteral("fillPaints"));
        return fillsOf((own ? *entry : node)[QStringLiteral("fillPaints")], m_context);
    };
    const auto pathLayer = [&](const NetworkRegion& region) {
        Layer layer(LayerKind::makePath(region.path, region.rule), Layer::newID());
        for (const VectorPoint& point : region.path.points)
            layer.pointModes.append(point.mode);
        layer.pointRadii = pointRadiiOf(data, region.pointStyles);
        layer.cornerRadius = std::max(0.0, node[QStringLiteral("cornerRadius")].toDouble());
        layer.fills = fillsFor(region.style);
        layer.borders = bordersOf(node, m_context);
        return layer;
    };

    // Regions merge only when every one shares the first region's winding rule and its resolved
    // fills.
    const bool alike = std::all_of(regions->begin(), regions->end(), [&](const NetworkRegion& r) {
        return r.rule == regions->front().rule && fillsFor(r.style) == fillsFor(regions->front().style);
    });
    if (alike) {
        NetworkRegion all = regions->front();
        for (size_t i = 1; i < regions->size(); ++i) {
            for (qsizetype p = 0; p < (*regions)[i].path.points.size(); ++p) {
                VectorPoint point = (*regions)[i].path.points[p];
                // The first point of each later region starts a new contour, so the merged path
                // keeps the regions as separate subpaths.
                point.startsContour = point.startsContour || p == 0;
                all.path.points.append(point);
            }
            // Point styles are concatenated in the same order as the points, keeping pointRadiiOf
            // aligned with the merged path.
            all.pointStyles.append((*regions)[i].pointStyles);
        }
        return pathLayer(all);
    }
    // Regions painted differently: one path layer each, bottom first.
    std::vector<Layer> parts;
    // Each part gets the node's name and a frame at the origin with the node's size.
    for (const NetworkRegion& region : *regions) {
        Layer part = pathLayer(region);
        part.name = node[QStringLiteral("name")].toString();
        part.frame = QRectF(QPointF(0, 0), size);
        parts.push_back(std::move(part));
        ++m_context.layerCount;
    }
    return Layer(LayerKind::makeGroup(LayerList(std::move(parts))), Layer::newID());
}

std::optional<Layer> Mapper::shape(const KiwiValue& node, const QString& type)
{
    // If the network cannot be used, a VECTOR falls through to the list below, which includes
    // VECTOR, so its fillGeometry outline is tried next.
    if (type == QLatin1String("VECTOR")) {
        if (std::optional<Layer> vector = vectorLayer(node))
            return vector;
    }
    static const QStringList shapes{QStringLiteral("ROUNDED_RECTANGLE"), QStringLiteral("RECTANGLE"),
        QStringLiteral("ELLIPSE"), QStringLiteral("STAR"), QStringLiteral("REGULAR_POLYGON"), QStringLiteral("LINE"),
        QStringLiteral("VECTOR")};
    if (!shapes.contains(type)) {
        m_context.note(QStringLiteral("Layers of an unsupported kind (%1) were left out.")
                           .arg(type.isEmpty() ? QStringLiteral("unknown") : type));
        return std::nullopt;
    }
    // The layer starts with an empty path so that shapePath can write radii and auto-shape
    // settings into it before the real path is known.
    Layer layer(LayerKind::makePath(VectorPath()), Layer::newID());
    WindingRule rule = WindingRule::NonZero;
    const std::optional<VectorPath> path = shapePath(node, type, layer, rule);
    if (!path || path->isEmpty()) {
        m_context.note(QStringLiteral("Shapes without readable geometry were left out."));
        return std::nullopt;
    }
    layer.kind = LayerKind::makePath(*path, rule);
    for (const VectorPoint& point : path->points)
        layer.pointModes.append(point.mode);
    // Per-point radii are kept only when there is one per path point, for example the four
    // independent corner radii on a four-point rectangle.
    if (!layer.pointRadii.isEmpty() && layer.pointRadii.size() != path->pointCount())
        layer.pointRadii.clear();
    QList<PicturePaint> pictures;
    // Only here is a picture list passed, so IMAGE paints on shapes are collected, while text and
    // vector layers get a note instead.
    layer.fills = fillsOf(node[QStringLiteral("fillPaints")], m_context, &pictures);
    layer.borders = bordersOf(node, m_context);
    if (pictures.isEmpty())
        return layer;
    // The frame sits at the origin with the node's size so that withPictures can compare the path
    // with a plain rectangle of that size.
    layer.frame = QRectF(QPointF(0, 0), sizeOf(node));
    return withPictures(layer, pictures);
}

Layer Mapper::textLayer(const KiwiValue& node)
{
    // No picture list is passed, so image paints on text are noted and left out.
    Layer layer(LayerKind::makeText(textRunOf(node, m_context)), Layer::newID());
    layer.fills = fillsOf(node[QStringLiteral("fillPaints")], m_context);
    layer.borders = bordersOf(node, m_context);
    return layer;
}

Layer Mapper::withPictures(Layer shape, const QList<PicturePaint>& pictures)
{
    const QSizeF box = shape.frame.size();
    // The box counts as plain only when the path equals the frame's rectangle and there are
    // neither a corner radius nor per-point radii.
    const bool plainBox = shape.kind.path == rectanglePath(box) && shape.cornerRadius <= 0 && shape.pointRadii.isEmpty();
    // One extra layer is counted for each picture.
    m_context.layerCount += int(pictures.size());
    return ::withPictures(std::move(shape), pictures, plainBox);
}

} // namespace FigImport
