#include "core/Workers.h"
#include "core/geometry/Compose.h"
#include "core/model/PlaceRuns.h"
#include "core/model/SlotPool.h"
#include "core/render/Parallel.h"

#include <QSemaphore>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

// Grouping and ungrouping: every list the layers leave or join is changed in one pass, so a
// group of tens of thousands of layers costs about as much as a look at each of them.

namespace {

using Place = Page::Place;

void sortInPageOrder(std::vector<Place>& places)
{
    const auto order = [](const Place& a, const Place& b) {
        return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
    };
    // A walk of the page finds them in this order already.
    if (!std::is_sorted(places.begin(), places.end(), order))
        std::sort(places.begin(), places.end(), order);
    places.erase(std::unique(places.begin(), places.end()), places.end());
}

// The places (in page order, each once) that lie inside no other of them. In page order
// a layer's descendants follow it directly, so the last place kept is the only one that
// can hold the next.
std::vector<Place> outermostOf(const std::vector<Place>& places)
{
    std::vector<Place> outer;
    for (const Place& place : places) {
        if (!outer.empty()) {
            const Place& last = outer.back();
            if (last.size() < place.size() && std::equal(last.cbegin(), last.cend(), place.cbegin()))
                continue;
        }
        outer.push_back(place);
    }
    return outer;
}

// The page-space origin of the layer at a place (the page's for an empty place): the sum
// of the frames' origins on the way, top level first.
QPointF originAt(const Page& page, const Place& place)
{
    QPointF origin;
    const LayerList* list = &page.layers;
    for (int index : place) {
        const Layer& step = list->at(index);
        origin += step.frame.topLeft();
        list = &step.kind.children;
    }
    return origin;
}

// A child of a group being ungrouped gets its transform followed by the group's, as one layer's.
void freeChild(const Layer& holder, const QTransform& placement, Layer& child)
{
    const QPointF centre = placement.map(child.frame.center());
    if (holder.flippedHorizontally != holder.flippedVertically) {
        child.rotation = -child.rotation;
        child.skewX = -child.skewX;
        child.skewY = -child.skewY;
    }
    child.rotation = std::fmod(child.rotation + holder.rotation, 360.0);
    child.flippedHorizontally = child.flippedHorizontally != holder.flippedHorizontally;
    child.flippedVertically = child.flippedVertically != holder.flippedVertically;
    child.frame.moveCenter(centre);
    child.opacity *= holder.opacity;
    child.visible = child.visible && holder.visible;
    child.locked = child.locked || holder.locked;
}

// The box around frames, as re-fitting a group to its children finds it.
class FrameBox {
public:
    void add(const QRectF& frame)
    {
        const QRectF box = frame.normalized();
        m_left = std::min(m_left, box.left());
        m_top = std::min(m_top, box.top());
        m_right = std::max(m_right, box.right());
        m_bottom = std::max(m_bottom, box.bottom());
    }
    // Takes in the frames another box took, as if this one had taken them.
    void add(const FrameBox& other)
    {
        m_left = std::min(m_left, other.m_left);
        m_top = std::min(m_top, other.m_top);
        m_right = std::max(m_right, other.m_right);
        m_bottom = std::max(m_bottom, other.m_bottom);
    }
    QRectF box() const { return QRectF(QPointF(m_left, m_top), QPointF(m_right, m_bottom)); }

private:
    double m_left = INFINITY, m_top = INFINITY, m_right = -INFINITY, m_bottom = -INFINITY;
};

// A layer being grouped: the list holding it, its index there, the page-space origin of
// that list's space and the run (of Gathered::runs) it leaves its list in.
struct Member {
    const LayerList* list;
    int index;
    QPointF listOrigin;
    int run;
};

// What a group takes: its members in page order, and for each list they leave, their
// indexes in it (one run a list).
struct Gathered {
    std::vector<Member> members;
    std::vector<PlaceRuns::Run> runs;
};

// Past this share of the page's layers listed, one walk of the page finds them for less
// than a look-up each.
constexpr int kWalkShare = 16;

// Work on thousands of layers goes to the pool in runs of this many.
constexpr int kRun = 1024;

int runsIn(int count) { return (count + kRun - 1) / kRun; }

// Runs `body(run, from, to)` on the pool for each run of `count` layers.
template <typename Body> void eachRun(int count, const Body& body)
{
    parallelFor(runsIn(count), [&](int run) {
        const int from = run * kRun;
        body(run, from, std::min(count, from + kRun));
    });
}

// From this many children of one group being freed, their copies are made on the pool.
constexpr int kPooledCopiesFrom = 2048;

// The walk of a list for the listed layers that lie inside no other listed one: a listed
// layer is taken with what it holds, and the walk goes no deeper there. A listed
// artboard is left where it is, and so is what it holds.
void gatherIn(const LayerList& list, const QSet<QString>& ids, Place& at, QPointF origin, Gathered& into)
{
    const PlaceRuns::Listed listed(list, ids);
    int run = -1;
    int i = 0;
    for (auto it = list.begin(); it != list.end(); ++it, ++i) {
        const Layer& layer = *it;
        if (listed(i, layer)) {
            if (layer.isArtboard)
                continue;
            if (run < 0) {
                run = int(into.runs.size());
                into.runs.push_back(PlaceRuns::Run{at, {}});
            }
            into.runs[size_t(run)].indexes.push_back(i);
            into.members.push_back(Member{&list, i, origin, run});
        } else if (layer.kind.hasChildren()) {
            at.append(i);
            gatherIn(layer.kind.children, ids, at, origin + layer.frame.topLeft(), into);
            at.removeLast();
        }
    }
}

// From this many members, they are copied on the pool in runs (whole leaves of the new
// list), joined in order: copying each layer is most of a Group of thousands.
constexpr int kCopyOnPoolFrom = 4096;
static_assert(kRun % 32 == 0, "runs of copies fill whole leaves");

// The members' list of the last Group of thousands on this thread, kept with its room for
// the next: made anew, its megabytes (60,000 members) were faulted in again on the main
// thread at each Group.
thread_local std::vector<Member> keptMembers;

void keepMembers(std::vector<Member> members)
{
    if (members.capacity() >= size_t(kCopyOnPoolFrom))
        keptMembers = std::move(members);
}

Gathered gather(const Page& page, const QSet<QString>& ids)
{
    Gathered gathered;
    gathered.members = std::move(keptMembers);
    gathered.members.clear();
    if (qsizetype(ids.size()) * kWalkShare >= page.layerCount()) {
        gathered.members.reserve(size_t(ids.size()));
        Place at;
        gatherIn(page.layers, ids, at, QPointF(), gathered);
        return gathered;
    }
    // A few: each looked up, then put in page order, the inner ones left out.
    std::vector<Place> listed = PlaceRuns::placesOf(page, ids);
    sortInPageOrder(listed);
    for (const Place& place : outermostOf(listed)) {
        if (page.layerAt(place)->isArtboard)
            continue;
        const Place parent = place.first(place.size() - 1);
        auto run = std::find_if(gathered.runs.begin(), gathered.runs.end(),
                                [&](const PlaceRuns::Run& r) { return r.parent == parent; });
        if (run == gathered.runs.end())
            run = gathered.runs.insert(run, PlaceRuns::Run{parent, {}});
        run->indexes.push_back(place.constLast());
        gathered.members.push_back(
            Member{page.listAt(place), place.constLast(), originAt(page, parent), int(run - gathered.runs.begin())});
    }
    return gathered;
}

// Copies of `members` (from `from` to `to`) that keep where they are on the page, now in the
// space of a group whose origin lies at `base` on the page, keeping what the page-wide passes
// found of them; `inside` takes their frames.
LayerList::Made copiedRun(const std::vector<Member>& members, int from, int to, QPointF base, FrameBox& inside)
{
    LayerList::Made moved;
    moved.reserve(to - from);
    QPointF origin;
    const std::function<quint8(Layer&)> place = [&](Layer& layer) {
        layer.frame.moveTopLeft(origin);
        inside.add(layer.frame);
        return Page::marksKeptByMove(layer);
    };
    for (int k = from; k < to; ++k) {
        const Member& member = members[size_t(k)];
        origin = member.listOrigin + member.list->at(member.index).frame.topLeft() - base;
        moved.addChanged(*member.list, member.index, place);
    }
    return moved;
}

// The box around the members' frames, in the space of the list whose origin lies at
// `origin` on the page. Thousands are taken in runs on the pool: each member's frame is
// the first look at its layer, in memory no cache holds.
FrameBox frameBoxOf(const std::vector<Member>& members, QPointF origin)
{
    const int count = int(members.size());
    const auto boxOf = [&](int from, int to) {
        FrameBox box;
        for (int k = from; k < to; ++k) {
            const Member& member = members[size_t(k)];
            box.add(member.list->at(member.index).frame.translated(member.listOrigin - origin));
        }
        return box;
    };
    if (count < kCopyOnPoolFrom)
        return boxOf(0, count);
    std::vector<FrameBox> boxes(static_cast<size_t>(runsIn(count)));
    eachRun(count, [&](int run, int from, int to) { boxes[size_t(run)] = boxOf(from, to); });
    FrameBox around;
    for (const FrameBox& box : boxes)
        around.add(box);
    return around;
}

LayerList::Made copiedInto(const std::vector<Member>& members, QPointF base, FrameBox& inside)
{
    const int count = int(members.size());
    if (count < kCopyOnPoolFrom)
        return copiedRun(members, 0, count, base, inside);
    const int runs = runsIn(count);
    std::vector<LayerList::Made> made(static_cast<size_t>(runs));
    std::vector<FrameBox> boxes(static_cast<size_t>(runs));
    eachRun(count, [&](int run, int from, int to) {
        const SlotPool::Ahead ahead(to - from);
        made[size_t(run)] = copiedRun(members, from, to, base, boxes[size_t(run)]);
    });
    LayerList::Made moved;
    moved.reserve(count);
    for (int run = 0; run < runs; ++run) {
        moved.join(std::move(made[size_t(run)]));
        inside.add(boxes[size_t(run)]);
    }
    return moved;
}

// What the page-wide passes would find of a group just made around members that keep their
// marks (`membersMarks`, those every member holds) and lie in `inside` of its space: it hugs
// them when their box starts exactly at its origin, and is sound when they are and its
// origin is. Recorded at once, the passes after the Group skip the group rather than go
// through every member again (tens of thousands when everything is grouped).
quint8 marksOfNewGroup(const Layer& group, const QRectF& inside, quint8 membersMarks)
{
    quint8 marks = membersMarks & Page::marksKeptByMove(group);
    if (inside.topLeft() != QPointF(0, 0) || !Page::hugsItsChildren(group))
        marks &= ~quint8(LayerList::Mark::HugsChildren);
    return marks;
}

} // namespace

