#include "core/render/PictureStandIn.h"

#include "core/render/BitmapAdjust.h"
#include "core/render/BitmapWarp.h"
#include "core/render/ColorAdjust.h"
#include "core/render/PictureLevels.h"

#include <cmath>

namespace PictureStandIn {

namespace {

QString keyOf(const QByteArray& bytes, const QString& ref, const Layer& layer, int level)
{
    return QStringLiteral("standin|%1|%2").arg(BitmapAdjust::displayKey(bytes, ref, layer)).arg(level);
}

// The picture at `level`: that level if held, else the nearest finer one held (the
// picture itself at worst) halved down to it. What is halved here is not held: it is a
// level of a picture the layer no longer shows.
QImage atLevel(const QImage& picture, int level, PictureCache& cache)
{
    QImage made = picture;
    int at = 0;
    for (int finer = level; finer > 0; --finer) {
        if (std::optional<QImage> held = PictureLevels::held(picture, finer, cache)) {
            made = *held;
            at = finer;
            break;
        }
    }
    for (; at < level; ++at)
        made = PictureLevels::halved(made);
    return made;
}

// A copy that strokes can be laid on.
QImage writable(const QImage& image)
{
    return image.format() == QImage::Format_ARGB32_Premultiplied
        ? image.copy()
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The layer with the paint of its strokes [from, to) as its colour adjustments show it,
// for laying those strokes on a picture already adjusted. Paint over the adjusted pixels
// is not quite the adjusted paint over the pixels at soft edges; a stand-in lives for
// the moment the exact picture takes to be made.
Layer withShownPaint(const Layer& layer, qsizetype from, qsizetype to)
{
    if (BitmapAdjust::isNeutral(layer))
        return layer;
    Layer laid = layer;
    for (qsizetype i = from; i < to; ++i) {
        EraseStroke& stroke = laid.eraseStrokes[i];
        if (!stroke.paint)
            continue;
        QImage dot(1, 1, QImage::Format_ARGB32_Premultiplied);
        dot.fill(stroke.paint->toQColor());
        const QColor shown = ColorAdjust::apply(dot, layer.brightness, layer.contrast, layer.saturation,
                                                layer.hue.value_or(0))
                                 .pixelColor(0, 0);
        stroke.paint = Color{shown.redF(), shown.greenF(), shown.blueF(), shown.alphaF()};
    }
    return laid;
}

// From the layer with fewer strokes, as shown exactly or as a stand-in of its own.
std::optional<QImage> fromEarlierStrokes(const QByteArray& bytes, const QString& ref, const Layer& layer, int level,
                                         PictureCache& cache)
{
    const qsizetype count = layer.eraseStrokes.size();
    for (qsizetype kept = count - 1; kept >= 0 && count - kept <= maxEdits; --kept) {
        Layer before = layer;
        before.eraseStrokes.resize(kept);
        QImage image;
        if (const std::optional<QImage> shown = BitmapAdjust::displayImage(bytes, ref, before, cache)) {
            image = writable(atLevel(*shown, level, cache));
        } else if (std::optional<QImage> earlier = cache.take(keyOf(bytes, ref, before, level))) {
            // The earlier stand-in serves no frame once this one stands in: the edits go
            // onto its own pixels (copied only while a frame still holds it). Undone, the
            // earlier state stands in again from what is held before it.
            image = std::move(*earlier);
            if (image.format() != QImage::Format_ARGB32_Premultiplied)
                image = writable(image);
        } else {
            continue;
        }
        BitmapWarp::applyStrokes(image, withShownPaint(layer, kept, count), kept, count);
        return image;
    }
    return std::nullopt;
}

// From the stored picture: its crop taken at the stand-in's size, every stroke laid on,
// then the colour adjustments (a crop or trim leaves no earlier picture of the layer).
std::optional<QImage> fromStoredPicture(const QImage& decoded, const Layer& layer, int level, PictureCache& cache)
{
    if (layer.eraseStrokes.size() > maxEdits || !BitmapWarp::undistorted(layer))
        return std::nullopt;
    const QImage whole = atLevel(decoded, level, cache);
    const double sx = double(whole.width()) / decoded.width();
    const double sy = double(whole.height()) / decoded.height();
    const QRect crop = BitmapWarp::cropPixels(decoded.size(), layer.crop);
    QRect part(QPoint(int(std::lround(crop.left() * sx)), int(std::lround(crop.top() * sy))),
               QPoint(int(std::lround((crop.right() + 1) * sx)) - 1, int(std::lround((crop.bottom() + 1) * sy)) - 1));
    part = part.intersected(whole.rect());
    if (part.isEmpty())
        return std::nullopt;
    QImage image = writable(whole.copy(part));
    BitmapWarp::applyStrokes(image, layer, 0, layer.eraseStrokes.size());
    if (!BitmapAdjust::isNeutral(layer))
        image = ColorAdjust::apply(image, layer.brightness, layer.contrast, layer.saturation, layer.hue.value_or(0));
    return image;
}

} // namespace

std::optional<QImage> afterEdits(const QByteArray& bytes, const QString& ref, const Layer& layer, QSizeF drawn,
                                 PictureCache& cache)
{
    if (!layer.kind.isImage())
        return std::nullopt;
    PictureCache::HeldOnly peek;
    const std::optional<QImage> decoded = cache.decoded(ref, bytes);
    if (!decoded || decoded->isNull())
        return std::nullopt;
    const QSize shown = BitmapWarp::cropPixels(decoded->size(), layer.crop).size();
    int level = PictureLevels::levelFor(shown, drawn);
    for (QSize size = PictureLevels::levelSize(shown, level); qint64(size.width()) * size.height() > maxPixels;
         size = PictureLevels::levelSize(shown, ++level)) {
    }
    const QString key = keyOf(bytes, ref, layer, level);
    if (std::optional<QImage> held = cache.find(key))
        return held;
    std::optional<QImage> made = fromEarlierStrokes(bytes, ref, layer, level, cache);
    if (!made)
        made = fromStoredPicture(*decoded, layer, level, cache);
    // Among the drawn images: a stand-in serves the view until the picture is made,
    // and goes once the view rests without it; it never pushes out decoded pictures.
    if (made)
        cache.insert(key, made, PictureCache::Pool::drawn);
    return made;
}

} // namespace PictureStandIn
