#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>

#include <functional>
#include <optional>

class DocumentStore;
class QMenu;

// The rows of the page list: the names of the store's document pages, in document
// order (none without a document). Rows are reloaded only when the names change, never
// for layer counts or a page switch. Dragged rows carry their row number in decimal
// under "com.tavelquill.page"; a drop between rows moves that page through the store's
// "Move Page". Main thread only.
class PageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr const char* pageType = "com.tavelquill.page";
    enum Role { IdentifierRole = Qt::UserRole + 1 }; // "page-" + the page's name

    explicit PageListModel(DocumentStore& store, QObject* parent = nullptr);

    // Reloads the rows when the source's page names differ from those shown; true then.
    bool refresh();
    QStringList names() const { return m_names; }

    // The row a payload carries: its first "com.tavelquill.page" text as a decimal
    // integer (optional sign, digits only); none when there is none or it does not parse.
    static std::optional<int> draggedRow(const QMimeData* data);
    // Where a page dragged from row `from` ends when dropped above row `row`.
    static int moveTarget(int from, int row) { return from < row ? row - 1 : row; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    // Drops go between rows only; a drop onto a row is refused.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    DocumentStore& m_store;
    QStringList m_names;
};

// The list of the document's pages in the left rail. The current page's row stays
// selected; clicking another row switches to its page and empties the layer selection;
// Delete or Backspace deletes the current page; a double click or "Rename…" asks the host
// to rename a page; rows are dragged to re-order pages; the context menu also duplicates
// and deletes. Every change goes through the store's page commands. Main thread only; the
// store must outlive the view.
class PageListView : public QListView {
    Q_OBJECT
public:
    // Opens the host's rename prompt for the page at a row.
    using Rename = std::function<void(int row)>;
    // How far a page's name stands in from the row's leading edge.
    static constexpr int nameInset = 14;

    PageListView(DocumentStore& store, Rename onRename, QWidget* parent = nullptr);

    PageListModel& pageModel() const { return *m_model; }
    // Follows the store: reloads changed names and selects the current page's row.
    void refresh();
    // The context menu for the row under a viewport point, or null below the rows.
    // Switches to that row's page first. The menu deletes itself when closed.
    QMenu* menuAt(const QPoint& viewportPoint);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Drops fall between rows only: one onto the middle of a row is refused.
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void pushSelection();
    bool dropsOntoRow(const QPoint& position) const;

    DocumentStore& m_store;
    PageListModel* m_model = nullptr;
    Rename m_onRename;
    bool m_applying = false;
};
