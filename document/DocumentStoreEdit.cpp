#include "core/Logging.h"
#include "core/model/LayerShape.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "document/UndoSteps.h"

#include <QUndoStack>

#include <algorithm>

// The edit and undo core: every change of a page's content ends in apply().

std::optional<int> DocumentStore::heldPageIndex() const
{
    if (!m_source || !m_page)
        return std::nullopt;
    return m_source->indexOf(m_page->id);
}

std::optional<Page> DocumentStore::sourcePage(int index) const
{
    if (!m_source)
        return std::nullopt;
    return m_source->page(index);
}

std::optional<int> DocumentStore::switchToPage(const QString& pageID)
{
    if (!m_source)
        return std::nullopt;
    const std::optional<int> index = m_source->indexOf(pageID);
    if (index && *index != m_pageIndex)
        setPageIndex(*index);
    return index;
}

void DocumentStore::bumpRevision() { setRevision(m_revision + 1); }

void DocumentStore::registerStep(StoreStep* step)
{
    // Any new step ends the open run: an edit of the run's key after it is a step of its
    // own, so undoing it never takes the steps between along.
    endCoalescing();
    m_undoManager->push(step);
}

void DocumentStore::apply(Page page, int index)
{
    Page::Repair repair = page.settled();
    if (!repair.repaired.isEmpty()) {
        qCCritical(lcGeometry).noquote() << QStringLiteral("Repaired unusable geometry on: ") + repair.repaired.join(QStringLiteral(", "));
        const int count = int(repair.repaired.size());
        const QString what = count == 1 ? QStringLiteral("a layer") : QStringLiteral("%1 layers").arg(count);
        setStatus(QStringLiteral("Repaired ") + what + QStringLiteral(" with impossible size or position"));
    }
    m_source->replacePage(repair.page, index);
    // The working copy follows the page it holds, also while another page is loading.
    if (index == m_pageIndex || (m_page && m_page->id == repair.page.id))
        setPage(repair.page);
}

namespace {

// A layer an edit found, with its place on the page it changed.
struct Found {
    QString id;
    Page::Place place;
};

// The place of the layer with the id: `guess` when the layer is there, else looked up.
std::optional<Page::Place> placeOn(const Page& page, const QString& id, const Page::Place& guess)
{
    const Layer* there = page.layerAt(guess);
    if (there && there->id == id)
        return guess;
    return page.placeOf(id);
}

// The place of the top-level layer at `index`, made once and shared by every edit after:
// an edit of tens of thousands of layers then allocates no place of its own. Main thread.
const Page::Place& topPlace(int index)
{
    static std::vector<Page::Place> made;
    while (made.size() <= size_t(index))
        made.push_back(Page::Place{int(made.size())});
    return made[size_t(index)];
}

// Finds the layers of an edit on one page. Ids that come in page order (as a walk of the
// selection lists them) are each looked for first just past the top-level layer found
// before, which costs no search; others are looked up.
class PlaceFinder {
public:
    explicit PlaceFinder(const Page& page) : m_page(page) {}

    std::optional<Page::Place> find(const QString& id)
    {
        const LayerList& top = m_page.layers;
        for (int i = m_next, end = std::min(top.size(), m_next + lookAhead); i < end; ++i) {
            if (top.at(i).id == id) {
                m_next = i + 1;
                return topPlace(i);
            }
        }
        std::optional<Page::Place> place = m_page.placeOf(id);
        if (place)
            m_next = place->constFirst() + (place->size() == 1 ? 1 : 0);
        return place;
    }

private:
    static constexpr int lookAhead = 4;
    const Page& m_page;
    int m_next = 0;
};

// A set of places on one page: top-level ones (most of a large edit) by index, the others
// hashed.
class PlaceSet {
public:
    explicit PlaceSet(const Page& page) : m_top(size_t(page.layers.size())) {}

