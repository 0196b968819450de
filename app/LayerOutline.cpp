#include "app/LayerOutline.h"

#include "app/AppDelegate.h"
#include "app/LayerOutlineModel.h"
#include "document/DocumentStore.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QTimer>

namespace {

bool inUITest()
{
    const AppDelegate* delegate = AppDelegate::shared();
    return delegate && delegate->isUITest();
}

} // namespace

QSize LayerOutline::RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), m_height);
}

bool LayerOutline::RowDelegate::eventFilter(QObject* editor, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (auto* widget = qobject_cast<QWidget*>(editor); widget && (key == Qt::Key_Tab || key == Qt::Key_Backtab)) {
            Q_EMIT commitData(widget);
            Q_EMIT closeEditor(widget, QAbstractItemDelegate::NoHint);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(editor, event);
}

void LayerOutline::setUpRows(QAbstractItemView& view)
{
    view.setItemDelegate(new RowDelegate(rowHeight, &view));
    view.setDragEnabled(true);
    view.setAcceptDrops(true);
    view.setDropIndicatorShown(true);
    view.setDragDropMode(QAbstractItemView::DragDrop);
    view.setDragDropOverwriteMode(false);
    view.setDefaultDropAction(Qt::MoveAction);
}

LayerOutline::LayerOutline(DocumentStore& store, QWidget* parent) : QTreeView(parent), m_store(store)
{
    setObjectName(QStringLiteral("layerOutline"));
    m_activeStore = [] { return AppDelegate::shared() ? AppDelegate::shared()->active() : nullptr; };
    m_model = new LayerOutlineModel(store, this);
    setModel(m_model);
    setHeaderHidden(true);
    setIndentation(indentation);
    setUniformRowHeights(true);
    setIconSize(QSize(14, 14));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setExpandsOnDoubleClick(false);
    setUpRows(*this);

    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        m_expanded.insert(m_model->idAt(index));
        selectRowsBelow(index);
        restoreExpansion(index);
    });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { m_expanded.remove(m_model->idAt(index)); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &LayerOutline::pushSelection);
    for (auto signal : {&DocumentStore::pageChanged, &DocumentStore::revisionChanged, &DocumentStore::pageTokenChanged})
        connect(&m_store, signal, this, &LayerOutline::refresh);
    // Selecting thousands of rows takes a while: the canvas's frame and the next key come
    // first, and the rows then show the store's selection as it is by then.
    m_selectionLater = new QTimer(this);
    m_selectionLater->setSingleShot(true);
    m_selectionLater->setInterval(0);
    connect(m_selectionLater, &QTimer::timeout, this, &LayerOutline::applySelection);
    connect(&m_store, &DocumentStore::selectionChanged, this, &LayerOutline::followSelection);
    // Rows that come, go or move need the selection shown on them again.
    const auto rowsMoved = [this] { m_rowsKept = false; };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, rowsMoved);
    connect(m_model, &QAbstractItemModel::modelReset, this, rowsMoved);
    // The changed rows of an edit of a heavy page, found on the pool.
    connect(m_model, &LayerOutlineModel::rowsWorkedOut, this, &LayerOutline::refresh);
    // The rows of a heavy page made on the pool: opened and selected as a rebuild's are.
    connect(m_model, &LayerOutlineModel::rowsLanded, this, [this] {
        restoreExpansion();
        applySelection();
    });
    refresh();
}

void LayerOutline::refresh()
{
    // Rows that leave take their selection with them; that is no choice of the user's.
    m_applyingSelection = true;
    const bool rebuilt = m_model->refresh();
    m_applyingSelection = false;
    // Unchanged rows keep the selection they show; a change of the selection itself
    // arrives on its own.
    if (!rebuilt)
        return;
    restoreExpansion();
    applySelection();
}

void LayerOutline::restoreExpansion(const QModelIndex& from)
{
    const bool everything = inUITest();
    if (!everything && m_expanded.isEmpty())
        return;
    // The whole tree is opened again before the selection is shown on it: the containers
    // opening meanwhile select nothing themselves.
    const QScopedValueRollback quiet(m_applyingSelection, m_applyingSelection || !from.isValid());
    // Containers whose rows are made are looked into (the view remembers a container
    // opened under a closed one). One whose rows wait opens its remembered containers
    // when it opens, so its rows are not made for this.
    QModelIndexList pending{from};
    while (!pending.isEmpty()) {
        const QModelIndex parent = pending.takeLast();
        const int rows = m_model->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            if (!m_model->hasChildren(index))
                continue;
            if (!isExpanded(index) && (everything || m_expanded.contains(m_model->idAt(index))))
                expand(index);
            else if (m_model->rowsMade(index))
                pending.append(index);
        }
    }
}

QModelIndexList LayerOutline::rowsOf(const QSet<QString>& ids, bool revealing, bool* inside, QItemSelection* ranges) const
{
    // Rows inside a closed container are made for a selection that opens it. Another
    // (one told in the middle of an edit, before the layers it names moved into a new
    // group) would make thousands of rows nobody sees.
    return m_model->indexesOf(ids, revealing, inside, ranges);
}

void LayerOutline::revealAncestors(const QModelIndexList& rows)
{
    for (const QModelIndex& row : rows) {
        QModelIndexList chain;
        for (QModelIndex up = row.parent(); up.isValid(); up = up.parent())
            chain.prepend(up);
        for (const QModelIndex& ancestor : chain)
            expand(ancestor);
    }
}

QModelIndexList LayerOutline::selectedRowList() const
{
    // Straight off the ranges: the selection model's own row query tests every row against
    // every range.
    QModelIndexList rows;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        const QModelIndex parent = range.parent();
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(m_model->index(row, 0, parent));
    }
    return rows;
}

