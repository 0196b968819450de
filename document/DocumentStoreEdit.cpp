#include "core/Logging.h"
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
    page = page.huggingGroups();
    Page::Repair repair = page.repairingGeometry();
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

// The subtrees an edit of `edited` has to record whole: each edited layer, or its top-most
// ancestor whose re-fit moved its other children, none inside another.
QStringList recordedRoots(const Page& before, const Page& after, const QStringList& edited)
{
    QStringList roots;
    for (const QString& id : edited)
        roots.append(refittedAncestor(before, after, id).value_or(id));
    return outermostIDs(after, roots);
}

QList<Layer> valuesOf(const Page& page, const QStringList& ids)
{
    QList<Layer> values;
    for (const QString& id : ids) {
        if (const Layer* layer = page.find(id))
            values.append(*layer);
    }
    return values;
}

QStringList idsOf(const QList<Layer>& layers)
{
    QStringList ids;
    for (const Layer& layer : layers)
        ids.append(layer.id);
    return ids;
}

// Widens a run's before values to cover `roots`: a root that holds subtrees the run
// recorded earlier takes its value before this edit with those subtrees as they were
// before the run (nothing else in it changed during the run, or it would have been
// recorded already).
void widenRestore(QList<Layer>& restore, const Page& before, const QStringList& roots)
{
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
        for (auto it = restore.begin(); it != restore.end();) {
            if (before.isInside(it->id, root)) {
                const Layer& recorded = *it;
                holder.updateLayer(recorded.id, [&recorded](Layer& layer) { layer = recorded; });
                it = restore.erase(it);
            } else {
                ++it;
            }
        }
        restore.append(holder.layers.first());
        recorded.insert(root);
    }
}

} // namespace

void DocumentStore::edit(const QStringList& ids, const QString& actionName, const std::optional<QString>& coalescingAs,
                         const LayerChange& change)
{
    const std::optional<int> index = heldPageIndex();
    if (!index || ids.isEmpty())
        return;
    const Page original = *m_page;
    Page working = original;
    QStringList unique;
    unique.reserve(ids.size());
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            unique.append(id);
        }
    }
    // All layers are found in one pass, so a change of thousands costs no search after each.
    QList<bool> reached(unique.size(), false);
    bool changed = false;
    working.updateLayers(unique, [&](Layer& layer, int i) {
        const Layer was = layer;
        change(layer);
        reached[i] = true;
        changed = changed || !(was == layer);
    });
    QStringList edited;
    for (qsizetype i = 0; i < unique.size(); ++i) {
        if (reached[i])
            edited.append(unique[i]);
    }
    // An edit that leaves every layer as it was (a clamped step, a colour entered
    // again) is no change: no step, no dirty mark, no new revision.
    if (!changed)
        return;

    const QString pageID = working.id;
    apply(std::move(working), *index);
    // Applying re-fits the groups around the edited layers, which moves their other
    // children: the step records whole subtrees down from the top-most re-fitted group.
    const QStringList roots = recordedRoots(original, *m_page, edited);

    const bool joining = coalescingAs && m_coalescing == coalescingAs && m_coalescingRedo;
    if (joining) {
        widenRestore(m_coalescingRedo->restore, original, roots);
        m_coalescingRedo->layers = valuesOf(*m_page, idsOf(m_coalescingRedo->restore));
        m_coalescingRedo->selected = edited;
    } else {
        auto box = std::make_shared<RedoBox>(RedoBox{valuesOf(*m_page, roots), valuesOf(original, roots), edited});
        registerStep(new LayerSnapshotStep(*this, pageID, actionName, box));
        m_coalescingRedo = coalescingAs ? box : nullptr;
    }
    m_coalescing = coalescingAs;
    bumpRevision();
    setIsDirty(true);
    refreshUndoState();
}

bool DocumentStore::replaceLayers(const QList<Layer>& layers, const QStringList& selected, const QString& pageID)
{
    if (!m_source)
        return false;
    const std::optional<int> index = switchToPage(pageID);
    std::optional<Page> page = index ? sourcePage(*index) : std::nullopt;
    if (!page)
        return false;
    for (const Layer& stored : layers)
        page->updateLayer(stored.id, [&stored](Layer& layer) { layer = stored; });
    apply(std::move(*page), *index);
    bumpRevision();
    QSet<QString> ids;
    for (const QString& id : selected) {
        if (m_page && m_page->contains(id))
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
    endCoalescing();
    m_undoManager->undo();
    refreshUndoState();
}

void DocumentStore::redo()
{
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

void DocumentStore::mutatePage(const QString& actionName, const PageChange& change)
{
    const std::optional<int> index = heldPageIndex();
    if (!index)
        return;
    Page working = *m_page;
    const QString before = working.contentSignature();
    const LayerList snapshot = working.layers;
    change(working);
    if (working.contentSignature() == before)
        return;
    const QString pageID = working.id;
    apply(std::move(working), *index);
    bumpRevision();
    setIsDirty(true);
    registerStep(new PageSnapshotStep(*this, pageID, actionName, snapshot));
    refreshUndoState();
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
