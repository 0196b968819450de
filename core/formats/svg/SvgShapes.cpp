/*
 * Builds the geometry of SVG shape elements and turns it into path layers. shapeGeometry reads
 * path, rect, circle, ellipse, line, polyline and polygon into PathData in user units and charges
 * the Context's segment budget. pathLayer maps that data through the transform, infers each
 * point's curve mode from its handles, and shifts the points so their bounds start at the origin,
 * with the frame keeping the position. shapeLayer joins both steps and applies paint, moving a
 * stroke that one border cannot hold into a separate outline layer.
 */
#include "core/formats/svg/SvgContext.h"

#include <cmath>

namespace svg {

namespace {

constexpr double kKappa = 0.5522847498307936;

// Four quarter cubics run from the rightmost point through the bottom, left and top (y grows
// downward) and back. Each handle reaches kKappa times the radius along the tangent: centre (0,0)
// and rx 10 put the first handle at (10, ry·kKappa). The subpath is marked closed.
PathData ellipse(QPointF centre, double rx, double ry)
{
    PathData data;
    const double kx = rx * kKappa, ky = ry * kKappa;
    const double cx = centre.x(), cy = centre.y();
    data.moveTo(QPointF(cx + rx, cy), true);
    auto& segments = data.subpaths.back().segments;
    segments.push_back({QPointF(cx + rx, cy + ky), QPointF(cx + kx, cy + ry), QPointF(cx, cy + ry), true});
    segments.push_back({QPointF(cx - kx, cy + ry), QPointF(cx - rx, cy + ky), QPointF(cx - rx, cy), true});
    segments.push_back({QPointF(cx - rx, cy - ky), QPointF(cx - kx, cy - ry), QPointF(cx, cy - ry), true});
    segments.push_back({QPointF(cx + kx, cy - ry), QPointF(cx + rx, cy - ky), QPointF(cx + rx, cy), true});
    return data;
}

// Gives none for a missing attribute, for "auto" and for unreadable text, so callers can tell
// absent from zero. Percentages use the viewport width for 'x' and the height for 'y'.
std::optional<double> optionalLength(const State& state, const pugi::xml_node& element, const char* name, char axis)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute || trimmed(attribute.value()) == "auto")
        return std::nullopt;
    const std::optional<Length> length = parseLength(attribute.value());
    if (!length)
        return std::nullopt;
    const double reference = axis == 'x' ? state.viewport.width() : state.viewport.height();
    return toUserUnits(*length, reference, state.style.fontSize, &state.style.root);
}

// A zero or negative width or height gives no shape. A negative radius counts as missing, a
// missing radius takes the other's value, and each is capped at half its side: w 100, h 20 and rx
// 15 with no ry give 15 and 10. If either radius ends at zero, the result is a plain four-corner
// rectangle.
std::optional<PathData> rect(const pugi::xml_node& element, const State& state)
{
    const double x = state.length(element, "x", 'x', 0), y = state.length(element, "y", 'y', 0);
    const double w = state.length(element, "width", 'x', 0), h = state.length(element, "height", 'y', 0);
    if (w <= 0 || h <= 0)
        return std::nullopt;
    std::optional<double> rx = optionalLength(state, element, "rx", 'x');
    std::optional<double> ry = optionalLength(state, element, "ry", 'y');
    if (rx && *rx < 0)
        rx.reset();
    if (ry && *ry < 0)
        ry.reset();
    const double rxv = std::min(rx.value_or(ry.value_or(0)), w / 2);
    const double ryv = std::min(ry.value_or(rx.value_or(0)), h / 2);
    PathData data;
    if (rxv <= 0 || ryv <= 0) {
        data.moveTo(QPointF(x, y), true);
        data.lineTo(QPointF(x + w, y));
        data.lineTo(QPointF(x + w, y + h));
        data.lineTo(QPointF(x, y + h));
        return data;
    }
    const double kx = rxv * kKappa, ky = ryv * kKappa;
    // Starts after the top-left corner and runs clockwise, alternating lines added with lineTo and
    // corner cubics pushed into the same segment list. A radius equal to half its side leaves
    // zero-length lines between the corners.
    data.moveTo(QPointF(x + rxv, y), true);
    auto& s = data.subpaths.back().segments;
    auto line = [&](QPointF to) { data.lineTo(to); };
    auto curve = [&](QPointF c1, QPointF c2, QPointF to) { s.push_back({c1, c2, to, true}); };
    line(QPointF(x + w - rxv, y));
    curve(QPointF(x + w - rxv + kx, y), QPointF(x + w, y + ryv - ky), QPointF(x + w, y + ryv));
    line(QPointF(x + w, y + h - ryv));
    curve(QPointF(x + w, y + h - ryv + ky), QPointF(x + w - rxv + kx, y + h), QPointF(x + w - rxv, y + h));
    line(QPointF(x + rxv, y + h));
    curve(QPointF(x + rxv - kx, y + h), QPointF(x, y + h - ryv + ky), QPointF(x, y + h - ryv));
    line(QPointF(x, y + ryv));
    curve(QPointF(x, y + ryv - ky), QPointF(x + rxv - kx, y), QPointF(x + rxv, y));
    return data;
}