    bool contains(const Page::Place& place) const
    {
        return place.size() == 1 ? m_top[size_t(place.first())] : m_nested.contains(place);
    }
    // False when the place was in the set already.
    bool insert(const Page::Place& place)
    {
        if (place.size() != 1) {
            const qsizetype before = m_nested.size();
            m_nested.insert(place);
            return m_nested.size() != before;
        }
        const bool added = !m_top[size_t(place.first())];
        m_top[size_t(place.first())] = true;
        return added;
    }

private:
    std::vector<bool> m_top;
    QSet<Page::Place> m_nested;
};

// The subtrees an edit has to record whole: each edited layer, or its top-most ancestor
// whose re-fit moved its other children, none inside another. Neither changing layers
// nor applying the page moves a layer, so the places found before the change hold on
// both pages and nothing is searched for again.
QList<Found> recordedRoots(const Page& before, const Page& after, const QList<Found>& edited)
{
    // Top-level layers (each edited once) have no group to re-fit and none holds another.
    if (std::all_of(edited.cbegin(), edited.cend(), [](const Found& layer) { return layer.place.size() == 1; }))
        return edited;
    QList<Found> roots;
    roots.reserve(edited.size());
    for (const Found& layer : edited) {
        Found root = layer;
        for (int depth = 1; depth < layer.place.size(); ++depth) {
            const Page::Place above = layer.place.first(depth);
            const Layer* was = before.layerAt(above);
            const Layer* now = after.layerAt(above);
            if (was && now && was->id == now->id && !sameFrame(was->frame, now->frame)) {
                root = Found{now->id, above};
                break;
            }
        }
        roots.append(root);
    }
    PlaceSet taken(after);
    for (const Found& root : std::as_const(roots))
        taken.insert(root.place);
    PlaceSet kept(after);
    QList<Found> outermost;
    outermost.reserve(roots.size());
    for (const Found& root : std::as_const(roots)) {
        bool inside = false;
        for (int depth = 1; depth < root.place.size() && !inside; ++depth)
            inside = taken.contains(root.place.first(depth));
        if (!inside && kept.insert(root.place))
            outermost.append(root);
    }
    return outermost;
}

// Whether `layers` are the page's top-level layers, each in its place, in page order.
bool wholeTopLevel(const Page& page, const QList<Found>& layers)
{
    if (layers.size() != page.layers.size())
        return false;
    for (int i = 0; i < layers.size(); ++i) {
        const Found& layer = layers.at(i);
        if (layer.place.size() != 1 || layer.place.constFirst() != i || page.layers.at(i).id != layer.id)
            return false;
    }
    return true;
}

// The layers as the page stores them, shared rather than copied.
LayerList valuesOf(const Page& page, const QList<Found>& layers)
{
    // An edit of every top-level layer (Select All and a nudge) records the page's list itself.
    if (wholeTopLevel(page, layers))
        return page.layers;
    LayerList values;
    for (const Found& layer : layers) {
        if (const std::optional<Page::Place> place = placeOn(page, layer.id, layer.place))
            values.append(*page.listAt(*place), int(place->last()));
    }
    return values;
}

QStringList idsOf(const QList<Found>& layers)
{
    QStringList ids;
    ids.reserve(layers.size());
    for (const Found& layer : layers)
        ids.append(layer.id);
    return ids;
}

// Widens a run's before values to cover `roots`: a root that holds subtrees the run
// recorded earlier takes its value before this edit with those subtrees as they were
// before the run (nothing else in it changed during the run, or it would have been
// recorded already). False when every root was covered already.
bool widenRestore(LayerList& restore, const Page& before, const QStringList& roots)
{
    bool widened = false;
    QSet<QString> recorded;
    for (const Layer& layer : std::as_const(restore))
        recorded.insert(layer.id);
    for (const QString& root : roots) {
        const QStringList chain = before.ancestors(root);
        const bool covered = recorded.contains(root)
            || std::any_of(chain.cbegin(), chain.cend(), [&recorded](const QString& a) { return recorded.contains(a); });
        const Layer* value = before.find(root);
        if (covered || !value)
            continue;
        Page holder;
        holder.layers.append(*value);
        for (int i = 0; i < restore.size();) {
            if (before.isInside(restore.at(i).id, root)) {
                const Layer recordedLayer = restore.at(i);
                holder.updateLayer(recordedLayer.id, [&recordedLayer](Layer& layer) { layer = recordedLayer; });
                restore.removeAt(i);
            } else {
                ++i;
            }
        }
        restore.append(holder.layers, 0);
        recorded.insert(root);
        widened = true;
    }
    return widened;
}

} // namespace

void DocumentStore::edit(const QStringList& ids, const QString& actionName, const std::optional<QString>& coalescingAs,
                         const LayerChange& change)
{
    // A change of style alone keeps what the page-wide passes found of the layer, so
    // applying the page looks at none of the changed layers again.
    editLayers(ids, actionName, coalescingAs, [&change](Layer& layer) {
        const LayerShape before(layer);
        change(layer);
        return LayerShape::marksKept(before, layer);
    }, false);
}

