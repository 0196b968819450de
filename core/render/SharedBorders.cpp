#include "core/render/SharedBorders.h"

#include <QImage>
#include <QPainterPathStroker>

#include <cmath>

namespace SharedBorders {

namespace {

bool isClosed(const Layer& layer)
{
    return !(layer.kind.isPath() && !layer.kind.path.closed);
}

// A QPainterPath works out its bounds, and the form a paint engine reads, on first
// use inside data its copies share: done here, on the thread that made the
// outlines, so the tiles that fill them at the same moment only read. Drawing
// with neither pen nor brush builds that form and paints nothing.
void settle(const Outlined& outlined)
{
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    for (const Paints::DeviceBorder& border : outlined.borders) {
        for (const QPainterPath* path : {&border.area, &border.clip}) {
            (void)path->boundingRect();
            (void)path->controlPointRect();
            painter.drawPath(*path);
        }
    }
}

// Rows this far beyond those a painter shows still keep the outline's pieces that
// reach them, so that no rounding on the way to the rasterizer tells the cut.
constexpr double keptMargin = 2;

// The part of `area` (a filled outline) that reaches rows `top` to `bottom`, filling
// those rows exactly as `area` does. A rasterizer finds each row's coverage from the
// edges that cross that row alone, so a stretch of edges lying wholly above or wholly
// below the rows can give way to one straight edge between its ends, which stays on
// the same side, and a closed piece lying wholly on one side can go. A thin outline
// that crosses the page (a long stroke) keeps only the few pieces near a strip's rows,
// and the strip no longer flattens and clips the rest of it. Kept pieces are copied
// as they are, so they are flattened and rasterized as before.
QPainterPath withinRows(const QPainterPath& area, double top, double bottom)
{
    const int count = area.elementCount();
    QPainterPath kept;
    kept.setFillRule(area.fillRule());
    kept.reserve(std::min(count, 64));
    QPointF current;       // where the outline is, cut or not
    bool cut = false;      // whether pieces were left out since the last one kept
    bool started = false;  // whether the current closed piece has been started in `kept`
    QPointF start;
    const auto side = [&](double y) { return y < top ? -1 : (y > bottom ? 1 : 0); };
    const auto finish = [&] {
        if (started && cut)
            kept.lineTo(current);
        started = false;
        cut = false;
    };
    for (int i = 0; i < count;) {
        const QPainterPath::Element e = area.elementAt(i);
        if (e.isMoveTo()) {
            finish();
            start = current = QPointF(e.x, e.y);
            ++i;
            continue;
        }
        const int points = e.isCurveTo() ? 3 : 1;
        if (i + points > count)
            break;
        int where = side(current.y());
        bool outside = where != 0;
        for (int k = 0; k < points && outside; ++k)
            outside = side(area.elementAt(i + k).y) == where;
        const QPainterPath::Element end = area.elementAt(i + points - 1);
        if (outside) {
            cut = true;
        } else {
            if (!started) {
                kept.moveTo(start);
                started = true;
                if (current != start)
                    kept.lineTo(current);
            } else if (cut) {
                kept.lineTo(current);
            }
            cut = false;
            if (points == 3) {
                const QPainterPath::Element c1 = area.elementAt(i);
                const QPainterPath::Element c2 = area.elementAt(i + 1);
                kept.cubicTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y);
            } else {
                kept.lineTo(end.x, end.y);
            }
        }
        current = QPointF(end.x, end.y);
        i += points;
    }
    finish();
    return kept;
}

// A pen at most this wide in device pixels the paint engine draws with a
// hairline stroker of its own; wider solid pens it outlines in layer space and
// fills through its mapping, which a filled outline made alike matches pixel for
// pixel. The margin keeps clear of the engine's own rounding at one pixel.
constexpr double widestHairline = 1.01;

// The pen the border is stroked with, as Paints::stroke sets it: twice as wide
// when a clip keeps only the inside or outside half (Paints::strokeClip).
QPen strokePen(const Layer& layer, const Border& border)
{
    const bool clipped = isClosed(layer) && border.position != BorderPosition::Center;
    return Paints::pen(border, clipped ? 2 : 1);
}

// Whether the paint engine outlines the border's pen in layer space through this
// mapping (a turn and a scale), so that an outline made once stands for it.
bool strokedInLayer(const Layer& layer, const Border& border, const QTransform& toDevice)
{
    const std::optional<double> scale = Paints::similarityScale(toDevice);
    const QPen pen = strokePen(layer, border);
    return scale && pen.style() == Qt::SolidLine && pen.widthF() * *scale > widestHairline;
}

} // namespace

