/*
 * Runs the arranging commands: delete, move, resize, flip, sort and duplicate. Each takes the ids
 * a command matched, narrows them with outermost or widens them with withDescendants, changes
 * layers through m_walk or m_page, and returns the reply text, counting what m_walk.edit reports
 * where it edits. sort and duplicate look up each layer's parent so they work within one sibling
 * list at a time, and duplicate checks mayCreate before any copy is made.
 */
#include "core/commands/CommandRunner.h"

#include <QHash>

#include <algorithm>

// Commands that place, order and copy layers. Frames are in the parent's
// space, so a move is the same offset wherever a layer sits.

QString CommandRunner::remove(const DocumentCommand&, const QStringList& ids)
{
    // Removing a layer takes its subtree with it, so m_walk.remove gets only the outer ids while
    // gone also holds every descendant, used below to prune ids that no longer exist.
    const QStringList outer = outermost(ids);
    const QSet<QString> gone = idSet(withDescendants(outer));
    const int removed = m_walk.remove(idSet(outer));
    // Prunes removed ids, descendants included, from m_working.
    m_working.removeIf([&](const QString& id) { return gone.contains(id); });
    // The choice in force is m_chosen if set, else m_selection; m_chosen is written only when that
    // choice names a removed layer, so an untouched choice stays as it was.
    QSet<QString> chosen = m_chosen.value_or(m_selection);
    if (chosen.intersects(gone))
        m_chosen = chosen.subtract(gone);
    return QStringLiteral("Deleted %1.").arg(layerCount(removed));
}

QString CommandRunner::move(const DocumentCommand& c, const QStringList& ids)
{
    // Only outer layers move: a child's frame is in its parent's space, so it follows its parent,
    // and translating both would shift it twice. With dx 10 and dy -5 a frame at (0, 0) goes to
    // (10, -5).
    const int moved = m_walk.edit(idSet(outermost(ids)), [&](Layer& l) {
        l.frame.translate(c.dx, c.dy);
        return true;
    });
    return QStringLiteral("Moved %1 by %2, %3.").arg(layerCount(moved)).arg(c.dx).arg(c.dy);
}

QString CommandRunner::resize(const DocumentCommand& c, const QStringList& ids)
{
    const int changed = m_walk.edit(idSet(outermost(ids)), [&](Layer& l) {
        l.resize(sizedAs(l.frame.size(), c.width, c.height));
        return true;
    });
    return QStringLiteral("Resized %1.").arg(layerCount(changed));
}

QString CommandRunner::flip(const DocumentCommand& c, const QStringList& ids)
{
    const int flipped = m_walk.edit(idSet(outermost(ids)), [&](Layer& l) {
        if (c.axis == Axis::Horizontal)
            l.flippedHorizontally = !l.flippedHorizontally;
        else
            l.flippedVertically = !l.flippedVertically;
        return true;
    });
    return QStringLiteral("Flipped %1 %2.")
        .arg(layerCount(flipped), c.axis == Axis::Horizontal ? QStringLiteral("horizontally")
                                                             : QStringLiteral("vertically"));
}

