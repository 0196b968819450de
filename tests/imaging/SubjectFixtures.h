#pragma once

#include <QImage>
#include <QPainter>

namespace subjectfixtures {

// A 100 x 100 picture of plain sand with a dark 40 x 40 square at (10, 10) (S1, the
// larger) and a dark disc 24 across at (60, 60) (S2).
inline QImage twoSubjects()
{
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(QColor(220, 205, 170));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 90));
    painter.drawRect(QRect(10, 10, 40, 40));
    painter.setBrush(QColor(110, 30, 30));
    painter.drawEllipse(QRectF(60, 60, 24, 24));
    return image;
}

} // namespace subjectfixtures
