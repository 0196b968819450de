#include "document/UndoSteps.h"

#include "core/Workers.h"

#include <QThread>

#include <algorithm>
#include <utility>

bool sameFrame(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

std::optional<QString> refittedAncestor(const Page& before, const Page& after, const QString& id)
{
    for (const QString& ancestor : before.ancestors(id)) {
        const Layer* was = before.find(ancestor);
        const Layer* now = after.find(ancestor);
        if (was && now && !sameFrame(was->frame, now->frame))
            return ancestor;
    }
    return std::nullopt;
}

QStringList outermostIDs(const Page& page, const QStringList& ids)
{
    const QSet<QString> all(ids.cbegin(), ids.cend());
    QSet<QString> taken;
    QStringList outer;
    for (const QString& id : ids) {
        if (taken.contains(id))
            continue;
        const QStringList chain = page.ancestors(id);
        if (std::none_of(chain.cbegin(), chain.cend(), [&all](const QString& a) { return all.contains(a); })) {
            outer.append(id);
            taken.insert(id);
        }
    }
    return outer;
}

StoreStep::StoreStep(DocumentStore& store, QString pageID, const QString& actionName)
    : m_store(&store)
    , m_pageID(std::move(pageID))
{
    setText(actionName);
}

void StoreStep::undo()
{
    Q_ASSERT(QThread::currentThread() == m_store->thread());
    if (m_store)
        run(true);
}

void StoreStep::redo()
{
    if (!m_pushed) {
        m_pushed = true;
        return;
    }
    Q_ASSERT(QThread::currentThread() == m_store->thread());
    if (m_store)
        run(false);
}

LayerSnapshotStep::LayerSnapshotStep(DocumentStore& store, QString pageID, const QString& actionName,
                                     std::shared_ptr<DocumentStore::RedoBox> box)
    : StoreStep(store, std::move(pageID), actionName)
    , m_box(std::move(box))
{
}

namespace {

// A step of thousands of layers takes a while to take apart: when the history drops it
// (a new edit after an undo, a full history) its layers go on a thread of their own, so
// the edit that dropped it does not wait for that.
constexpr qsizetype kLargeStep = 256;

template <typename Held> void releaseAside(Held held) { Workers::letGoOn(Workers::Pool::releasedHistory, std::move(held)); }

} // namespace

LayerSnapshotStep::~LayerSnapshotStep()
{
    if (m_box && m_box.use_count() == 1 && m_box->layers.size() + m_box->restore.size() >= kLargeStep)
        releaseAside(std::move(m_box));
}

void LayerSnapshotStep::run(bool undoing)
{
    DocumentStore& store = *m_store;
    if (!store.replaceLayers(undoing ? m_box->restore : m_box->layers, m_box->places, m_box->selected, m_pageID,
                             m_box->selection)) {
        // Its page is gone: the step leaves the history rather than act on another page.
        setObsolete(true);
        store.refreshUndoState();
        return;
    }
    store.setIsDirty(true);
    store.endCoalescing();
    store.refreshUndoState();
}

PageSnapshotStep::PageSnapshotStep(DocumentStore& store, QString pageID, const QString& actionName, LayerList layers,
                                   std::optional<QSet<QString>> added)
    : StoreStep(store, std::move(pageID), actionName)
    , m_layers(std::move(layers))
    , m_added(std::move(added))
{
}

PageSnapshotStep::~PageSnapshotStep()
{
    if (m_layers.size() >= kLargeStep)
        releaseAside(std::move(m_layers));
}

void PageSnapshotStep::run(bool undoing)
{
    DocumentStore& store = *m_store;
    const std::optional<int> index = store.switchToPage(m_pageID);
    std::optional<Page> page = index ? store.sourcePage(*index) : std::nullopt;
    if (!page) {
        setObsolete(true);
        return;
    }
    std::swap(page->layers, m_layers);
    store.apply(*page, *index);
    store.bumpRevision();
    store.setIsDirty(true);
    if (m_added)
        store.setSelection(undoing ? QSet<QString>() : *m_added);
    store.refreshUndoState();
}

AddLayerStep::AddLayerStep(DocumentStore& store, QString pageID, const QString& actionName, Layer layer)
    : StoreStep(store, std::move(pageID), actionName)
    , m_layer(std::move(layer))
{
}

void AddLayerStep::run(bool undoing)
{
    DocumentStore& store = *m_store;
    const std::optional<int> index = store.switchToPage(m_pageID);
    std::optional<Page> page = index ? store.sourcePage(*index) : std::nullopt;
    if (!page) {
        setObsolete(true);
        return;
    }
    if (undoing) {
        m_removal = page->removeLayer(m_layer.id);
        if (!m_removal) {
            setObsolete(true);
            return;
        }
        m_layer = m_removal->layer;
    } else {
        if (!m_removal || !page->insertLayer(m_removal->layer, m_removal->parent, m_removal->index)) {
            setObsolete(true);
            return;
        }
    }
    store.apply(*page, *index);
    store.bumpRevision();
    store.setIsDirty(true);
    QSet<QString> selection = store.selection();
    if (undoing)
        selection.remove(m_layer.id);
    else
        selection = {m_layer.id};
    store.setSelection(selection);
    store.refreshUndoState();
}

QSet<QString> idsTaken(const QList<Page::Taken>& taken)
{
    qsizetype count = 0;
    for (const Page::Taken& entry : taken)
        count += entry.layers.size();
    QSet<QString> ids;
    ids.reserve(count);
    for (const Page::Taken& entry : taken) {
        for (const Layer& layer : entry.layers)
            ids.insert(layer.id);
    }
    return ids;
}

namespace {

// The ids of the layers put back: those of the entries that went back, and those that came
// back inside the groups put back whole.
QSet<QString> idsBack(const QList<Page::Taken>& outside, const std::vector<char>& back,
                      const QList<const Page::Taken*>& inside)
{
    QSet<QString> ids;
    for (qsizetype i = 0; i < outside.size(); ++i) {
        if (back[size_t(i)]) {
            for (const Layer& layer : outside.at(i).layers)
                ids.insert(layer.id);
        }
    }
    for (const Page::Taken* entry : inside) {
        for (const Layer& layer : entry->layers)
            ids.insert(layer.id);
    }
    return ids;
}

} // namespace

RestoreStep::RestoreStep(DocumentStore& store, QString pageID, const QString& actionName,
                         QList<Page::Taken> removals, QList<Layer> refitted, QList<bool> inRefitted,
                         QSet<QString> selection)
    : StoreStep(store, std::move(pageID), actionName)
    , m_removals(std::move(removals))
    , m_refitted(std::move(refitted))
    , m_inRefitted(std::move(inRefitted))
    , m_selection(std::move(selection))
{
}

RestoreStep::~RestoreStep()
{
    qsizetype layers = 0;
    for (const Page::Taken& entry : std::as_const(m_removals))
        layers += entry.layers.size();
    // The selection the layers were deleted from goes with them: its table of thousands of
    // ids is as far from any cache as the layers are.
    if (layers >= kLargeStep)
        releaseAside(std::make_pair(std::move(m_removals), std::move(m_selection)));
}

void RestoreStep::run(bool undoing)
{
    DocumentStore& store = *m_store;
    const std::optional<int> index = store.switchToPage(m_pageID);
    std::optional<Page> page = index ? store.sourcePage(*index) : std::nullopt;
    if (!page) {
        setObsolete(true);
        return;
    }
    if (!undoing) {
        // The same layers go again, whatever is selected now (other layers, or pixels in
        // pixel-selection mode): redo gives exactly the page the deletion left.
        QList<Page::Taken> again = page->takeLayers(idsTaken(m_removals));
        // The page is the one the deletion left, so the lists are the same; were they not,
        // every layer would go back into its list before the groups are put back whole.
        const bool sameLists = again.size() == m_removals.size()
            && std::equal(again.cbegin(), again.cend(), m_removals.cbegin(),
                          [](const Page::Taken& a, const Page::Taken& b) { return a.parent == b.parent; });
        if (!sameLists)
            m_inRefitted.clear();
        m_removals = std::move(again);
        store.apply(*page, *index);
        store.bumpRevision();
        store.setIsDirty(true);
        const std::optional<QString> picture = store.pixelSelectID();
        if (picture && !store.page()->contains(*picture))
            store.setPixelSelectID(std::nullopt);
        store.setSelection({});
        store.refreshUndoState();
        return;
    }
    // The groups the deletion re-fitted moved their remaining children: they come back whole,
    // with the layers removed from inside them.
    QList<Page::Taken> outside;
    QList<const Page::Taken*> inside;
    for (qsizetype i = 0; i < m_removals.size(); ++i) {
        const Page::Taken& entry = m_removals.at(i);
        if (i < m_inRefitted.size() && m_inRefitted.at(i))
            inside.append(&entry);
        else
            outside.append(entry);
    }
    const std::vector<char> back = page->putBackEach(outside);
    qsizetype count = 0;
    bool whole = true;
    for (qsizetype i = 0; i < outside.size(); ++i) {
        count += outside.at(i).layers.size();
        whole = whole && back[size_t(i)];
    }
    for (const Page::Taken* entry : std::as_const(inside))
        count += entry->layers.size();
    if (!m_refitted.isEmpty()) {
        QStringList groups;
        for (const Layer& group : std::as_const(m_refitted))
            groups.append(group.id);
        page->updateLayers(groups, [this](Layer& layer, int i) { layer = m_refitted.at(i); });
    }
    store.apply(*page, *index);
    store.bumpRevision();
    store.setIsDirty(true);
    // Every layer put back was selected when deleted, each once: when all came back and as
    // many as were selected, they are that selection, taken as it was (its ids are not
    // hashed again, and the views that still hold it see it unchanged at once).
    if (whole && count == m_selection.size()) {
        store.setSelection(m_selection);
    } else {
        store.setSelection(idsBack(outside, back, inside));
    }
    store.refreshUndoState();
}
