#include "core/render/DrawablePainter.h"

#include "core/render/Effects.h"
#include "core/render/ContentKey.h"
#include "core/render/Paints.h"
#include "core/render/PictureCache.h"
#include "core/render/text/TextOutline.h"

#include <QStringBuilder>

#include <cmath>

namespace DrawablePainter {

namespace {

// Above this many pixels a shadow is cast for the painted area only.
constexpr qint64 largestPlaced = qint64(2048) * 2048;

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

// A copy of `path` with data of its own. A paint engine reads a path through
// a form the path builds on first use and then keeps (some kilobytes even for
// a small path); built in a copy, it goes when the copy does, instead of being
// held by every shape of a large page at once, and tiles painting the same
// shape (or texts sharing one laid-out outline) never build it in shared data
// at the same time.
QPainterPath ownCopy(const QPainterPath& path)
{
    QPainterPath copy = path;
    if (copy.elementCount() > 0) {
        const QPainterPath::Element first = copy.elementAt(0);
        copy.setElementPositionAt(0, first.x, first.y); // detaches, changing nothing
    }
    return copy;
}

// The part of layer space the painter's target (and clip) covers, grown by the widest
// border; a null rectangle when it cannot be told (then everything is drawn).
QRectF reachedInLayerSpace(const QPainter& painter, const Layer& layer)
{
    const QPaintDevice* device = painter.device();
    bool invertible = false;
    const QTransform toLayer = painter.worldTransform().inverted(&invertible);
    if (!device || !invertible || device->devType() != QInternal::Image || device->width() <= 0 || device->height() <= 0)
        return {};
    QRectF target(0, 0, device->width(), device->height());
    if (painter.hasClipping()) {
        const QRectF clip = painter.worldTransform().mapRect(painter.clipBoundingRect());
        target = target.intersected(clip);
    }
    double grow = 1;
    for (const Border& border : layer.borders)
        grow = std::max(grow, std::isfinite(border.thickness) ? std::abs(border.thickness) * 2 + 1 : 1.0);
    const QRectF reached = toLayer.mapRect(target);
    return reached.isEmpty() ? QRectF(reached.topLeft(), QSizeF(1e-6, 1e-6))
                             : reached.adjusted(-grow, -grow, grow, grow);
}

const QImage* pictureOf(const Drawable& d, const Context& context)
{
    if (!context.pictures)
        return nullptr;
    const auto found = context.pictures->constFind(&d);
    return found != context.pictures->cend() ? &*found : nullptr;
}

const SharedBorders::Outlined* bordersOf(const Drawable& d, const Context& context)
{
    if (!context.borders)
        return nullptr;
    const auto found = context.borders->constFind(&d);
    return found != context.borders->cend() ? &*found : nullptr;
}

// The drawable's own paint, in layer space (the painter maps layer space to the device).
void paintContent(QPainter& painter, const Drawable& d, const Context& context)
{
    const Layer& layer = d.layer();
    switch (d.role) {
    case Drawable::Role::Shape:
        if (d.path) {
            if (!layer.fills.isEmpty())
                Paints::fill(painter, ownCopy(*d.path), layer.fills, d.layerBox, context.cache);
            const SharedBorders::Outlined* outlined = bordersOf(d, context);
            if (layer.borders.isEmpty() || (outlined && SharedBorders::paint(painter, *outlined)))
                break;
            const QPainterPath path = ownCopy(*d.path);
            for (const Border& border : layer.borders)
                Paints::stroke(painter, path, isClosed(layer), border);
        }
        break;
    case Drawable::Role::Text:
        if (d.textLayout && !d.textLayout->isEmpty()) {
            // Piece by piece, only those that reach the target: a tile of a long text
            // copies the few lines it shows, never the whole outline.
            const QRectF reached = reachedInLayerSpace(painter, layer);
            const QList<Fill> fills = textFills(layer);
            for (const TextLayout::Piece& piece : d.textLayout->pieces) {
                if (!reached.isNull() && !piece.bounds.intersects(reached))
                    continue;
                const QPainterPath glyphs = ownCopy(piece.drawn());
                Paints::fill(painter, glyphs, fills, d.layerBox, context.cache);
                for (const Border& border : layer.borders)
                    Paints::stroke(painter, glyphs, false, border);
            }
        }
        break;
    case Drawable::Role::Picture:
        if (const QImage* picture = pictureOf(d, context))
            painter.drawImage(d.layerBox, *picture);
        break;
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
        return d.layer().fills.size() <= 1 && d.layer().borders.isEmpty();
    case Drawable::Role::Text:
        return d.layer().fills.size() <= 1 && d.layer().borders.isEmpty();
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
QImage paintedContent(const Drawable& d, const QTransform& layerToDevice, const QRect& region, const Context& context)
{
    QImage image = transparentImage(region.size());
    QPainter painter(&image);
    prepare(painter);
    painter.setTransform(layerToDevice * QTransform::fromTranslate(-region.x(), -region.y()));
    paintContent(painter, d, context);
    return image;
}

// Where one shadow is cast, in device pixels: `source` is the part of the
// content whose silhouette makes the shadow seen over `region`.
struct ShadowGeometry {
    QPointF offset;
    double spread = 0;
    double sigma = 0;
    QRect source;
};

ShadowGeometry geometryOf(const Shadow& shadow, const QTransform& pageToDevice, const QRect& region)
{
    // Offsets, blur and spread are page units, measured on the page (a
    // rotated layer's shadow still falls the way the offset points).
    const double scale = deviceScale(pageToDevice);
    ShadowGeometry g;
    g.offset = pageToDevice.map(QPointF(shadow.offsetX, shadow.offsetY)) - pageToDevice.map(QPointF(0, 0));
    g.spread = shadow.spread * scale;
    g.sigma = std::max(0.0, shadow.blur) * Effects::sigmaPerBlur * scale;
    const int margin = Effects::margin(g.spread, g.sigma);
    g.source = region.translated(-g.offset.toPoint()).adjusted(-margin, -margin, margin, margin);
    return g;
}

// A position snapped to 1/1024 pixel, so that rounding noise between a frame
// and its tiles does not make a whole-pixel placement fractional.
QPointF snapped(QPointF p)
{
    return QPointF(std::round(p.x() * 1024) / 1024, std::round(p.y() * 1024) / 1024);
}

// `image` (premultiplied) cut to the pixels that show, its offset() set to
// where the cut lies within it; one transparent pixel when none shows.
QImage trimmed(const QImage& image)
{
    int top = image.height();
    int bottom = -1;
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = 0;
        while (first < image.width() && line[first] == 0)
            ++first;
        if (first == image.width())
            continue;
        int last = image.width() - 1;
        while (line[last] == 0)
            --last;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (bottom < 0) {
        QImage none(1, 1, QImage::Format_ARGB32_Premultiplied);
        none.fill(Qt::transparent);
        return none;
    }
    const QRect shown(QPoint(left, top), QPoint(right, bottom));
    if (shown == image.rect())
        return image;
    QImage cut = image.copy(shown);
    cut.setOffset(shown.topLeft());
    return cut;
}

// The content held for this frame, where the painter maps straight to device pixels.
const Placed* heldContent(const Drawable& d, const Context& context)
{
    if (!context.contents || !context.worldToDevice.isIdentity())
        return nullptr;
    const auto found = context.contents->constFind(&d);
    return found != context.contents->cend() ? &*found : nullptr;
}

// Lays an image made for the frame down where `layerToWorld` puts it (world
// and device space are one here), at `opacity` times the painter's. Content
// lies on whole pixels and is blended pixel for pixel (without smoothing the
// raster engine blends the image row by row); a shadow, offset by any
// fraction, is placed smoothly. The painter's state is as it was afterwards.
void layDown(QPainter& painter, const Placed& placed, const QTransform& layerToWorld, double opacity,
             bool wholePixels = true)
{
    const QPointF at = snapped(layerToWorld.map(QPointF(0, 0)) + placed.origin);
    // State is changed only where it differs: a warm frame lays thousands of
    // images down one after another, and every change makes the engine work out
    // its state again.
    const QTransform world = painter.worldTransform();
    const bool moved = !world.isIdentity();
    const double was = painter.opacity();
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    if (moved)
        painter.setWorldTransform(QTransform());
    if (smooth == wholePixels)
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !wholePixels);
    painter.setOpacity(was * opacity);
    if (wholePixels)
        painter.drawImage(QPoint(int(std::lround(at.x())), int(std::lround(at.y()))), placed.image);
    else
        painter.drawImage(at, placed.image);
    painter.setOpacity(was);
    if (smooth == wholePixels)
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    if (moved)
        painter.setWorldTransform(world);
}

// The shadows cast for this frame, if they were.
const QList<Placed>* castOf(const Drawable& d, const Context& context)
{
    if (!context.shadows)
        return nullptr;
    const auto found = context.shadows->constFind(&d);
    return found != context.shadows->cend() ? &*found : nullptr;
}

// The drawable's own paint through `layerToWorld`: its held content laid
// down, else painted outright.
void paintOrLay(QPainter& painter, const Drawable& d, const QTransform& layerToWorld, const Context& context,
                const Placed* held)
{
    if (held) {
        layDown(painter, *held, layerToWorld, 1);
        return;
    }
    painter.setWorldTransform(layerToWorld);
    paintContent(painter, d, context);
}

// Shadows and content composited into one device-space image covering `region`.
QImage layerImage(const Drawable& d, const QTransform& pageToDevice, const QRect& region, const Context& context)
{
    const QTransform layerToDevice = d.transform * pageToDevice;
    QImage image = transparentImage(region.size());
    QPainter painter(&image);
    prepare(painter);
    if (const QList<Placed>* cast = castOf(d, context)) {
        const QPointF origin = layerToDevice.map(QPointF(0, 0)) - QPointF(region.topLeft());
        for (const Placed& shadow : *cast)
            painter.drawImage(snapped(origin + shadow.origin), shadow.image);
    } else {
        for (const Shadow& shadow : d.layer().shadows) {
            if (!showsShadow(shadow))
                continue;
            const ShadowGeometry g = geometryOf(shadow, pageToDevice, region);
            const QImage silhouette = paintedContent(d, layerToDevice, g.source, context);
            const QImage shade = Effects::shadow(silhouette, shadow.color.toQColor(), g.spread, g.sigma);
            painter.drawImage(QPointF(g.source.topLeft() - region.topLeft()) + g.offset, shade);
        }
    }
    paintOrLay(painter, d, layerToDevice * QTransform::fromTranslate(-region.x(), -region.y()), context,
               heldContent(d, context));
    return image;
}

void paintArtboard(QPainter& painter, const Drawable& d, const QTransform& pageToWorld, const Context& context)
{
    if (!d.layer().artboardColor || (context.honorsExportFlags && !d.layer().includeFillInExport))
        return;
    painter.setWorldTransform(d.transform * pageToWorld);
    painter.setOpacity(painter.opacity() * std::clamp(d.opacity, 0.0, 1.0));
    painter.fillRect(d.layerBox, d.layer().artboardColor->toQColor());
}

} // namespace

bool isDrawn(const Drawable& drawable, bool honorsExportFlags)
{
    return !(honorsExportFlags && drawable.layer().excludedFromExport) && drawable.opacity > 0;
}

void paint(QPainter& painter, const Drawable& d, const QTransform& pageToWorld, const QRect& area,
           const Context& context)
{
    if (!isDrawn(d, context.honorsExportFlags))
        return;
    const bool shadows = std::any_of(d.layer().shadows.begin(), d.layer().shadows.end(), showsShadow);
    const Placed* held = heldContent(d, context);
    const QList<Placed>* cast = shadows ? castOf(d, context) : nullptr;
    if (held && !d.clip && (!shadows || (cast && d.opacity >= 1))) {
        // The common case of a warm frame: one image laid down (over its
        // shadows when the layer is opaque), no piece, no state to keep.
        const QTransform layerToWorld = d.transform * pageToWorld;
        if (cast) {
            for (const Placed& shadow : *cast)
                layDown(painter, shadow, layerToWorld, 1, false);
        }
        layDown(painter, *held, layerToWorld, std::clamp(d.opacity, 0.0, 1.0));
        return;
    }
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
    if (!shadows && (opacity >= 1 || held || isSinglePaint(d))) {
        // Held content is one image, laid down at the opacity like a single paint.
        painter.setOpacity(painter.opacity() * opacity);
        paintOrLay(painter, d, d.transform * pageToWorld, context, held);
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

std::optional<QList<Placed>> castShadows(const Drawable& d, const QTransform& pageToDevice,
                                             const Context& context, PictureCache& cache)
{
    if (!std::any_of(d.layer().shadows.begin(), d.layer().shadows.end(), showsShadow))
        return std::nullopt;
    const QTransform layerToDevice = d.transform * pageToDevice;
    const QPointF layerOrigin = layerToDevice.map(QPointF(0, 0));
    const QRect whole = pageToDevice.mapRect(d.bounds).toAlignedRect().adjusted(-1, -1, 1, 1);
    const QImage* picture = pictureOf(d, context);
    QList<Placed> cast;
    for (const Shadow& shadow : d.layer().shadows) {
        if (!showsShadow(shadow))
            continue;
        const ShadowGeometry g = geometryOf(shadow, pageToDevice, whole);
        if (qint64(g.source.width()) * g.source.height() > largestPlaced)
            return std::nullopt;
        const QTransform toSource = layerToDevice * QTransform::fromTranslate(-g.source.x(), -g.source.y());
        const QColor colour = shadow.color.toQColor();
        const QString key = QStringLiteral("shadow|%1|%2|%3|%4|%5x%6")
                                .arg(ContentKey::of(d, picture, toSource))
                                .arg(g.spread, 0, 'g', 12)
                                .arg(g.sigma, 0, 'g', 12)
                                .arg(QString::number(quint64(colour.rgba64()), 16))
                                .arg(g.source.width())
                                .arg(g.source.height());
        const std::optional<QImage> image = cache.obtain(key, [&]() -> std::optional<QImage> {
            const QImage silhouette = paintedContent(d, layerToDevice, g.source, context);
            return Effects::shadow(silhouette, colour, g.spread, g.sigma);
        }, PictureCache::Pool::drawn);
        if (!image)
            return std::nullopt;
        cast.append({*image, QPointF(g.source.topLeft()) + g.offset - layerOrigin});
    }
    return cast;
}

std::optional<ContentSlot> contentSlot(const Drawable& d, const QTransform& pageToDevice, const Context& context)
{
    if (d.role == Drawable::Role::Artboard)
        return std::nullopt;
    const QRectF mapped = pageToDevice.mapRect(d.bounds);
    if (!(mapped.width() * mapped.height() <= double(largestHeldContent)))
        return std::nullopt;
    const QRect region = mapped.toAlignedRect().adjusted(-1, -1, 1, 1);
    if (region.isEmpty() || qint64(region.width()) * region.height() > largestHeldContent)
        return std::nullopt;
    const QImage* picture = pictureOf(d, context);
    if (d.role == Drawable::Role::Picture && !picture)
        return std::nullopt;
    const QTransform layerToDevice = d.transform * pageToDevice;
    const QTransform toRegion = layerToDevice * QTransform::fromTranslate(-region.x(), -region.y());
    // Built in one piece (arg() would parse and copy the text once per number).
    QString key = u"content|" % ContentKey::of(d, picture, toRegion) % u'|' % QString::number(region.width()) % u'x'
        % QString::number(region.height());
    return ContentSlot{std::move(key), region, QPointF(region.topLeft()) - layerToDevice.map(QPointF(0, 0))};
}

QImage contentImage(const Drawable& d, const QTransform& pageToDevice, const QRect& region, const Context& context)
{
    return trimmed(paintedContent(d, d.transform * pageToDevice, region, context));
}

} // namespace DrawablePainter
