#include "core/model/Layer.h"

#include <QHash>

#include <algorithm>

// What LayerList keeps with its shared storage so that a page need not be walked per
// edit: the number of layers in each subtree, and where each id lies.

namespace {

// The first slot holding an id, and whether another slot held it too when the index
// was made.
struct IdEntry {
    int slot = 0;
    bool repeated = false;
};

// Lists this short are looked through; an index would cost more than it saves.
constexpr int kLinearLimit = 8;

bool holds(const Layer& layer, const QString& id)
{
    return layer.id == id || layer.kind.children.slotHolding(id).has_value();
}

bool holdsOnce(const Layer& layer, const QString& id)
{
    return layer.id == id || layer.kind.children.slotHoldingOnce(id).has_value();
}

void addTree(QHash<QString, IdEntry>& entries, const Layer& layer, int slot)
{
    const auto it = entries.find(layer.id);
    if (it == entries.end())
        entries.insert(layer.id, IdEntry{slot, false});
    else if (it->slot != slot)
        it->repeated = true;
    for (const Layer& child : layer.kind.children)
        addTree(entries, child, slot);
}

} // namespace

namespace {

thread_local quint64 madeHere = 0;

} // namespace

quint64 LayerList::indexesMade() { return madeHere; }

// For each id in the list's tree, where it lies.
struct LayerList::IdIndex {
    QHash<QString, IdEntry> entries;
};

int LayerList::layerCount() const
{
    if (!m_d || !m_d->root)
        return 0;
    auto nodeCount = [](const Node& node) {
        int known = node.count.load(std::memory_order_relaxed);
        if (known < 0) {
            known = 1 + node.layer.kind.children.layerCount();
            node.count.store(known, std::memory_order_relaxed);
        }
        return known;
    };
    // Counts are written alike by every thread that finds them missing.
    auto chunkCount = [&](const auto& self, const Chunk& chunk) -> int {
        int known = chunk.count.load(std::memory_order_relaxed);
        if (known >= 0)
            return known;
        known = 0;
        for (const NodePtr& node : chunk.nodes)
            known += nodeCount(*node);
        for (const ChunkPtr& inner : chunk.chunks)
            known += self(self, *inner);
        chunk.count.store(known, std::memory_order_relaxed);
        return known;
    };
    return chunkCount(chunkCount, *m_d->root);
}

std::shared_ptr<const LayerList::IdIndex> LayerList::idIndex() const
{
    std::lock_guard lock(m_d->indexMutex);
    if (!m_d->index) {
        // Made only while no slot is changed (changes reset it), so it is exact.
        auto made = std::make_shared<IdIndex>();
        made->entries.reserve(layerCount()); // every id of the tree, so it never grows
        for (int i = 0; i < size(); ++i)
            addTree(made->entries, at(i), i);
        m_d->index = std::move(made);
        ++madeHere;
    }
    return m_d->index;
}

std::optional<int> LayerList::scanFor(const QString& id) const
{
    for (int i = 0; i < size(); ++i) {
        if (holds(at(i), id))
            return i;
    }
    return std::nullopt;
}

std::optional<int> LayerList::slotHoldingOnce(const QString& id) const
{
    bool indexed = false;
    if (size() > kLinearLimit) {
        std::lock_guard lock(m_d->indexMutex);
        indexed = m_d->index != nullptr;
    }
    if (indexed)
        return slotHolding(id);
    for (int i = 0; i < size(); ++i) {
        if (holdsOnce(at(i), id))
            return i;
    }
    return std::nullopt;
}

std::optional<int> LayerList::slotHolding(const QString& id) const
{
    if (size() <= kLinearLimit)
        return scanFor(id);
    const std::shared_ptr<const IdIndex> index = idIndex();
    // Slots left out of the index changed after it was made; every other slot holds
    // exactly the ids the index gives it, wherever inserts and removals moved it.
    const std::vector<int>& changed = m_d->unindexed;
    auto isChanged = [&changed](int slot) { return std::find(changed.begin(), changed.end(), slot) != changed.end(); };
    // Where a slot of the index is now; none when it was removed.
    auto movedTo = [this](int slot) -> std::optional<int> {
        for (const auto& [at, by] : m_d->shifts) {
            if (by < 0 && slot == at)
                return std::nullopt;
            if (slot >= at + (by < 0 ? 1 : 0))
                slot += by;
        }
        return slot;
    };
    std::optional<int> found;
    const auto entry = index->entries.constFind(id);
    if (entry != index->entries.constEnd()) {
        const std::optional<int> now = movedTo(entry->slot);
        if (now && !isChanged(*now))
            found = now;
        else if (entry->repeated) // an unchanged slot may hold it too
            return scanFor(id);
    }
    for (int slot : changed) {
        if ((!found || slot < *found) && slot < size() && holds(at(slot), id))
            found = slot;
    }
    return found;
}
