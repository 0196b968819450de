#include "core/model/Page.h"
#include "core/model/PlaceRuns.h"

// Taking many layers out of a page and putting them back, each list in one pass: one by
// one, every change would drop the page's id index that the next look-up makes again.

QList<Page::Taken> Page::takeLayers(const QSet<QString>& ids)
{
    QList<Taken> taken;
    for (const PlaceRuns::Run& run : PlaceRuns::runsOf(*this, ids)) {
        Taken entry;
        if (!run.parent.isEmpty())
            entry.parent = layerAt(run.parent)->id;
        LayerList* list = PlaceRuns::childrenAt(*this, run.parent);
        entry.indexes = run.indexes;
        entry.layers = list->takeEach(run.indexes);
        taken.append(std::move(entry));
    }
    return taken;
}

QStringList Page::putBack(const QList<Taken>& taken)
{
    const std::vector<char> back = putBackEach(taken);
    QStringList restored;
    qsizetype count = 0;
    for (qsizetype i = 0; i < taken.size(); ++i)
        count += back[size_t(i)] ? taken.at(i).layers.size() : 0;
    restored.reserve(count);
    for (qsizetype i = 0; i < taken.size(); ++i) {
        if (back[size_t(i)]) {
            for (const Layer& layer : taken.at(i).layers)
                restored.append(layer.id);
        }
    }
    return restored;
}

std::vector<char> Page::putBackEach(const QList<Taken>& taken)
{
    std::vector<char> back(size_t(taken.size()), 0);
    // Shallower lists go back first. The parents of one level are all found before that
    // level changes: putting layers into the lists of one level moves no layer that holds
    // another list of that level, so the page's id index is made once per level.
    std::vector<std::pair<const Taken*, Place>> level;
    const auto flush = [&] {
        for (const auto& [entry, parent] : level) {
            const Layer* holder = parent.isEmpty() ? nullptr : layerAt(parent);
            if (holder && !holder->kind.hasChildren())
                continue;
            PlaceRuns::childrenAt(*this, parent)->insertEach(entry->indexes, entry->layers);
            back[size_t(entry - taken.constData())] = 1;
        }
        level.clear();
    };
    const auto parentOf = [this](const Taken& entry) {
        return entry.parent ? placeOf(*entry.parent) : std::optional<Place>(Place());
    };
    for (auto it = taken.crbegin(); it != taken.crend(); ++it) {
        std::optional<Place> parent = parentOf(*it);
        if (!level.empty() && (!parent || parent->size() != level.front().second.size())) {
            flush();
            parent = parentOf(*it);
        }
        if (parent)
            level.emplace_back(&*it, std::move(*parent));
    }
    flush();
    return back;
}