// No handles gives Straight, and one handle gives Free. Two handles pointing opposite ways on one
// line (cross product within 1e-6 of the length product, dot product not positive) give Mirrored
// if their lengths agree within 1e-6, else Aligned. For example, (-2,0) and (3,0) give Aligned,
// and a zero-length handle gives Free.
CurveMode modeOf(const VectorPoint& point)
{
    if (!point.hasIn && !point.hasOut)
        return CurveMode::Straight;
    if (!point.hasIn || !point.hasOut)
        return CurveMode::Free;
    const QPointF in = point.inHandle - point.anchor, out = point.outHandle - point.anchor;
    const double cross = in.x() * out.y() - in.y() * out.x();
    const double lengths = std::hypot(in.x(), in.y()) * std::hypot(out.x(), out.y());
    if (lengths == 0 || std::abs(cross) > 1e-6 * lengths || QPointF::dotProduct(in, out) > 0)
        return CurveMode::Free;
    return std::abs(std::hypot(in.x(), in.y()) - std::hypot(out.x(), out.y())) < 1e-6 ? CurveMode::Mirrored
                                                                                       : CurveMode::Aligned;
}

bool samePoint(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
}

} // namespace

std::optional<PathData> shapeGeometry(Context& context, const pugi::xml_node& element, const State& state)
{
    const std::string_view name = localName(element);
    // Only path and points parsing stop at the budget. Rects, ellipses and lines are built whole
    // and charged afterwards.
    const size_t budget = context.segmentsLeft();
    std::optional<PathData> data;
    if (name == "path") {
        data = parsePathData(element.attribute("d").value(), budget);
    } else if (name == "rect") {
        data = rect(element, state);
    } else if (name == "circle" || name == "ellipse") {
        const QPointF centre(state.length(element, "cx", 'x', 0), state.length(element, "cy", 'y', 0));
        std::optional<double> rx, ry;
        if (name == "circle") {
            rx = ry = state.length(element, "r", 'd', 0);
        } else {
            // A negative radius is invalid and counts as auto: the other one.
            rx = optionalLength(state, element, "rx", 'x');
            ry = optionalLength(state, element, "ry", 'y');
            if (rx && *rx < 0)
                rx.reset();
            if (ry && *ry < 0)
                ry.reset();
            if (!rx)
                rx = ry;
            if (!ry)
                ry = rx;
        }
        if (!rx || !ry || *rx <= 0 || *ry <= 0)
            return std::nullopt;
        data = ellipse(centre, *rx, *ry);
    } else if (name == "line") {
        // A line always gives one segment, even when both ends coincide.
        data = PathData();
        data->moveTo(QPointF(state.length(element, "x1", 'x', 0), state.length(element, "y1", 'y', 0)), false);
        data->lineTo(QPointF(state.length(element, "x2", 'x', 0), state.length(element, "y2", 'y', 0)));
    } else if (name == "polyline" || name == "polygon") {
        data = parsePoints(element.attribute("points").value(), name == "polygon", budget);
    }
    // Unknown names, shapes without size and text that yields no subpath all end here as none.
    if (!data || data->isEmpty())
        return std::nullopt;
    context.spendSegments(data->segmentCount());
    if (data->truncated)
        context.note(QStringLiteral("The drawing's paths are too long; the rest were left out"));
    return data;
}

