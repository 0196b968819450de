#include "core/boolean/LayerGeometry.h"
#include "core/model/Document.h"
#include "document/DocumentStore.h"

#include <utility>

// A move made with Alt held leaves the originals and drops copies where the
// pointer let go (the drag's delta from where the originals are at the drop), in one
// undo step.

void DocumentStore::endDragCopy(const QSizeF& offset)
{
    const std::optional<DragStart> start = std::exchange(m_dragStart, std::nullopt);
    if (!start || (offset.width() == 0 && offset.height() == 0) || start->page != m_pageIndex || !m_page)
        return;
    const QPointF delta(offset.width(), offset.height());
    QStringList copies;
    mutatePage(QStringLiteral("Duplicate"), [&](Page& page) {
        // A layer inside another copied layer is copied with it only.
        for (const QString& id : LayerGeometry::outermostInOrder(page, start->ids.values())) {
            const Layer* original = page.find(id);
            if (!original)
                continue;
            Layer copy = original->withNewIDs();
            copy.frame.translate(inParentSpace(delta, id, page));
            const std::optional<QString> parent = page.parentOf(id);
            const LayerList siblings = page.children(parent);
            int index = 0;
            while (index < siblings.size() && siblings.at(index).id != id)
                ++index;
            if (page.insertLayer(copy, parent, index + 1))
                copies.append(copy.id);
        }
        placeIntoArtboards(page, copies);
    });
    if (!copies.isEmpty())
        setSelection(QSet<QString>(copies.begin(), copies.end()));
}