namespace {

// The top-level indexes of the layers with the ids, each once (ids not on the page left
// out), in the order named or, for many, in page order; false when one of them lies
// inside another layer.
bool topLevelIndexes(const Page& page, const QStringList& ids, std::vector<int>& indexes)
{
    // Many ids (a style set on a large selection, in any order) are found in one walk of
    // the top-level list, each by a hash rather than a search; they come in page order.
    // When some lie deeper or are not on the page, they are looked up one by one below.
    if (ids.size() >= 64 && ids.size() * 8 >= page.layers.size()) {
        // Named in page order (a nudge's walk, Select All's layers), each is met in turn
        // beside the list, with no set of tens of thousands of ids made for every press.
        indexes.reserve(size_t(ids.size()));
        qsizetype next = 0;
        for (int i = 0; i < page.layers.size() && next < ids.size(); ++i) {
            if (page.layers.at(i).id == ids.at(next)) {
                indexes.push_back(i);
                ++next;
            }
        }
        if (next == ids.size())
            return true;
        indexes.clear();
        const QSet<QString> wanted(ids.begin(), ids.end());
        indexes.reserve(size_t(wanted.size()));
        for (int i = 0; i < page.layers.size() && qsizetype(indexes.size()) <= wanted.size(); ++i) {
            if (wanted.contains(page.layers.at(i).id))
                indexes.push_back(i);
        }
        if (qsizetype(indexes.size()) == wanted.size())
            return true;
        indexes.clear();
    }
    PlaceFinder finder(page);
    std::vector<bool> seen(size_t(page.layers.size()));
    indexes.reserve(size_t(ids.size()));
    for (const QString& id : ids) {
        const std::optional<Page::Place> place = finder.find(id);
        if (!place)
            continue;
        if (place->size() != 1)
            return false;
        const int at = place->constFirst();
        if (!seen[size_t(at)]) {
            seen[size_t(at)] = true;
            indexes.push_back(at);
        }
    }
    return true;
}

} // namespace

