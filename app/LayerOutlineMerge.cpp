#include "app/LayerOutlineItem.h"
#include "app/LayerOutlineModel.h"

#include "core/Workers.h"
#include "core/render/Parallel.h"

#include <QHash>
#include <QItemSelection>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <unordered_set>

// How an edit's layers of one level meet its rows: for every layer (page index) the
// row it keeps, by its index among the old layers, or a new row.
struct LayerOutlineModel::Merge {
    LayerList old;
    LayerList layers;
    std::vector<int> match;                    // per layer: the old page index kept, or −1
    std::vector<bool> kept;                    // per old layer: whether its row stays
    std::vector<std::unique_ptr<Item>> fresh;  // per layer: its new row, if it gets one
    std::vector<int> made;                     // the page indexes of the layers with new rows
    std::vector<std::pair<int, int>> changedAt; // kept rows whose layer is not the one shared
    std::vector<std::unique_ptr<Item>> leaving; // per old layer: its row once removed, until let go
};

namespace {

// The node of one layer without walking its children: a group's rows come from the
// merge, so only a combined shape's glyph needs to look below it.
LayerNode shallowNode(const Layer& layer)
{
    if (!layer.kind.hasChildren())
        return LayerNode::of(layer);
    Layer bare = layer;
    bare.kind.children = LayerList();
    LayerNode node = LayerNode::of(bare);
    node.glyph = LayerGlyph::of(layer);
    return node;
}

// Sets a field to a value, noting when that changed it.
template <typename T> void take(T& field, const T& value, bool& changed)
{
    if (!(field == value)) {
        field = value;
        changed = true;
    }
}

// Whether a layer of `layers`, or one below them, has one of the ids.
bool holdsAny(const LayerList& layers, const QSet<QString>& ids)
{
    if (ids.size() < layers.size()) {
        return std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return layers.slotHolding(id).has_value(); });
    }
    for (const Layer& layer : layers) {
        if (ids.contains(layer.id) || (layer.kind.hasChildren() && holdsAny(layer.children(), ids)))
            return true;
    }
    return false;
}

// The runs of true in `flags` read from the top row down (flags are in page order).
int runsOf(const std::vector<bool>& flags)
{
    int runs = 0;
    for (size_t i = 0; i < flags.size(); ++i)
        runs += flags[i] && (i + 1 == flags.size() || !flags[i + 1]);
    return runs;
}

// Runs body(i) for every i in [0, count): on the thread pool from `fromCount` on, in runs
// of 512, since a shared counter taken for every row cost more than taking a row over.
template <typename Body> void forEachRow(int count, size_t fromCount, const Body& body)
{
    constexpr int run = 512;
    if (size_t(count) < fromCount) {
        for (int i = 0; i < count; ++i)
            body(i);
        return;
    }
    parallelFor((count + run - 1) / run, [&](int r) {
        const int to = std::min(count, (r + 1) * run);
        for (int i = r * run; i < to; ++i)
            body(i);
    });
}

thread_local quint64 rowIndexes = 0; // see rowIndexesMade()
std::atomic<quint64> rowObjects{0};  // see rowObjectsMade()

} // namespace

const LayerNode& LayerOutlineModel::Item::shown() const
{
    if (!node)
        node = std::make_unique<LayerNode>(layer ? shallowNode(*layer) : LayerNode());
    return *node;
}

std::unique_ptr<LayerOutlineModel::Item> LayerOutlineModel::makeItem(const LayerList& layers, int index, Item* parent)
{
    auto item = std::make_unique<Item>();
    rowObjects.fetch_add(1, std::memory_order_relaxed);
    item->parent = parent;
    item->layer = layers.shared(index);
    item->id = item->layer->id;
    item->container = item->layer->kind.hasChildren();
    if (item->container) {
        item->source = item->layer->children();
        item->made = item->source.isEmpty();
    }
    return item;
}

