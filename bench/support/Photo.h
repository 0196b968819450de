#pragma once

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace bench {

// A 12-megapixel photo stand-in: a grainy warm background with a busy subject in the
// middle. Made once per program.
inline const QImage& photo()
{
    static const QImage image = [] {
        QImage picture(4000, 3000, QImage::Format_ARGB32);
        QRandomGenerator random(5);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const int n = int(random.bounded(11)) - 5;
                line[x] = qRgb(196 + n, 188 + n, 170 + n + y / 100);
            }
        }
        QPainter painter(&picture);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 90, 160));
        painter.drawEllipse(QRectF(1300, 700, 1400, 1700));
        for (int k = 0; k < 300; ++k)
            painter.fillRect(QRectF(1400 + (k * 97) % 1100, 800 + (k * 61) % 1400, 60, 40),
                             QColor::fromHsv(200 + k % 40, 180, 120 + k % 100));
        return picture;
    }();
    return image;
}

} // namespace bench
