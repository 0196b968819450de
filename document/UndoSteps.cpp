#include "document/UndoSteps.h"

#include <QThread>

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
                                     QList<Layer> restore, std::shared_ptr<DocumentStore::RedoBox> box)
    : StoreStep(store, std::move(pageID), actionName)
    , m_restore(std::move(restore))
    , m_box(std::move(box))
{
}

void LayerSnapshotStep::run(bool undoing)
{
    DocumentStore& store = *m_store;
    if (!store.replaceLayers(undoing ? m_restore : m_box->layers, m_pageID)) {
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

RestoreStep::RestoreStep(DocumentStore& store, QString pageID, const QString& actionName,
                         QList<Page::Removal> removals)
    : StoreStep(store, std::move(pageID), actionName)
    , m_removals(std::move(removals))
{
}

void RestoreStep::run(bool undoing)
{
    DocumentStore& store = *m_store;
    if (m_became) {
        undoing ? m_became->undo() : m_became->redo();
        setText(m_became->text());
        setObsolete(m_became->isObsolete());
        return;
    }
    if (!undoing) {
        // The deletion again, through the same handler as the first time, on whatever is
        // selected now; what it registered is what this step does from now on.
        if (!store.switchToPage(m_pageID)) {
            setObsolete(true);
            return;
        }
        std::unique_ptr<StoreStep> again = store.capturingStep([&store] { store.deleteSelection(); });
        if (!again) {
            setObsolete(true);
            return;
        }
        setText(again->text());
        if (auto* deletion = dynamic_cast<RestoreStep*>(again.get()); deletion && !deletion->m_became)
            m_removals = deletion->m_removals;
        else
            m_became = std::move(again);
        return;
    }
    const std::optional<int> index = store.switchToPage(m_pageID);
    std::optional<Page> page = index ? store.sourcePage(*index) : std::nullopt;
    if (!page) {
        setObsolete(true);
        return;
    }
    QSet<QString> restored;
    for (auto it = m_removals.crbegin(); it != m_removals.crend(); ++it) {
        if (page->insertLayer(it->layer, it->parent, it->index))
            restored.insert(it->layer.id);
    }
    store.apply(*page, *index);
    store.bumpRevision();
    store.setIsDirty(true);
    store.setSelection(restored);
    store.refreshUndoState();
}