bool LayerOutlineModel::takeOver(Item& item, const LayerList& layers, int index, Item* parent)
{
    const Layer& layer = layers.at(index);
    const bool container = layer.kind.hasChildren();
    if (item.id != layer.id || item.container != container
        || (container && layer.children().isEmpty() && !(item.rows.empty() && item.spare.empty())))
        return false;
    item.parent = parent;
    if (item.layer.get() == &layer)
        return true;
    // Only a row shown before holds what it shows; the others work it out when first shown.
    if (item.node && !layeroutline::showsTheSame(*item.layer, layer))
        item.node.reset();
    if (container && !item.source.sharesStorageWith(layer.children())) {
        // The view has not seen these rows under their new parent yet: rows made of other
        // children wait to be made again from them.
        if (item.made && !item.rows.empty()) {
            item.spare = std::move(item.rows);
            item.rows.clear();
            item.made = false;
        }
        item.source = layer.children();
        item.made = item.made || item.source.isEmpty();
    }
    item.layer = layers.shared(index);
    return true;
}

std::unique_ptr<LayerOutlineModel::Item> LayerOutlineModel::rowFor(std::unique_ptr<Item>* spare, const LayerList& layers,
                                                                   int index, Item* parent)
{
    if (spare && *spare && takeOver(**spare, layers, index, parent))
        return std::move(*spare);
    return makeItem(layers, index, parent);
}

void LayerOutlineModel::makeRows(Item& item)
{
    if (item.made)
        return;
    item.made = true;
    const int count = item.source.size();
    std::vector<std::unique_ptr<Item>> spare = std::exchange(item.spare, {});
    const bool matching = spare.size() == size_t(count);
    // A group made of thousands of layers brings as many rows at once: they are made (or
    // taken over from the spare rows at their places) on the pool, each in its own slot.
    item.rows.resize(size_t(count));
    Item* const owner = &item;
    forEachRow(count, parallelRows, [&, owner, count](int i) {
        const size_t r = size_t(count - 1 - i);
        owner->rows[r] = rowFor(matching ? &spare[r] : nullptr, owner->source, i, owner);
        owner->rows[r]->row = int(r);
    });
    retire(std::move(spare));
}

void LayerOutlineModel::retire(std::vector<std::unique_ptr<Item>> rows)
{
    // Icons were drawn here and go here; the rest of many rows is freed on the pool. Rows
    // taken over elsewhere left empty slots.
    size_t count = 0;
    const auto strip = [&count](const auto& self, Item& item) -> void {
        item.drawn.reset();
        ++count;
        for (const auto* held : {&item.rows, &item.spare}) {
            for (const std::unique_ptr<Item>& child : *held)
                if (child)
                    self(self, *child);
        }
    };
    for (const std::unique_ptr<Item>& row : rows)
        if (row)
            strip(strip, *row);
    if (count < parallelRows)
        return;
    auto held = std::make_shared<std::vector<std::unique_ptr<Item>>>(std::move(rows));
    Workers::pool(Workers::Pool::shared).start([held] { held->clear(); });
}

quint64 LayerOutlineModel::rowIndexesMade() { return rowIndexes; }

quint64 LayerOutlineModel::rowObjectsMade() { return rowObjects.load(); }

std::vector<int> LayerOutlineModel::matchedByID(const Item& owner, const LayerList& layers)
{
    const int oldCount = owner.source.size();
    const int count = layers.size();
    std::vector<int> found(size_t(count), -1);
    if (size_t(oldCount) <= fewRows) {
        // Thousands of layers in place of a few rows (an ungrouped group's children).
        std::vector<QString> ids;
        for (int j = 0; j < oldCount; ++j)
            ids.push_back(owner.atPageIndex(j)->id);
        forEachRow(count, 0, [&](int i) {
            const auto it = std::find(ids.begin(), ids.end(), layers.at(i).id);
            found[size_t(i)] = it == ids.end() ? -1 : int(it - ids.begin());
        });
        return found;
    }
    // A few layers in place of thousands of rows (rows grouped into one): each run of rows
    // notes the first of each id it holds, the lowest run's answer is taken.
    std::vector<QString> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(layers.at(i).id);
    constexpr int run = 512;
    const int runs = (oldCount + run - 1) / run;
    std::vector<int> first(size_t(runs) * size_t(count), -1);
    parallelFor(runs, [&](int r) {
        int* const firsts = &first[size_t(r) * size_t(count)];
        for (int j = r * run; j < std::min(oldCount, (r + 1) * run); ++j) {
            const QString& id = owner.atPageIndex(j)->id;
            for (int i = 0; i < count; ++i)
                if (firsts[i] < 0 && id == ids[size_t(i)])
                    firsts[i] = j;
        }
    });
    for (int i = 0; i < count; ++i) {
        for (int r = 0; r < runs && found[size_t(i)] < 0; ++r)
            found[size_t(i)] = first[size_t(r) * size_t(count) + size_t(i)];
    }
    return found;
}

