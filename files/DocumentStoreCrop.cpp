/*
 * Applies and removes crops on picture layers, and turns a click on a picture into magic-wand
 * outlines. Each crop is worked out by PictureCrop before a named edit, which then copies it over
 * the layer. The wand searches the picture as it is shown: the click is scaled from layer units to
 * that image's pixels, and the rings found are scaled back.
 */
#include "core/imaging/PictureCrop.h"
#include "core/imaging/Wand.h"
#include "core/render/BitmapWarp.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"

// Cropping picture layers and picking a colour region with the magic wand.

void DocumentStore::applyCrop(const QString& id, const QRectF& unit)
{
    const Layer* layer = editablePicture(id);
    if (!layer)
        return;
    // Normalizing first means a box dragged up or to the left still reaches the crop with positive
    // width and height.
    const Layer result = PictureCrop::cropped(*layer, unit.normalized());
    edit({id}, QStringLiteral("Crop Image"), std::nullopt, [&result](Layer& changed) { changed = result; });
    // Cropping mode ends only when a crop was applied; the early return above leaves it set.
    setCroppingID(std::nullopt);
}

void DocumentStore::removeCrop(const QString& id)
{
    // Unlike applyCrop, this looks the layer up directly on the page, not through editablePicture.
    const Layer* layer = m_page ? m_page->find(id) : nullptr;
    if (!layer)
        return;
    const Layer result = PictureCrop::uncropped(*layer);
    edit({id}, QStringLiteral("Remove Crop"), std::nullopt, [&result](Layer& changed) { changed = result; });
}

std::optional<QList<QPolygonF>> DocumentStore::wandOutline(const QString& id, QPointF at)
{
    const Layer* layer = editablePicture(id);
    if (!layer || !m_source)
        return std::nullopt;
    const QSizeF frame = layer->frame.size();
    const QByteArray bytes = m_source->images().value(layer->kind.imageKey);
    if (bytes.isEmpty() || !(frame.width() > 0) || !(frame.height() > 0))
        return std::nullopt;
    const std::optional<QImage> visible = BitmapWarp::visibleImage(bytes, layer->kind.imageKey, *layer);
    if (!visible || visible->isNull())
        return std::nullopt;
    // Layer units to shown pixels: a picture shown 2000 pixels wide in a 500-unit frame gives sx =
    // 4, so a click at x = 10 lands on pixel 40.
    const double sx = visible->width() / frame.width();
    const double sy = visible->height() / frame.height();
    const QPointF pixel(at.x() * sx, at.y() * sy);
    const std::optional<QList<QPolygonF>> found = Wand::rings(*visible, pixel, m_wandTolerance);
    // When nothing is found there, the status says so and no wand colour is set.
    if (!found) {
        setStatus(QStringLiteral("Nothing to select there"));
        return std::nullopt;
    }
    if (const std::optional<Color> color = Wand::averageColor(*visible, pixel, m_wandTolerance))
        setWandColor(WandColor{id, color->hex()});
    // The inverse scale maps each ring back to layer units: pixel 40 at sx = 4 returns to 10.
    const QTransform toLayer = QTransform::fromScale(1 / sx, 1 / sy);
    QList<QPolygonF> rings;
    for (const QPolygonF& ring : *found)
        rings.append(toLayer.map(ring));
    // The rings are kept as the pixel selection only while this layer is in pixel-select mode, but
    // they are returned either way.
    if (m_pixelSelectID == id)
        setPixelSelectRings(rings);
    return rings;
}
