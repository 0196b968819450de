#pragma once

#include "core/model/Layer.h"
#include "core/model/Page.h"
#include "document/DocumentStore.h"

#include <QPointer>
#include <QUndoCommand>

#include <memory>
#include <optional>

// The layers after an edit; shared by an undo step and the open coalescing run, so
// later edits of the run can replace what the step's redo restores.
// Each layer carries its own id.
struct DocumentStore::RedoBox {
    QList<Layer> layers;
};

// The store's undo steps. Each holds values only (layers, layer lists, the page's
// stable id) and calls back into the store on undo and redo. A step is pushed after
// its change was made, so its first redo (the push itself) does nothing.
class StoreStep : public QUndoCommand {
public:
    StoreStep(DocumentStore& store, QString pageID, const QString& actionName);

    void undo() final;
    void redo() final;

protected:
    virtual void run(bool undoing) = 0;

    QPointer<DocumentStore> m_store;
    QString m_pageID;

private:
    bool m_pushed = false;
};

// Restores whole layer values: the layers before the edit on undo, the shared redo
// box (the layers after the last edit of a coalescing run) on redo.
class LayerSnapshotStep final : public StoreStep {
public:
    LayerSnapshotStep(DocumentStore& store, QString pageID, const QString& actionName,
                      QList<Layer> restore, std::shared_ptr<DocumentStore::RedoBox> box);

private:
    void run(bool undoing) override;

    QList<Layer> m_restore;
    std::shared_ptr<DocumentStore::RedoBox> m_box;
};

// Swaps the page's top-level layer list with the one it holds; undo and redo
// alternate between the two lists. The page's name is never touched. With `added`
// (layers the step put on the page) undo empties the selection and redo selects them.
class PageSnapshotStep final : public StoreStep {
public:
    PageSnapshotStep(DocumentStore& store, QString pageID, const QString& actionName, LayerList layers,
                     std::optional<QSet<QString>> added = std::nullopt);

private:
    void run(bool undoing) override;

    LayerList m_layers;
    std::optional<QSet<QString>> m_added;
};

// An added layer: undo takes it out (remembering where), redo puts it back there.
class AddLayerStep final : public StoreStep {
public:
    AddLayerStep(DocumentStore& store, QString pageID, const QString& actionName, Layer layer);

private:
    void run(bool undoing) override;

    Layer m_layer;
    std::optional<Page::Removal> m_removal;
};

// A deletion of the selection: undo puts the removed layers back at their parents and
// indexes (last removed first) and selects them; redo deletes the selection of that
// moment again.
class RestoreStep final : public StoreStep {
public:
    RestoreStep(DocumentStore& store, QString pageID, const QString& actionName, QList<Page::Removal> removals);

private:
    void run(bool undoing) override;

    QList<Page::Removal> m_removals;
    // The step the redo's deletion registered when it was no removal of layers (pixels
    // erased in pixel-selection mode): from then on this step is that one.
    std::unique_ptr<StoreStep> m_became;
};
