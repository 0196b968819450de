/*
 * Draws marks onto a copy of a picture: all outlines go on first, each as a wide dark stroke under
 * a narrow yellow one. Then every label is set in a dark tag near its box, using placeTag and the
 * tags already placed, so earlier marks keep their spots and later ones shift aside. Line width
 * and font size scale with the picture's shorter side.
 */
#include "core/imaging/PictureMarks.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// A tag of `size` near `at`, inside a picture of `bounds`: beside the tags already
// placed rather than over them, moving right, then a row down.
QRectF placeTag(QSizeF size, QPointF at, QSize bounds, const QList<QRectF>& placed)
{
    // Clamps a top-left corner so the whole tag fits, or sits at 0 on an axis where the tag is
    // larger than the picture. E.g. a 40-wide tag asked at x 170 in a 200-wide picture moves to x
    // 160.
    const auto inside = [&](QPointF p) {
        return QRectF(QPointF(std::clamp(p.x(), 0.0, std::max(0.0, bounds.width() - size.width())),
                              std::clamp(p.y(), 0.0, std::max(0.0, bounds.height() - size.height()))),
                      size);
    };
    QRectF tag = inside(at);
    // At most 24 spots are tried; after that the last one is returned even if it still overlaps.
    for (int tries = 0; tries < 24; ++tries) {
        const auto hit = std::find_if(placed.cbegin(), placed.cend(), [&](const QRectF& r) { return r.intersects(tag); });
        if (hit == placed.cend())
            return tag;
        // Steps just past the right edge of the first overlapping tag, on the same row.
        QPointF next(hit->right() + 1, tag.top());
        // With no room to the right, it goes back to the asked column, one row below the current
        // tag.
        if (next.x() + size.width() > bounds.width())
            next = QPointF(at.x(), tag.bottom() + 1);
        tag = inside(next);
    }
    return tag;
}

} // namespace

namespace PictureMarks {

QImage drawn(const QImage& picture, const QList<Mark>& marks)
{
    // With nothing to draw, the picture is returned as it came, in its own format.
    if (marks.isEmpty() || picture.isNull())
        return picture;
    QImage image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(image.width(), image.height());
    // Outlines first, so no outline crosses a label: a light line inside a dark one
    // shows on any colour.
    const double line = std::clamp(side / 400.0, 1.0, 2.5);
    for (const Mark& mark : marks) {
        QPainterPath path;
        for (const QPolygonF& ring : mark.outline)
            path.addPolygon(ring);
        // The ring polygons share one path, so holes are stroked along with the outline; an empty
        // outline strokes nothing.
        painter.strokePath(path, QPen(QColor(0, 0, 0, 200), line * 2));
        painter.strokePath(path, QPen(QColor(255, 240, 60), line));
    }
    QFont font;
    // E.g. a 1000x600 picture has side 600, so lines are 1.5 wide, labels 15 pixels and the pad 3.
    font.setPixelSize(int(std::clamp(side / 40.0, 9.0, 22.0)));
    font.setBold(true);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double pad = std::max(1.0, font.pixelSize() / 5.0);
    QList<QRectF> placed;
    for (const Mark& mark : marks) {
        const QSizeF size(metrics.horizontalAdvance(mark.label) + 2 * pad, metrics.height());
        // Marks earlier in the list claim their spots first; each later tag avoids every tag
        // already in `placed`.
        const QRectF tag = placeTag(size, mark.box.topLeft(), image.size(), placed);
        placed << tag;
        painter.fillRect(tag, QColor(0, 0, 0, 190));
        painter.setPen(Qt::white);
        painter.drawText(tag, Qt::AlignCenter, mark.label);
    }
    // The painter must be finished with the image before it is converted and returned.
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace PictureMarks
