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
    for (const Paints::DeviceBorder& border : outlined.borders)
        Paints::fillBorder(painter, border);
    painter.setWorldTransform(world);
    return true;
}

} // namespace SharedBorders
