/*
 * Turns a shape's picture paints into layers. picturePixelSize reads a picture's size for the
 * readers, and pictureLayer places one picture in a box by its scale mode. withPictures either
 * returns that layer alone or groups the shape, as a mask, under its pictures.
 */
#include "core/formats/PictureFill.h"

#include "core/render/BitmapImage.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

// Taken by value because QBuffer needs a modifiable array; bytes that BitmapImage::inspect refuses
// never reach the reader.
QSize picturePixelSize(QByteArray bytes)
{
    if (!BitmapImage::inspect(bytes).refusal.isEmpty())
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.size();
}

Layer pictureLayer(const PicturePaint& picture, const QSizeF& box)
{
    Layer layer(LayerKind::makeImage(picture.key), Layer::newID());
    layer.name = QStringLiteral("Picture");
    layer.opacity = picture.opacity;
    layer.frame = QRectF(QPointF(0, 0), box);
    const QSizeF pixels = picture.pixelSize;
    // With no pixel size or an empty box, the picture stretches over the whole box. So do STRETCH,
    // TILE, FILL at equal aspect and any mode not handled below.
    if (pixels.isEmpty() || box.isEmpty())
        return layer;
    const double boxAspect = box.width() / box.height();
    const double pictureAspect = pixels.width() / pixels.height();
    if (picture.scaleMode == QLatin1String("FIT")) {
        // Example: a 400 × 400 picture in a 200 × 100 box gets scale 0.25, is fitted to 100 × 100
        // and is placed at (50, 0).
        const double scale = std::min(box.width() / pixels.width(), box.height() / pixels.height());
        const QSizeF fitted = pixels * scale;
        layer.frame = QRectF(QPointF((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2), fitted);
    } else if (picture.scaleMode == QLatin1String("FILL") && std::abs(boxAspect - pictureAspect) > 1e-6) {
        // Cover the box and crop the overflow evenly from both sides.
        if (pictureAspect > boxAspect) {
            const double share = boxAspect / pictureAspect;
            layer.crop = QRectF((1 - share) / 2, 0, share, 1);
        } else {
            // Crop is in fractions of the picture. Example: a 100 × 100 picture in a 200 × 100 box
            // gets share 0.5, so the crop is (0, 0.25, 1, 0.5).
            const double share = pictureAspect / boxAspect;
            layer.crop = QRectF(0, (1 - share) / 2, 1, share);
        }
    }
    return layer;
}

Layer withPictures(Layer shape, const QList<PicturePaint>& pictures, bool plainBox)
{
    const QSizeF box = shape.frame.size();
    if (plainBox && pictures.size() == 1 && shape.fills.isEmpty()) {
        Layer picture = pictureLayer(pictures.front(), box);
        // Only a picture covering the whole box can stand in for the shape; a fitted picture with
        // margins falls through to the mask group.
        if (picture.frame == QRectF(QPointF(0, 0), box)) {
            picture.borders = shape.borders;
            picture.frame = shape.frame;
            picture.name = shape.name;
            return picture;
        }
    }
    std::vector<Layer> children;
    const QRectF frame = shape.frame;
    shape.isMask = true;
    // Children sit in the group's coordinates, so the mask moves to the origin and the group takes
    // the shape's old frame and name.
    shape.frame = QRectF(QPointF(0, 0), box);
    const QString name = shape.name;
    shape.name = QStringLiteral("Mask");
    children.push_back(shape);
    for (const PicturePaint& picture : pictures)
        children.push_back(pictureLayer(picture, box));
    Layer group(LayerKind::makeGroup(LayerList(std::move(children))), Layer::newID());
    group.frame = frame;
    group.name = name;
    return group;
}
