#pragma once

#include "core/model/Layer.h"
#include "document/LayerNode.h"

#include <QAbstractItemModel>
#include <QPixmap>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class DocumentStore;
class QItemSelection;

// The rows of the layer outline: one row per layer of the store's current page, the
// topmost layer of every level first (child row r of a parent with n children is its
// page child n − 1 − r). Groups, artboards and combined shapes are containers.
//
// The model keeps no document of its own: each row holds its layer (shared, read-only)
// and works out what its `LayerNode` says (name, symbol, flags, glyph) when first shown.
// A container's child rows are made when first asked for. `refresh` brings the rows in
// line with the store's page with the fewest row changes: a layer keeps its row object
// (so the view keeps its expansion and selection) for as long as it stays under the
// same parent; layers that left are removed and new ones inserted in runs, or a level of
// many runs or re-ordered siblings re-laid out at once, and changed rows reported
// through dataChanged. Layers the page still shares with the last refresh are skipped
// whole, so an edit costs the path to the changed layer plus one pass over the siblings
// on that path.
//
// Changes go through the store only: renaming through setData, moving through drops
// (payload "com.tavelquill.layer"). Main thread only.
class LayerOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr const char* layerType = "com.tavelquill.layer";
    static constexpr int iconSide = 14;

    enum Role {
        IdRole = Qt::UserRole + 1, // the layer id (string)
        IdentifierRole,            // "layer-" + the shown name
        ContainerRole,             // whether the row can hold children (bool)
        LockedRole,
        VisibleRole,
    };

    explicit LayerOutlineModel(DocumentStore& store, QObject* parent = nullptr);
    ~LayerOutlineModel() override;

    // Re-reads the store when its revision plus page token differs from the last refresh,
    // or while there are no rows. True when the rows were brought up to date. A page of
    // `buildAheadFrom` top-level layers or more that arrives (no rows yet, or another page)
    // has its rows made on the thread pool: the model shows no rows until they land in one
    // reset, then emits rowsLanded; false meanwhile.
    bool refresh();
    // True while the rows of an arriving page are made on the thread pool.
    bool rowsPending() const { return m_building != nullptr; }
    static constexpr int buildAheadFrom = 2000;
    // An edit that keeps the count of a level of `buildAheadFrom` top-level layers or
    // more has its changed rows found off the main thread: the rows show the page before
    // until they land (rowsWorkedOut), then a refresh takes them in. True meanwhile.
    bool changesPending() const { return m_diffing != nullptr; }
    // Brings the rows in line with the page now when changes are being worked out; true
    // when it did (what the pool finds later is dropped).
    bool catchUp();
    // Brings the rows in line with these top-level layers (page order) now.
    void rebuild(const LayerList& layers);
    // Re-reads the store on the next refresh, whatever its revision.
    void invalidate() { m_revision.reset(); }

    // The first row (depth first, top row first) with the layer id; invalid when none.
    QModelIndex indexOf(const QString& id) const;
    // Every row whose layer id is among `ids`, depth first, top row first. Without
    // `makingRows`, only among rows already made (none of a container nobody opened).
    // `inside`, when given, tells whether a row found lies inside another row; `ranges`, when
    // given, gets the rows found as ranges of neighbouring rows under one parent.
    QModelIndexList indexesOf(const QSet<QString>& ids, bool makingRows = true, bool* inside = nullptr,
                              QItemSelection* ranges = nullptr) const;
    QString idAt(const QModelIndex& index) const;
    // Whether the child rows under `parent` are made: a container's are made the first
    // time anything asks for them (the view opening it, a look-up of a layer inside).
    bool rowsMade(const QModelIndex& parent) const;
    // How many indexes of a level's old rows by id the calling thread has made to follow
    // an edit (tests check that a level of a few rows in place of many makes none).
    static quint64 rowIndexesMade();
    // How many rows the model has made on any thread (tests check that rows moving into a
    // new group and out of an ungrouped one are taken over rather than made again).
    static quint64 rowObjectsMade();
    // The ids held by a drag payload, in order; empty when it holds none.
    static QStringList dragged(const QMimeData* data);
    // The page-order index a drop at `row` under `parent` inserts at: the child count when
    // the drop is onto the parent (row −1), else the row turned bottom-first and clamped.
    int pageIndexForDrop(int row, const QModelIndex& parent) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Renames through the store: the text is trimmed; empty or unchanged text changes
    // nothing (the row keeps its name).
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    // Refuses drops without dragged ids or page, onto a row that is not a container, and
    // into a dragged layer itself or anything inside it.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // Moves the dragged layers through the store's "Move Layer"; its answer is the result.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

