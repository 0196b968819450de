#include "core/model/Layer.h"

#include "core/model/CanonicalWriter.h"
#include "core/model/SlotPool.h"

#include <algorithm>

// Storage of LayerList: a tree of chunks of fan-out kFan over shared layer nodes (see
// Layer.h). Changes at one index copy the chunks on that index's path when another
// list shares them; inserting and removing move the later slots along their leaves;
// reordering lays the slots out anew.

namespace {

template <typename Ptr> Ptr& unshared(Ptr& ptr)
{
    if (ptr.use_count() > 1)
        ptr = std::make_shared<typename Ptr::element_type>(*ptr);
    return ptr;
}

// Whether two layers hold the same ids, their own and their descendants', in the same
// places. Children that share storage, as an edit's copy of a group does, need no walk.
bool sameIDs(const Layer& a, const Layer& b)
{
    if (a.id != b.id)
        return false;
    const LayerList& x = a.kind.children;
    const LayerList& y = b.kind.children;
    if (x.sharesStorageWith(y))
        return true;
    if (x.size() != y.size())
        return false;
    for (int i = 0; i < x.size(); ++i) {
        if (!x.sharesLayerWith(i, y, i) && !sameIDs(x.at(i), y.at(i)))
            return false;
    }
    return true;
}

// Nodes come from a pool of their own: an edit of every layer of a large page makes as
// many nodes at once, and the heap would fault them in page by page.
template <typename Node, typename Value> std::shared_ptr<Node> makeNode(Value&& layer)
{
    return std::allocate_shared<Node>(PooledAllocator<Node>(), std::forward<Value>(layer));
}

} // namespace

void LayerList::keepRoomFor(qsizetype layers)
{
    // A node's slot holds the node and its shared-pointer counts, in steps of 64 bytes.
    constexpr std::size_t slot = (sizeof(Node) + 16 + 63) / 64 * 64;
    // One slab more than the nodes fill: each slab loses its header and a slot's remnant,
    // and the threads copying at once each hold a few dozen slots taken ahead, so the
    // copies of every layer need slightly more than the nodes' own bytes.
    const std::size_t nodes = std::size_t(std::max<qsizetype>(layers, 0)) * slot;
    SlotPool::keepSpare(nodes > 0 ? nodes + SlotPool::kSlabBytes : 0);
}

LayerList::LayerList(std::initializer_list<Layer> layers) : LayerList(std::vector<Layer>(layers)) {}

LayerList::LayerList(std::vector<Layer> layers)
{
    Made made;
    made.reserve(int(layers.size()));
    for (Layer& layer : layers)
        made.push(makeNode<Node>(std::move(layer)));
    rebuild(std::move(made));
}

void LayerList::Made::pushCopy(NodePtr node)
{
    const quint8 marks = m_marks & node->marks.load(std::memory_order_relaxed);
    push(std::move(node));
    m_marks = marks;
}

void LayerList::Made::push(NodePtr node)
{
    m_marks = 0;
    if (m_leaves.empty() || m_leaves.back()->nodes.size() == size_t(kFan)) {
        auto leaf = std::make_shared<Chunk>();
        leaf->nodes.reserve(kFan);
        m_leaves.push_back(std::move(leaf));
    }
    m_leaves.back()->nodes.push_back(std::move(node));
    ++m_size;
}

void LayerList::Made::join(Made other)
{
    Q_ASSERT(m_size % kFan == 0);
    if (other.m_size == 0)
        return;
    m_marks &= other.m_marks;
    m_leaves.insert(m_leaves.end(), std::make_move_iterator(other.m_leaves.begin()),
                    std::make_move_iterator(other.m_leaves.end()));
    m_size += other.m_size;
}

LayerList::NodePtr LayerList::Made::take(int index)
{
    return std::move(m_leaves[size_t(index >> kBits)]->nodes[size_t(index & kMask)]);
}

