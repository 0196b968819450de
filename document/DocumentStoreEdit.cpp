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
    if (m_capturedStep) {
        // Its change is made: the first redo, which a push would run, does nothing.
        step->redo();
        m_capturedStep->reset(step);
        return;
    }
    m_undoManager->push(step);
}

std::unique_ptr<StoreStep> DocumentStore::capturingStep(const std::function<void()>& handler)
{
    std::unique_ptr<StoreStep> captured;
    std::unique_ptr<StoreStep>* outer = std::exchange(m_capturedStep, &captured);
    handler();
    m_capturedStep = outer;
    return captured;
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

void DocumentStore::edit(const QStringList& ids, const QString& actionName, const std::optional<QString>& coalescingAs,
                         const LayerChange& change)
{
    const std::optional<int> index = heldPageIndex();
    if (!index || ids.isEmpty())
        return;
    Page working = *m_page;
    // Plain lists, not hashes: a hash of a few large values reserves room for dozens,
    // and a long undo history holds two of these per step.
    QList<Layer> before;
    QList<Layer> after;
    for (const QString& id : ids) {
        if (std::any_of(before.cbegin(), before.cend(), [&id](const Layer& l) { return l.id == id; }))
            continue;
        // One walk to the layer: it is recorded, changed and recorded again in place.
        working.updateLayer(id, [&](Layer& layer) {
            before.append(layer);
            change(layer);
            after.append(layer);
        });
    }
    // An edit that leaves every layer as it was (a clamped step, a colour entered
    // again) is no change: no step, no dirty mark, no new revision.
    if (before.isEmpty() || before == after)
        return;

    const QString pageID = working.id;
    apply(std::move(working), *index);

    const bool joining = coalescingAs && m_coalescing == coalescingAs && m_coalescingRedo;
    if (joining) {
        m_coalescingRedo->layers = std::move(after);
    } else {
        auto box = std::make_shared<RedoBox>(RedoBox{std::move(after)});
        registerStep(new LayerSnapshotStep(*this, pageID, actionName, std::move(before), box));
        m_coalescingRedo = coalescingAs ? box : nullptr;
    }
    m_coalescing = coalescingAs;
    bumpRevision();
    setIsDirty(true);
    refreshUndoState();
}

bool DocumentStore::replaceLayers(const QList<Layer>& layers, const QString& pageID)
{
    if (!m_source)
        return false;
    const std::optional<int> index = switchToPage(pageID);
    std::optional<Page> page = index ? sourcePage(*index) : std::nullopt;
    if (!page)
        return false;
    QSet<QString> ids;
    for (const Layer& stored : layers) {
        page->updateLayer(stored.id, [&stored](Layer& layer) { layer = stored; });
        ids.insert(stored.id);
    }
    apply(std::move(*page), *index);
    bumpRevision();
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

void DocumentStore::undo()
{
    m_undoManager->undo();
    refreshUndoState();
}

void DocumentStore::redo()
{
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
