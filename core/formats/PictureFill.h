#pragma once

#include "core/model/Layer.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

// A shape's picture paint, as the foreign readers hand it over: the picture key in
// the reader's picture table and how the picture meets the shape's box.
struct PicturePaint {
    QString key;
    QString scaleMode; // "FILL", "FIT", "STRETCH", "TILE"
    double opacity = 1;
    QSize pixelSize;   // invalid when the bytes do not decode
};

// The pixel size the picture's bytes announce; invalid when they do not decode.
QSize picturePixelSize(QByteArray bytes);

// The picture as a layer in the box (at the origin): fitted and centred, cropped to
// cover the box, or stretched over it.
Layer pictureLayer(const PicturePaint& picture, const QSizeF& box);

// A shape with picture paints: a group (the shape's frame and name) of the shape as a
// mask with its pictures above it. A plain box showing nothing but one picture that
// fills it is the picture layer itself, keeping the box's frame, name and borders.
Layer withPictures(Layer shape, const QList<PicturePaint>& pictures, bool plainBox);