// A new block laying out the slots; what was known of the whole list is gone.
void LayerList::rebuild(Made made)
{
    if (made.m_size == 0) {
        m_d.reset();
        return;
    }
    auto block = std::make_shared<Block>();
    block->size = made.m_size;
    // A list made of copies alone knows the facts each copy's record holds.
    block->allMarks.store(made.m_marks, std::memory_order_relaxed);
    std::vector<ChunkPtr> level = std::move(made.m_leaves);
    while (level.size() > 1) {
        std::vector<ChunkPtr> up;
        up.reserve((level.size() + kFan - 1) / kFan);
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
        copy->shifts = m_d->shifts;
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
    block.shifts.clear();
    return block;
}

LayerList::Block& LayerList::mutableBlockAt(int index, bool idsKept)
{
    Block& block = detachedBlock();
    if (block.index && !idsKept
        && std::find(block.unindexed.begin(), block.unindexed.end(), index) == block.unindexed.end())
        block.unindexed.push_back(index);
    // Past a few changed layers a new index is cheaper than looking at them all.
    if (block.unindexed.size() + block.shifts.size() > maxTouched) {
        block.index.reset();
        block.unindexed.clear();
        block.shifts.clear();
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

// The index follows the slots that move; the marks of the whole list are forgotten.
LayerList::Block& LayerList::reshapedBlock(int index, int by)
{
    Block& block = detachedBlock();
    block.allMarks.store(0, std::memory_order_relaxed);
    block.touched.clear();
    if (!block.index)
        return block;
    std::vector<int> moved;
    for (int slot : block.unindexed) {
        if (by < 0 && slot == index)
            continue;
        moved.push_back(slot >= index + (by < 0 ? 1 : 0) ? slot + by : slot);
    }
    if (by > 0)
        moved.push_back(index);
    block.unindexed = std::move(moved);
    if (by < 0 || index < block.size) // a slot added at the end moves none
        block.shifts.emplace_back(index, by);
    if (block.unindexed.size() + block.shifts.size() > maxTouched) {
        block.index.reset();
        block.unindexed.clear();
        block.shifts.clear();
    }
    return block;
}

// The leaf holding `index` in chunks this block alone holds; the counts on its way are
// forgotten, since a slot in it is about to change.
LayerList::Chunk& LayerList::mutableLeaf(Block& block, int index)
{
    ChunkPtr* chunk = &block.root;
    for (int shift = block.shift;; shift -= kBits) {
        Chunk& here = *unshared(*chunk);
        here.count.store(-1, std::memory_order_relaxed);
        if (shift == 0)
            return here;
        chunk = &here.chunks[size_t((index >> shift) & kMask)];
    }
}

LayerList::NodePtr& LayerList::mutableSlot(Block& block, int index)
{
    return mutableLeaf(block, index).nodes[size_t(index & kMask)];
}

// A new last slot; the tree grows a level when it is full.
void LayerList::pushSlot(Block& block, NodePtr node)
{
    const int index = block.size;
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
            here.nodes.push_back(std::move(node));
            break;
        }
        const size_t at = size_t((index >> shift) & kMask);
        if (at == here.chunks.size())
            here.chunks.push_back(std::make_shared<Chunk>());
        chunk = &here.chunks[at];
    }
    ++block.size;
}

// Drops the last slot, and chunks left empty; the tree loses a level when its root
// holds one chunk.
void LayerList::popSlot(Block& block)
{
    auto pop = [](const auto& self, ChunkPtr& chunk, int shift) -> bool {
        Chunk& here = *unshared(chunk);
        here.count.store(-1, std::memory_order_relaxed);
        if (shift == 0) {
            here.nodes.pop_back();
            return here.nodes.empty();
        }
        if (self(self, here.chunks.back(), shift - kBits))
            here.chunks.pop_back();
        return here.chunks.empty();
    };
    if (pop(pop, block.root, block.shift))
        block.root.reset();
    --block.size;
    while (block.shift > 0 && block.root->chunks.size() == 1) {
        ChunkPtr only = block.root->chunks.front();
        block.root = std::move(only);
        block.shift -= kBits;
    }
}

Layer& LayerList::mutableLayer(NodePtr& node)
{
    // Only this list's (already detached) chunk holds the slot, so a count of one means
    // no other list shares the layer.
    if (node.use_count() > 1) {
        node = makeNode<Node>(node->layer);
    } else {
        node->signature.clear();
        node->marks.store(0, std::memory_order_relaxed);
        node->count.store(-1, std::memory_order_relaxed);
    }
    return node->layer;
}

void LayerList::append(Layer layer)
{
    Block& block = reshapedBlock(size(), 1);
    pushSlot(block, makeNode<Node>(std::move(layer)));
}

// The slots after `index` move up one, leaf by leaf, from the last leaf down.
void LayerList::insert(int index, Layer layer)
{
    insertSlot(index, makeNode<Node>(std::move(layer)));
}

void LayerList::insertSlot(int index, NodePtr node)
{
    const int at = std::clamp(index, 0, size());
    Block& block = reshapedBlock(at, 1);
    pushSlot(block, nullptr);
    int start = (block.size - 1) & ~kMask;
    Chunk* leaf = &mutableLeaf(block, block.size - 1);
    for (;;) {
        std::vector<NodePtr>& nodes = leaf->nodes;
        const int from = std::max(at, start) - start;
        std::move_backward(nodes.begin() + from, nodes.end() - 1, nodes.end());
        if (at >= start) {
            nodes[size_t(at - start)] = std::move(node);
            return;
        }
        Chunk* previous = &mutableLeaf(block, start - 1);
        nodes.front() = std::move(previous->nodes.back());
        leaf = previous;
        start -= kFan;
    }
}

void LayerList::replace(int index, Layer layer)
{
    const bool idsKept = sameIDs(at(index), layer);
    mutableSlot(mutableBlockAt(index, idsKept), index) = makeNode<Node>(std::move(layer));
}

// The slots after `index` move down one, leaf by leaf, and the last slot goes.
void LayerList::removeAt(int index)
{
    Block& block = reshapedBlock(index, -1);
    int start = index & ~kMask;
    Chunk* leaf = &mutableLeaf(block, index);
    int hole = index - start;
    for (;;) {
        std::vector<NodePtr>& nodes = leaf->nodes;
        std::move(nodes.begin() + hole + 1, nodes.end(), nodes.begin() + hole);
        start += kFan;
        if (start >= block.size)
            break;
        Chunk* next = &mutableLeaf(block, start);
        nodes.back() = std::move(next->nodes.front());
        leaf = next;
        hole = 0;
    }
    popSlot(block);
    if (block.size == 0)
        m_d.reset();
}

void LayerList::replace(int index, const LayerList& from, int fromIndex)
{
    NodePtr node = from.slot(fromIndex);
    const bool idsKept = sameIDs(at(index), node->layer);
    mutableSlot(mutableBlockAt(index, idsKept), index) = std::move(node);
}

void LayerList::append(const LayerList& from, int fromIndex)
{
    NodePtr node = from.slot(fromIndex);
    Block& block = reshapedBlock(size(), 1);
    pushSlot(block, std::move(node));
}

LayerList::NodePtr LayerList::Made::changedCopy(const NodePtr& old, const std::function<quint8(Layer&)>& change)
{
    NodePtr node = makeNode<Node>(old->layer);
    const quint8 kept = change(node->layer);
    node->marks.store(old->marks.load(std::memory_order_relaxed) & kept, std::memory_order_relaxed);
    if (node->layer.kind.children.sharesStorageWith(old->layer.kind.children)
        || (node->layer.kind.children.isEmpty() && old->layer.kind.children.isEmpty()))
        node->count.store(old->count.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return node;
}

void LayerList::Made::addChanged(const LayerList& from, int fromIndex, const std::function<quint8(Layer&)>& change)
{
    pushCopy(changedCopy(from.slot(fromIndex), change));
}

void LayerList::Made::addEachChanged(const LayerList& from, const std::function<quint8(Layer&)>& change,
                                     const std::function<void(int, const std::function<void(int)>&)>& runAll)
{
    const int count = from.size();
    // The last leaf is filled here, then each further leaf is made whole by one body.
    int done = 0;
    while (done < count && (m_size & kMask) != 0)
        addChanged(from, done++, change);
    const int leaves = (count - done + kFan - 1) / kFan;
    const size_t first = m_leaves.size();
    m_leaves.resize(first + size_t(leaves));
    std::atomic<quint8> marks = m_marks;
    runAll(leaves, [&](int k) {
        auto leaf = std::make_shared<Chunk>();
        const int start = done + k * kFan;
        const int end = std::min(count, start + kFan);
        const SlotPool::Ahead ahead(end - start);
        leaf->nodes.reserve(kFan);
        quint8 leafMarks = 0xff;
        for (int i = start; i < end; ++i) {
            leaf->nodes.push_back(changedCopy(from.slot(i), change));
            leafMarks &= leaf->nodes.back()->marks.load(std::memory_order_relaxed);
        }
        marks.fetch_and(leafMarks, std::memory_order_relaxed);
        m_leaves[first + size_t(k)] = std::move(leaf);
    });
    m_size += count - done;
    m_marks = marks.load(std::memory_order_relaxed);
}

LayerList::LayerList(Made made)
{
    rebuild(std::move(made));
}

bool LayerList::updateEach(const std::vector<int>& indexes, const std::function<quint8(Layer&)>& change,
                           std::vector<int>* changed)
{
    const auto inTurn = [](int count, const std::function<void(int)>& body) {
        for (int k = 0; k < count; ++k)
            body(k);
    };
    return updateEach(indexes, change, inTurn, changed);
}

bool LayerList::updateEach(const std::vector<int>& indexes, const std::function<quint8(Layer&)>& change,
                           const Runner& runAll, std::vector<int>* changed)
{
    // Each copy is made, changed and compared apart from the others, and knows whether it
    // keeps its ids: putting the changed ones in is all that is left to this thread.
    std::vector<NodePtr> made(indexes.size());
    std::vector<char> idsKept(indexes.size(), 0);
    runAll(int(indexes.size()), [&](int k) {
        const NodePtr& old = slot(indexes[size_t(k)]);
        NodePtr node = makeNode<Node>(old->layer);
        const quint8 kept = change(node->layer);
        if (node->layer == old->layer)
            return;
        idsKept[size_t(k)] = sameIDs(old->layer, node->layer) ? 1 : 0;
        node->marks.store(old->marks.load(std::memory_order_relaxed) & kept, std::memory_order_relaxed);
        if (node->layer.kind.children.sharesStorageWith(old->layer.kind.children)
            || (node->layer.kind.children.isEmpty() && old->layer.kind.children.isEmpty()))
            node->count.store(old->count.load(std::memory_order_relaxed), std::memory_order_relaxed);
        made[size_t(k)] = std::move(node);
    });
    return putChanged(indexes, made, idsKept, changed);
}

bool LayerList::putChanged(const std::vector<int>& indexes, std::vector<NodePtr>& made,
                           const std::vector<char>& idsKept, std::vector<int>* changed)
{
    Block* block = nullptr;
    Chunk* leaf = nullptr;
    int leafStart = -1;
    // The changed layers that lack a fact the whole list was known to hold.
    std::vector<int> lacking;
    for (size_t k = 0; k < indexes.size(); ++k) {
        if (!made[k])
            continue;
        const int index = indexes[k];
        NodePtr node = std::move(made[k]);
        const quint8 marks = node->marks.load(std::memory_order_relaxed);
        if (!block)
            block = &detachedBlock();
        const quint8 all = block->allMarks.load(std::memory_order_relaxed);
        if ((marks & all) != all)
            lacking.push_back(index);
        if (block->index && idsKept[k] == 0
            && std::find(block->unindexed.begin(), block->unindexed.end(), index) == block->unindexed.end())
            block->unindexed.push_back(index);
        if (block->unindexed.size() + block->shifts.size() > maxTouched) {
            block->index.reset();
            block->unindexed.clear();
            block->shifts.clear();
        }
        // One walk down the tree for each leaf the changes reach.
        if ((index & ~kMask) != leafStart) {
            leaf = &mutableLeaf(*block, index);
            leafStart = index & ~kMask;
        }
        leaf->nodes[size_t(index & kMask)] = std::move(node);
        if (changed)
            changed->push_back(index);
    }
    if (!block)
        return false;
    // A changed layer still holding every fact known of the whole list needs no second
    // look; the others are looked at again, or, past a few, the whole list is.
    if (!lacking.empty() && block->allMarks.load(std::memory_order_relaxed) != 0) {
        if (block->touched.size() + lacking.size() > maxTouched) {
            block->allMarks.store(0, std::memory_order_relaxed);
            block->touched.clear();
        } else {
            for (int index : lacking) {
                if (std::find(block->touched.begin(), block->touched.end(), index) == block->touched.end())
                    block->touched.push_back(index);
            }
        }
    }
    return true;
}

Layer LayerList::takeAt(int index)
{
    Layer layer = at(index);
    removeAt(index);
    return layer;
}

namespace {

// Changes of shape this few are made one by one, each keeping the id index.
constexpr size_t kFewShapeChanges = 8;

} // namespace

LayerList LayerList::takeEach(const std::vector<int>& indexes)
{
    LayerList taken;
    if (indexes.empty())
        return taken;
    // Every layer (the indexes ascending, each once): the list goes out whole, its storage
    // with what is known of it (marks, id index) shared rather than laid out again.
    if (indexes.size() == size_t(size())) {
        std::swap(taken.m_d, m_d);
        return taken;
    }
    if (indexes.size() <= kFewShapeChanges) {
        for (int index : indexes)
            taken.append(*this, index);
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
            removeAt(*it);
        return taken;
    }
    Made kept;
    Made out;
    kept.reserve(size() - std::min(size(), int(indexes.size())));
    out.reserve(int(indexes.size()));
    auto next = indexes.begin();
    for (int i = 0; i < size(); ++i) {
        const NodePtr& node = slot(i);
        if (next != indexes.end() && *next == i) {
            out.push(node);
            ++next;
        } else {
            kept.push(node);
        }
    }
    taken.rebuild(std::move(out));
    rebuild(std::move(kept));
    return taken;
}

template <typename Take> void LayerList::insertSlots(const std::vector<int>& indexes, size_t count, Take&& take)
{
    if (count == 0)
        return;
    if (count <= kFewShapeChanges) {
        for (size_t k = 0; k < count; ++k)
            insertSlot(indexes[k], take(k));
        return;
    }
    Made slots;
    slots.reserve(size() + int(count));
    int old = 0;
    for (size_t k = 0; k < count; ++k) {
        while (old < size() && slots.size() < indexes[k])
            slots.push(slot(old++));
        slots.push(take(k));
    }
    while (old < size())
        slots.push(slot(old++));
    rebuild(std::move(slots));
}

void LayerList::insertEach(const std::vector<int>& indexes, const LayerList& from)
{
    // Into an empty list every layer of `from` comes in its order (an index past the end
    // appends): the list shares its storage, with what is known of it, as a copy would.
    if (size() == 0 && indexes.size() >= size_t(from.size())) {
        m_d = from.m_d;
        return;
    }
    insertSlots(indexes, std::min(indexes.size(), size_t(from.size())),
                [&from](size_t k) { return from.slot(int(k)); });
}

void LayerList::insertEach(const std::vector<int>& indexes, Made from)
{
    // Into an empty list (a group of everything ungrouped) the copies come in their order,
    // and their leaves are taken over as they are.
    if (size() == 0 && indexes.size() >= size_t(from.size())) {
        rebuild(std::move(from));
        return;
    }
    insertSlots(indexes, std::min(indexes.size(), size_t(from.size())), [&from](size_t k) { return from.take(int(k)); });
}

void LayerList::clear()
{
    m_d.reset();
}

void LayerList::reorder(const QList<int>& order)
{
    Made slots;
    slots.reserve(int(order.size()));
    for (int index : order)
        slots.push(slot(index));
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