bool worthSharing(const Drawable& d, const QTransform& pageToDevice)
{
    if (d.role != Drawable::Role::Shape || !d.path || d.path->isEmpty())
        return false;
    const QTransform layerToDevice = d.transform * pageToDevice;
    bool any = false;
    for (const Border& border : d.layer().borders) {
        if (!Paints::isDrawn(border))
            continue;
        if (!Paints::outlinesInDevice(border, layerToDevice) && !strokedInLayer(d.layer(), border, layerToDevice))
            return false;
        any = true;
    }
    return any;
}

std::optional<Outlined> outline(const Drawable& d, const QTransform& pageToDevice)
{
    if (!worthSharing(d, pageToDevice))
        return std::nullopt;
    Outlined out{d.transform * pageToDevice, {}, {}};
    const bool closed = isClosed(d.layer());
    for (const Border& border : d.layer().borders) {
        if (!Paints::isDrawn(border))
            continue;
        if (!Paints::outlinesInDevice(border, out.layerToDevice)) {
            // Stroked in layer space as the engine would: the outline of the pen, and
            // the clip an inside or outside border is stroked through.
            const QPen pen = strokePen(d.layer(), border);
            const std::optional<QPainterPath> clip = Paints::strokeClip(*d.path, closed, border);
            out.borders.append(
                Paints::DeviceBorder{QPainterPathStroker(pen).createStroke(*d.path), clip.value_or(QPainterPath()),
                                     pen.color()});
            out.inLayer.append(true);
            continue;
        }
        std::optional<Paints::DeviceBorder> device = Paints::deviceBorder(*d.path, closed, border, out.layerToDevice);
        if (!device)
            return std::nullopt;
        out.borders.append(std::move(*device));
        out.inLayer.append(false);
    }
    settle(out);
    return out;
}

bool paint(QPainter& painter, const Outlined& outlined)
{
    bool invertible = false;
    const QTransform deviceToWorld = outlined.layerToDevice.inverted(&invertible) * painter.worldTransform();
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-9; };
    if (!invertible || !deviceToWorld.isAffine() || !near(deviceToWorld.m11(), 1) || !near(deviceToWorld.m22(), 1)
        || !near(deviceToWorld.m12(), 0) || !near(deviceToWorld.m21(), 0)
        || painter.deviceTransform() != painter.worldTransform())
        return false;
    const QTransform world = painter.worldTransform();
    const QTransform shift = QTransform::fromTranslate(deviceToWorld.dx(), deviceToWorld.dy());
    // The rows of device space the painter's device holds, and where they lie in
    // layer space when rows stay rows there (no turn).
    const QPaintDevice* device = painter.device();
    const double top = -deviceToWorld.dy() - keptMargin;
    const double bottom = device ? -deviceToWorld.dy() + device->height() + keptMargin : top;
    std::optional<std::pair<double, double>> layerRows;
    if (world.m12() == 0 && world.m21() == 0 && world.m22() != 0) {
        const double a = (top + deviceToWorld.dy() - world.dy()) / world.m22();
        const double b = (bottom + deviceToWorld.dy() - world.dy()) / world.m22();
        layerRows = std::minmax(a, b);
    }
    for (qsizetype i = 0; i < outlined.borders.size(); ++i) {
        const Paints::DeviceBorder& border = outlined.borders[i];
        const bool inLayer = outlined.inLayer[i];
        painter.setWorldTransform(inLayer ? world : shift);
        const std::optional<std::pair<double, double>> rows =
            inLayer ? layerRows : std::optional<std::pair<double, double>>({top, bottom});
        if (!device || !rows || !(border.area.controlPointRect().height() > rows->second - rows->first)) {
            Paints::fillBorder(painter, border);
            continue;
        }
        Paints::DeviceBorder near = border;
        near.area = withinRows(border.area, rows->first, rows->second);
        Paints::fillBorder(painter, near);
    }
    painter.setWorldTransform(world);
    return true;
}

} // namespace SharedBorders
