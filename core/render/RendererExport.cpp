#include "core/render/Renderer.h"

#include "core/geometry/Compose.h"
#include "core/render/DrawablePainter.h"

#include <cmath>

namespace {

// What the drawables show: the union of their bounds.
QRectF unionShown(const QList<Drawable>& drawables, bool honorsExportFlags)
{
    QRectF all;
    for (const Drawable& d : drawables) {
        if (DrawablePainter::isDrawn(d, honorsExportFlags) && d.bounds.isValid())
            all = all.isNull() ? d.bounds : all.united(d.bounds);
    }
    return all;
}

bool finiteRect(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

QRectF Renderer::drawnBounds(const Page& page, bool honorsExportFlags)
{
    return unionShown(Compose::flatten(page.layers, QTransform(), {}, QTransform()), honorsExportFlags);
}

std::optional<QImage> Renderer::render(const Page& page, double maxDimension, const std::optional<QRectF>& bounds,
                                       const QSet<QString>& adjusting, const QTransform& live) const
{
    if (!std::isfinite(maxDimension) || maxDimension < 1)
        return std::nullopt;
    return render(Compose::flatten(page.layers, QTransform(), adjusting, live), maxDimension, bounds);
}

QRectF Renderer::shownBounds(const QList<Drawable>& drawables) const
{
    return unionShown(drawables, m_honorsExportFlags);
}

std::optional<QImage> Renderer::render(const QList<Drawable>& drawables, double maxDimension,
                                       const std::optional<QRectF>& bounds) const
{
    if (!std::isfinite(maxDimension) || maxDimension < 1)
        return std::nullopt;
    std::optional<Target> made = target(maxDimension, bounds ? *bounds : unionShown(drawables, m_honorsExportFlags));
    if (!made)
        return std::nullopt;
    drawInto(drawables, made->image, made->pageToDevice, made->area);
    return std::move(made->image);
}

std::optional<Renderer::Target> Renderer::target(double maxDimension, const QRectF& bounds) const
{
    if (!std::isfinite(maxDimension) || maxDimension < 1)
        return std::nullopt;
    const QRectF area = bounds.normalized();
    if (!finiteRect(area) || area.width() <= 0 || area.height() <= 0)
        return std::nullopt;

    // The longer side is exactly maxDimension pixels; the other follows.
    const double longer = std::max(area.width(), area.height());
    const double scale = maxDimension / longer;
    const qint64 width = std::max<qint64>(1, std::llround(area.width() * scale));
    const qint64 height = std::max<qint64>(1, std::llround(area.height() * scale));
    if (width * height > maxPixels || width > 65535 || height > 65535)
        return std::nullopt;

    Target made;
    made.image = QImage(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (made.image.isNull())
        return std::nullopt;
    made.image.fill(m_background ? m_background->toQColor() : QColor(Qt::transparent));
    made.pageToDevice = QTransform::fromTranslate(-area.x(), -area.y());
    made.pageToDevice *= QTransform::fromScale(double(width) / area.width(), double(height) / area.height());
    made.area = area;
    return made;
}
