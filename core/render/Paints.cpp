#include "core/render/Paints.h"

#include "core/render/ConicalFill.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <cmath>

namespace Paints {

namespace {

QColor qcolor(const Color& color, double opacity)
{
    QColor out = color.toQColor();
    out.setAlphaF(float(std::clamp(color.alpha * opacity, 0.0, 1.0)));
    return out;
}

// Well under one entry of the colour table a gradient is drawn from.
constexpr double kCoincidentStopGap = 1e-6;

QGradientStops stopsOf(const Gradient& gradient, double opacity)
{
    QGradientStops stops;
    for (const Gradient::Stop& stop : gradient.stops) {
        const double position = std::isfinite(stop.position) ? std::clamp(stop.position, 0.0, 1.0) : 0;
        stops.append({position, qcolor(stop.color, opacity)});
    }
    // QGradient wants stops in order; equal positions keep their list order.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const QGradientStop& a, const QGradientStop& b) { return a.first < b.first; });
    // QGradient keeps only the last of stops at one position, which would lose
    // a hard edge (a colour ending where the next begins): a later stop at the
    // same place moves just past it.
    for (qsizetype i = 1; i < stops.size(); ++i)
        if (stops[i].first <= stops[i - 1].first && stops[i - 1].first < 1)
            stops[i].first = std::min(1.0, stops[i - 1].first + kCoincidentStopGap);
    return stops;
}

QBrush gradientBrush(const Gradient& gradient, const QRectF& box, double opacity)
{
    const QGradientStops stops = stopsOf(gradient, opacity);
    if (stops.isEmpty())
        return Qt::NoBrush;
    if (stops.size() == 1)
        return QBrush(stops.first().second);
    const QPointF start = gradient.start;
    const QPointF end = gradient.end;
    QBrush brush;
    switch (gradient.kind) {
    case Gradient::Kind::Linear: {
        QLinearGradient linear(start, end);
        linear.setStops(stops);
        brush = QBrush(linear);
        break;
    }
    case Gradient::Kind::Radial: {
        QRadialGradient radial(start, std::hypot(end.x() - start.x(), end.y() - start.y()));
        radial.setStops(stops);
        brush = QBrush(radial);
        break;
    }
    case Gradient::Kind::Angular: {
        // Qt's conical gradient turns counter-clockwise in y-up terms, which on a
        // y-down page is clockwise from its angle when the angle is mirrored.
        const double degrees = std::atan2(-(end.y() - start.y()), end.x() - start.x()) * 180 / M_PI;
        QConicalGradient conical(start, std::isfinite(degrees) ? degrees : 0);
        QGradientStops reversed;
        for (auto it = stops.crbegin(); it != stops.crend(); ++it)
            reversed.append({1 - it->first, it->second});
        conical.setStops(reversed);
        brush = QBrush(conical);
        break;
    }
    }
    // Built in unit space of the box, then stretched over it.
    QTransform toBox;
    toBox.translate(box.x(), box.y());
    toBox.scale(box.width() != 0 ? box.width() : 1, box.height() != 0 ? box.height() : 1);
    brush.setTransform(toBox);
    return brush;
}

QPainterPath outsideOf(const QPainterPath& outline, double reach)
{
    // Everything but the outline's fill: a frame around it with the outline cut
    // out under the even-odd rule. Non-zero outlines are flattened into
    // non-overlapping pieces first so the even-odd cut removes exactly their fill.
    const QRectF around = outline.boundingRect().adjusted(-reach - 2, -reach - 2, reach + 2, reach + 2);
    QPainterPath outside = outline.fillRule() == Qt::WindingFill ? outline.simplified() : outline;
    outside.addRect(around);
    outside.setFillRule(Qt::OddEvenFill);
    return outside;
}

// A stroke at most this wide (device pixels) is drawn by the paint engine's
// hairline stroker, whose pixels a filled outline would not match.
constexpr double narrowestOutlined = 2;

// Dashes beyond this many along one outline are left to the painter's stroker,
// which skips those outside what it paints.
constexpr double mostOutlinedDashes = 4000;

// The length of the outline's control polygon: at least the length of the outline.
double controlLength(const QPainterPath& path)
{
    double length = 0;
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (!e.isMoveTo()) {
            const QPainterPath::Element before = path.elementAt(i - 1);
            length += std::hypot(e.x - before.x, e.y - before.y);
        }
    }
    return length;
}

} // namespace

QBrush brush(const Paint& paint, const QRectF& box, double opacity)
{
    const double o = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1;
    if (paint.isSolid())
        return QBrush(qcolor(paint.color, o));
    return gradientBrush(paint.gradient, box, o);
}

void fill(QPainter& painter, const QPainterPath& outline, const QList<Fill>& fills, const QRectF& box,
          PictureCache* cache)
{
    for (const Fill& f : fills) {
        const QBrush b = brush(f.paint, box, f.opacity);
        if (b.style() == Qt::ConicalGradientPattern && ConicalFill::fill(painter, outline, b, cache))
            continue;
        if (b.style() != Qt::NoBrush)
            painter.fillPath(outline, b);
    }
}

