#pragma once

#include "core/model/Page.h"

#include <QSet>

#include <vector>

// Changes of many layers at once group their places by the list holding them, so each
// list is changed in one pass.
namespace PlaceRuns {

// The layers of one list: the place of the layer holding it (empty: the top level) and the
// indexes in it, ascending.
struct Run {
    Page::Place parent;
    std::vector<int> indexes;
};

// The places (each once) cut into runs, deeper lists first, then in page order. Changing
// the lists in this order leaves every place of a later run good: a change moves only the
// layers of its own list and what they hold, which no later run reaches.
std::vector<Run> deepestFirst(std::vector<Page::Place> places);
// Runs made already, one a list, put in that order.
std::vector<Run> deepestFirst(std::vector<Run> runs);

// The children of the layer at `parent` (the top-level list for an empty place), detached
// for change; null when the place leads nowhere.
LayerList* childrenAt(Page& page, const Page::Place& parent);

// The places of the layers with the ids as the page is now, each once; unknown ids are
// passed over. All are found before anything changes: for a few, through the page's id
// index (made once); for many, in one walk of the page, in page order.
std::vector<Page::Place> placesOf(const Page& page, const QSet<QString>& ids);
std::vector<Page::Place> placesOf(const Page& page, const QStringList& ids);
// The places of the groups among them, as placesOf finds them; a walk looks only the page's
// groups up in the set (thousands of selected paths, none a group, cost no look-up).
std::vector<Page::Place> groupPlacesOf(const Page& page, const QSet<QString>& ids);
// The runs of those places, as deepestFirst(placesOf(page, ids)) makes them; a walk of the
// page gathers each list's indexes as it goes, making no place a layer.
std::vector<Run> runsOf(const Page& page, const QSet<QString>& ids);

// Which layers of one list have an id in `ids`, asked by index. A long list's ids are
// looked up on the pool a run at a time when it is made, one byte each; a short list's
// each as asked. Each look-up of a list of tens of thousands reaches into a table and a
// string no cache holds: on the calling thread alone, that was most of a Delete or Group
// of everything. Holds `ids` by reference.
class Listed {
public:
    Listed(const LayerList& list, const QSet<QString>& ids);
    bool operator()(int index, const Layer& layer) const
    {
        return m_listed.empty() ? m_ids.contains(layer.id) : m_listed[size_t(index)] != 0;
    }

private:
    const QSet<QString>& m_ids;
    std::vector<char> m_listed;
};

} // namespace PlaceRuns
