#include "core/render/BitmapImage.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Qt converts an image of fewer pixels than twice 65536 in one piece, on the calling thread.
constexpr int convertedOnTheCallingThread = 65536;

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
    if (image.isNull() || image.format() == QImage::Format_ARGB32_Premultiplied)
        return;
    // Opaque 32-bit pixels are premultiplied already (their alpha byte is 0xff).
    if (image.format() == QImage::Format_RGB32 && image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied))
        return;
    // Qt converts a large image in pieces on its global thread pool, which its raster
    // engine also fills on: a burst of pictures decoded at once would keep the window's
    // paints waiting there. Converted here in bands small enough for Qt to convert on the
    // calling thread; 32-bit pixels where they lie.
    const int width = image.width(), height = image.height();
    const int bandRows = std::max(1, convertedOnTheCallingThread / width);
    const QList<QRgb> colours = image.colorTable();
    const qsizetype sourceLine = image.bytesPerLine();
    const bool inPlace = image.depth() == 32;
    QImage drawn = inPlace ? QImage() : QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
    if (!inPlace && drawn.isNull())
        return; // no room for it: the image stays as decoded, which draws all the same
    uchar* const source = inPlace ? image.bits() : nullptr;
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        const uchar* first = inPlace ? source + top * sourceLine : image.constScanLine(top);
        QImage band(first, width, rows, sourceLine, image.format());
        band.setColorTable(colours);
        const QImage converted = band.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int row = 0; row < rows; ++row) {
            uchar* target = inPlace ? source + (top + row) * sourceLine : drawn.scanLine(top + row);
            std::memcpy(target, converted.constScanLine(row), size_t(width) * 4);
        }
    }
    if (inPlace) {
        image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        return;
    }
    drawn.setDotsPerMeterX(image.dotsPerMeterX());
    drawn.setDotsPerMeterY(image.dotsPerMeterY());
    drawn.setDevicePixelRatio(image.devicePixelRatio());
    drawn.setColorSpace(image.colorSpace());
    for (const QString& key : image.textKeys())
        drawn.setText(key, image.text(key));
    image = std::move(drawn);
}

std::optional<BitmapImage> BitmapImage::load(const QByteArray& bytes, bool decodeNow)
{
    Result<BitmapImage> decoded = decode(bytes, decodeNow);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}