LayerOutlineModel::Merge LayerOutlineModel::planMerge(const Item& owner, const LayerList& layers)
{
    Merge plan;
    plan.old = owner.source;
    plan.layers = layers;
    const LayerList& old = plan.old;
    const int oldCount = old.size();
    const int count = layers.size();
    plan.match.assign(size_t(count), -1);
    plan.kept.assign(size_t(oldCount), false);
    plan.fresh.resize(size_t(count));
    // Other rows are found by id (the bottom-most of repeated ids): among a few old rows
    // one by one (an ungrouped group's thousands of layers meet its one row), for a few
    // layers by a look at each old row (thousands of rows regrouped into one), else
    // through the old list's own index of ids, which the page's look-ups have mostly made
    // already. Only a layer whose id lies deeper in an earlier layer as well needs an index here.
    // With a few on one side and thousands on the other, the comparisons are made on the
    // pool beforehand: `found` gives each layer the bottom-most old row of its id, or −1.
    std::vector<int> found;
    if ((size_t(oldCount) <= fewRows || size_t(count) <= fewRows) && size_t(std::max(oldCount, count)) >= parallelRows)
        found = matchedByID(owner, layers);
    QHash<QString, int> oldByID;
    bool indexed = false;
    const auto oldWithID = [&](int i, const QString& id) {
        if (!found.empty())
            return found[size_t(i)];
        if (size_t(oldCount) <= fewRows || size_t(count) <= fewRows) {
            for (int j = 0; j < oldCount; ++j)
                if (owner.atPageIndex(j)->id == id)
                    return j;
            return -1;
        }
        const std::optional<int> holding = old.slotHolding(id);
        if (!holding)
            return -1;
        if (old.at(*holding).id == id)
            return *holding;
        if (!indexed) {
            ++rowIndexes;
            oldByID.reserve(oldCount);
            for (int j = oldCount - 1; j >= 0; --j)
                oldByID.insert(owner.atPageIndex(j)->id, j);
            indexed = true;
        }
        return oldByID.value(id, -1);
    };
    for (int i = 0; i < count; ++i) {
        if (i < oldCount && !plan.kept[size_t(i)] && layers.sharesLayerWith(i, old, i)) {
            // The very layer the row was made from, in its place.
            plan.kept[size_t(i)] = true;
            plan.match[size_t(i)] = i;
            continue;
        }
        const Layer& layer = layers.at(i);
        int match = -1;
        if (i < oldCount && !plan.kept[size_t(i)] && owner.atPageIndex(i)->id == layer.id) {
            match = i;
        } else {
            const int j = oldWithID(i, layer.id);
            if (j >= 0 && !plan.kept[size_t(j)])
                match = j;
        }
        if (match < 0) {
            plan.made.push_back(i);
            continue;
        }
        plan.kept[size_t(match)] = true;
        plan.match[size_t(i)] = match;
        if (!layers.sharesLayerWith(i, old, match))
            plan.changedAt.emplace_back(i, match);
    }
    return plan;
}

void LayerOutlineModel::makeFreshRows(Item& owner, Merge& plan)
{
    // A page bringing many layers at once has their rows made on the thread pool.
    forEachRow(int(plan.made.size()), parallelRows, [&](int k) {
        const int i = plan.made[size_t(k)];
        plan.fresh[size_t(i)] = makeItem(plan.layers, i, &owner);
    });
}

