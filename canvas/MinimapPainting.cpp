/*
 * Paints the minimap in strips of minimapBandRows device pixels. Each strip goes into one reused
 * transparent image, which is then drawn into the target painter at the strip's offset. Every
 * strip repaints the whole map through a translation that brings the strip's rows to the image's
 * top, and the image's own bounds cut off everything else.
 */
#include "canvas/MinimapPainting.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// The map in the box's own coordinates, onto a painter set up for one band.
void paintMap(QPainter& painter, const QSizeF& size, const QTransform& map, const QList<QRectF>& shapes,
              const QRectF& visible, const MinimapLook& look)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(QPointF(0, 0), size), 10, 10);
    painter.fillPath(rounded, look.panel);
    painter.setPen(QPen(look.border, 1));
    painter.drawPath(rounded);
    painter.setClipPath(rounded);
    for (const QRectF& r : shapes)
        painter.fillRect(map.mapRect(r).adjusted(-0.5, -0.5, 0.5, 0.5), look.shape);
    painter.setPen(QPen(look.visible, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(map.mapRect(visible));
}

} // namespace

void paintMinimap(QPainter& painter, const QRectF& box, const QTransform& map, const QList<QRectF>& shapes,
                  const QRectF& visible, const MinimapLook& look)
{
    if (box.isEmpty())
        return;
    // A painter without a device is treated as ratio 1.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The bands reach past the box by the edge's stroke, in whole device pixels.
    const double margin = std::ceil(ratio) / ratio;
    const QRectF area = box.adjusted(-margin, -margin, margin, margin);
    const int width = int(std::ceil(area.width() * ratio));
    const int height = int(std::ceil(area.height() * ratio));
    QImage band(width, minimapBandRows, QImage::Format_ARGB32_Premultiplied);
    band.setDevicePixelRatio(ratio);
    for (int top = 0; top < height; top += minimapBandRows) {
        band.fill(Qt::transparent);
        {
            QPainter bandPainter(&band);
            bandPainter.translate(margin, margin - top / ratio);
            paintMap(bandPainter, box.size(), map, shapes, visible, look);
        }
        // The last band may be partial. For example, a height of 20 device rows gives bands of 8,
        // 8 and 4, and only a band's filled rows are drawn.
        const int rows = std::min(minimapBandRows, height - top);
        painter.drawImage(QRectF(area.x(), area.y() + top / ratio, width / ratio, rows / ratio), band,
                          QRectF(0, 0, width, rows));
    }
}