namespace {

// Reading order, top-left first: rows from the top, each row left to right.
// A layer joins a row when its top lies above the middle of the row's first layer.
QList<Layer> inReadingOrder(QList<Layer> layers)
{
    std::stable_sort(layers.begin(), layers.end(),
                     [](const Layer& a, const Layer& b) { return a.frame.top() < b.frame.top(); });
    QList<Layer> ordered;
    qsizetype rowStart = 0;
    while (rowStart < layers.size()) {
        // A row's band is set by its first, topmost layer: a frame with top 0 and height 40 has
        // middle 20, so a layer with top 15 joins that row and one with top 20 starts the next.
        const double middle = layers.at(rowStart).frame.center().y();
        qsizetype rowEnd = rowStart + 1;
        while (rowEnd < layers.size() && layers.at(rowEnd).frame.top() < middle)
            ++rowEnd;
        QList<Layer> row = layers.mid(rowStart, rowEnd - rowStart);
        std::stable_sort(row.begin(), row.end(),
                         [](const Layer& a, const Layer& b) { return a.frame.left() < b.frame.left(); });
        ordered << row;
        rowStart = rowEnd;
    }
    return ordered;
}

// Refills the slots that `chosen` layers hold in `list` with them in the new
// order. The layer list shows the front-most layer first, so the first in
// reading order goes to the front (the end of the list).
void reorder(LayerList& list, const QSet<QString>& chosen, DocumentCommand::SortKey key)
{
    // slots keeps the positions the chosen layers hold, so unchosen layers stay where they are and
    // the chosen ones are only shuffled among those positions.
    QList<int> slots;
    QList<Layer> picked;
    for (int i = 0; i < list.size(); ++i)
        if (chosen.contains(list.at(i).id)) {
            slots << i;
            picked << list.at(i);
        }
    if (picked.size() < 2)
        return;
    if (key == DocumentCommand::SortKey::Position) {
        picked = inReadingOrder(picked);
    } else {
        std::stable_sort(picked.begin(), picked.end(), [](const Layer& a, const Layer& b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
    }
    // Reversed so the first in order fills the last slot: with slots 1, 3, 4 and order A, B, C,
    // the list gets C at 1, B at 3 and A at 4, putting A front-most.
    std::reverse(picked.begin(), picked.end());
    for (qsizetype i = 0; i < slots.size(); ++i)
        list[slots.at(i)] = picked.at(i);
}

} // namespace

QString CommandRunner::sort(const DocumentCommand& c, const QStringList& ids)
{
    // With no selector the whole page's top level is sorted.
    QStringList chosen = ids;
    // An empty query replaces ids with every top-level id of the page.
    if (c.query.isEmpty()) {
        chosen.clear();
        for (const Layer& layer : m_page.layers)
            chosen << layer.id;
    }
    // Each sibling list is reordered on its own; an empty parent id means the top level, and
    // parents keeps each parent in order of first appearance.
    const QHash<QString, QString> parentOf = m_walk.parents(idSet(chosen));
    QHash<QString, QStringList> byParent;
    QStringList parents;
    for (const QString& id : chosen) {
        const QString parent = parentOf.value(id);
        if (!byParent.contains(parent))
            parents << parent;
        byParent[parent] << id;
    }
    const QString before = m_page.contentSignature();
    for (const QString& parent : parents) {
        const QStringList& members = byParent.value(parent);
        const QSet<QString> set(members.cbegin(), members.cend());
        if (parent.isEmpty())
            reorder(m_page.layers, set, c.sortKey);
        else
            m_walk.edit({parent}, [&](Layer& l) {
                reorder(l.kind.children, set, c.sortKey);
                return true;
            });
    }
    if (chosen.size() < 2)
        return QStringLiteral("Nothing to sort.");
    if (m_page.contentSignature() == before)
        return unchanged(chosen.size(), QStringLiteral("in order"));
    return (c.sortKey == DocumentCommand::SortKey::Position ? QStringLiteral("Sorted %1 by position.")
                                                            : QStringLiteral("Sorted %1 by name."))
        .arg(layerCount(chosen.size()));
}

QString CommandRunner::duplicate(const DocumentCommand& c, const QStringList& ids)
{
    const QStringList originals = outermost(ids);
    const QHash<QString, const Layer*> layers = m_walk.lookup(idSet(originals));
    qsizetype making = 0;
    // making counts every id in each copied subtree, times c.times: a subtree of 3 ids copied 4
    // times makes 12, and mayCreate is asked before the page changes.
    for (const QString& id : originals)
        making += layers.value(id)->subtreeIDs().size() * c.times;
    if (!mayCreate(making))
        return problem(c, QStringLiteral("that would make %1 new layers, more than one run may make; nothing was "
                                         "copied.").arg(making));
    const QHash<QString, QString> parentOf = m_walk.parents(idSet(originals));
    // Taken before the first copy goes in, which moves the places of those after it.
    QList<Layer> sources;
    for (const QString& id : originals)
        sources << *layers.value(id);
    QStringList copies;
    for (const Layer& original : std::as_const(sources)) {
        const QString& id = original.id;
        const QString parentID = parentOf.value(id);
        const std::optional<QString> parent = parentID.isEmpty() ? std::nullopt : std::optional<QString>(parentID);
        // Siblings are read afresh for each original, so its index counts the copies already
        // inserted for earlier originals; if the id is not found, index is the list's size.
        const LayerList siblings = m_page.children(parent);
        int index = 0;
        while (index < siblings.size() && siblings.at(index).id != id)
            ++index;
        for (int n = 1; n <= c.times; ++n) {
            Layer copy = original.withNewIDs();
            copy.frame.translate(c.dx * n, c.dy * n);
            // Copy n goes in right after the original and the copies before it, shifted n times
            // the offset: with dx 10 and times 3 the copies sit 10, 20 and 30 to the right.
            m_page.insertLayer(copy, parent, index + n);
            copies << copy.id;
        }
    }
    choose(copies);
    return QStringLiteral("Made %1.").arg(copies.size() == 1 ? QStringLiteral("1 copy")
                                                              : QStringLiteral("%1 copies").arg(copies.size()));
}
