#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "document/UndoSteps.h"

#include <QUndoStack>

// Deleting the selected layers, and putting them back.

QList<Page::Taken> DocumentStore::removeSelected(QList<Layer>& refitted)
{
    const std::optional<int> index = heldPageIndex();
    if (!index || m_selection.isEmpty())
        return {};
    Page working = *m_page;
    QList<Page::Taken> removals = working.takeLayers(QStringList(m_selection.cbegin(), m_selection.cend()));
    if (removals.isEmpty())
        return {};
    const Page before = *m_page;
    apply(std::move(working), *index);
    // Groups that re-fitted to what is left moved their other children: undo needs them
    // whole. Only the groups that lost layers and those above them can have re-fitted.
    QStringList groups;
    for (const Page::Taken& entry : std::as_const(removals)) {
        if (!entry.parent)
            continue;
        const Layer* was = before.find(*entry.parent);
        const Layer* now = m_page->find(*entry.parent);
        std::optional<QString> group = refittedAncestor(before, *m_page, *entry.parent);
        if (!group && was && now && !sameFrame(was->frame, now->frame))
            group = *entry.parent;
        if (group)
            groups.append(*group);
    }
    for (const QString& id : outermostIDs(before, groups))
        refitted.append(*before.find(id));
    bumpRevision();
    setIsDirty(true);
    setSelection({});
    return removals;
}

void DocumentStore::deleteSelection()
{
    // A picture in pixel-selection mode never loses its layer to Delete: its selected
    // pixels go, once (the selection is used up), and without any nothing happens.
    if (m_pixelSelectID) {
        const QString id = *m_pixelSelectID;
        const std::optional<QRectF> box = m_pixelSelectRect ? std::optional<QRectF>(m_pixelSelectRect->normalized())
                                                            : std::nullopt;
        const std::optional<QList<QPolygonF>> rings = m_pixelSelectRings;
        m_pixelSelectRect.reset();
        m_pixelSelectRings.reset();
        if (rings)
            erasePolygon(id, *rings);
        else if (box && box->width() > 1 && box->height() > 1)
            m_pixelPick == PixelPick::oval ? eraseOval(id, *box) : eraseRect(id, *box);
        return;
    }
    const QString pageID = m_page ? m_page->id : QString();
    QList<Layer> refitted;
    const QList<Page::Taken> removals = removeSelected(refitted);
    if (removals.isEmpty())
        return;
    qsizetype count = 0;
    for (const Page::Taken& entry : removals)
        count += entry.layers.size();
    const QString name = count == 1 ? QStringLiteral("Delete ") + removals.first().layers.first().name
                                    : QStringLiteral("Delete %1 Layers").arg(count);
    registerStep(new RestoreStep(*this, pageID, name, removals, refitted));
    refreshUndoState();
}
