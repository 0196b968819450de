#include "core/model/Layer.h"

#include "core/model/CanonicalWriter.h"

#include <algorithm>

// Storage of LayerList: a tree of chunks of fan-out kFan over shared layer nodes (see
// Layer.h). Changes at one index copy the chunks on that index's path when another
// list shares them; changes of the list's shape (insert, remove, reorder) lay the
// slots out anew.

namespace {

template <typename Ptr> Ptr& unshared(Ptr& ptr)
{
    if (ptr.use_count() > 1)
        ptr = std::make_shared<typename Ptr::element_type>(*ptr);
    return ptr;
}

} // namespace

LayerList::LayerList(std::initializer_list<Layer> layers) : LayerList(std::vector<Layer>(layers)) {}

LayerList::LayerList(std::vector<Layer> layers)
{
    std::vector<NodePtr> made;
    made.reserve(layers.size());
    for (Layer& layer : layers)
        made.push_back(std::make_shared<Node>(std::move(layer)));
    rebuild(std::move(made));
}

std::vector<LayerList::NodePtr> LayerList::nodes() const
{
    std::vector<NodePtr> out;
    out.reserve(size_t(size()));
    for (int i = 0; i < size(); ++i)
        out.push_back(slot(i));
    return out;
}

// A new block laying out the slots; what was known of the whole list is gone.
void LayerList::rebuild(std::vector<NodePtr> slots)
{
    if (slots.empty()) {
        m_d.reset();
        return;
    }
    auto block = std::make_shared<Block>();
    block->size = int(slots.size());
    std::vector<ChunkPtr> level;
    for (size_t i = 0; i < slots.size(); i += kFan) {
        auto leaf = std::make_shared<Chunk>();
        const size_t end = std::min(slots.size(), i + kFan);
        leaf->nodes.assign(std::make_move_iterator(slots.begin() + qsizetype(i)),
                           std::make_move_iterator(slots.begin() + qsizetype(end)));
        level.push_back(std::move(leaf));
    }
    while (level.size() > 1) {
        std::vector<ChunkPtr> up;
        for (size_t i = 0; i < level.size(); i += kFan) {
            auto inner = std::make_shared<Chunk>();
            const size_t end = std::min(level.size(), i + kFan);
            inner->chunks.assign(std::make_move_iterator(level.begin() + qsizetype(i)),
                                 std::make_move_iterator(level.begin() + qsizetype(end)));
            up.push_back(std::move(inner));
        }
        level = std::move(up);
        block->shift += kBits;
    }
    block->root = std::move(level.front());
    m_d = std::move(block);
}

LayerList::Block& LayerList::detachedBlock()
{
    if (!m_d) {
        m_d = std::make_shared<Block>();
    } else if (m_d.use_count() > 1) {
        auto copy = std::make_shared<Block>();
        copy->root = m_d->root;
        copy->size = m_d->size;
        copy->shift = m_d->shift;
        // The copy holds the same layers, so what was known of them all still holds;
        // of the layers changed since, those found marked since need no looking at.
        const quint8 all = m_d->allMarks.load(std::memory_order_relaxed);
        copy->allMarks.store(all, std::memory_order_relaxed);
        for (int index : m_d->touched) {
            if ((slot(index)->marks.load(std::memory_order_relaxed) & all) != all)
                copy->touched.push_back(index);
        }
        {
            std::lock_guard lock(m_d->indexMutex);
            copy->index = m_d->index;
        }
        copy->unindexed = m_d->unindexed;
        m_d = std::move(copy);
    } else {
        m_d->signature.clear();
    }
    return *m_d;
}

LayerList::Block& LayerList::mutableBlock()
{
    Block& block = detachedBlock();
    block.allMarks.store(0, std::memory_order_relaxed);
    block.touched.clear();
    block.index.reset();
    block.unindexed.clear();
    return block;
}

LayerList::Block& LayerList::mutableBlockAt(int index)
{
    Block& block = detachedBlock();
    if (block.index && std::find(block.unindexed.begin(), block.unindexed.end(), index) == block.unindexed.end()) {
        // Past a few changed layers a new index is cheaper than looking at them all.
        if (block.unindexed.size() >= maxTouched) {
            block.index.reset();
            block.unindexed.clear();
        } else {
            block.unindexed.push_back(index);
        }
    }
    if (block.allMarks.load(std::memory_order_relaxed) == 0)
        return block;
    // Past a few changed layers a whole pass is as cheap as looking them up.
    if (block.touched.size() >= maxTouched) {
        block.allMarks.store(0, std::memory_order_relaxed);
        block.touched.clear();
    } else if (std::find(block.touched.begin(), block.touched.end(), index) == block.touched.end()) {
        block.touched.push_back(index);
    }
    return block;
}

// The slot at `index` in chunks this block alone holds; the counts on its way are
// forgotten, since the layer in it is about to change.
LayerList::NodePtr& LayerList::mutableSlot(Block& block, int index)
{
    ChunkPtr* chunk = &block.root;
    for (int shift = block.shift;; shift -= kBits) {
        Chunk& here = *unshared(*chunk);
        here.count.store(-1, std::memory_order_relaxed);
        if (shift == 0)
            return here.nodes[size_t(index & kMask)];
        chunk = &here.chunks[size_t((index >> shift) & kMask)];
    }
}

