#include "core/render/DrawablePainter.h"

#include "core/render/Effects.h"
#include "core/render/Paints.h"

#include <cmath>

namespace DrawablePainter {

namespace {

double deviceScale(const QTransform& t)
{
    return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
}

bool isClosed(const Layer& layer)
{
    return !(layer.kind.isPath() && !layer.kind.path.closed);
}

bool showsShadow(const Shadow& shadow)
{
    return shadow.color.alpha > 0 && std::isfinite(shadow.offsetX) && std::isfinite(shadow.offsetY)
        && std::isfinite(shadow.blur) && std::isfinite(shadow.spread);
}

// Text without fills shows in black, like its editor.
QList<Fill> textFills(const Layer& layer)
{
    return layer.fills.isEmpty() ? QList<Fill>{Fill{Paint::solid(Color::black()), 1}} : layer.fills;
}

// The drawable's own paint, in layer space (the painter maps layer space to the device).
void paintContent(QPainter& painter, const Drawable& d, const Context& context)
{
    const Layer& layer = d.layer;
    switch (d.role) {
    case Drawable::Role::Shape:
        if (d.path) {
            Paints::fill(painter, *d.path, layer.fills, d.layerBox);
            for (const Border& border : layer.borders)
                Paints::stroke(painter, *d.path, isClosed(layer), border);
        }
        break;
    case Drawable::Role::Text:
        if (d.textLayout && !d.textLayout->isEmpty()) {
            Paints::fill(painter, d.textLayout->outline, textFills(layer), d.layerBox);
            for (const Border& border : layer.borders)
                Paints::stroke(painter, d.textLayout->outline, false, border);
        }
        break;
    case Drawable::Role::Picture: {
        const auto found = context.pictures ? context.pictures->constFind(&d) : QHash<const Drawable*, QImage>::const_iterator();
        if (context.pictures && found != context.pictures->cend())
            painter.drawImage(d.layerBox, *found);
        break;
    }
    case Drawable::Role::Artboard:
        break;
    }
}

// Whether painting the content at reduced opacity straight onto the target
// gives the same as compositing it as one piece: one paint operation only.
bool isSinglePaint(const Drawable& d)
{
    switch (d.role) {
    case Drawable::Role::Shape:
        return d.layer.fills.size() <= 1 && d.layer.borders.isEmpty();
    case Drawable::Role::Text:
        return d.layer.fills.size() <= 1 && d.layer.borders.isEmpty();
    case Drawable::Role::Picture:
    case Drawable::Role::Artboard:
        return true;
    }
    return true;
}

QImage transparentImage(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void prepare(QPainter& painter)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
}

// Content drawn at full strength into a device-space image covering `region`.
QImage contentImage(const Drawable& d, const QTransform& layerToDevice, const QRect& region, const Context& context)
{
    QImage image = transparentImage(region.size());
    QPainter painter(&image);
    prepare(painter);
    painter.setTransform(layerToDevice * QTransform::fromTranslate(-region.x(), -region.y()));
    paintContent(painter, d, context);
    return image;
}

// Shadows and content composited into one device-space image covering `region`.
QImage layerImage(const Drawable& d, const QTransform& pageToDevice, const QRect& region, const Context& context)
{
    const QTransform layerToDevice = d.transform * pageToDevice;
    const double scale = deviceScale(pageToDevice);
    QImage image = transparentImage(region.size());
    QPainter painter(&image);
    prepare(painter);
    for (const Shadow& shadow : d.layer.shadows) {
        if (!showsShadow(shadow))
            continue;
        // Offsets, blur and spread are page units, measured on the page (a
        // rotated layer's shadow still falls the way the offset points).
        const QPointF offset = pageToDevice.map(QPointF(shadow.offsetX, shadow.offsetY)) - pageToDevice.map(QPointF(0, 0));
        const double spread = shadow.spread * scale;
        const double sigma = std::max(0.0, shadow.blur) * Effects::sigmaPerBlur * scale;
        const int margin = Effects::margin(spread, sigma);
        const QRect source = region.translated(-offset.toPoint()).adjusted(-margin, -margin, margin, margin);
        const QImage silhouette = contentImage(d, layerToDevice, source, context);
        const QImage cast = Effects::shadow(silhouette, shadow.color.toQColor(), spread, sigma);
        painter.drawImage(QPointF(source.topLeft() - region.topLeft()) + offset, cast);
    }
    painter.setTransform(layerToDevice * QTransform::fromTranslate(-region.x(), -region.y()));
    paintContent(painter, d, context);
    return image;
}

void paintArtboard(QPainter& painter, const Drawable& d, const QTransform& pageToWorld, const Context& context)
{
    if (!d.layer.artboardColor || (context.honorsExportFlags && !d.layer.includeFillInExport))
        return;
    painter.setWorldTransform(d.transform * pageToWorld);
    painter.setOpacity(painter.opacity() * std::clamp(d.opacity, 0.0, 1.0));
    painter.fillRect(d.layerBox, d.layer.artboardColor->toQColor());
}

} // namespace

bool isDrawn(const Drawable& drawable, bool honorsExportFlags)
{
    return !(honorsExportFlags && drawable.layer.excludedFromExport) && drawable.opacity > 0;
}

void paint(QPainter& painter, const Drawable& d, const QTransform& pageToWorld, const QRect& area,
           const Context& context)
{
    if (!isDrawn(d, context.honorsExportFlags))
        return;
    painter.save();
    prepare(painter);
    if (d.clip) {
        painter.setWorldTransform(pageToWorld);
        painter.setClipPath(*d.clip, Qt::IntersectClip);
    }
    if (d.role == Drawable::Role::Artboard) {
        paintArtboard(painter, d, pageToWorld, context);
        painter.restore();
        return;
    }
    const double opacity = std::clamp(d.opacity, 0.0, 1.0);
    const bool shadows = std::any_of(d.layer.shadows.begin(), d.layer.shadows.end(), showsShadow);
    if (!shadows && (opacity >= 1 || isSinglePaint(d))) {
        painter.setOpacity(painter.opacity() * opacity);
        painter.setWorldTransform(d.transform * pageToWorld);
        paintContent(painter, d, context);
        painter.restore();
        return;
    }
    // Shadows, or translucent content of several paints: one composited piece,
    // made in device pixels.
    const QTransform pageToDevice = pageToWorld * context.worldToDevice;
    const QRect region = pageToDevice.mapRect(d.bounds).toAlignedRect().adjusted(-1, -1, 1, 1).intersected(area);
    if (!region.isEmpty()) {
        const QImage piece = layerImage(d, pageToDevice, region, context);
        painter.setWorldTransform(context.worldToDevice.inverted());
        painter.setOpacity(painter.opacity() * opacity);
        painter.drawImage(region.topLeft(), piece);
    }
    painter.restore();
}

} // namespace DrawablePainter
