/*
 * Finds layers of one page by id through a lazily built index from id to Place, the child-index
 * path from the top-level list plus the parent id, and edits or removes layers through those
 * paths. The index is built on the first lookup; `place` checks each hit against the live tree and
 * rebuilds once when the path no longer leads to that id. `placesOf` sorts places into page order
 * by comparing paths, which `outermostPlaces` needs to drop descendants of layers already kept,
 * and `remove` calls `invalidate` after removing layers.
 */
#include "core/commands/LayerWalk.h"

#include <algorithm>

namespace {

// For example prefix [1] matches [1, 3] and [1] itself, but not [2, 0].
bool startsWith(const QList<int>& path, const QList<int>& prefix)
{
    return prefix.size() <= path.size() && std::equal(prefix.cbegin(), prefix.cend(), path.cbegin());
}

// Pre-order: the layer first, then each child's subtree in list order.
void collectSubtree(const Layer& layer, QStringList& out)
{
    out << layer.id;
    for (const Layer& child : layer.children())
        collectSubtree(child, out);
}

} // namespace

void LayerWalk::build()
{
    // Built into a local hash and moved in only when complete.
    QHash<QString, Place> index;
    index.reserve(m_page.layerCount());
    QList<int> path;
    // `path` is one shared stack: each level pushes a slot, overwrites it with every index, then
    // pops, so a top-level layer's first child gets [1, 0] for the second top-level layer, with
    // that layer's id as parent.
    const std::function<void(const LayerList&, const QString&)> visit = [&](const LayerList& list,
                                                                            const QString& parent) {
        path.append(0);
        for (int i = 0; i < list.size(); ++i) {
            path.last() = i;
            const Layer& layer = list.at(i);
            // QHash::insert replaces an existing value, so with a repeated id the later layer in
            // page order is the one kept.
            index.insert(layer.id, Place{path, parent});
            if (!layer.children().isEmpty())
                visit(layer.children(), layer.id);
        }
        path.removeLast();
    };
    visit(m_page.layers, QString());
    m_index = std::move(index);
}

// Returns null for an empty path or any index out of range at any depth.
const Layer* LayerWalk::at(const QList<int>& path) const
{
    const LayerList* list = &m_page.layers;
    const Layer* layer = nullptr;
    for (int position : path) {
        if (position < 0 || position >= list->size())
            return nullptr;
        layer = &list->at(position);
        list = &layer->children();
    }
    return layer;
}

// Walks all but the last index, so [2, 0] gives the children of top-level layer 2 and [3] the
// top-level list; the path must lead to an existing layer.
LayerList& LayerWalk::listHolding(const QList<int>& path)
{
    LayerList* list = &m_page.layers;
    for (qsizetype i = 0; i + 1 < path.size(); ++i)
        list = &(*list)[path.at(i)].kind.children;
    return *list;
}

std::optional<LayerWalk::Place> LayerWalk::place(const QString& id)
{
    // One retry: a stale hit resets the index and the second pass rebuilds it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_index)
            build();
        const auto found = m_index->constFind(id);
        if (found == m_index->cend())
            return std::nullopt;
        const Layer* layer = at(found->path);
        if (layer && layer->id == id)
            return *found;
        // The tree changed under the index.
        m_index.reset();
    }
    return std::nullopt;
}

QList<std::pair<LayerWalk::Place, QString>> LayerWalk::placesOf(const QSet<QString>& ids)
{
    QList<std::pair<Place, QString>> places;
    places.reserve(ids.size());
    for (const QString& id : ids)
        if (std::optional<Place> p = place(id))
            places.append({std::move(*p), id});
    // Lexicographic order puts [0, 5] before [1] before [1, 0], which is page order with each
    // parent ahead of its children.
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.path.cbegin(), a.first.path.cend(), b.first.path.cbegin(),
                                            b.first.path.cend());
    });
    return places;
}

// The pointers point into the page tree and hold only until that tree changes.
QHash<QString, const Layer*> LayerWalk::lookup(const QSet<QString>& ids)
{
    QHash<QString, const Layer*> out;
    for (const QString& id : ids)
        if (const std::optional<Place> p = place(id))
            out.insert(id, at(p->path));
    return out;
}

// Top-level layers map to an empty parent id.
QHash<QString, QString> LayerWalk::parents(const QSet<QString>& ids)
{
    QHash<QString, QString> out;
    for (const QString& id : ids)
        if (const std::optional<Place> p = place(id))
            out.insert(id, p->parent);
    return out;
}

QList<std::pair<LayerWalk::Place, QString>> LayerWalk::outermostPlaces(const QSet<QString>& ids)
{
    // In page order a layer's descendants follow it directly, so one inside
    // another chosen layer always comes after the last one kept.
    QList<std::pair<Place, QString>> places = placesOf(ids);
    QList<int> kept;
    bool any = false;
    // `kept` moves only on kept entries, so [1], [1, 2], [1, 2, 0], [2] keeps [1] and [2].
    places.removeIf([&](const std::pair<Place, QString>& entry) {
        if (any && startsWith(entry.first.path, kept))
            return true;
        kept = entry.first.path;
        any = true;
        return false;
    });
    return places;
}

QStringList LayerWalk::outermost(const QSet<QString>& ids)
{
    QStringList out;
    for (const auto& entry : outermostPlaces(ids))
        out << entry.second;
    return out;
}

QStringList LayerWalk::withDescendants(const QSet<QString>& ids)
{
    QStringList out;
    for (const auto& entry : outermostPlaces(ids))
        collectSubtree(*at(entry.first.path), out);
    return out;
}

int LayerWalk::edit(const QSet<QString>& ids, const std::function<bool(Layer&)>& change)
{
    int changed = 0;
    const QList<std::pair<Place, QString>> places = placesOf(ids);
    for (const auto& [known, id] : places) {
        // A change to a parent may have reordered what is inside it.
        const Layer* there = at(known.path);
        // The known path is reused while it still holds the same id; otherwise a fresh lookup,
        // possibly rebuilding the index, finds where the layer went, and ids no longer found are
        // skipped.
        const std::optional<Place> p = there && there->id == id ? known : place(id);
        if (p && change(listHolding(p->path)[p->path.last()]))
            ++changed;
    }
    return changed;
}

int LayerWalk::remove(const QSet<QString>& ids)
{
    // From the last in page order back, so that each removal leaves the
    // places still to visit where they were.
    const QList<std::pair<Place, QString>> places = outermostPlaces(ids);
    // Removing [1, 3] before [1, 0] leaves [1, 0] valid, and only outermost layers are removed so
    // no subtree is removed twice.
    for (auto it = places.crbegin(); it != places.crend(); ++it)
        listHolding(it->first.path).removeAt(it->first.path.last());
    invalidate();
    // Counts the outermost layers removed, not their descendants.
    return int(places.size());
}
