#pragma once

#include "core/model/Page.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Reaches layers of one page by id for the interpreter. An index from each id
// to the layer's place in the tree (its position at every level) is built on
// first use, so a command on k layers costs O(k · depth) instead of a walk
// over the whole page. Each place is checked against the id found there, and
// a place that no longer holds its layer rebuilds the index; still, whoever
// adds, removes or reorders layers calls `invalidate()`, so that layers new
// to the page are found too. Not thread-safe; one per run.
class LayerWalk {
public:
    explicit LayerWalk(Page& page) : m_page(page) {}

    // Forgets the index; the next call builds it afresh.
    void invalidate() { m_index.reset(); }

    // The layers with these ids, by id; the pointers stay valid until the page changes.
    QHash<QString, const Layer*> lookup(const QSet<QString>& ids);
    // The parent of each of these ids (an empty string for the top level).
    QHash<QString, QString> parents(const QSet<QString>& ids);
    // Those of the ids that exist, in page order, leaving out any that lie
    // inside another of them.
    QStringList outermost(const QSet<QString>& ids);
    // The ids that exist and everything inside them, each once, in page order.
    QStringList withDescendants(const QSet<QString>& ids);
    // Runs `change` on each layer whose id is in `ids`, in page order (parents
    // before children). Only the layer lists on the way to those layers are
    // detached. Returns how many calls answered true (the layer was changed).
    int edit(const QSet<QString>& ids, const std::function<bool(Layer&)>& change);
    // Takes the layers with these ids (and what is inside them) off the page;
    // returns how many of the ids were removed.
    int remove(const QSet<QString>& ids);

private:
    // Where a layer sits: its position in each list from the top level down.
    // Comparing places orders layers as the page lists them.
    struct Place {
        QList<int> path;
        QString parent;
    };

    // The places of those ids that exist, sorted into page order.
    QList<std::pair<Place, QString>> placesOf(const QSet<QString>& ids);
    // The same without those that lie inside another of them.
    QList<std::pair<Place, QString>> outermostPlaces(const QSet<QString>& ids);
    // The place of a layer that exists, checked against the page.
    std::optional<Place> place(const QString& id);
    const Layer* at(const QList<int>& path) const;
    // The list that holds the layer at `path`, detached on the way down.
    LayerList& listHolding(const QList<int>& path);
    void build();

    Page& m_page;
    std::optional<QHash<QString, Place>> m_index;
};

inline QSet<QString> idSet(const QStringList& ids)
{
    return QSet<QString>(ids.cbegin(), ids.cend());
}