Q_SIGNALS:
    // The rows of an arriving page landed (after the model's reset).
    void rowsLanded();
    // The changed rows of an edit were found: the next refresh takes them in.
    void rowsWorkedOut();

private:
    struct Item;
    struct Building;
    struct Diffing;
    Item* itemAt(const QModelIndex& index) const;
    QModelIndex indexFor(const Item* item) const;
    struct Merge;
    // A row for the layer; a container's child rows wait until something asks for them.
    static std::unique_ptr<Item> makeItem(const LayerList& layers, int index, Item* parent);
    // Makes a container's child rows when they are still waiting.
    static void makeRows(Item& item);
    // Brings a row that left its level in line with the layer at `index` under `parent`
    // without telling the view (it shows the row as a new one); false when the row cannot
    // stand for that layer (another id, or a container in place of a leaf or back).
    static bool takeOver(Item& item, const LayerList& layers, int index, Item* parent);
    // The row for the layer at `index`: the one in `spare` (taken out) when it can stand for
    // the layer, else a new one.
    static std::unique_ptr<Item> rowFor(std::unique_ptr<Item>* spare, const LayerList& layers, int index, Item* parent);
    // Frees rows that left the model.
    static void retire(std::vector<std::unique_ptr<Item>> rows);
    // Starts making the rows of an arriving heavy page on the pool; true when it went there.
    bool buildAhead(const LayerList& layers);
    void rowsBuilt(quint64 serial);
    // Starts finding the changed top-level rows on the pool; true when it went there.
    bool diffAhead(const LayerList& layers);
    void applyDiff();
    // Brings one kept row in line with its layer, `before` being what it was made from.
    void updateRow(Item& item, const Layer& before, const LayerList& layers, int index);
    std::optional<QString> pageID() const;
    // From this many new rows at one level, they are made on the thread pool.
    static constexpr size_t parallelRows = 256;
    // Up to this many runs of rows that come or go at one level are reported as row
    // removals and insertions; more, or rows that change places, as one new layout.
    static constexpr int rangedRuns = 16;
    // From this many rows at one level, indexesOf looks them up on the thread pool in
    // runs of this many.
    static constexpr int wantedOnPool = 4096;
    // Up to this many old rows of a level, or new layers, are matched by comparing ids.
    static constexpr size_t fewRows = 8;
    void mergeLevel(Item& owner, const LayerList& layers);
    static Merge planMerge(const Item& owner, const LayerList& layers);
    // For a level of a few old rows or a few layers, each layer's bottom-most old row of its
    // id (page index), or −1, the comparisons made on the thread pool.
    static std::vector<int> matchedByID(const Item& owner, const LayerList& layers);
    static void makeFreshRows(Item& owner, Merge& plan);
    // Makes the rows of the arriving layers of a merge in runs, taking over the rows that
    // left the level where they stand for them (below an ungrouped container), and keeping
    // rows that left as the spare rows of a new container holding their layers (a group).
    static void takeOverRows(Item& owner, Merge& plan);
    // Whether the merge is reported as runs of removed and inserted rows.
    static bool inRuns(const Merge& plan);
    // Removes the rows that leave in runs; they wait in the plan until let go.
    void removeRuns(Item& owner, Merge& plan);
    void insertRuns(Item& owner, Merge& plan);
    void relayLevel(Item& owner, Merge& plan);
    QPixmap iconOf(const Item& item) const;

    DocumentStore& m_store;
    std::unique_ptr<Item> m_root;
    std::optional<int> m_revision;
    // The rows on their way from the pool; a later refresh that needs other rows takes a
    // new serial and what lands with an older one is dropped.
    std::shared_ptr<Building> m_building;
    quint64 m_buildSerial = 0;
    std::shared_ptr<Diffing> m_diffing;
    std::optional<QString> m_rowsPage; // the id of the page the rows (or those on their way) are of
};
