#include "core/render/BitmapImage.h"

#include <QBuffer>
#include <QImageReader>

namespace {

bool withinLimits(QSize size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= BitmapImage::maxSide
        && size.height() <= BitmapImage::maxSide
        && qint64(size.width()) * size.height() <= BitmapImage::maxPixels;
}

QSize oriented(QSize size, QImageIOHandler::Transformations transformation)
{
    return transformation.testFlag(QImageIOHandler::TransformationRotate90) ? size.transposed() : size;
}

} // namespace

std::optional<QSize> BitmapImage::declaredSize(const QByteArray& bytes)
{
    const Header header = inspect(bytes);
    if (!header.isPicture || !header.refusal.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    return oriented(size, reader.transformation());
}

std::optional<BitmapImage> BitmapImage::load(const QByteArray& bytes, bool decodeNow)
{
    const Header header = inspect(bytes);
    if (!header.isPicture || !header.refusal.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Formats whose header names no size are decoded under Qt's own allocation
    // limit; the result is still checked below.
    QImage image;
    if (!reader.read(&image) || image.isNull() || !withinLimits(image.size()))
        return std::nullopt;
    if (decodeNow && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    return BitmapImage{image, image.size()};
}