std::optional<QString> Page::group(const QSet<QString>& ids, const QString& name)
{
    Gathered gathered = gather(*this, ids);
    const std::vector<Member>& members = gathered.members;
    if (members.empty()) {
        keepMembers(std::move(gathered.members));
        return std::nullopt;
    }
    // The group goes where the top-most member is, in that member's parent, around the
    // members' frames (in that parent's space), where re-fitting would put it: applying
    // the page then moves none of them again.
    const Member& topMost = members.back();
    const Place parent = gathered.runs[size_t(topMost.run)].parent;
    const int topIndex = topMost.index;
    const QPointF parentOrigin = topMost.listOrigin;
    const FrameBox around = frameBoxOf(members, parentOrigin);
    const QPointF base = parentOrigin + around.box().topLeft();
    FrameBox inside;
    LayerList::Made moved = copiedInto(members, base, inside);
    const quint8 membersMarks = moved.marksOfAll();
    Layer holder(LayerKind::makeGroup(LayerList(std::move(moved))));
    holder.name = name;
    holder.frame = QRectF(around.box().topLeft(), inside.box().size());
    const QString groupID = holder.id;
    const quint8 marks = marksOfNewGroup(holder, inside.box(), membersMarks);
    LayerList made;
    made.append(std::move(holder));
    for (const LayerList::Mark mark : {LayerList::Mark::HugsChildren, LayerList::Mark::SoundGeometry}) {
        if (marks & quint8(mark))
            made.setMark(0, mark);
    }
    keepMembers(std::move(gathered.members));
    for (const PlaceRuns::Run& run : PlaceRuns::deepestFirst(std::move(gathered.runs))) {
        LayerList* list = PlaceRuns::childrenAt(*this, run.parent);
        list->takeEach(run.indexes);
        // Every member of that list lay below the top-most one.
        if (run.parent == parent)
            list->insertEach({topIndex + 1 - int(run.indexes.size())}, made);
    }
    return groupID;
}

