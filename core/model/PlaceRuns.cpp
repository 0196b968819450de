#include "core/model/PlaceRuns.h"

#include <algorithm>

namespace PlaceRuns {

std::vector<Run> deepestFirst(std::vector<Page::Place> places)
{
    std::sort(places.begin(), places.end(), [](const Page::Place& a, const Page::Place& b) {
        if (a.size() != b.size())
            return a.size() > b.size();
        return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
    });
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

std::vector<Page::Place> placesOf(const Page& page, const QStringList& ids)
{
    std::vector<Page::Place> places;
    places.reserve(size_t(ids.size()));
    for (const QString& id : ids) {
        if (std::optional<Page::Place> place = page.placeOf(id))
            places.push_back(std::move(*place));
    }
    return places;
}

} // namespace PlaceRuns
