#pragma once

#include <QImage>
#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QString>

// Numbers drawn onto a copy of a picture, so that a model looking at it can tell
// which region a note's "C3" or "E2" names. Pure and thread-safe.
namespace PictureMarks {

struct Mark {
    QString label;            // "C1", "S2", "E3"
    QRectF box;               // pixel coordinates; the label sits at its top-left corner
    QList<QPolygonF> outline; // pixel coordinates; drawn round the region when not empty
};

// `picture` with each mark's outline traced and its label set in a small dark tag,
// kept inside the picture. The picture itself when there are no marks.
QImage drawn(const QImage& picture, const QList<Mark>& marks);

} // namespace PictureMarks
