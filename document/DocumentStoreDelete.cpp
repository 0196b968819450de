#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "document/UndoSteps.h"

#include <QUndoStack>

// Deleting the selected layers, and putting them back.

QList<Page::Taken> DocumentStore::removeSelected(QList<Layer>& refitted, QList<bool>& inRefitted)
{
    const std::optional<int> index = heldPageIndex();
    if (!index || m_selection.isEmpty())
        return {};
    Page working = *m_page;
    QList<Page::Taken> removals = working.takeLayers(m_selection);
    if (removals.isEmpty())
        return {};
    const Page before = *m_page;
    apply(std::move(working), *index);
    // Groups that re-fitted to what is left moved their other children: undo needs them
    // whole. Only the groups that lost layers and those above them can have re-fitted.
    QStringList groups;
    inRefitted.reserve(removals.size());
    for (const Page::Taken& entry : std::as_const(removals)) {
        std::optional<QString> group;
        if (entry.parent) {
            group = refittedAncestor(before, *m_page, *entry.parent);
            const Layer* was = group ? nullptr : before.find(*entry.parent);
            const Layer* now = was ? m_page->find(*entry.parent) : nullptr;
            if (was && now && !sameFrame(was->frame, now->frame))
                group = *entry.parent;
        }
        if (group)
            groups.append(*group);
        inRefitted.append(group.has_value());
    }
    const QStringList outermost = outermostIDs(before, groups);
    refitted.reserve(outermost.size());
    for (const QString& id : outermost)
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
    QList<bool> inRefitted;
    const QSet<QString> selection = m_selection;
    const QList<Page::Taken> removals = removeSelected(refitted, inRefitted);
    if (removals.isEmpty())
        return;
    qsizetype count = 0;
    for (const Page::Taken& entry : removals)
        count += entry.layers.size();
    const QString name = count == 1 ? QStringLiteral("Delete ") + removals.first().layers.first().name
                                    : QStringLiteral("Delete %1 Layers").arg(count);
    registerStep(new RestoreStep(*this, pageID, name, removals, refitted, inRefitted, selection));
    refreshUndoState();
}