void DocumentStore::editLayers(const QStringList& ids, const QString& actionName,
                               const std::optional<QString>& coalescingAs, const std::function<quint8(Layer&)>& change,
                               bool namesSelection)
{
    const std::optional<int> index = heldPageIndex();
    if (!index || ids.isEmpty())
        return;
    const Page original = *m_page;
    Page working = original;
    bool changed = false;
    // An edit of top-level layers only (Select All and a nudge, a style set on selected
    // layers) changes them in one pass over the page's list: each is copied once, straight
    // into its own storage, and no place is made for each.
    std::vector<int> top;
    const bool allTop = topLevelIndexes(original, ids, top);
    // Each layer is looked up once, on the page as it was, and reached by its place from
    // then on.
    QList<Found> edited;
    if (allTop) {
        changed = working.layers.updateEach(top, change);
    } else {
        edited.reserve(ids.size());
        PlaceSet seen(original); // an id named twice is edited once
        PlaceFinder finder(original);
        for (const QString& id : ids) {
            std::optional<Page::Place> place = finder.find(id);
            if (!place || !seen.insert(*place))
                continue;
            // A change that rearranged the children of a layer edited before moved this one.
            place = placeOn(working, id, *place);
            if (!place)
                continue;
            // Changed on a copy that then takes the layer's place: a layer keeping its ids
            // keeps the page's id index good, and one left as it was stays shared.
            LayerList& list = *working.listAt(*place);
            const int at = int(place->constLast());
            Layer value = list.at(at);
            change(value);
            if (!(value == list.at(at))) {
                list.replace(at, std::move(value));
                changed = true;
            }
            edited.append(Found{id, *place});
        }
    }
    // An edit that leaves every layer as it was (a clamped step, a colour entered
    // again) is no change: no step, no dirty mark, no new revision.
    if (!changed)
        return;

    const QString pageID = working.id;
    apply(std::move(working), *index);
    const bool joining = coalescingAs && m_coalescing == coalescingAs && m_coalescingRedo;
    // The ids edited, in the order named; the same list when each was found once.
    const bool allFound = allTop && qsizetype(top.size()) == ids.size();
    // The whole selection was edited: undo and redo find it still selected by its storage.
    const QSet<QString> selectionNamed = namesSelection && allFound ? m_selection : QSet<QString>();
    // A new step of the edit, which a later edit of the same kind joins.
    const auto record = [&](const std::shared_ptr<RedoBox>& box) {
        registerStep(new LayerSnapshotStep(*this, pageID, actionName, box));
        m_coalescingRedo = coalescingAs ? box : nullptr;
    };
    const auto finish = [&] {
        m_coalescing = coalescingAs;
        bumpRevision();
        setIsDirty(true);
        refreshUndoState();
    };

    if (allTop && !joining) {
        // Top-level layers hold no others and no group re-fits to them: each is recorded
        // alone. Applying the page moves no layer, so each is still at its index.
        bool whole = qsizetype(top.size()) == original.layers.size();
        for (size_t i = 0; whole && i < top.size(); ++i)
            whole = top[i] == int(i);
        auto box = std::make_shared<RedoBox>();
        if (whole) {
            // Every top-level layer in page order: the page's own lists are the record.
            box->layers = m_page->layers;
            box->restore = original.layers;
        } else {
            box->places.reserve(qsizetype(top.size()));
            for (int at : top) {
                box->layers.append(m_page->layers, at);
                box->restore.append(original.layers, at);
                box->places.append(topPlace(at));
            }
        }
        // Undo and redo tell the layers they put back by their order: the ids go in the
        // order of the layers recorded, which a walk made page order.
        const auto inOrder = [&] {
            for (size_t i = 0; i < top.size(); ++i) {
                if (original.layers.at(top[i]).id != ids.at(qsizetype(i)))
                    return false;
            }
            return true;
        };
        if (allFound && inOrder()) {
            box->selected = ids;
        } else {
            box->selected.reserve(qsizetype(top.size()));
            for (int at : top)
                box->selected.append(original.layers.at(at).id);
        }
        box->selection = selectionNamed;
        record(box);
        finish();
        return;
    }
    if (allTop) {
        edited.reserve(qsizetype(top.size()));
        for (int at : top)
            edited.append(Found{original.layers.at(at).id, topPlace(at)});
    }

    // Applying re-fits the groups around the edited layers, which moves their other
    // children: the step records whole subtrees down from the top-most re-fitted group.
    const QList<Found> roots = recordedRoots(original, *m_page, edited);
    const QStringList editedIDs = idsOf(edited);

    if (joining) {
        RedoBox& box = *m_coalescingRedo;
        if (widenRestore(box.restore, original, idsOf(roots)))
            box.places.clear();
        QList<Found> recorded;
        recorded.reserve(box.restore.size());
        for (int i = 0; i < box.restore.size(); ++i)
            recorded.append(Found{box.restore.at(i).id, i < box.places.size() ? box.places[i] : Page::Place()});
        box.layers = valuesOf(*m_page, recorded);
        box.selected = editedIDs;
        box.selection = selectionNamed;
    } else {
        auto box = std::make_shared<RedoBox>(
            RedoBox{valuesOf(*m_page, roots), valuesOf(original, roots), editedIDs, {}, {}});
        if (box->layers.size() == roots.size() && box->restore.size() == roots.size()) {
            box->places.reserve(roots.size());
            for (const Found& root : roots)
                box->places.append(root.place);
        }
        if (editedIDs.size() == ids.size())
            box->selection = namesSelection ? m_selection : QSet<QString>();
        record(box);
    }
    finish();
}

