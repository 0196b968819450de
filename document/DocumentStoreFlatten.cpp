#include "core/boolean/Flatten.h"
#include "core/render/Renderer.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"

#include <algorithm>

// Flatten to Image: the selected layers rendered into one picture layer.

namespace {

// The selected layers to draw, in page order, leaving out those inside another selected
// layer (their ancestor draws them).
QList<Layer> outermostSelected(const Page& page, const QSet<QString>& selection)
{
    QList<Layer> layers;
    for (const Layer& layer : page.layersInOrder()) {
        if (!selection.contains(layer.id))
            continue;
        const QStringList above = page.ancestors(layer.id);
        if (std::none_of(above.begin(), above.end(), [&](const QString& id) { return selection.contains(id); }))
            layers.append(layer);
    }
    return layers;
}

QPointF originOf(const Page& page, const std::optional<QString>& parent)
{
    return parent ? page.absoluteOrigin(*parent).value_or(QPointF()) : QPointF();
}

} // namespace

void DocumentStore::flattenToImage()
{
    if (!m_page || m_selection.isEmpty()) {
        setStatus(QStringLiteral("Select what should become one picture"));
        return;
    }
    const Page& page = *m_page;
    QList<Layer> layers = outermostSelected(page, m_selection);
    if (layers.isEmpty()) {
        setStatus(QStringLiteral("Nothing there to flatten"));
        return;
    }
    // Everything is drawn in the space of the topmost layer's parent, where the picture
    // goes: layers of other parents are moved by the difference of the parents' origins.
    const QString topmost = layers.last().id;
    const std::optional<QString> parent = page.parentOf(topmost);
    const QPointF target = originOf(page, parent);
    for (Layer& layer : layers)
        layer.frame.translate(originOf(page, page.parentOf(layer.id)) - target);
    const std::optional<QRectF> bounds = Flatten::bounds(layers);
    if (!bounds) {
        setStatus(QStringLiteral("Nothing there to flatten"));
        return;
    }
    if (!m_source)
        return;

    const PictureTable images = m_source->images();
    const double scale = Flatten::scale(layers, images, *bounds);
    Page scratch(QStringLiteral("flatten"));
    for (const Layer& layer : layers)
        scratch.layers.append(layer);
    const Renderer renderer(images, std::nullopt, false);
    const std::optional<QImage> image =
        renderer.render(scratch, scale * std::max(bounds->width(), bounds->height()), *bounds);
    const std::optional<QByteArray> png = image ? Renderer::png(*image) : std::nullopt;
    if (!png) {
        setStatus(QStringLiteral("Couldn't draw that selection"));
        return;
    }
    const QString key = PictureKey::of(*png);
    setSource(m_source->adding(*png, key));

    Layer picture(LayerKind::makeImage(key));
    picture.name = layers.size() == 1 ? layers.first().name : QStringLiteral("Flattened");
    picture.frame = *bounds;
    const QStringList selected = orderedSelection();
    mutatePage(QStringLiteral("Flatten to Image"), [&](Page& working) {
        // The others go first, so the topmost's index is where it stands among what stays.
        for (const QString& id : selected) {
            if (id != topmost)
                working.removeLayer(id);
        }
        const std::optional<Page::Removal> top = working.removeLayer(topmost);
        if (!top || !working.insertLayer(picture, top->parent, top->index))
            working.insertLayer(picture, std::nullopt, 0);
    });
    setSelection({picture.id});
    setStatus(selected.size() == 1 ? QStringLiteral("Flattened it into one picture")
                                   : QStringLiteral("Flattened ") + QString::number(selected.size()) +
                                         QStringLiteral(" layers into one picture"));
}
