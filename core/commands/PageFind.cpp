/*
 * Finds the ids of layers matching a query. It walks the page depth-first in page order, parents
 * before their children, and stops once the query's limit is reached. A limit of zero or less
 * finds nothing.
 */
#include "core/commands/LayerQuery.h"
#include "core/model/Page.h"

namespace {

struct FindWalk {
    const LayerQuery& query;
    const QSet<QString>& selection;
    QStringList found;
    int limit = std::numeric_limits<int>::max();

    bool full() const { return found.size() >= limit; }

    // `inside` says whether an ancestor is a container the query's `in` names,
    // `selected` whether the layer or an ancestor is selected.
    void visit(const LayerList& layers, bool inside, bool selected)
    {
        for (const Layer& layer : layers) {
            if (full())
                return;
            const bool isSelected = selected || selection.contains(layer.id);
            // A layer counts only if some ancestor's name contains the query's "in" text (when one
            // is given), it passes "selectedOnly", and matchesLayer accepts it; a selected group
            // makes everything inside it count as selected.
            if ((!query.in || inside) && (!query.selectedOnly || !*query.selectedOnly || isSelected)
                && query.matchesLayer(layer))
                found.append(layer.id);
            if (layer.kind.hasChildren() && !layer.children().isEmpty()) {
                const bool names = query.in && layer.name.contains(*query.in, Qt::CaseInsensitive);
                visit(layer.children(), inside || names, isSelected);
            }
        }
    }
};

} // namespace

QStringList Page::find(const LayerQuery& query, const QSet<QString>& selection) const
{
    FindWalk walk{query, selection, {}};
    if (query.limit)
        walk.limit = *query.limit;
    if (walk.limit > 0)
        walk.visit(layers, false, false);
    return walk.found;
}
