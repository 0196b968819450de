#include "core/render/Renderer.h"

#include "core/render/PngEncoder.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

namespace {

std::optional<QByteArray> encode(const QImage& image, const char* format, int quality)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<QByteArray> Renderer::png(const QImage& image)
{
    return PngEncoder::encode(image);
}

std::optional<Renderer::ShrunkPNG> Renderer::png(const QImage& image, qint64 under)
{
    if (image.isNull() || under <= 0)
        return std::nullopt;
    std::optional<QByteArray> bytes = png(image);
    if (!bytes)
        return std::nullopt;
    if (bytes->size() <= under)
        return ShrunkPNG{*bytes, 1};

    // PNG size grows roughly with the pixel count, so the side scale follows the
    // square root of the size ratio; a safety factor and a retry loop cover
    // pictures that compress less well when smaller.
    double scale = 1;
    qint64 size = bytes->size();
    for (int attempt = 0; attempt < 24; ++attempt) {
        scale *= std::min(0.95, 0.97 * std::sqrt(double(under) / double(size)));
        const int width = std::max(1, int(std::floor(image.width() * scale)));
        const int height = std::max(1, int(std::floor(image.height() * scale)));
        const QImage smaller = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        bytes = png(smaller);
        if (!bytes)
            return std::nullopt;
        size = bytes->size();
        if (size <= under)
            return ShrunkPNG{*bytes, double(width) / image.width()};
        if (width == 1 && height == 1)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QByteArray> Renderer::jpeg(const QImage& image, double quality)
{
    if (image.isNull())
        return std::nullopt;
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.setDevicePixelRatio(image.devicePixelRatio());
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(QPointF(0, 0), image);
    }
    const double clamped = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 0.9;
    return encode(opaque, "jpeg", int(std::lround(clamped * 100)));
}
