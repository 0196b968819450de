/*
 * Implements Page's look-ups and edits on its nested layer lists. Each search runs through
 * findPath, which asks a list for the slot holding an id and goes down into that layer's children,
 * recording one index per level. The resulting index path (a Place) drives the derived queries:
 * ancestors, absolute origins, the holding list and the layer itself. Changes walk the same path
 * through mutableListAt, which uses non-const access, so no list is searched a second time.
 * reparent is built from removeLayer and insertLayer, and it keeps the moved layers' page
 * positions by rebasing their frame origins.
 */
#include "core/model/Page.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

using IndexPath = Page::Place;

// The indexes down to the first layer with the id in page order; each list on the
// way says which of its layers holds the id without walking its other layers.
// `once`: a single look-up, which makes no id index where a list has none.
bool findPath(const LayerList& list, const QString& id, IndexPath& path, bool once = false)
{
    // Each round appends the slot's index. When the layer there has the id the search ends;
    // otherwise the id lies below it, so the search goes into its children. An id at
    // layers[2].children[0] gives the path [2, 0].
    const LayerList* level = &list;
    while (const std::optional<int> slot = once ? level->slotHoldingOnce(id) : level->slotHolding(id)) {
        path.append(*slot);
        const Layer& layer = level->at(*slot);
        if (layer.id == id)
            return true;
        level = &layer.kind.children;
    }
    // The search stops when a list reports no slot. The partial path is then left behind, and
    // pathTo discards it.
    return false;
}

std::optional<IndexPath> pathTo(const LayerList& layers, const QString& id)
{
    IndexPath path;
    path.reserve(4); // one allocation for most trees' depths
    if (findPath(layers, id, path))
        return path;
    return std::nullopt;
}

const Layer* layerIn(const LayerList& layers, const QString& layerID, bool once)
{
    IndexPath path;
    path.reserve(4);
    if (!findPath(layers, layerID, path, once))
        return nullptr;
    const LayerList* list = &layers;
    // Every index but the last picks a parent whose children hold the next level, and the last
    // index picks the layer within that list.
    for (int depth = 0; depth + 1 < path.size(); ++depth)
        list = &list->at(path[depth]).kind.children;
    return &list->at(path.last());
}

// The list holding the layer at `path` (all but its last index), detached for change.
LayerList& mutableListAt(LayerList& layers, const IndexPath& path)
{
    LayerList* list = &layers;
    // Non-const indexing on the way, so the returned list can be changed in place. Indexes are not
    // checked, so the path must be one that findPath or listAt has just confirmed.
    for (int depth = 0; depth + 1 < path.size(); ++depth)
        list = &(*list)[path[depth]].kind.children;
    return *list;
}

// Preorder: each layer is followed by its whole subtree, and siblings follow list order, bottom
// first.
void appendInOrder(const LayerList& list, QList<Layer>& out)
{
    for (const Layer& layer : list) {
        out.append(layer);
        appendInOrder(layer.kind.children, out);
    }
}

} // namespace

Page::Page() : Page(QString()) {}

Page::Page(QString pageName) : Page(std::move(pageName), Layer::newID()) {}

Page::Page(QString pageName, QString pageID) : id(std::move(pageID)), name(std::move(pageName)) {}

const Layer* Page::find(const QString& layerID) const { return layerIn(layers, layerID, false); }

const Layer* Page::findOnce(const QString& layerID) const { return layerIn(layers, layerID, true); }

std::optional<Layer> Page::layer(const QString& layerID) const
{
    if (const Layer* found = find(layerID))
        return *found;
    return std::nullopt;
}

// For a path [2, 0, 1] the ids are those of the layers at [2] and [2, 0]. The last index is the
// layer itself, so it is left out.
QStringList Page::ancestors(const QString& layerID) const
{
    QStringList ids;
    const auto path = pathTo(layers, layerID);
    if (!path)
        return ids;
    const LayerList* list = &layers;
    for (int depth = 0; depth + 1 < path->size(); ++depth) {
        const Layer& ancestor = list->at((*path)[depth]);
        ids.append(ancestor.id);
        list = &ancestor.kind.children;
    }
    return ids;
}

bool Page::lockedWithin(const QString& id) const
{
    // An unknown id is never reported as locked, even when one of its ids looks like a locked
    // ancestor's.
    const Layer* layer = find(id);
    if (!layer)
        return false;
    if (layer->locked)
        return true;
    // Each ancestor is found again by id, one search per level.
    for (const QString& ancestor : ancestors(id)) {
        const Layer* above = find(ancestor);
        if (above && above->locked)
            return true;
    }
    return false;
}

// The direct parent is the last ancestor. None covers both a top-level layer and an unknown id.
std::optional<QString> Page::parentOf(const QString& layerID) const
{
    const QStringList chain = ancestors(layerID);
    if (chain.isEmpty())
        return std::nullopt;
    return chain.last();
}

