/*
 * Builds a picture layer's visible pixels by cropping the decoded picture, warping it into its
 * corner quad, converting it to premultiplied ARGB32 and then laying the erase and brush strokes
 * over it. Results are held in the picture cache. Each key is the decoded picture's key followed
 * by a hash of the crop, the corners and the strokes. visibleImage reaches the fully stroked
 * result through a cached result that has all but the last stroke, so a frame where only the last
 * stroke grows paints just that one stroke. applyStrokes maps stroke coordinates from the layer's
 * frame onto whatever pixel size the image has.
 */
#include "core/render/BitmapWarp.h"

#include "core/render/StrokePaint.h"

#include <QPainter>

#include <cmath>

namespace BitmapWarp {

namespace {

// Any corner count other than four also counts as the unit square, so an absent or malformed list
// means no distortion. The order is top-left, top-right, bottom-right, bottom-left, matching the
// quad that distorted() builds.
bool isUnitSquare(const QList<QPointF>& corners)
{
    return corners.size() != 4
        || (corners[0] == QPointF(0, 0) && corners[1] == QPointF(1, 0) && corners[2] == QPointF(1, 1)
            && corners[3] == QPointF(0, 1));
}

// One NaN or infinite coordinate fails the whole list, while an empty list passes.
bool finitePoints(const QList<QPointF>& points)
{
    return std::all_of(points.begin(), points.end(),
                       [](QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); });
}

size_t hashStroke(const EraseStroke& stroke, size_t seed)
{
    // Whether a paint is present is hashed as well, so a stroke with paint differs from one
    // without before any colour is added.
    seed = qHashMulti(seed, int(stroke.shape), stroke.rect.x(), stroke.rect.y(), stroke.rect.width(),
                      stroke.rect.height(), stroke.radius, stroke.softness, stroke.paint.has_value());
    if (stroke.paint)
        seed = qHashMulti(seed, stroke.paint->red, stroke.paint->green, stroke.paint->blue, stroke.paint->alpha);
    for (const QPolygonF& ring : stroke.rings) {
        // Each ring's size goes in before its points, so the same points split differently among
        // rings hash differently.
        seed = qHash(ring.size(), seed);
        for (QPointF p : ring)
            seed = qHashMulti(seed, p.x(), p.y());
    }
    for (QPointF p : stroke.points)
        seed = qHashMulti(seed, p.x(), p.y());
    return seed;
}

QString keyOf(const QString& decodedKey, const Layer& layer, qsizetype strokeCount)
{
    // The frame's size shapes the pixels only through the strokes it maps onto them.
    size_t seed = qHashMulti(0, layer.crop.has_value());
    // With no strokes applied, resizing the frame leaves the key unchanged and the held picture is
    // reused.
    if (strokeCount > 0)
        seed = qHashMulti(seed, layer.frame.width(), layer.frame.height());
    if (layer.crop)
        seed = qHashMulti(seed, layer.crop->x(), layer.crop->y(), layer.crop->width(), layer.crop->height());
    for (QPointF p : layer.distortion)
        seed = qHashMulti(seed, p.x(), p.y());
    for (qsizetype i = 0; i < strokeCount; ++i)
        seed = hashStroke(layer.eraseStrokes[i], seed);
    // The stroke count stays readable in the key, so the step with all but the last stroke and the
    // full result always get distinct keys.
    return decodedKey + QStringLiteral("|visible|") + QString::number(strokeCount) + QLatin1Char('.')
        + QString::number(seed, 16);
}

QImage distorted(const QImage& picture, const QList<QPointF>& corners)
{
    // Corners with NaN or infinite coordinates leave the picture unwarped instead of failing.
    if (isUnitSquare(corners) || !finitePoints(corners))
        return picture;
    const QSizeF size = picture.size();
    QPolygonF quad;
    for (QPointF c : corners)
        quad << QPointF(c.x() * size.width(), c.y() * size.height());
    QTransform warp;
    const QPolygonF whole{QPointF(0, 0), QPointF(size.width(), 0), QPointF(size.width(), size.height()),
                          QPointF(0, size.height())};
    // When no projective mapping exists between the two quads, the picture comes back unwarped.
    if (!QTransform::quadToQuad(whole, quad, warp))
        return picture;
    // The output keeps the input's size, and pixels outside the warped quad stay transparent.
    QImage out(picture.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setTransform(warp);
    painter.drawImage(QPointF(0, 0), picture);
    return out;
}

} // namespace

// This is the same test distorted() uses to pass a picture through unchanged.
bool undistorted(const Layer& layer) { return isUnitSquare(layer.distortion) || !finitePoints(layer.distortion); }

void applyStrokes(QImage& image, const Layer& layer, qsizetype from, qsizetype to)
{
    const double fw = layer.frame.width();
    const double fh = layer.frame.height();
    // A zero, negative, NaN or infinite frame size gives no mapping, so no stroke is applied at
    // all.
    if (!(fw > 0) || !(fh > 0) || !std::isfinite(fw) || !std::isfinite(fh))
        return;
    QTransform toPixels = QTransform::fromScale(image.width() / fw, image.height() / fh);
    // Radii scale by the geometric mean of the two axis scales. A 200×100 frame on a 400×400 image
    // scales by 2 and 4, so a radius of 3 becomes about 8.5.
    const double radiusScale = std::sqrt(toPixels.m11() * toPixels.m22());
    for (qsizetype i = from; i < to; ++i) {
        const EraseStroke& stroke = layer.eraseStrokes[i];
        switch (stroke.shape) {
        case EraseStroke::Shape::Rect: {
            QPainterPath area;
            // normalized() lets a rectangle with a negative width or height erase the same area.
            area.addRect(toPixels.mapRect(stroke.rect.normalized()));
            StrokePaint::erase(image, area);
            break;
        }
        case EraseStroke::Shape::Polygon: {
            QPainterPath area;
            // Odd-even filling makes a ring that lies inside another cut a hole in the erased
            // area.
            area.setFillRule(Qt::OddEvenFill);
            for (const QPolygonF& ring : stroke.rings) {
                // Rings with fewer than three points or a non-finite coordinate are dropped one at
                // a time, and the remaining rings still erase.
                if (ring.size() >= 3 && finitePoints(ring)) {
                    area.addPolygon(toPixels.map(ring));
                    area.closeSubpath();
                }
            }
            StrokePaint::erase(image, area);
            break;
        }
        case EraseStroke::Shape::Freehand: {
            // A single non-finite point skips the whole freehand stroke.
            if (!finitePoints(stroke.points))
                break;
            const std::optional<QColor> paint =
                stroke.paint ? std::optional<QColor>(stroke.paint->toQColor()) : std::nullopt;
            StrokePaint::freehand(image, toPixels.map(QPolygonF(stroke.points)), stroke.radius * radiusScale,
                                  stroke.softness, paint);
            break;
        }
        }
    }
}

QRect cropPixels(const QSize& picture, const std::optional<QRectF>& crop)
{
    const QRect whole(QPoint(0, 0), picture);
    // No crop, a zero or negative size, or any non-finite value shows the whole picture.
    if (!crop || !crop->isValid() || !std::isfinite(crop->x()) || !std::isfinite(crop->y())
        || !std::isfinite(crop->width()) || !std::isfinite(crop->height()))
        return whole;
    const QRectF pixels(crop->x() * picture.width(), crop->y() * picture.height(),
                        crop->width() * picture.width(), crop->height() * picture.height());
    // Edges round to the nearest pixel and the inclusive far corner is one less. On a 100×50
    // picture, crop (0.1, 0.2, 0.5, 0.5) spans pixels 10 to 59 across and 10 to 34 down, which is
    // 50×25.
    QRect rounded(QPoint(int(std::lround(pixels.left())), int(std::lround(pixels.top()))),
                  QPoint(int(std::lround(pixels.right())) - 1, int(std::lround(pixels.bottom())) - 1));
    rounded = rounded.intersected(whole);
    // A crop thinner than half a pixel, or one outside the picture, rounds away to nothing, so one
    // pixel at its clamped top-left is shown instead. For example, width 0.001 at x 0.1 on 100
    // pixels keeps column 10.
    if (rounded.isEmpty()) {
        const QPoint at(std::clamp(int(pixels.left()), 0, picture.width() - 1),
                        std::clamp(int(pixels.top()), 0, picture.height() - 1));
        return QRect(at, QSize(1, 1));
    }
    return rounded;
}

QString stateKey(const QString& decodedKey, const Layer& layer)
{
    // Hashes every stroke, which gives the key that visibleImage holds its fully stroked picture
    // under when decodedKey is the picture's PictureCache::decodedKey.
    return keyOf(decodedKey, layer, layer.eraseStrokes.size());
}

std::optional<QImage> visibleImage(const QByteArray& data, const QString& ref, const Layer& layer,
                                   PictureCache& cache)
{
    if (!layer.kind.isImage())
        return std::nullopt;
    const std::optional<QImage> decoded = cache.decoded(ref, data);
    if (!decoded)
        return std::nullopt;
    const QString base = PictureCache::decodedKey(ref, data);
    // Shaped in two steps, so that while a stroke is being drawn (the last one
    // growing every frame) only that stroke is applied to a held picture.
    const qsizetype strokes = layer.eraseStrokes.size();
    // Uncropped, undistorted and unstroked, the picture shows as decoded: the decode
    // itself, neither copied nor held twice.
    const QRect shown = cropPixels(decoded->size(), layer.crop);
    // Only an uncropped, undistorted decode already in premultiplied ARGB32 can stand for the
    // shaped result, because every other path ends in that format.
    const bool asDecoded = shown == decoded->rect()
        && undistorted(layer)
        && decoded->format() == QImage::Format_ARGB32_Premultiplied;
    const auto shaped = [&](qsizetype upTo) -> std::optional<QImage> {
        // With a single stroke, the step before it is the decode itself, which the outer step
        // copies before painting.
        if (upTo == 0 && asDecoded)
            return decoded;
        return cache.obtain(keyOf(base, layer, upTo), [&]() -> std::optional<QImage> {
            // Cropping comes first, so distortion and strokes work at the cropped size.
            QImage image = shown == decoded->rect() ? *decoded : decoded->copy(shown);
            image = distorted(image, layer.distortion);
            if (image.format() != QImage::Format_ARGB32_Premultiplied)
                image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // Strokes go on after the warp, so they land where the layer shows them rather than on
            // the unwarped picture.
            applyStrokes(image, layer, 0, upTo);
            return image;
        });
    };
    if (strokes == 0)
        return shaped(0);
    return cache.obtain(keyOf(base, layer, strokes), [&]() -> std::optional<QImage> {
        // The picture with all but the last stroke comes from its own cache entry, so while only
        // the last stroke grows, that picture is made once and each frame paints one stroke.
        std::optional<QImage> before = shaped(strokes - 1);
        if (!before)
            return std::nullopt;
        // A deep copy, so painting the last stroke never changes the held earlier picture.
        QImage image = before->copy();
        applyStrokes(image, layer, strokes - 1, strokes);
        return image;
    });
}

} // namespace BitmapWarp
