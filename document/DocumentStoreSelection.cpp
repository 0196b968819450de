/*
 * Commands that change which layers of the current page are selected, and that rename, lock or
 * hide layers. Selection changes go straight to setSelection. Content changes go through edit with
 * an action name and the ids they touch. The lock and hide toggles first read every selected layer
 * to pick one value, then apply that value to all of them, passing the ids in sorted order.
 */
#include "document/DocumentStore.h"

#include <utility>

// Selecting layers, naming them, locking and hiding them.

QStringList DocumentStore::sortedSelection() const
{
    // Sorting gives edit the same id list for the same selection, whatever order the set happens
    // to iterate in.
    QStringList ids(m_selection.begin(), m_selection.end());
    ids.sort();
    return ids;
}

void DocumentStore::select(const std::optional<QString>& id, bool extend)
{
    // No id with extend leaves the selection as it is; without extend it clears the selection.
    if (!id) {
        if (!extend)
            setSelection({});
        return;
    }
    if (extend) {
        QSet<QString> next = m_selection;
        // Extending toggles the layer: remove reports whether it was there, and only an absent id
        // is inserted. With {a, b}, extending on b gives {a}; extending on c gives {a, b, c}.
        if (!next.remove(*id))
            next.insert(*id);
        setSelection(next);
        return;
    }
    // The comparison skips setSelection when exactly this layer is already the whole selection.
    if (m_selection != QSet<QString>{*id})
        setSelection({*id});
}

void DocumentStore::selectAll(const QRectF& rect, const Page& page, bool extend)
{
    QSet<QString> hits = page.marqueeHits(rect);
    // Without extend the marquee hits replace the selection; with it they are added to it.
    if (extend)
        hits.unite(m_selection);
    setSelection(hits);
}

void DocumentStore::selectAll()
{
    if (deferSelectAll() || !m_page)
        return;
    QSet<QString> ids;
    ids.reserve(m_page->layers.size());
    // A const walk: the mutable one unshares the page's layers, and every view holding the
    // page then takes it for a new one and drops what it had worked out for it.
    for (const Layer& layer : std::as_const(m_page->layers)) {
        // An artboard contributes its direct children instead of itself. On a page holding one
        // artboard with children x and y, the result is {x, y}.
        if (layer.isArtboard && layer.kind.isGroup()) {
            for (const Layer& child : layer.children())
                ids.insert(child.id);
        } else {
            ids.insert(layer.id);
        }
    }
    setSelection(ids);
}

void DocumentStore::rename(const QString& id, const QString& name)
{
    const QString trimmed = name.trimmed();
    // A name that is empty or only whitespace is ignored, and the layer keeps its old name.
    if (trimmed.isEmpty())
        return;
    edit({id}, QStringLiteral("Rename Layer"), std::nullopt, [&trimmed](Layer& layer) { layer.name = trimmed; });
}

void DocumentStore::toggleLock()
{
    if (!m_page || m_selection.isEmpty())
        return;
    // The selection locks if any selected layer is unlocked; it unlocks only when every one found
    // is already locked. Ids no longer on the page are ignored. With {locked, unlocked}, the
    // result is Lock.
    bool lock = false;
    for (const QString& id : std::as_const(m_selection)) {
        const Layer* layer = m_page->find(id);
        if (layer && !layer->locked)
            lock = true;
    }
    edit(sortedSelection(), lock ? QStringLiteral("Lock") : QStringLiteral("Unlock"), std::nullopt,
         [lock](Layer& layer) { layer.locked = lock; });
}

void DocumentStore::toggleLockOrHide(bool hide)
{
    if (!hide) {
        toggleLock();
        return;
    }
    if (!m_page || m_selection.isEmpty())
        return;
    // Hides if any found layer is visible; shows all only when every found layer is already
    // hidden.
    bool hiding = false;
    for (const QString& id : std::as_const(m_selection)) {
        const Layer* layer = m_page->find(id);
        if (layer && layer->visible)
            hiding = true;
    }
    edit(sortedSelection(), hiding ? QStringLiteral("Hide Layers") : QStringLiteral("Show Layers"), std::nullopt,
         [hiding](Layer& layer) { layer.visible = !hiding; });
}
