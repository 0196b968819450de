#include "core/render/BitmapImage.h"

#include <QBuffer>
#include <QImageReader>

#include <mutex>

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

void BitmapImage::allowLargestPictures()
{
    // Qt's own default (128 MB) would refuse pictures well within maxPixels: a 40-megapixel
    // photo takes 160 MB decoded. The limit is raised once, for the whole process, to what
    // maxPixels takes at 4 bytes a pixel; it stays a backstop for formats whose header
    // names no size.
    static std::once_flag once;
    std::call_once(once, [] {
        const int needed = int((maxPixels * kDecodedBytesPerPixel + (1 << 20) - 1) >> 20);
        if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < needed)
            QImageReader::setAllocationLimit(needed);
    });
}

Result<BitmapImage> BitmapImage::decode(const QByteArray& bytes, bool decodeNow)
{
    const Header header = inspect(bytes);
    if (!header.isPicture)
        return Failure{QStringLiteral("This is not a picture in a format that can be read")};
    if (!header.refusal.isEmpty())
        return Failure{header.refusal};
    allowLargestPictures();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Formats whose header names no size are decoded under the allocation limit; the result
    // is still checked below.
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        // A picture within maxPixels that still needs more memory than the limit (16 bits a
        // channel) is too large, not damaged.
        const QSize size = header.pixelSize;
        if (size.isValid() && qint64(size.width()) * size.height() * 8 > qint64(QImageReader::allocationLimit()) << 20)
            return Failure{QStringLiteral("This picture is too large to open (%1 \u00D7 %2 pixels)")
                               .arg(size.width()).arg(size.height())};
        return Failure{QStringLiteral("This picture is damaged and cannot be read")};
    }
    if (!withinLimits(image.size()))
        return Failure{QStringLiteral("This picture is too large to open (%1 \u00D7 %2 pixels)")
                           .arg(image.width()).arg(image.height())};
    if (decodeNow)
        toDrawnFormat(image);
    image.setDevicePixelRatio(1);
    return BitmapImage{image, image.size()};
}

void BitmapImage::toDrawnFormat(QImage& image)
{
    if (image.format() == QImage::Format_ARGB32_Premultiplied)
        return;
    // Opaque 32-bit pixels are premultiplied already (their alpha byte is 0xff); other
    // formats are converted where they lie when their depth allows.
    if (image.format() == QImage::Format_RGB32 && image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied))
        return;
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
}

std::optional<BitmapImage> BitmapImage::load(const QByteArray& bytes, bool decodeNow)
{
    Result<BitmapImage> decoded = decode(bytes, decodeNow);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}
