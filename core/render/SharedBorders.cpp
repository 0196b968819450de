#include "core/render/SharedBorders.h"

#include <QImage>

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
        if (!Paints::outlinesInDevice(border, layerToDevice))
            return false;
        any = true;
    }
    return any;
}

std::optional<Outlined> outline(const Drawable& d, const QTransform& pageToDevice)
{
    if (!worthSharing(d, pageToDevice))
        return std::nullopt;
    Outlined out{d.transform * pageToDevice, {}};
    for (const Border& border : d.layer().borders) {
        if (!Paints::isDrawn(border))
            continue;
        std::optional<Paints::DeviceBorder> device =
            Paints::deviceBorder(*d.path, isClosed(d.layer()), border, out.layerToDevice);
        if (!device)
            return std::nullopt;
        out.borders.append(std::move(*device));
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
    painter.setWorldTransform(QTransform::fromTranslate(deviceToWorld.dx(), deviceToWorld.dy()));
    // The rows of the outlines' space the painter's device holds.
    const QPaintDevice* device = painter.device();
    const double top = -deviceToWorld.dy() - keptMargin;
    const double bottom = device ? -deviceToWorld.dy() + device->height() + keptMargin : top;
    for (const Paints::DeviceBorder& border : outlined.borders) {
        if (!device || !(border.area.controlPointRect().height() > bottom - top)) {
            Paints::fillBorder(painter, border);
            continue;
        }
        Paints::DeviceBorder near = border;
        near.area = withinRows(border.area, top, bottom);
        Paints::fillBorder(painter, near);
    }
    painter.setWorldTransform(world);
    return true;
}

} // namespace SharedBorders