std::optional<Layer> pathLayer(const PathData& data, const QTransform& ctm, WindingRule rule)
{
    // A subpath with no segments (a lone moveto) adds no points and does not affect the closed
    // flag.
    bool anyClosed = false, anyOpen = false;
    for (const PathData::Subpath& subpath : data.subpaths) {
        if (subpath.segments.empty())
            continue;
        (subpath.closed ? anyClosed : anyOpen) = true;
    }
    // One closed flag serves every contour: with mixed contours the path stays
    // open and closed contours draw their closing side explicitly.
    const bool closed = anyClosed && !anyOpen;
    VectorPath path;
    path.closed = closed;
    // Each subpath needs its start, one point per segment and possibly an explicit closing point,
    // hence the + 2.
    qsizetype pointsAtMost = 0;
    for (const PathData::Subpath& subpath : data.subpaths)
        pointsAtMost += qsizetype(subpath.segments.size()) + 2;
    path.points.reserve(pointsAtMost);
    for (const PathData::Subpath& subpath : data.subpaths) {
        if (subpath.segments.empty())
            continue;
        const int first = path.pointCount();
        VectorPoint start = VectorPoint::corner(ctm.map(subpath.start));
        start.startsContour = first > 0;
        path.points.append(start);
        for (const PathData::Segment& segment : subpath.segments) {
            VectorPoint next = VectorPoint::corner(ctm.map(segment.end));
            // A cubic's first control becomes the out handle of the point it leaves, and its
            // second control the in handle of the point it reaches. Lines leave both points as
            // corners.
            if (segment.curve) {
                path.points.last().outHandle = ctm.map(segment.c1);
                path.points.last().hasOut = true;
                next.inHandle = ctm.map(segment.c2);
                next.hasIn = true;
            }
            path.points.append(next);
        }
        // The end is compared in user units, before mapping.
        const bool returns = samePoint(subpath.segments.back().end, subpath.start);
        if (subpath.closed && returns && path.pointCount() - first > 1) {
            // The last point repeats the first: fold its handle in.
            const VectorPoint last = path.points.takeLast();
            path.points[first].inHandle = last.inHandle;
            path.points[first].hasIn = last.hasIn;
        }
        // Only when the path stays open: a copy of the first anchor is added unless the contour
        // already ends there, so the closing side is drawn.
        if (subpath.closed && !closed && !samePoint(path.points.last().anchor, path.points[first].anchor))
            path.points.append(VectorPoint::corner(path.points[first].anchor));
    }
    if (path.points.isEmpty())
        return std::nullopt;
    // Each point carries its mode, and the layer's pointModes keeps the same list in point order.
    QList<CurveMode> modes;
    modes.reserve(path.points.size());
    for (VectorPoint& point : path.points) {
        point.mode = modeOf(point);
        modes.append(point.mode);
    }
    // Bounds (50, 20, 10, 10) shift the points to start at (0,0), and the frame keeps (50, 20).
    const QRectF bounds = path.bounds();
    path = path.transformed(QTransform::fromTranslate(-bounds.left(), -bounds.top()));
    Layer layer(LayerKind::makePath(std::move(path), rule));
    layer.name.clear();
    layer.frame = bounds;
    layer.pointModes = modes;
    return layer;
}

// The painter path is already in page units, so the identity transform is used, and every subpath
// gets the same closed flag. A line or curve before any moveto starts a subpath at the origin.
// Each CurveToElement is followed by its second control and its end, which the loop skips past. A
// curve with fewer than two elements after it is dropped.
std::optional<Layer> pathLayer(const QPainterPath& pagePath, WindingRule rule, bool closed)
{
    PathData data;
    for (int i = 0; i < pagePath.elementCount(); ++i) {
        const QPainterPath::Element e = pagePath.elementAt(i);
        if (e.isMoveTo()) {
            data.moveTo(QPointF(e.x, e.y), closed);
        } else if (e.isLineTo()) {
            if (data.subpaths.empty())
                data.moveTo(QPointF(), closed);
            data.lineTo(QPointF(e.x, e.y));
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < pagePath.elementCount()) {
            if (data.subpaths.empty())
                data.moveTo(QPointF(), closed);
            const QPainterPath::Element c2 = pagePath.elementAt(i + 1), end = pagePath.elementAt(i + 2);
            data.subpaths.back().segments.push_back({QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(end.x, end.y), true});
            i += 2;
        }
    }
    return pathLayer(data, QTransform(), rule);
}

std::optional<Layer> shapeLayer(Context& context, const pugi::xml_node& element, const State& state, QRectF* userBounds)
{
    const std::optional<PathData> data = shapeGeometry(context, element, state);
    if (!data)
        return std::nullopt;
    const WindingRule rule = state.style.evenOddFill ? WindingRule::EvenOdd : WindingRule::NonZero;
    std::optional<Layer> layer = pathLayer(*data, state.ctm, rule);
    if (!layer)
        return std::nullopt;
    layer->name = layerName(element);
    layer->visible = state.style.visible;
    // Paint and the caller get bounds in user units, taken before the transform; the layer's frame
    // is in page units.
    const QPainterPath userPath = data->toPainterPath();
    const QRectF bounds = userPath.boundingRect();
    if (userBounds)
        *userBounds = bounds;
    // A stretched or skewed stroke is wider in some directions than in others, which one
    // border width cannot say, and a border has one colour: such a stroke becomes a filled
    // outline above the fill.
    const bool outlined = state.style.strokeWidth > 0
        && (!isEven(state.ctm) || strokesWithGradient(context, state, bounds, layer->frame));
    if (!outlined) {
        applyPaint(context, *layer, element, state, bounds);
        return layer;
    }
    // The fill is painted with no stroke, then the outline is built. Without an outline, the fill
    // layer stands alone. If the fill layer has no fills, the outline takes its name and replaces
    // it. Otherwise both go into a group with the outline second.
    State unstroked = state;
    unstroked.style.strokeWidth = 0;
    applyPaint(context, *layer, element, unstroked, bounds);
    std::optional<Layer> stroke = strokeOutline(context, state, userPath, bounds);
    if (!stroke)
        return layer;
    stroke->visible = state.style.visible;
    if (layer->fills.isEmpty()) {
        stroke->name = layer->name;
        return stroke;
    }
    std::vector<Layer> parts;
    parts.push_back(std::move(*layer));
    parts.push_back(std::move(*stroke));
    Layer group = makeGroup(element, std::move(parts));
    group.visible = state.style.visible;
    return group;
}

} // namespace svg
