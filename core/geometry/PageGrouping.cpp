#include "core/geometry/Compose.h"
#include "core/model/PlaceRuns.h"

#include <QSet>

#include <algorithm>
#include <cmath>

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
    QRectF box() const { return QRectF(QPointF(m_left, m_top), QPointF(m_right, m_bottom)); }

private:
    double m_left = INFINITY, m_top = INFINITY, m_right = -INFINITY, m_bottom = -INFINITY;
};

} // namespace

std::optional<QString> Page::group(const QSet<QString>& ids, const QString& name)
{
    std::vector<Place> listed = PlaceRuns::placesOf(*this, ids);
    sortInPageOrder(listed);
    std::vector<Place> members;
    for (Place& place : outermostOf(listed)) {
        if (!layerAt(place)->isArtboard)
            members.push_back(std::move(place));
    }
    if (members.empty())
        return std::nullopt;
    // The group goes where the top-most member is, in that member's parent, around the
    // members' frames (in that parent's space), where re-fitting would put it: applying
    // the page then moves none of them again.
    const Place top = members.back();
    const Place parent = top.first(top.size() - 1);
    const QPointF parentOrigin = originAt(*this, parent);
    FrameBox around;
    for (const Place& member : members) {
        const QPointF ownOrigin = originAt(*this, member.first(member.size() - 1));
        around.add(layerAt(member)->frame.translated(ownOrigin - parentOrigin));
    }
    // Each member keeps where it is on the page, now in the group's space: copied once,
    // keeping what the page-wide passes found of it.
    const QPointF base = parentOrigin + around.box().topLeft();
    LayerList moved;
    FrameBox inside;
    for (const Place& member : members) {
        const QPointF origin = originAt(*this, member) - base;
        moved.appendChanged(*listAt(member), member.constLast(), [&](Layer& layer) {
            layer.frame.moveTopLeft(origin);
            inside.add(layer.frame);
            return Page::marksKeptByMove(layer);
        });
    }
    Layer holder(LayerKind::makeGroup(std::move(moved)));
    holder.name = name;
    holder.frame = QRectF(around.box().topLeft(), inside.box().size());
    const QString groupID = holder.id;
    LayerList made;
    made.append(std::move(holder));
    for (const PlaceRuns::Run& run : PlaceRuns::deepestFirst(members)) {
        LayerList* list = PlaceRuns::childrenAt(*this, run.parent);
        list->takeEach(run.indexes);
        // Every member of that list lay below the top-most one.
        if (run.parent == parent)
            list->insertEach({top.constLast() + 1 - int(run.indexes.size())}, made);
    }
    return groupID;
}

QStringList Page::ungroup(const QString& id) { return ungroup(QSet<QString>{id}); }

QStringList Page::ungroup(const QSet<QString>& ids)
{
    QSet<QString> pending = ids;
    QSet<QString> ungrouped;
    QStringList freed;
    // A level at a time: the listed groups inside no other listed group still to ungroup.
    while (!pending.isEmpty()) {
        std::vector<Place> groups;
        for (Place& place : PlaceRuns::placesOf(*this, pending)) {
            if (layerAt(place)->kind.isGroup())
                groups.push_back(std::move(place));
        }
        sortInPageOrder(groups);
        const std::vector<Place> level = outermostOf(groups);
        pending.clear();
        for (const Place& place : groups) {
            if (!std::binary_search(level.cbegin(), level.cend(), place, [](const Place& a, const Place& b) {
                    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
                }))
                pending.insert(layerAt(place)->id);
        }
        for (const PlaceRuns::Run& run : PlaceRuns::deepestFirst(level)) {
            LayerList* list = PlaceRuns::childrenAt(*this, run.parent);
            const LayerList holders = list->takeEach(run.indexes);
            qsizetype freeing = 0;
            for (const Layer& holder : holders)
                freeing += holder.children().size();
            std::vector<int> at;
            at.reserve(size_t(freeing));
            freed.reserve(freed.size() + freeing);
            LayerList children;
            int shift = 0; // children put in for the groups before, less those groups
            for (int k = 0; k < holders.size(); ++k) {
                const Layer& holder = holders.at(k);
                const QTransform placement = Compose::transform(holder);
                // A group that only places its children moves them, and nothing else changes.
                const bool moves = holder.rotation == 0 && holder.skewX == 0 && holder.skewY == 0
                    && !holder.flippedHorizontally && !holder.flippedVertically && holder.opacity == 1
                    && holder.visible && !holder.locked;
                int slot = run.indexes[size_t(k)] + shift;
                const LayerList& inside = holder.children();
                for (int c = 0; c < inside.size(); ++c) {
                    at.push_back(slot++);
                    freed.append(inside.at(c).id);
                    children.appendChanged(inside, c, [&](Layer& child) {
                        freeChild(holder, placement, child);
                        return moves ? Page::marksKeptByMove(child) : quint8(0);
                    });
                }
                shift += inside.size() - 1;
                ungrouped.insert(holder.id);
            }
            list->insertEach(at, children);
        }
    }
    if (!ungrouped.isEmpty())
        freed.removeIf([&ungrouped](const QString& id) { return ungrouped.contains(id); });
    return freed;
}
