#include "core/commands/LayerWalk.h"

namespace LayerWalk {
namespace {

void collect(const LayerList& list, const QSet<QString>& ids, QHash<QString, const Layer*>& out)
{
    for (const Layer& layer : list) {
        if (ids.contains(layer.id))
            out.insert(layer.id, &layer);
        collect(layer.children(), ids, out);
    }
}

void collectParents(const LayerList& list, const QString& parent, const QSet<QString>& ids,
                    QHash<QString, QString>& out)
{
    for (const Layer& layer : list) {
        if (ids.contains(layer.id))
            out.insert(layer.id, parent);
        collectParents(layer.children(), layer.id, ids, out);
    }
}

void collectOutermost(const LayerList& list, const QSet<QString>& ids, bool withInside, bool inside,
                      QStringList& out)
{
    for (const Layer& layer : list) {
        const bool chosen = ids.contains(layer.id);
        if ((chosen && !inside) || (withInside && inside))
            out << layer.id;
        collectOutermost(layer.children(), ids, withInside, inside || chosen, out);
    }
}

// Whether the subtree below `list` holds one of the ids.
bool holds(const LayerList& list, const QSet<QString>& ids)
{
    for (const Layer& layer : list)
        if (ids.contains(layer.id) || holds(layer.children(), ids))
            return true;
    return false;
}

int editList(LayerList& list, const QSet<QString>& ids, const std::function<bool(Layer&)>& change)
{
    QList<int> visits;
    const LayerList& view = list;
    for (int i = 0; i < view.size(); ++i)
        if (ids.contains(view.at(i).id) || holds(view.at(i).children(), ids))
            visits << i;
    int changed = 0;
    for (int i : visits) {
        Layer& layer = list[i];
        if (ids.contains(layer.id) && change(layer))
            ++changed;
        if (layer.kind.hasChildren() && holds(std::as_const(layer.kind.children), ids))
            changed += editList(layer.kind.children, ids, change);
    }
    return changed;
}

int removeFrom(LayerList& list, const QSet<QString>& ids)
{
    int removed = 0;
    for (int i = list.size() - 1; i >= 0; --i) {
        const LayerList& view = list;
        if (ids.contains(view.at(i).id)) {
            list.removeAt(i);
            ++removed;
        } else if (holds(view.at(i).children(), ids)) {
            removed += removeFrom(list[i].kind.children, ids);
        }
    }
    return removed;
}

} // namespace

QHash<QString, const Layer*> lookup(const Page& page, const QSet<QString>& ids)
{
    QHash<QString, const Layer*> out;
    if (!ids.isEmpty())
        collect(page.layers, ids, out);
    return out;
}

QHash<QString, QString> parents(const Page& page, const QSet<QString>& ids)
{
    QHash<QString, QString> out;
    if (!ids.isEmpty())
        collectParents(page.layers, QString(), ids, out);
    return out;
}

QStringList outermost(const Page& page, const QSet<QString>& ids)
{
    QStringList out;
    if (!ids.isEmpty())
        collectOutermost(page.layers, ids, false, false, out);
    return out;
}

QStringList withDescendants(const Page& page, const QSet<QString>& ids)
{
    QStringList out;
    if (!ids.isEmpty())
        collectOutermost(page.layers, ids, true, false, out);
    return out;
}

int edit(Page& page, const QSet<QString>& ids, const std::function<bool(Layer&)>& change)
{
    return ids.isEmpty() ? 0 : editList(page.layers, ids, change);
}

int remove(Page& page, const QSet<QString>& ids)
{
    return ids.isEmpty() ? 0 : removeFrom(page.layers, ids);
}

} // namespace LayerWalk