void LayerOutlineModel::takeOverRows(Item& owner, Merge& plan)
{
    // Where each new row may come from: a row of the same id that left the level.
    std::vector<std::unique_ptr<Item>*> from(plan.made.size(), nullptr);
    // The arriving containers (by their place in `made`) that keep leaving rows as spare
    // ones, and those rows (old page indexes), in page order.
    std::vector<std::pair<size_t, size_t>> keeping;
    std::vector<int> waiting;
    std::vector<size_t> arriving;
    std::vector<int> leaving;
    // Between two rows that stay, the rows that left and the layers that arrived meet: the
    // rows below containers that left (an ungroup) are offered to the layers in turn, else
    // the rows that left wait in the arriving containers whose children start and end
    // with their ids (a group).
    const auto meet = [&] {
        if (arriving.empty() || leaving.empty())
            return;
        std::vector<std::unique_ptr<Item>*> inner;
        for (const int m : leaving) {
            Item& row = *plan.leaving[size_t(m)];
            auto& held = row.made ? row.rows : row.spare;
            for (auto it = held.rbegin(); it != held.rend(); ++it)
                inner.push_back(&*it);
        }
        if (!inner.empty() && (*inner.front())->id == plan.layers.at(plan.made[arriving.front()]).id) {
            for (size_t a = 0; a < arriving.size() && a < inner.size(); ++a)
                from[arriving[a]] = inner[a];
            return;
        }
        size_t next = 0;
        for (const size_t a : arriving) {
            const Layer& layer = plan.layers.at(plan.made[a]);
            const size_t n = layer.kind.hasChildren() ? size_t(layer.children().size()) : 0;
            if (n == 0 || next + n > leaving.size() || layer.children().first().id != plan.leaving[size_t(leaving[next])]->id
                || layer.children().last().id != plan.leaving[size_t(leaving[next + n - 1])]->id)
                continue;
            keeping.emplace_back(a, waiting.size());
            waiting.insert(waiting.end(), leaving.begin() + qsizetype(next), leaving.begin() + qsizetype(next + n));
            next += n;
        }
    };
    const int oldCount = int(plan.kept.size());
    int passed = 0; // the old layers below this one are sorted into runs already
    const auto close = [&](int upto) {
        for (; passed < upto; ++passed)
            if (!plan.kept[size_t(passed)])
                leaving.push_back(passed);
        meet();
        arriving.clear();
        leaving.clear();
    };
    for (int i = 0, k = 0; i < int(plan.match.size()); ++i) {
        const int match = plan.match[size_t(i)];
        if (match < 0) {
            arriving.push_back(size_t(k++));
            continue;
        }
        close(match);
        passed = match + 1;
    }
    close(oldCount);

    forEachRow(int(plan.made.size()), parallelRows, [&](int k) {
        const int i = plan.made[size_t(k)];
        plan.fresh[size_t(i)] = rowFor(from[size_t(k)], plan.layers, i, &owner);
    });
    for (const auto& [a, start] : keeping) {
        Item& group = *plan.fresh[size_t(plan.made[a])];
        const size_t n = size_t(group.source.size());
        if (group.made || !group.spare.empty())
            continue;
        group.spare.resize(n);
        for (size_t j = 0; j < n; ++j)
            group.spare[n - 1 - j] = std::move(plan.leaving[size_t(waiting[start + j])]);
    }
}

void LayerOutlineModel::mergeLevel(Item& owner, const LayerList& layers)
{
    // Rows nobody asked for yet are made from the layers as they are when asked; spare
    // rows that no longer match them in number are let go.
    if (!owner.made) {
        owner.source = layers;
        if (!owner.spare.empty() && owner.spare.size() != size_t(layers.size()))
            retire(std::exchange(owner.spare, {}));
        return;
    }
    if (owner.source.sharesStorageWith(layers))
        return;
    if (layers.isEmpty() && owner.rows.empty()) {
        owner.source = layers;
        return;
    }
    Merge plan = planMerge(owner, layers);
    std::vector<Item*> changed;
    for (const auto& [i, match] : plan.changedAt)
        changed.push_back(owner.atPageIndex(match));
    if (inRuns(plan)) {
        removeRuns(owner, plan);
        takeOverRows(owner, plan);
        insertRuns(owner, plan);
        retire(std::move(plan.leaving));
    } else {
        makeFreshRows(owner, plan);
        relayLevel(owner, plan);
    }
    owner.source = layers;

    // Changed rows: their fields, then their children, then the report.
    for (size_t k = 0; k < changed.size(); ++k) {
        const auto& [i, match] = plan.changedAt[k];
        updateRow(*changed[k], plan.old.at(match), layers, i);
    }
}