bool DocumentStore::replaceLayers(const LayerList& layers, const QList<Page::Place>& places, const QStringList& selected,
                                  const QString& pageID, const QSet<QString>& selection)
{
    if (!m_source)
        return false;
    const std::optional<int> index = switchToPage(pageID);
    std::optional<Page> page = index ? sourcePage(*index) : std::nullopt;
    if (!page)
        return false;
    bool all = true;
    // Every top-level layer, each back in its own place: the recorded list is the page's.
    // Told by the ids at each index, in one walk of both lists.
    bool whole = layers.size() == page->layers.size();
    if (whole) {
        const LayerList& there = page->layers;
        auto it = there.begin();
        for (const Layer& layer : layers) {
            if (it->id != layer.id) {
                whole = false;
                break;
            }
            ++it;
        }
    }
    if (whole) {
        page->layers = layers;
    } else {
        // The stored values go back as they are, shared with the step rather than copied.
        // Each is looked for where it was recorded first, and all are found before the
        // first goes back.
        std::vector<std::optional<Page::Place>> found;
        found.reserve(size_t(layers.size()));
        for (int i = 0; i < layers.size(); ++i)
            found.push_back(placeOn(*page, layers.at(i).id, i < places.size() ? places[i] : Page::Place()));
        for (int i = 0; i < layers.size(); ++i) {
            if (const std::optional<Page::Place>& place = found[size_t(i)])
                page->listAt(*place)->replace(int(place->last()), layers, i);
            else
                all = false;
        }
    }
    apply(std::move(*page), *index);
    bumpRevision();
    // The edited layers are the layers put back, unless a group was recorded for them.
    bool putBack = all && selected.size() == layers.size();
    if (putBack) {
        auto layer = layers.begin();
        for (const QString& id : selected) {
            if (id != layer->id) {
                putBack = false;
                break;
            }
            ++layer;
        }
    }
    // The selection they made up when recorded, still held: it stays as it is.
    if (putBack && !selection.isEmpty() && selection == m_selection) {
        setSelection(m_selection);
        return true;
    }
    // Layers put back each at a place of its own have ids of their own: as many, all
    // selected, is the selection as it is.
    if (putBack && selected.size() == m_selection.size()
        && std::all_of(selected.cbegin(), selected.cend(), [this](const QString& id) { return m_selection.contains(id); })) {
        setSelection(m_selection);
        return true;
    }
    QSet<QString> ids;
    ids.reserve(selected.size());
    for (const QString& id : selected) {
        if (putBack || (m_page && m_page->contains(id)))
            ids.insert(id);
    }
    setSelection(ids);
    return true;
}

void DocumentStore::refreshUndoState()
{
    m_canUndo = m_undoManager->canUndo();
    Q_EMIT canUndoChanged();
    m_canRedo = m_undoManager->canRedo();
    Q_EMIT canRedoChanged();
}

QString DocumentStore::undoTitle() const
{
    const QString name = m_undoManager->canUndo() ? m_undoManager->undoText() : QString();
    return name.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + name;
}

QString DocumentStore::redoTitle() const
{
    const QString name = m_undoManager->canRedo() ? m_undoManager->redoText() : QString();
    return name.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + name;
}

void DocumentStore::undo()
{
    flushHeldNudge();
    endCoalescing();
    m_undoManager->undo();
    refreshUndoState();
}

void DocumentStore::redo()
{
    flushHeldNudge();
    endCoalescing();
    m_undoManager->redo();
    refreshUndoState();
}

void DocumentStore::endCoalescing()
{
    m_coalescing.reset();
    m_coalescingRedo.reset();
}

void DocumentStore::clearHistory()
{
    m_undoManager->clear();
    endCoalescing();
}

void DocumentStore::mutatePage(const QString& actionName, const PageChange& change, const QSet<QString>* selectAfter)
{
    const std::optional<int> index = heldPageIndex();
    if (!index)
        return;
    Page working = *m_page;
    const LayerList snapshot = working.layers;
    change(working);
    // Compared layer by layer, the lists sharing what did not change: a change is seen at
    // its first changed layer, with no canonical form of thousands of changed layers made.
    if (working.layers == snapshot)
        return;
    const QString pageID = working.id;
    // Taken before the page goes out: the views that look at the selection as they hear of
    // the page (the toolbar looks the one selected layer up) never look for a layer gone.
    const bool selecting = selectAfter && !selectAfter->isEmpty() && *selectAfter != m_selection;
    if (selecting)
        m_selection = *selectAfter;
    apply(std::move(working), *index);
    if (selecting)
        keepRoomForEdits();
    bumpRevision();
    setIsDirty(true);
    registerStep(new PageSnapshotStep(*this, pageID, actionName, snapshot));
    refreshUndoState();
    if (selecting) {
        Q_EMIT selectionChanged();
        endCoalescing();
    }
}

void DocumentStore::addLayer(const Layer& layer, const QString& actionName)
{
    const std::optional<int> index = heldPageIndex();
    if (!index)
        return;
    Page working = *m_page;
    working.layers.append(layer);
    working.adoptIntoArtboard(layer.id);
    const QString pageID = working.id;
    apply(std::move(working), *index);
    bumpRevision();
    setIsDirty(true);
    setSelection({layer.id});
    const Layer* placed = m_page ? m_page->find(layer.id) : nullptr;
    registerStep(new AddLayerStep(*this, pageID, actionName, placed ? *placed : layer));
    refreshUndoState();
}