Layer& LayerList::mutableLayer(NodePtr& node)
{
    // Only this list's (already detached) chunk holds the slot, so a count of one means
    // no other list shares the layer.
    if (node.use_count() > 1) {
        node = std::make_shared<Node>(node->layer);
    } else {
        node->signature.clear();
        node->marks.store(0, std::memory_order_relaxed);
        node->count.store(-1, std::memory_order_relaxed);
    }
    return node->layer;
}

void LayerList::append(Layer layer)
{
    // The new slot is unknown to the index and to the marks; the rest keep theirs.
    Block& block = detachedBlock();
    const int index = block.size;
    if (block.index)
        block.unindexed.push_back(index);
    if (block.unindexed.size() > maxTouched) {
        block.index.reset();
        block.unindexed.clear();
    }
    block.allMarks.store(0, std::memory_order_relaxed);
    block.touched.clear();
    if (!block.root) {
        block.root = std::make_shared<Chunk>();
        block.shift = 0;
    } else if (index == (kFan << block.shift)) {
        auto up = std::make_shared<Chunk>();
        up->chunks.push_back(std::move(block.root));
        block.root = std::move(up);
        block.shift += kBits;
    }
    ChunkPtr* chunk = &block.root;
    for (int shift = block.shift;; shift -= kBits) {
        Chunk& here = *unshared(*chunk);
        here.count.store(-1, std::memory_order_relaxed);
        if (shift == 0) {
            here.nodes.push_back(std::make_shared<Node>(std::move(layer)));
            break;
        }
        const size_t at = size_t((index >> shift) & kMask);
        if (at == here.chunks.size())
            here.chunks.push_back(std::make_shared<Chunk>());
        chunk = &here.chunks[at];
    }
    ++block.size;
}

void LayerList::insert(int index, Layer layer)
{
    std::vector<NodePtr> slots = nodes();
    const int at = std::clamp(index, 0, int(slots.size()));
    slots.insert(slots.begin() + at, std::make_shared<Node>(std::move(layer)));
    rebuild(std::move(slots));
}

void LayerList::replace(int index, Layer layer)
{
    mutableSlot(mutableBlockAt(index), index) = std::make_shared<Node>(std::move(layer));
}

void LayerList::removeAt(int index)
{
    std::vector<NodePtr> slots = nodes();
    slots.erase(slots.begin() + index);
    rebuild(std::move(slots));
}

Layer LayerList::takeAt(int index)
{
    Layer layer = at(index);
    removeAt(index);
    return layer;
}

void LayerList::clear()
{
    m_d.reset();
}

void LayerList::reorder(const QList<int>& order)
{
    std::vector<NodePtr> slots;
    slots.reserve(size_t(order.size()));
    for (int index : order)
        slots.push_back(slot(index));
    rebuild(std::move(slots));
}

std::vector<Layer> LayerList::items() const
{
    return std::vector<Layer>(begin(), end());
}

bool LayerList::hasMark(int index, Mark mark) const
{
    return slot(index)->marks.load(std::memory_order_relaxed) & quint8(mark);
}

void LayerList::setMark(int index, Mark mark) const
{
    slot(index)->marks.fetch_or(quint8(mark), std::memory_order_relaxed);
}

std::vector<int> LayerList::mayLack(Mark mark) const
{
    if (!m_d)
        return {};
    if (m_d->allMarks.load(std::memory_order_relaxed) & quint8(mark))
        return m_d->touched;
    std::vector<int> all(size_t(m_d->size));
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    return all;
}

void LayerList::setMarkThroughout(Mark mark) const
{
    if (m_d)
        m_d->allMarks.fetch_or(quint8(mark), std::memory_order_relaxed);
}

bool LayerList::sharesLayerWith(int index, const LayerList& other, int otherIndex) const
{
    return m_d && other.m_d && slot(index) == other.slot(otherIndex);
}

QByteArray LayerList::signature() const
{
    if (!m_d || m_d->size == 0) {
        static const QByteArray empty = [] {
            CanonicalWriter writer;
            writer.write(qint32(0));
            return writer.result();
        }();
        return empty;
    }
    std::lock_guard lock(m_d->signatureMutex);
    if (m_d->signature.isEmpty()) {
        CanonicalWriter writer;
        writer.write(qint32(m_d->size));
        for (int i = 0; i < m_d->size; ++i) {
            const NodePtr& node = slot(i);
            std::lock_guard nodeLock(node->signatureMutex);
            if (node->signature.isEmpty()) {
                CanonicalWriter one;
                one.write(node->layer);
                node->signature = one.result();
            }
            writer.writeBytes(node->signature);
        }
        m_d->signature = writer.result();
    }
    return m_d->signature;
}

bool operator==(const LayerList& a, const LayerList& b)
{
    if (a.m_d == b.m_d)
        return true;
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!a.sharesLayerWith(i, b, i) && !(a.at(i) == b.at(i)))
            return false;
    }
    return true;
}