bool LayerOutlineModel::inRuns(const Merge& plan)
{
    // The rows that stay keep their order, and few runs of rows come and go.
    int last = -1;
    for (const int match : plan.match) {
        if (match < 0)
            continue;
        if (match < last)
            return false;
        last = match;
    }
    std::vector<bool> leaving(plan.kept.size());
    std::transform(plan.kept.begin(), plan.kept.end(), leaving.begin(), [](bool kept) { return !kept; });
    std::vector<bool> arriving(plan.match.size());
    std::transform(plan.match.begin(), plan.match.end(), arriving.begin(), [](int match) { return match < 0; });
    return runsOf(leaving) + runsOf(arriving) <= rangedRuns;
}

void LayerOutlineModel::removeRuns(Item& owner, Merge& plan)
{
    const QModelIndex parentIndex = indexFor(&owner);
    const int oldCount = int(plan.kept.size());
    plan.leaving.resize(size_t(oldCount));
    // From the bottom up, so the rows above a run keep their numbers.
    for (int r = oldCount - 1; r >= 0;) {
        if (plan.kept[size_t(oldCount - 1 - r)]) {
            --r;
            continue;
        }
        int first = r;
        while (first > 0 && !plan.kept[size_t(oldCount - first)])
            --first;
        beginRemoveRows(parentIndex, first, r);
        for (int gone = first; gone <= r; ++gone)
            plan.leaving[size_t(oldCount - 1 - gone)] = std::move(owner.rows[size_t(gone)]);
        owner.rows.erase(owner.rows.begin() + first, owner.rows.begin() + r + 1);
        owner.renumber(size_t(first));
        endRemoveRows();
        r = first - 1;
    }
}

