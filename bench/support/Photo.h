#pragma once

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace bench {

// A photo stand-in of the given size: a grainy warm background with a busy subject in
// the middle, laid out in proportion to the size.
inline QImage photo(QSize size)
{
    QImage picture(size, QImage::Format_ARGB32);
    QRandomGenerator random(5);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int n = int(random.bounded(11)) - 5;
            line[x] = qRgb(196 + n, 188 + n, 170 + n + y / 100);
        }
    }
    const double sx = size.width() / 4000.0;
    const double sy = size.height() / 3000.0;
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 90, 160));
    painter.drawEllipse(QRectF(1300 * sx, 700 * sy, 1400 * sx, 1700 * sy));
    for (int k = 0; k < 300; ++k)
        painter.fillRect(QRectF((1400 + (k * 97) % 1100) * sx, (800 + (k * 61) % 1400) * sy, 60 * sx, 40 * sy),
                         QColor::fromHsv(200 + k % 40, 180, 120 + k % 100));
    return picture;
}

// The 12-megapixel one (4000 x 3000). Made once per program.
inline const QImage& photo()
{
    static const QImage image = photo(QSize(4000, 3000));
    return image;
}

} // namespace bench
