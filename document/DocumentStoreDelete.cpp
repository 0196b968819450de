#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "document/UndoSteps.h"

#include <QUndoStack>

// Deleting the selected layers, and putting them back.

QList<Page::Removal> DocumentStore::removeSelected()
{
    const std::optional<int> index = heldPageIndex();
    if (!index || m_selection.isEmpty())
        return {};
    Page working = *m_page;
    QList<Page::Removal> removals;
    for (const QString& id : std::as_const(m_selection)) {
        if (std::optional<Page::Removal> removal = working.removeLayer(id))
            removals.append(*removal);
    }
    if (removals.isEmpty())
        return {};
    apply(std::move(working), *index);
    bumpRevision();
    setIsDirty(true);
    setSelection({});
    return removals;
}

void DocumentStore::deleteSelection()
{
    // A picture in pixel-selection mode never loses its layer to Delete: with a box the
    // pixels go (the pixel tools do that), without one nothing happens.
    if (m_pixelSelectID) {
        if (m_pixelSelectRect && m_pixelSelectRect->width() > 1 && m_pixelSelectRect->height() > 1 && m_eraseBox) {
            m_eraseBox(*this, *m_pixelSelectID, *m_pixelSelectRect, m_pixelPick == PixelPick::oval);
            m_pixelSelectRect.reset();
        }
        return;
    }
    const QString pageID = m_page ? m_page->id : QString();
    const QList<Page::Removal> removals = removeSelected();
    if (removals.isEmpty())
        return;
    const QString name = removals.size() == 1
        ? QStringLiteral("Delete ") + removals.first().layer.name
        : QStringLiteral("Delete %1 Layers").arg(removals.size());
    registerStep(new RestoreStep(*this, pageID, name, removals));
    refreshUndoState();
}