namespace {

// The ids of the children of the groups about to be freed, as a set. Hashing tens of
// thousands (a group of everything ungrouped) takes a free thread of the shared pool while
// the calling thread copies the layers; whichever thread claims it first makes it, so the
// calling thread never waits for a pool busy with other work.
class ChildrenHashed {
public:
    // Hashed off the calling thread from this many children on.
    static constexpr qsizetype offThreadFrom = 4096;

    explicit ChildrenHashed(std::vector<LayerList> lists)
        : m_state(std::make_shared<State>())
    {
        for (const LayerList& list : lists)
            m_state->count += list.size();
        m_state->lists = std::move(lists);
        QThreadPool& pool = Workers::pool(Workers::Pool::shared);
        if (m_state->count < offThreadFrom || pool.maxThreadCount() - spareThreads - pool.activeThreadCount() <= 0)
            return;
        pool.tryStart([state = m_state] {
            if (!state->claimed.exchange(true))
                make(*state);
            state->done.release();
        });
    }

    QSet<QString> take()
    {
        if (m_state->claimed.exchange(true))
            m_state->done.acquire();
        else
            make(*m_state);
        return std::move(m_state->made);
    }

private:
    struct State {
        std::atomic<bool> claimed = false;
        QSemaphore done;
        std::vector<LayerList> lists; // shared with the groups being freed, only read
        qsizetype count = 0;
        QSet<QString> made;
    };