// Returns a copy of the list, not a view into the page.
LayerList Page::children(const std::optional<QString>& parent) const
{
    if (!parent)
        return layers;
    const Layer* found = find(*parent);
    return found ? found->kind.children : LayerList();
}

QList<Layer> Page::layersInOrder() const
{
    QList<Layer> out;
    appendInOrder(layers, out);
    return out;
}

int Page::layerCount() const
{
    return layers.layerCount();
}

QSet<QString> Page::imageRefs() const
{
    QSet<QString> keys;
    // Only top-level layers are walked here, and each contributes through its own imageRefs.
    for (const Layer& layer : layers) {
        for (const QString& key : layer.imageRefs())
            keys.insert(key);
    }
    return keys;
}

bool Page::isInside(const QString& layerID, const QString& container) const
{
    return ancestors(layerID).contains(container);
}

QRectF Page::absoluteFrames(const QSet<QString>& ids) const
{
    // The QRectF starts null, and uniting a null rectangle gives the other one, so the first found
    // frame becomes the start.
    QRectF united;
    for (const QString& id : ids) {
        const Layer* layer = find(id);
        if (const std::optional<QPointF> origin = layer ? absoluteOrigin(id) : std::nullopt)
            united = united.united(QRectF(*origin, layer->frame.size()));
    }
    return united;
}

std::optional<QPointF> Page::absoluteOrigin(const QString& layerID) const
{
    const auto path = pathTo(layers, layerID);
    if (!path)
        return std::nullopt;
    QPointF origin;
    const LayerList* list = &layers;
    // The path includes the layer itself, so its own origin is added last. A parent at (10, 20)
    // with a child at (5, 5) gives (15, 25).
    for (int index : *path) {
        const Layer& step = list->at(index);
        origin += step.frame.topLeft();
        list = &step.kind.children;
    }
    return origin;
}

QList<Layer> Page::artboards() const
{
    QList<Layer> boards;
    QList<Layer> nested;
    // Top-level artboards are collected in order and nested ones separately, so every top-level
    // artboard comes before any nested one.
    for (const Layer& top : layers) {
        if (top.isArtboard)
            boards.append(top);
        QList<Layer> below;
        appendInOrder(top.kind.children, below);
        for (const Layer& layer : below) {
            if (layer.isArtboard)
                nested.append(layer);
        }
    }
    return boards + nested;
}

std::optional<QString> Page::artboard(QPointF point) const
{
    // Walked in place, depth first in page order: the last artboard that holds the point
    // wins. A copy of every layer in order took a paste of 10,000 shapes half a second.
    std::optional<QString> hit;
    const std::function<void(const LayerList&)> visit = [&](const LayerList& list) {
        for (const Layer& layer : list) {
            if (layer.isArtboard) {
                const auto origin = absoluteOrigin(layer.id);
                // absoluteOrigin searches from the top for each artboard met. A later hit in
                // depth-first order overwrites an earlier one.
                if (origin && QRectF(*origin, layer.frame.size()).contains(point))
                    hit = layer.id;
            }
            visit(layer.kind.children);
        }
    };
    visit(layers);
    return hit;
}

std::optional<QString> Page::artboard(const QString& containingLayer) const
{
    const QStringList chain = ancestors(containingLayer);
    // The walk runs from the direct parent upwards, so the nearest artboard wins. The layer itself
    // is never considered.
    for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
        const Layer* ancestor = find(*it);
        if (ancestor && ancestor->isArtboard)
            return *it;
    }
    return std::nullopt;
}

bool Page::updateLayer(const QString& layerID, const std::function<void(Layer&)>& change)
{
    const auto path = pathTo(layers, layerID);
    if (!path)
        return false;
    // The change runs on a reference inside the list, with no copy made.
    change(mutableListAt(layers, *path)[path->last()]);
    return true;
}

int Page::updateLayers(const QStringList& ids, const std::function<void(Layer&, int)>& change)
{
    // Every layer is found before the first change: changes drop the page's id index after
    // a few, so a search after each change would make it again and again.
    std::vector<std::optional<IndexPath>> found(size_t(ids.size()));
    QSet<QString> seen;
    seen.reserve(ids.size());
    for (int i = 0; i < ids.size(); ++i) {
        // A repeated id gets a path only at its first position. The later positions stay none and
        // are skipped, so each layer changes once.
        if (!seen.contains(ids[i])) {
            seen.insert(ids[i]);
            found[size_t(i)] = pathTo(layers, ids[i]);
        }
    }
    int changed = 0;
    for (int i = 0; i < ids.size(); ++i) {
        std::optional<IndexPath>& path = found[size_t(i)];
        if (!path)
            continue;
        // A change that rearranged the children of a layer on the way leaves the places
        // found below it stale: those layers are looked up again.
        const Layer* there = layerAt(*path);
        // layerAt returns null when a reshaped tree no longer reaches this place, which also
        // forces a fresh search.
        if (!there || there->id != ids[i])
            path = pathTo(layers, ids[i]);
        if (!path)
            continue;
        // Changed on a copy that then takes the layer's place, so that a layer keeping its
        // ids keeps the id index good for the lookups after this change.
        LayerList& list = mutableListAt(layers, *path);
        Layer value = list.at(path->last());
        change(value, i);
        list.replace(path->last(), std::move(value));
        ++changed;
    }
    return changed;
}