QPen pen(const Border& border, double scale)
{
    const double width = border.thickness * scale;
    QPen pen(qcolor(border.color, 1), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    QList<qreal> pattern;
    bool anyPositive = false;
    for (double length : border.dash) {
        const double l = std::isfinite(length) ? std::max(0.0, length) : 0;
        anyPositive = anyPositive || l > 0;
        // A pen's dashes are in multiples of its width; zero lengths become a hair.
        pattern.append(std::max(l, 1e-3) / width);
    }
    if (anyPositive && width > 0) {
        if (pattern.size() % 2 == 1)
            pattern += pattern; // an odd list repeats to make dash-gap pairs
        pen.setDashPattern(pattern);
    }
    return pen;
}

bool isDrawn(const Border& border)
{
    return border.thickness > 0 && std::isfinite(border.thickness) && border.color.alpha > 0;
}

std::optional<QPainterPath> strokeClip(const QPainterPath& outline, bool closed, const Border& border)
{
    const BorderPosition position = closed ? border.position : BorderPosition::Center;
    if (position == BorderPosition::Center)
        return std::nullopt;
    return position == BorderPosition::Inside ? outline : outsideOf(outline, 2 * border.thickness);
}

std::optional<double> similarityScale(const QTransform& t)
{
    if (!t.isAffine())
        return std::nullopt;
    const double a = std::hypot(t.m11(), t.m12());
    const double b = std::hypot(t.m21(), t.m22());
    const double dot = t.m11() * t.m21() + t.m12() * t.m22();
    if (!(a > 0) || !std::isfinite(a) || std::abs(a - b) > 1e-9 * a || std::abs(dot) > 1e-9 * a * b)
        return std::nullopt;
    return a;
}

bool outlinesInDevice(const Border& border, const QTransform& toDevice)
{
    const std::optional<double> scale = similarityScale(toDevice);
    return scale && border.thickness * *scale > narrowestOutlined;
}

std::optional<DeviceBorder> deviceBorder(const QPainterPath& outline, bool closed, const Border& border,
                                         const QTransform& toDevice)
{
    if (!isDrawn(border) || !outlinesInDevice(border, toDevice))
        return std::nullopt;
    const double scale = *similarityScale(toDevice);
    const QPainterPath device = toDevice.map(outline);
    const std::optional<QPainterPath> clip = strokeClip(outline, closed, border);
    const QPen drawn = pen(border, clip ? 2 : 1);
    // Dash lengths are in pen widths: they scale with the width.
    QPainterPathStroker stroker(drawn);
    stroker.setWidth(drawn.widthF() * scale);
    if (drawn.style() == Qt::CustomDashLine) {
        double pattern = 0;
        for (const qreal length : drawn.dashPattern())
            pattern += length;
        if (!(pattern > 0) || controlLength(device) / (pattern * drawn.widthF() * scale) > mostOutlinedDashes)
            return std::nullopt;
    }
    return DeviceBorder{stroker.createStroke(device), clip ? toDevice.map(*clip) : QPainterPath(), drawn.color()};
}

void fillBorder(QPainter& painter, const DeviceBorder& border)
{
    if (border.clip.isEmpty()) {
        painter.fillPath(border.area, border.colour);
        return;
    }
    painter.save();
    painter.setClipPath(border.clip, Qt::IntersectClip);
    painter.fillPath(border.area, border.colour);
    painter.restore();
}

void stroke(QPainter& painter, const QPainterPath& outline, bool closed, const Border& border)
{
    if (!isDrawn(border))
        return;
    // A painter with a device pixel ratio maps further than its world transform says.
    if (painter.deviceTransform() == painter.worldTransform()) {
        if (const std::optional<DeviceBorder> device = deviceBorder(outline, closed, border, painter.worldTransform())) {
            const QTransform world = painter.worldTransform();
            painter.setWorldTransform(QTransform());
            fillBorder(painter, *device);
            painter.setWorldTransform(world);
            return;
        }
    }
    const std::optional<QPainterPath> clip = strokeClip(outline, closed, border);
    if (!clip) {
        painter.strokePath(outline, pen(border));
        return;
    }
    painter.save();
    painter.setClipPath(*clip, Qt::IntersectClip);
    painter.strokePath(outline, pen(border, 2));
    painter.restore();
}

QPainterPath strokeArea(const QPainterPath& outline, const Border& border)
{
    if (!(border.thickness > 0) || !std::isfinite(border.thickness))
        return {};
    QPainterPathStroker stroker;
    stroker.setWidth(border.position == BorderPosition::Center ? border.thickness : 2 * border.thickness);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setCapStyle(Qt::FlatCap);
    return stroker.createStroke(outline);
}

} // namespace Paints