void LayerOutline::selectRowsBelow(const QModelIndex& parent)
{
    // Rows made when a container opens show the selection shown on the others: a selected
    // layer inside a closed container whose rows were not made then is selected now.
    if (m_applyingSelection || m_shownSelection.isEmpty())
        return;
    QItemSelection more;
    QModelIndexList pending{parent};
    while (!pending.isEmpty()) {
        const QModelIndex owner = pending.takeLast();
        const int rows = m_model->rowCount(owner);
        // Neighbouring rows to select go in as one range: thousands of one-row ranges make
        // the selection model's every later query slow.
        int runStart = -1;
        for (int row = 0; row <= rows; ++row) {
            const QModelIndex index = row < rows ? m_model->index(row, 0, owner) : QModelIndex();
            const bool selects = index.isValid() && m_shownSelection.contains(m_model->idAt(index))
                && !selectionModel()->isSelected(index);
            if (selects && runStart < 0)
                runStart = row;
            if (!selects && runStart >= 0) {
                more.select(m_model->index(runStart, 0, owner), m_model->index(row - 1, 0, owner));
                runStart = -1;
            }
            if (index.isValid() && m_model->rowsMade(index) && m_model->hasChildren(index))
                pending.append(index);
        }
    }
    if (more.isEmpty())
        return;
    const QScopedValueRollback applying(m_applyingSelection, true);
    selectionModel()->select(more, QItemSelectionModel::Select);
}

void LayerOutline::followSelection()
{
    if (m_store.selection().size() >= selectedLater && !m_applyingSelection)
        m_selectionLater->start();
    else
        applySelection();
}

bool LayerOutline::selectionPending() const { return m_selectionLater->isActive(); }

void LayerOutline::catchUpSelection()
{
    m_applyingSelection = true;
    const bool caughtUp = m_model->catchUp();
    m_applyingSelection = false;
    if (caughtUp)
        restoreExpansion();
    if (caughtUp || m_selectionLater->isActive())
        applySelection();
}

void LayerOutline::applySelection()
{
    if (m_applyingSelection)
        return;
    m_selectionLater->stop();
    const QSet<QString> selection = m_store.selection();
    // The same selection (the very set, told at once) over the same rows shows already.
    if (m_rowsKept && selection == m_shownSelection)
        return;
    const bool revealing = selection != m_lastRevealed;
    bool inside = false;
    // The rows as ranges, runs of neighbouring rows under one parent merged, so a selection
    // of thousands of rows costs the selection model a handful of ranges.
    QItemSelection ranges;
    const QModelIndexList wanted = rowsOf(selection, revealing, &inside, &ranges);
    if (revealing) {
        m_lastRevealed = selection;
        // Top-level rows have nothing to open: tens of thousands of them freed by an Ungroup
        // are not each asked for their parent.
        if (inside) {
            m_applyingSelection = true;
            revealAncestors(wanted);
            m_applyingSelection = false;
        }
    }
    m_shownSelection = selection;
    m_rowsKept = true;
    const QModelIndexList selected = selectedRowList();
    if (wanted.size() == selected.size()
        && (wanted == selected || QSet<QModelIndex>(wanted.begin(), wanted.end()) == QSet<QModelIndex>(selected.begin(), selected.end())))
        return;
    m_applyingSelection = true;
    // The selection model compares a new selection with the one before range by range,
    // and widens ranges to whole rows by merging them one at a time: both take the square
    // of the ranges (a marquee over scattered layers makes tens of thousands). So the rows
    // are cleared first, which compares nothing, and the ranges are given whole: the rows
    // have one column.
    if (wanted.isEmpty() || selected.size() > 1)
        selectionModel()->clearSelection();
    if (!wanted.isEmpty()) {
        selectionModel()->select(ranges, QItemSelectionModel::ClearAndSelect);
        selectionModel()->setCurrentIndex(wanted.first(), QItemSelectionModel::NoUpdate);
        scrollTo(wanted.first());
    }
    m_applyingSelection = false;
}

void LayerOutline::pushSelection()
{
    if (m_applyingSelection)
        return;
    m_rowsKept = false; // the rows show the user's choice, no longer the one applied
    QSet<QString> ids;
    for (const QModelIndex& index : selectedRowList())
        ids.insert(m_model->idAt(index));
    m_applyingSelection = true;
    m_store.setSelection(ids);
    m_applyingSelection = false;
}

void LayerOutline::keyPressEvent(QKeyEvent* event)
{
    catchUpSelection();
    const bool anySelected = selectionModel()->hasSelection();
    if (event->key() == Qt::Key_Escape) {
        m_store.setSelection({});
        event->accept();
        return;
    }
    if (anySelected && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        m_store.deleteSelection();
        event->accept();
        return;
    }
    const double step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    double dx = 0;
    double dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Down: dy = step; break;
    case Qt::Key_Up: dy = -step; break;
    default: break;
    }
    if (anySelected && (dx != 0 || dy != 0)) {
        if (DocumentStore* active = m_activeStore ? m_activeStore() : nullptr)
            active->nudgeByKey(dx, dy);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void LayerOutline::mousePressEvent(QMouseEvent* event)
{
    // A click that extends the selection extends the one the store holds.
    catchUpSelection();
    QTreeView::mousePressEvent(event);
}

void LayerOutline::dragEnterEvent(QDragEnterEvent* event)
{
    catchUpSelection();
    QTreeView::dragEnterEvent(event);
}

void LayerOutline::dropEvent(QDropEvent* event)
{
    catchUpSelection();
    QTreeView::dropEvent(event);
}

void LayerOutline::contextMenuEvent(QContextMenuEvent* event)
{
    if (QMenu* menu = menuAt(event->pos()))
        menu->popup(event->globalPos());
    event->accept();
}
