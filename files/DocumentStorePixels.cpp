/*
 * Erases and paints picture layers by appending an EraseStroke to a copy of the layer and
 * committing it as one named edit. Box, oval and colour erases may also trim the layer to what
 * stays visible, in the same step. Only a visible, unlocked image layer whose ancestors are all
 * visible and unlocked is changed. Stroke radius and softness are read from and written to the
 * user defaults, and each write emits storeChanged.
 */
#include "core/imaging/PictureCrop.h"
#include "core/render/BitmapWarp.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "platform/Defaults.h"

#include <QtMath>

#include <cmath>

// Erasing and painting picture layers: strokes recorded on the layer, and the trim
// that follows an erase of a box, an oval or a colour region.

namespace {

const QString eraseRadiusKey = QStringLiteral("eraseRadius");
const QString eraseSoftnessKey = QStringLiteral("eraseSoftness");
const QString brushRadiusKey = QStringLiteral("brushRadius");
const QString brushSoftnessKey = QStringLiteral("brushSoftness");

// A missing key, NaN or infinite stored value gives the fallback, so a bad default never reaches a
// stroke.
double setting(const QString& key, double fallback)
{
    const std::optional<double> value = Defaults::standard().doubleValue(key);
    return value && std::isfinite(*value) ? *value : fallback;
}

// Absolute sizes let a rect dragged up or left (negative width) pass; a 1×10 rect is rejected
// because 1 is not above 1.
bool largerThanOne(const QRectF& rect)
{
    return std::abs(rect.width()) > 1 && std::abs(rect.height()) > 1;
}

bool hiddenOrLocked(const Layer& layer) { return !layer.visible || layer.locked; }

} // namespace

// Null when there is no page, the layer is not an image, or it or any ancestor is hidden or
// locked; an ancestor id the page cannot find is passed over.
const Layer* DocumentStore::editablePicture(const QString& id) const
{
    const Layer* layer = m_page ? m_page->find(id) : nullptr;
    if (!layer || !layer->kind.isImage() || hiddenOrLocked(*layer))
        return nullptr;
    for (const QString& ancestor : m_page->ancestors(id)) {
        const Layer* above = m_page->find(ancestor);
        if (above && hiddenOrLocked(*above))
            return nullptr;
    }
    return layer;
}

// Fallbacks apply until a setter stores a value: erase radius 24 and softness 0.5, brush radius 4
// and softness 0.
double DocumentStore::eraseRadius() const { return setting(eraseRadiusKey, 24); }
double DocumentStore::eraseSoftness() const { return setting(eraseSoftnessKey, 0.5); }
double DocumentStore::brushRadius() const { return setting(brushRadiusKey, 4); }
double DocumentStore::brushSoftness() const { return setting(brushSoftnessKey, 0); }

void DocumentStore::setEraseRadius(double radius) { storeSetting(eraseRadiusKey, radius); }
void DocumentStore::setEraseSoftness(double softness) { storeSetting(eraseSoftnessKey, softness); }
void DocumentStore::setBrushRadius(double radius) { storeSetting(brushRadiusKey, radius); }
void DocumentStore::setBrushSoftness(double softness) { storeSetting(brushSoftnessKey, softness); }

// Emitting after the write lets views reread the new value through the getters.
void DocumentStore::storeSetting(const QString& key, double value)
{
    Defaults::standard().set(key, value);
    Q_EMIT storeChanged();
}

// Evenly spaced angles starting at the right edge; for rect (0,0,10,4) and 4 segments: (10,2),
// (5,4), (0,2), (5,0). Zero segments give an empty list.
QList<QPointF> DocumentStore::ovalPoints(const QRectF& rect, int segments)
{
    QList<QPointF> points;
    for (int k = 0; k < segments; ++k) {
        const double angle = 2 * M_PI * k / segments;
        points.append(QPointF(rect.center().x() + rect.width() / 2 * std::cos(angle),
                              rect.center().y() + rect.height() / 2 * std::sin(angle)));
    }
    return points;
}

void DocumentStore::addStroke(const QString& id, const EraseStroke& stroke, const QString& actionName, bool trims)
{
    const Layer* layer = editablePicture(id);
    if (!layer)
        return;
    Layer next = *layer;
    next.eraseStrokes.append(stroke);
    // The trim belongs to the erase: one step, under the erase's own name.
    std::optional<Layer> trimmed;
    // The trim needs the source's image bytes; missing bytes or no visible image leave the layer
    // untrimmed but still stroked.
    if (trims && m_source) {
        const QByteArray bytes = m_source->images().value(next.kind.imageKey);
        const std::optional<QImage> visible =
            bytes.isEmpty() ? std::nullopt : BitmapWarp::visibleImage(bytes, next.kind.imageKey, next);
        if (visible)
            trimmed = PictureCrop::trimmed(next, *visible);
    }
    // The whole layer is replaced by the stroked (and maybe trimmed) copy inside one edit call, so
    // undo takes back stroke and trim together.
    const Layer result = trimmed.value_or(next);
    edit({id}, actionName, std::nullopt,
         [&result](Layer& changed) { changed = result; });
}

void DocumentStore::eraseRect(const QString& id, const QRectF& rect)
{
    // Normalizing gives the stroke a rect with positive width and height whatever the drag
    // direction.
    if (largerThanOne(rect))
        addStroke(id, EraseStroke::ofRect(rect.normalized()), QStringLiteral("Erase Area"), true);
}

void DocumentStore::eraseOval(const QString& id, const QRectF& rect)
{
    // 72 points, 5 degrees apart, approximate the oval as a polygon.
    if (largerThanOne(rect))
        addStroke(id, EraseStroke::ofPolygon(QPolygonF(ovalPoints(rect.normalized(), 72))), QStringLiteral("Erase Oval"),
                  true);
}

void DocumentStore::erasePolygon(const QString& id, const QList<QPolygonF>& rings)
{
    // The first ring needs at least three points; the remaining rings go to ofPolygon as its
    // second argument. Checking editability here keeps the status message from appearing when
    // nothing would be erased.
    if (rings.isEmpty() || rings.first().size() < 3 || !editablePicture(id))
        return;
    addStroke(id, EraseStroke::ofPolygon(rings.first(), rings.mid(1)), QStringLiteral("Erase Color"), true);
    setStatus(QStringLiteral("Erased that color"));
}

void DocumentStore::erase(const QString& id, const QList<QPointF>& points)
{
    // Freehand erases are not trimmed; radius and softness are read from the defaults at call
    // time.
    if (!points.isEmpty())
        addStroke(id, EraseStroke::ofPoints(points, eraseRadius(), eraseSoftness()), QStringLiteral("Erase"), false);
}

void DocumentStore::paint(const QString& id, const QList<QPointF>& points)
{
    // A brush stroke is recorded in the same eraseStrokes list as erases, with the brush settings
    // and colour.
    if (!points.isEmpty())
        addStroke(id, EraseStroke::ofPoints(points, brushRadius(), brushSoftness(), brushColor()),
                  QStringLiteral("Brush"), false);
}

void DocumentStore::clearErasing()
{
    // One page mutation covers every selected layer, so Restore Erased is a single undo step;
    // strokes whose erases() is false stay on the layer.
    const QSet<QString> ids = m_selection;
    mutatePage(QStringLiteral("Restore Erased"), [&ids](Page& page) {
        for (const QString& id : ids) {
            page.updateLayer(id, [](Layer& layer) {
                layer.eraseStrokes.removeIf([](const EraseStroke& stroke) { return stroke.erases(); });
            });
        }
    });
}
