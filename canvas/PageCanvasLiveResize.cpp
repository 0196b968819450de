#include "canvas/PageCanvas.h"

#include "core/geometry/Compose.h"
#include "core/geometry/PageSpace.h"

// The live preview of a resize shows the layers as the store will leave them: each
// moved layer is scaled on a copy of the page (borders keep their width, corners their
// radius, text rewraps) and composed alone in its parent's place. Stretching the old
// drawables instead would widen borders and flatten corners until the release; that
// cheaper preview is kept for selections too large to compose afresh on every step.

namespace {

// The most drawables a resize composes afresh per pointer step (a few milliseconds).
constexpr int mostComposed = 300;

} // namespace

bool PageCanvas::recomposeResized()
{
    if (!m_page || !m_activeHandle || m_resizeScale == QSizeF(1, 1) || m_liveIndexes.size() > mostComposed)
        return false;
    QStringList outermost;
    QHash<QString, QString> ownerOf; // drawable layer id → outermost scaled layer
    QHash<QString, QRectF> frames;
    for (const SelectedFrame& selected : selectedFrames()) {
        if (selected.locked || ownerOf.contains(selected.id))
            continue;
        const Layer* layer = m_page->find(selected.id);
        if (!layer)
            continue;
        outermost << selected.id;
        frames.insert(selected.id, layer->frame);
        for (const QString& inner : selected.subtree)
            ownerOf.insert(inner, selected.id);
    }
    Page scaled = *m_page;
    scaled.scale(outermost, m_resizeAnchor, m_resizeScale.width(), m_resizeScale.height(), frames);
    for (const QString& id : std::as_const(outermost)) {
        QList<int> indexes;
        for (int i : std::as_const(m_liveIndexes)) {
            if (ownerOf.value(m_base[i].id()) == id)
                indexes << i;
        }
        const Layer* layer = scaled.find(id);
        if (!layer)
            return false;
        const QList<Drawable> fresh = Compose::flatten(LayerList{*layer}, PageSpace::parentToPage(scaled, id));
        if (fresh.size() != indexes.size())
            return false;
        for (int k = 0; k < indexes.size(); ++k) {
            const Drawable& old = m_base[indexes[k]];
            Drawable d = fresh[k];
            // What clips or composites the layer from outside stays as it was.
            if (!d.clip)
                d.clip = old.clip;
            d.groups = old.groups;
            m_composed[indexes[k]] = std::move(d);
        }
    }
    return true;
}
