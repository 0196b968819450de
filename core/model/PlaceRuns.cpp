#include "core/model/PlaceRuns.h"
#include "core/render/Parallel.h"

#include <algorithm>

namespace PlaceRuns {

namespace {

// Deeper places first, then in page order.
bool deeperFirst(const Page::Place& a, const Page::Place& b)
{
    if (a.size() != b.size())
        return a.size() > b.size();
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

} // namespace

std::vector<Run> deepestFirst(std::vector<Run> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return deeperFirst(a.parent, b.parent); });
    return runs;
}

std::vector<Run> deepestFirst(std::vector<Page::Place> places)
{
    // Top-level layers found in a walk come in this order already.
    if (!std::is_sorted(places.begin(), places.end(), deeperFirst))
        std::sort(places.begin(), places.end(), deeperFirst);
    places.erase(std::unique(places.begin(), places.end()), places.end());
    std::vector<Run> runs;
    for (const Page::Place& place : places) {
        if (place.isEmpty())
            continue;
        const qsizetype depth = place.size() - 1;
        const bool sameList = !runs.empty() && runs.back().parent.size() == depth
            && std::equal(place.cbegin(), place.cbegin() + depth, runs.back().parent.cbegin());
        if (!sameList)
            runs.push_back(Run{place.first(depth), {}});
        runs.back().indexes.push_back(place.constLast());
    }
    return runs;
}

LayerList* childrenAt(Page& page, const Page::Place& parent)
{
    if (parent.isEmpty())
        return &page.layers;
    LayerList* list = page.listAt(parent);
    return list ? &(*list)[parent.constLast()].kind.children : nullptr;
}

namespace {

// Past this share of the page's layers a walk costs less than a look-up each.
constexpr int kWalkShare = 16;

bool walks(const Page& page, qsizetype ids)
{
    return ids * kWalkShare >= page.layerCount();
}

// `wantedIn(list)` answers, for the index and layer of each of `list`, whether its place is
// wanted.
template <typename WantedIn>
void walk(const LayerList& list, const WantedIn& wantedIn, Page::Place& at, std::vector<Page::Place>& places)
{
    const auto wanted = wantedIn(list);
    at.append(0);
    int i = 0;
    for (auto it = list.begin(); it != list.end(); ++it, ++i) {
        const Layer& layer = *it;
        at.last() = i;
        if (wanted(i, layer))
            places.push_back(at);
        if (layer.kind.hasChildren())
            walk(layer.kind.children, wantedIn, at, places);
    }
    at.removeLast();
}

void walkRuns(const LayerList& list, const QSet<QString>& ids, Page::Place& at, std::vector<Run>& runs)
{
    const Listed listed(list, ids);
    std::vector<int> indexes;
    int i = 0;
    for (auto it = list.begin(); it != list.end(); ++it, ++i) {
        const Layer& layer = *it;
        if (listed(i, layer))
            indexes.push_back(i);
        if (layer.kind.hasChildren()) {
            at.append(i);
            walkRuns(layer.kind.children, ids, at, runs);
            at.removeLast();
        }
    }
    if (!indexes.empty())
        runs.push_back(Run{at, std::move(indexes)});
}

template <typename Ids> std::vector<Page::Place> lookUp(const Page& page, const Ids& ids)
{
    std::vector<Page::Place> places;
    places.reserve(size_t(ids.size()));
    for (const QString& id : ids) {
        if (std::optional<Page::Place> place = page.placeOf(id))
            places.push_back(std::move(*place));
    }
    return places;
}

// Lists this long have their ids looked up on the pool, in runs of kLookupRun.
constexpr int kPooledLookupFrom = 4096;
constexpr int kLookupRun = 1024;

} // namespace

Listed::Listed(const LayerList& list, const QSet<QString>& ids) : m_ids(ids)
{
    const int count = list.size();
    if (count < kPooledLookupFrom)
        return;
    m_listed.assign(size_t(count), 0);
    parallelFor((count + kLookupRun - 1) / kLookupRun, [&](int run) {
        const int from = run * kLookupRun;
        const int to = std::min(count, from + kLookupRun);
        auto it = list.begin() + from;
        for (int i = from; i < to; ++i, ++it)
            m_listed[size_t(i)] = ids.contains(it->id) ? 1 : 0;
    });
}

std::vector<Page::Place> placesOf(const Page& page, const QSet<QString>& ids)
{
    if (!walks(page, ids.size()))
        return lookUp(page, ids);
    std::vector<Page::Place> places;
    places.reserve(size_t(ids.size()));
    Page::Place at;
    walk(page.layers, [&ids](const LayerList& list) { return Listed(list, ids); }, at, places);
    return places;
}

std::vector<Page::Place> groupPlacesOf(const Page& page, const QSet<QString>& ids)
{
    std::vector<Page::Place> places;
    if (!walks(page, ids.size())) {
        for (Page::Place& place : lookUp(page, ids)) {
            if (page.layerAt(place)->kind.isGroup())
                places.push_back(std::move(place));
        }
        return places;
    }
    Page::Place at;
    const auto groupsListed = [&ids](int, const Layer& layer) { return layer.kind.isGroup() && ids.contains(layer.id); };
    walk(page.layers, [&](const LayerList&) { return groupsListed; }, at, places);
    return places;
}

std::vector<Run> runsOf(const Page& page, const QSet<QString>& ids)
{
    if (!walks(page, ids.size()))
        return deepestFirst(lookUp(page, ids));
    std::vector<Run> runs;
    Page::Place at;
    walkRuns(page.layers, ids, at, runs);
    return deepestFirst(std::move(runs));
}

std::vector<Page::Place> placesOf(const Page& page, const QStringList& ids)
{
    if (walks(page, ids.size()))
        return placesOf(page, QSet<QString>(ids.cbegin(), ids.cend()));
    return lookUp(page, ids);
}

} // namespace PlaceRuns
