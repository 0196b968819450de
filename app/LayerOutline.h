#pragma once

#include <QSet>
#include <QString>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>

class DocumentStore;
class LayerOutlineModel;
class QItemSelection;
class QMenu;
class QTimer;

// The tree of the current page's layers in the left rail, topmost layer first at every
// level. It mirrors the store's selection both ways (the store's is the truth; neither
// direction echoes the other), reveals the ancestors of a newly selected layer, keeps
// its containers open across rebuilds and page switches by layer id, renames in place
// (double click or "Rename…"), moves layers by dragging rows, and offers the layer
// commands on a context menu. Every change goes through the store.
//
// Keys: Escape empties the store's selection; Delete and Backspace delete the selection
// while a row is selected; the arrows nudge the active store's selection by 1 unit
// (10 with Shift) while a row is selected. Other keys navigate the rows.
//
// Main thread only. The store must outlive the view.
class LayerOutline : public QTreeView {
    Q_OBJECT
public:
    static constexpr int rowHeight = 22;
    static constexpr int indentation = 14;

    // Where arrow-key nudges go: the application's active store, or none.
    using ActiveStore = std::function<DocumentStore*()>;

    // Rows of one fixed height (the rail lists share it), with the default editor.
    class RowDelegate : public QStyledItemDelegate {
    public:
        RowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}
        QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    protected:
        // Tab and Backtab end an edit as Return does: the name is committed and no editor
        // opens on another row (which would also move the selection).
        bool eventFilter(QObject* editor, QEvent* event) override;

    private:
        int m_height;
    };

    // Gives a rail list rows of `rowHeight` and drags that move rows: the model decides
    // each drop, which falls onto a row or between rows and never overwrites one.
    static void setUpRows(QAbstractItemView& view);

    explicit LayerOutline(DocumentStore& store, QWidget* parent = nullptr);

    LayerOutlineModel& outlineModel() const { return *m_model; }
    // Replaces the lookup of the active store (the application delegate's by default).
    void setActiveStore(ActiveStore active) { m_activeStore = std::move(active); }
    // Ids of the containers the user or the outline opened and nobody closed since.
    QSet<QString> expandedIDs() const { return m_expanded; }

    // Follows the store: rebuilds the rows when its revision or page changed (then opens
    // the remembered containers again) and shows its selection.
    void refresh();
    // Shows the store's selection: reveals the ancestors of a selection not revealed
    // before, then selects exactly the rows of its ids.
    void applySelection();
    // True while a change of the store's selection waits to be shown on the rows.
    bool selectionPending() const;
    // The context menu for the row under a viewport point, or null when there is none
    // (no row, or its layer is not on the page). Selects the row's layer alone first when
    // it is not selected. The menu deletes itself when closed.
    QMenu* menuAt(const QPoint& viewportPoint);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void pushSelection();
    void followSelection();
    // Takes in rows still being worked out and shows a selection still waiting, before
    // anything reads the rows or their selection.
    void catchUpSelection();
    // Opens the remembered containers among the open rows under `from`.
    void restoreExpansion(const QModelIndex& from = {});
    void revealAncestors(const QModelIndexList& rows);
    // Selects the rows below an opened container (made as it opened) whose layers are in
    // the selection shown.
    void selectRowsBelow(const QModelIndex& parent);
    QModelIndexList rowsOf(const QSet<QString>& ids, bool revealing, bool* inside = nullptr,
                           QItemSelection* ranges = nullptr) const;
    // The rows the view shows selected, read off its selection ranges.
    QModelIndexList selectedRowList() const;

    DocumentStore& m_store;
    LayerOutlineModel* m_model = nullptr;
    ActiveStore m_activeStore;
    QSet<QString> m_expanded;
    QSet<QString> m_lastRevealed;
    // The selection last shown on the rows, and whether they still show it: no row came,
    // went or moved and the user chose none since.
    QSet<QString> m_shownSelection;
    bool m_rowsKept = false;
    bool m_applyingSelection = false;
    // From this many selected ids, the rows show them at the next turn of the event loop.
    static constexpr qsizetype selectedLater = 2000;
    QTimer* m_selectionLater = nullptr;
};