std::optional<Page::Place> Page::placeOf(const QString& layerID) const { return pathTo(layers, layerID); }

const LayerList* Page::listAt(const Place& place) const
{
    const LayerList* list = &layers;
    // Every index is range-checked. An empty place never enters the loop and gives null.
    for (int depth = 0; depth < place.size(); ++depth) {
        const int index = place[depth];
        if (index < 0 || index >= list->size())
            return nullptr;
        if (depth + 1 == place.size())
            return list;
        list = &list->at(index).kind.children;
    }
    return nullptr;
}

LayerList* Page::listAt(const Place& place)
{
    // The const version validates the place first, because mutableListAt indexes without checks.
    if (!std::as_const(*this).listAt(place))
        return nullptr;
    return &mutableListAt(layers, place);
}

const Layer* Page::layerAt(const Place& place) const
{
    const LayerList* list = listAt(place);
    // listAt is null for an empty place, so place.last() is only read on a non-empty one.
    return list ? &list->at(place.last()) : nullptr;
}

std::optional<Page::Removal> Page::removeLayer(const QString& layerID)
{
    const auto path = pathTo(layers, layerID);
    if (!path)
        return std::nullopt;
    Removal removal;
    // The parent is read before takeAt, while the layer can still be found.
    removal.parent = parentOf(layerID);
    removal.index = path->last();
    removal.layer = mutableListAt(layers, *path).takeAt(path->last());
    return removal;
}

bool Page::insertLayer(const Layer& newLayer, const std::optional<QString>& parent, int index)
{
    if (!parent) {
        layers.insert(index, newLayer);
        return true;
    }
    const auto path = pathTo(layers, *parent);
    if (!path)
        return false;
    Layer& container = mutableListAt(layers, *path)[path->last()];
    // A layer that cannot hold children refuses the insert and leaves the page unchanged.
    if (!container.kind.hasChildren())
        return false;
    container.kind.children.insert(index, newLayer);
    return true;
}

bool Page::reparent(const QStringList& ids, const std::optional<QString>& parent, int index)
{
    if (parent) {
        const Layer* container = find(*parent);
        if (!container || !container->kind.hasChildren())
            return false;
    }
    // The movers in page order, without those inside another mover (they move along).
    const QSet<QString> wanted(ids.begin(), ids.end());
    QStringList movers;
    for (const Layer& layer : layersInOrder()) {
        // The parent and any ancestor of the parent are skipped, so no mover contains the parent
        // and the parent survives the removals.
        if (!wanted.contains(layer.id) || (parent && (layer.id == *parent || isInside(*parent, layer.id))))
            continue;
        const QStringList chain = ancestors(layer.id);
        if (std::none_of(chain.begin(), chain.end(), [&](const QString& a) { return wanted.contains(a); }))
            movers.append(layer.id);
    }
    if (movers.isEmpty())
        return false;

    const LayerList before = layers;
    // The index counts in the children before the move, and each mover already below it there
    // frees one slot. For siblings A B C D, moving A and B to index 3 gives target 1, and the
    // result is C A B D.
    int target = index;
    const LayerList siblings = children(parent);
    for (const QString& mover : movers) {
        const auto where = std::find_if(siblings.begin(), siblings.end(), [&](const Layer& l) { return l.id == mover; });
        if (where != siblings.end() && int(where - siblings.begin()) < index)
            --target;
    }
    // A layer that changes parent keeps its absolute origin; one that stays keeps its frame.
    QList<std::pair<Layer, std::optional<QPointF>>> moved;
    for (const QString& mover : movers) {
        const bool staysInParent = parentOf(mover) == parent;
        // The origin is read while the mover is still on the page, before its removal.
        const std::optional<QPointF> origin = staysInParent ? std::nullopt : absoluteOrigin(mover);
        moved.append({removeLayer(mover)->layer, origin});
    }
    // The parent always exists here, since movers containing it were filtered out, so
    // dereferencing is sound.
    const QPointF base = parent ? *absoluteOrigin(*parent) : QPointF();
    // The target is clamped to the children left after the removals.
    target = std::clamp(target, 0, children(parent).size());
    for (auto& [layer, origin] : moved) {
        if (origin)
            layer.frame.moveTopLeft(*origin - base);
        // Increasing indexes keep the movers' page order among themselves.
        insertLayer(layer, parent, target++);
    }
    // The snapshot comparison reports true only when the tree actually differs, so a move back
    // into the same place gives false.
    return !(layers == before);
}

QString Page::contentSignature() const
{
    // The signature bytes are turned into hex text.
    return QString::fromLatin1(layers.signature().toHex());
}
