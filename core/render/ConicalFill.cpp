#include "core/render/ConicalFill.h"

#include "core/render/PictureCache.h"

#include <QConicalGradient>
#include <QLinearGradient>

#include <cmath>

namespace ConicalFill {

namespace {

constexpr int tableSize = 1024; // as QPainter's gradient colour table
constexpr qint64 largestHeld = qint64(1024) * 1024; // pixels of a texture kept for later frames

// atan2 within about 1e-5 radians (a 1,024-entry table steps 6e-3).
inline double fastAtan2(double y, double x)
{
    const double ax = std::abs(x);
    const double ay = std::abs(y);
    const double big = std::max(ax, ay);
    if (big == 0)
        return 0;
    const double a = std::min(ax, ay) / big;
    const double s = a * a;
    double r = ((-0.0464964749 * s + 0.15931422) * s - 0.327622764) * s * a + a;
    if (ay > ax)
        r = M_PI_2 - r;
    if (x < 0)
        r = M_PI - r;
    return y < 0 ? -r : r;
}

// The gradient's colour table as QPainter builds it: a linear gradient whose
// pixel i sits exactly at position i / (size - 1).
QImage colourTable(const QGradientStops& stops)
{
    QImage table(tableSize, 1, QImage::Format_ARGB32_Premultiplied);
    table.fill(Qt::transparent);
    QLinearGradient line(0.5, 0, tableSize - 0.5, 0);
    line.setStops(stops);
    QPainter painter(&table);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(table.rect(), line);
    return table;
}

QRect reachable(const QPainter& painter, const QRect& whole)
{
    QRect area = whole & QRect(0, 0, painter.device()->width(), painter.device()->height());
    if (painter.hasClipping())
        area &= painter.transform().mapRect(painter.clipBoundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    return area;
}

// The gradient laid over `size` pixels; `toGradient` maps texture pixels to
// gradient coordinates.
QImage texture(const QConicalGradient& conical, QSize size, const QTransform& toGradient)
{
    const QImage table = colourTable(conical.stops());
    const auto* colours = reinterpret_cast<const QRgb*>(table.constBits());
    const double turn = conical.angle() * M_PI / 180;
    const QPointF centre = conical.center();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const QPointF first = toGradient.map(QPointF(0.5, y + 0.5)) - centre;
        double rx = first.x();
        double ry = first.y();
        for (int x = 0; x < size.width(); ++x, rx += toGradient.m11(), ry += toGradient.m12()) {
            const double position = 1 - (fastAtan2(ry, rx) + turn) * (0.5 * M_1_PI);
            const int index = int(position * (tableSize - 1) + 0.5) % tableSize;
            line[x] = colours[index < 0 ? index + tableSize : index];
        }
    }
    return image;
}

// What makes a texture: the stops, centre and angle, the mapping (to nine
// digits, so rounding noise from a pan by whole pixels does not count) and
// the size.
QString textureKey(const QConicalGradient& conical, QSize size, const QTransform& toGradient)
{
    QString key = QStringLiteral("conical|%1x%2|%3|%4|%5")
                      .arg(size.width())
                      .arg(size.height())
                      .arg(conical.center().x(), 0, 'g', 17)
                      .arg(conical.center().y(), 0, 'g', 17)
                      .arg(conical.angle(), 0, 'g', 17);
    for (double term : {toGradient.m11(), toGradient.m12(), toGradient.m21(), toGradient.m22(), toGradient.dx(),
                        toGradient.dy()})
        key += QLatin1Char('|') + QString::number(term, 'g', 9);
    for (const QGradientStop& stop : conical.stops())
        key += QStringLiteral("|%1:%2").arg(stop.first, 0, 'g', 17).arg(quint64(stop.second.rgba64()), 0, 16);
    return key;
}

void fillTextured(QPainter& painter, const QPainterPath& outline, const QImage& image, QPoint at)
{
    // Drawn in device space, so that the texture maps onto pixels one to one.
    painter.save();
    const QTransform world = painter.worldTransform();
    painter.resetTransform();
    QBrush textured(image);
    textured.setTransform(QTransform::fromTranslate(at.x(), at.y()));
    painter.fillPath(world.map(outline), textured);
    painter.restore();
}

} // namespace

bool fill(QPainter& painter, const QPainterPath& outline, const QBrush& brush, PictureCache* cache)
{
    const auto* conical = static_cast<const QConicalGradient*>(brush.gradient());
    if (!conical || brush.style() != Qt::ConicalGradientPattern || conical->coordinateMode() != QGradient::LogicalMode
        || !painter.device() || painter.device()->devType() != QInternal::Image
        || painter.deviceTransform() != painter.worldTransform())
        return false;
    bool invertible = false;
    const QTransform toGradient = (brush.transform() * painter.transform()).inverted(&invertible);
    if (!invertible || toGradient.type() == QTransform::TxProject)
        return false;
    const QRect whole = painter.transform().mapRect(outline.controlPointRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    const QRect area = reachable(painter, whole);
    if (area.isEmpty())
        return true;
    // The whole outline's texture is held for later frames when it is of a
    // sensible size; otherwise only the reachable part is made.
    if (cache && qint64(whole.width()) * whole.height() <= largestHeld) {
        const QTransform fromWhole = QTransform::fromTranslate(whole.x(), whole.y()) * toGradient;
        const std::optional<QImage> held = cache->obtain(textureKey(*conical, whole.size(), fromWhole), [&] {
            return std::optional<QImage>(texture(*conical, whole.size(), fromWhole));
        }, PictureCache::Pool::drawn);
        if (held) {
            fillTextured(painter, outline, *held, whole.topLeft());
            return true;
        }
    }
    const QTransform fromArea = QTransform::fromTranslate(area.x(), area.y()) * toGradient;
    fillTextured(painter, outline, texture(*conical, area.size(), fromArea), area.topLeft());
    return true;
}

} // namespace ConicalFill