    static void make(State& state)
    {
        state.made.reserve(state.count);
        for (const LayerList& list : std::as_const(state.lists)) {
            for (const Layer& child : list)
                state.made.insert(child.id);
        }
        state.lists.clear();
    }

    std::shared_ptr<State> m_state;
};

// Ungroups the listed groups as Page::ungroup does, naming what it freed in a list, a set or
// both, as asked: the list is made only when asked for or needed for the set (a single level
// of thousands names the set from the groups' children, and a list of 60,000 ids beside it
// cost a megabyte of fresh memory).
void ungroupLevels(Page& page, const QSet<QString>& ids, QStringList* freedList, QSet<QString>* freedIDs)
{
    QSet<QString> pending = ids;
    QSet<QString> ungrouped;
    QStringList freed;
    std::optional<ChildrenHashed> hashed;
    int levels = 0;
    // A level at a time: the listed groups inside no other listed group still to ungroup.
    while (!pending.isEmpty()) {
        ++levels;
        std::vector<Place> groups = PlaceRuns::groupPlacesOf(page, pending);
        sortInPageOrder(groups);
        const std::vector<Place> level = outermostOf(groups);
        pending.clear();
        for (const Place& place : groups) {
            if (!std::binary_search(level.cbegin(), level.cend(), place, [](const Place& a, const Place& b) {
                    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
                }))
                pending.insert(page.layerAt(place)->id);
        }
        // A single level frees exactly the children of its groups.
        if (freedIDs && levels == 1 && pending.isEmpty()) {
            std::vector<LayerList> lists;
            lists.reserve(level.size());
            for (const Place& place : level)
                lists.push_back(page.layerAt(place)->children());
            hashed.emplace(std::move(lists));
        }
        const bool listed = freedList || !hashed;
        for (const PlaceRuns::Run& run : PlaceRuns::deepestFirst(level)) {
            LayerList* list = PlaceRuns::childrenAt(page, run.parent);
            const LayerList holders = list->takeEach(run.indexes);
            qsizetype freeing = 0;
            for (const Layer& holder : holders)
                freeing += holder.children().size();
            std::vector<int> at;
            at.reserve(size_t(freeing));
            if (listed)
                freed.reserve(freed.size() + freeing);
            LayerList::Made children;
            children.reserve(int(freeing));
            const Layer* holder = nullptr;
            QTransform placement;
            bool moves = false;
            const std::function<quint8(Layer&)> free = [&](Layer& child) {
                freeChild(*holder, placement, child);
                return moves ? Page::marksKeptByMove(child) : quint8(0);
            };
            int shift = 0; // children put in for the groups before, less those groups
            for (int k = 0; k < holders.size(); ++k) {
                holder = &holders.at(k);
                placement = Compose::transform(*holder);
                // A group that only places its children moves them, and nothing else changes.
                moves = holder->rotation == 0 && holder->skewX == 0 && holder->skewY == 0
                    && !holder->flippedHorizontally && !holder->flippedVertically && holder->opacity == 1
                    && holder->visible && !holder->locked;
                int slot = run.indexes[size_t(k)] + shift;
                const LayerList& inside = holder->children();
                for (auto child = inside.begin(); child != inside.end(); ++child) {
                    at.push_back(slot++);
                    if (listed)
                        freed.append(child->id);
                }
                // The copies of thousands are made on the pool beside this thread: each reaches
                // into a layer and the shared values of its members no cache holds.
                if (inside.size() >= kPooledCopiesFrom) {
                    children.addEachChanged(inside, free, parallelFor);
                } else {
                    for (int i = 0; i < inside.size(); ++i)
                        children.addChanged(inside, i, free);
                }
                shift += inside.size() - 1;
                ungrouped.insert(holder->id);
            }
            list->insertEach(at, std::move(children));
        }
    }
    // A layer freed at one level is ungrouped in turn only when a deeper level follows.
    if (levels > 1)
        freed.removeIf([&ungrouped](const QString& id) { return ungrouped.contains(id); });
    if (freedIDs)
        *freedIDs = hashed ? hashed->take() : QSet<QString>(freed.cbegin(), freed.cend());
    if (freedList)
        *freedList = std::move(freed);
}

} // namespace

QStringList Page::ungroup(const QString& id) { return ungroup(QSet<QString>{id}); }

QStringList Page::ungroup(const QSet<QString>& ids)
{
    QStringList freed;
    ungroupLevels(*this, ids, &freed, nullptr);
    return freed;
}

void Page::ungroup(const QSet<QString>& ids, QSet<QString>& freedIDs) { ungroupLevels(*this, ids, nullptr, &freedIDs); }