void LayerOutlineModel::insertRuns(Item& owner, Merge& plan)
{
    const QModelIndex parentIndex = indexFor(&owner);
    const int count = int(plan.fresh.size());
    // From the top down; the rows that stay are in order already.
    for (int r = 0; r < count;) {
        if (!plan.fresh[size_t(count - 1 - r)]) {
            ++r;
            continue;
        }
        std::vector<std::unique_ptr<Item>> run;
        for (int k = r; k < count && plan.fresh[size_t(count - 1 - k)]; ++k)
            run.push_back(std::move(plan.fresh[size_t(count - 1 - k)]));
        const int last = r + int(run.size()) - 1;
        beginInsertRows(parentIndex, r, last);
        owner.rows.insert(owner.rows.begin() + r, std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
        owner.renumber(size_t(r));
        endInsertRows();
        r = last + 1;
    }
}

void LayerOutlineModel::relayLevel(Item& owner, Merge& plan)
{
    const QModelIndex parentIndex = indexFor(&owner);
    Q_EMIT layoutAboutToBeChanged({QPersistentModelIndex(parentIndex)});
    const int count = int(plan.match.size());
    const int oldCount = int(plan.kept.size());
    std::vector<std::unique_ptr<Item>> old = std::exchange(owner.rows, {});
    owner.rows.reserve(size_t(count));
    for (int i = count - 1; i >= 0; --i) {
        const int match = plan.match[size_t(i)];
        owner.rows.push_back(match >= 0 ? std::move(old[size_t(oldCount - 1 - match)]) : std::move(plan.fresh[size_t(i)]));
    }
    owner.renumber();
    std::vector<std::unique_ptr<Item>> gone;
    std::unordered_set<const Item*> leaving;
    for (std::unique_ptr<Item>& row : old) {
        if (row) {
            leaving.insert(row.get());
            gone.push_back(std::move(row));
        }
    }
    // Indexes of rows that stay move with them; those of rows that left, or of rows
    // below them, end.
    QModelIndexList from;
    QModelIndexList to;
    for (const QModelIndex& index : persistentIndexList()) {
        const Item* item = itemAt(index);
        const Item* level = item;
        while (level->parent && level->parent != &owner)
            level = level->parent;
        if (level->parent != &owner)
            continue;
        if (leaving.count(level)) {
            from.append(index);
            to.append(QModelIndex());
        } else if (level == item) {
            from.append(index);
            to.append(createIndex(item->row, index.column(), const_cast<Item*>(item)));
        }
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({QPersistentModelIndex(parentIndex)});
    retire(std::move(gone));
}

void LayerOutlineModel::updateRow(Item& item, const Layer& before, const LayerList& layers, int index)
{
    item.layer = layers.shared(index);
    const Layer& layer = *item.layer;
    const bool container = layer.kind.hasChildren();
    bool changed = false;
    if (!layeroutline::showsTheSame(before, layer)) {
        // Worked out again when next shown. A moved or recoloured layer shows the node
        // (and glyph) it showed: no outline is built for it.
        item.node.reset();
        changed = true;
    } else if (!container && !item.container) {
        return;
    }
    const bool wasEmpty = item.source.isEmpty();
    mergeLevel(item, container ? layer.children() : LayerList());
    take(item.container, container, changed);
    changed |= item.source.isEmpty() != wasEmpty; // an empty container is drawn fainter
    if (changed) {
        const QModelIndex at = createIndex(item.row, 0, &item);
        Q_EMIT dataChanged(at, at);
    }
}

QModelIndex LayerOutlineModel::indexOf(const QString& id) const
{
    const QSet<QString> wanted{id};
    std::vector<Item*> pending{m_root.get()};
    while (!pending.empty()) {
        Item* item = pending.back();
        pending.pop_back();
        if (item != m_root.get() && item->id == id)
            return indexFor(item);
        if (!item->made && !holdsAny(item->source, wanted))
            continue;
        makeRows(*item);
        for (auto row = item->rows.rbegin(); row != item->rows.rend(); ++row)
            pending.push_back(row->get());
    }
    return {};
}

QModelIndexList LayerOutlineModel::indexesOf(const QSet<QString>& ids, bool makingRows, bool* inside,
                                             QItemSelection* ranges) const
{
    // Walks the items themselves: no index and no id copy is made for a row that is not wanted.
    QModelIndexList found;
    if (inside)
        *inside = false;
    if (ids.isEmpty())
        return found;
    found.reserve(ids.size());
    // Depth first, each row before its children: a stack of every row of a level first
    // cost a fresh list as long as the level (tens of thousands of rows on a flat page).
    // The rows of a container nobody opened are made only when it holds a wanted layer.
    // A level of thousands of rows is looked up in the set on the thread pool, in runs,
    // which also note the containers: the main thread reads no other row of it.
    // Neighbouring rows found under one parent are given as one range.
    constexpr char isWanted = 1;
    constexpr char isContainer = 2;
    const auto visit = [&](const auto& self, const Item& owner) -> void {
        const int count = int(owner.rows.size());
        std::vector<char> marks;
        if (count >= wantedOnPool) {
            marks.resize(size_t(count));
            parallelFor((count + wantedOnPool - 1) / wantedOnPool, [&](int run) {
                const int to = std::min(count, (run + 1) * wantedOnPool);
                for (int i = run * wantedOnPool; i < to; ++i) {
                    const Item& row = *owner.rows[size_t(i)];
                    marks[size_t(i)] = char((ids.contains(row.id) ? isWanted : 0) | (row.container ? isContainer : 0));
                }
            });
        }
        const bool below = &owner != m_root.get();
        int runFrom = -1;
        int runTo = -1;
        const auto endRun = [&] {
            if (ranges && runFrom >= 0)
                ranges->append(QItemSelectionRange(createIndex(runFrom, 0, owner.rows[size_t(runFrom)].get()),
                                                   createIndex(runTo, 0, owner.rows[size_t(runTo)].get())));
            runFrom = -1;
        };
        for (int i = 0; i < count; ++i) {
            const std::unique_ptr<Item>& row = owner.rows[size_t(i)];
            const char mark = marks.empty() ? char(ids.contains(row->id) ? isWanted : 0) | isContainer : marks[size_t(i)];
            if (mark & isWanted) {
                found.append(createIndex(i, 0, row.get()));
                if (below && inside)
                    *inside = true;
                if (runFrom < 0 || runTo != i - 1) {
                    endRun();
                    runFrom = i;
                }
                runTo = i;
            }
            if (!(mark & isContainer))
                continue;
            if (!row->made) {
                if (!makingRows || found.size() >= ids.size() || !holdsAny(row->source, ids))
                    continue;
                makeRows(*row);
            }
            if (!row->rows.empty())
                self(self, *row);
        }
        endRun();
    };
    visit(visit, *m_root);
    return found;
}
