#pragma once

#include "core/model/Layer.h"
#include "core/model/Page.h"
#include "document/DocumentStore.h"

#include <QPointer>
#include <QUndoCommand>

#include <memory>
#include <optional>

// What an edit's step puts back, shared by the step and the open coalescing run, so
// later edits of the run can replace what the step's redo restores and widen what its
// undo restores. Both lists hold whole subtrees: each edited layer, or its top-most
// ancestor group that re-fitted to it (with every child the re-fit moved), each value
// carrying its own id and no entry inside another.
struct DocumentStore::RedoBox {
    LayerList layers;  // after the run's last edit
    LayerList restore; // before the run's first edit
    QStringList selected; // the layers the edits named: what undo and redo select
    // Where each of `layers` (and of `restore`) lay when recorded, where undo and redo look
    // for it first; empty: each is looked up.
    QList<Page::Place> places;
    // The selection when `selected` named all of it, else empty: undo and redo that find it
    // still selected (shared, not equal by each id) keep it without hashing every id.
    QSet<QString> selection;
};

// Whether two frames are exactly equal: a re-fit by a tiny shift still moves every child.
bool sameFrame(const QRectF& a, const QRectF& b);
// The top-most ancestor of `id` (in `before`) whose frame differs in `after`: a group
// that re-fitted to a change inside it and so moved all its children. None when every
// ancestor kept its frame exactly.
std::optional<QString> refittedAncestor(const Page& before, const Page& after, const QString& id);
// The ids with every one that lies inside another of them (or repeats one) left out.
QStringList outermostIDs(const Page& page, const QStringList& ids);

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

// Restores whole layer values from the shared box: the subtrees before the edit (the
// first edit of a coalescing run) on undo, after the edit (its last edit) on redo.
class LayerSnapshotStep final : public StoreStep {
public:
    LayerSnapshotStep(DocumentStore& store, QString pageID, const QString& actionName,
                      std::shared_ptr<DocumentStore::RedoBox> box);
    ~LayerSnapshotStep() override;

private:
    void run(bool undoing) override;

    std::shared_ptr<DocumentStore::RedoBox> m_box;
};

// Swaps the page's top-level layer list with the one it holds; undo and redo
// alternate between the two lists. The page's name is never touched. With `added`
// (layers the step put on the page) undo empties the selection and redo selects them.
class PageSnapshotStep final : public StoreStep {
public:
    PageSnapshotStep(DocumentStore& store, QString pageID, const QString& actionName, LayerList layers,
                     std::optional<QSet<QString>> added = std::nullopt);
    ~PageSnapshotStep() override;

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
// indexes (Page::putBack) and selects them; redo removes the same layers again, whatever
// is selected at that moment.
class RestoreStep final : public StoreStep {
public:
    // `refitted`: the top-most groups the deletion re-fitted, as they were before it
    // (removed layers included); undo puts them back whole after the removed layers, and
    // the layers removed from inside them (`inRefitted`, by entry) come back with them.
    // `selection`: the selection the layers were deleted from; undo selects what it puts back.
    RestoreStep(DocumentStore& store, QString pageID, const QString& actionName, QList<Page::Taken> removals,
                QList<Layer> refitted = {}, QList<bool> inRefitted = {}, QSet<QString> selection = {});
    ~RestoreStep() override;

private:
    void run(bool undoing) override;

    QList<Page::Taken> m_removals;
    QList<Layer> m_refitted;
    QList<bool> m_inRefitted;
    QSet<QString> m_selection;
};

// The ids of the layers taken.
QSet<QString> idsTaken(const QList<Page::Taken>& taken);
