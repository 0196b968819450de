#pragma once

#include "core/model/Page.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Whole-page passes for the interpreter. Each visits every layer at most
// once, so a command on k layers of an n-layer page costs O(n), not O(k·n)
// as one lookup per id would.
namespace LayerWalk {

// The layers with these ids, by id; the pointers stay valid until the page changes.
QHash<QString, const Layer*> lookup(const Page& page, const QSet<QString>& ids);
// The parent of each of these ids (an empty string for the top level).
QHash<QString, QString> parents(const Page& page, const QSet<QString>& ids);
// Those of the ids that exist, in page order, leaving out any that lie
// inside another of them.
QStringList outermost(const Page& page, const QSet<QString>& ids);
// The ids that exist and everything inside them, each once, in page order.
QStringList withDescendants(const Page& page, const QSet<QString>& ids);
// Runs `change` on each layer whose id is in `ids`, in page order (parents
// before children). Only the layer lists on the way to those layers are
// detached. Returns how many calls answered true (the layer was changed).
int edit(Page& page, const QSet<QString>& ids, const std::function<bool(Layer&)>& change);
// Takes the layers with these ids (and what is inside them) off the page;
// returns how many of the ids were removed.
int remove(Page& page, const QSet<QString>& ids);

inline QSet<QString> toSet(const QStringList& ids)
{
    return QSet<QString>(ids.cbegin(), ids.cend());
}

} // namespace LayerWalk
