/*
 * PageListModel mirrors the page names of the store's current source as a flat list and encodes a
 * dragged row for page moves. PageListView shows that list with layer-outline-style rows and keeps
 * its selection and the store's page index in step in both directions. Store signals call refresh,
 * which resets the model only when the names differ and selects the store's page while m_applying
 * is set, so pushSelection does not write the change back. A user selection goes through
 * pushSelection to setPageIndex. A drop between rows becomes store.movePage, and a drop onto a row
 * is refused. Delete, Backspace and the context menu act on pages through the store.
 */
#include "app/PageList.h"

#include <algorithm>

#include "app/LayerOutline.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QDropEvent>
#include <QMenu>
#include <QPainter>
#include <QMimeData>
#include <QRegularExpression>

PageListModel::PageListModel(DocumentStore& store, QObject* parent) : QAbstractListModel(parent), m_store(store) {}

// Returns whether the names changed. When they are equal there is no reset, so the selection and
// scroll position survive. A store without a source gives an empty list.
bool PageListModel::refresh()
{
    QStringList names;
    if (const auto source = m_store.source())
        for (const DocumentSource::PageRef& page : source->pages())
            names.append(page.name);
    if (names == m_names)
        return false;
    beginResetModel();
    m_names = names;
    endResetModel();
    return true;
}

int PageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant PageListModel::data(const QModelIndex& index, int role) const
{
    // Any row past the stored names gives an empty value rather than reading out of range.
    if (!index.isValid() || index.row() >= m_names.size())
        return {};
    const QString& name = m_names.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return name;
    case Qt::AccessibleDescriptionRole:
    // Both roles give "page-" followed by the name, so two pages with the same name share an
    // identifier.
    case IdentifierRole:
        return QString(QStringLiteral("page-") + name);
    default:
        return {};
    }
}

Qt::ItemFlags PageListModel::flags(const QModelIndex& index) const
{
    // Only the invalid index, meaning the list's root, accepts drops. Rows can be dragged but are
    // not drop targets.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList PageListModel::mimeTypes() const
{
    return {QString::fromLatin1(pageType)};
}

QMimeData* PageListModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    // Only the first index's row is written, as decimal text. The view allows single selection
    // only, so a drag carries one page.
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(pageType), QByteArray::number(indexes.first().row()));
    return data;
}

std::optional<int> PageListModel::draggedRow(const QMimeData* data)
{
    if (!data || !data->hasFormat(QString::fromLatin1(pageType)))
        return std::nullopt;
    // The pattern admits only an optional sign and digits. For example, "3" and "-1" pass, while
    // "3 " and "2.0" do not. ok rejects values outside the int range. A negative row is returned
    // unchanged.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = QString::fromUtf8(data->data(QString::fromLatin1(pageType)));
    bool ok = false;
    const int row = text.toInt(&ok);
    if (!decimal.match(text).hasMatch() || !ok)
        return std::nullopt;
    return row;
}

Qt::DropActions PageListModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions PageListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

bool PageListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                    const QModelIndex& parent) const
{
    // Accepts only moves onto the root that carry the page payload, which the dropMimeData check
    // below depends on.
    return action == Qt::MoveAction && !parent.isValid() && data && data->hasFormat(QString::fromLatin1(pageType));
}

bool PageListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const std::optional<int> from = draggedRow(data);
    if (!from)
        return false;
    // Below the last row is above the row that would follow it.
    const int above = row < 0 ? rowCount() : row;
    return m_store.movePage(*from, moveTarget(*from, above));
}

namespace {

// Rows as the layer outline draws them, with the name standing in from the rail's edge,
// level with the layer rows' symbols below.
class NameRowDelegate : public LayerOutline::RowDelegate {
public:
    // Uses the layer outline's row height, so page rows line up with the layer rows.
    explicit NameRowDelegate(QObject* parent) : RowDelegate(LayerOutline::rowHeight, parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        const QWidget* view = row.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        const QString name = row.text;
        // The text is cleared before the base control is drawn, so the style paints only
        // background, selection and focus. Otherwise the name would also appear at the default
        // position, under the inset copy drawn below.
        row.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &row, painter, view); // background, selection, focus
        row.text = name;
        row.rect.adjust(PageListView::nameInset, 0, 0, 0);
        const QRect box = style->subElementRect(QStyle::SE_ItemViewItemText, &row, view);
        const bool selected = row.state & QStyle::State_Selected;
        painter->setFont(row.font);
        // The name is elided to the inset box width. It uses the highlighted text colour on the
        // selected row so it stays readable over the selection fill.
        style->drawItemText(painter, box, int(row.displayAlignment), row.palette, row.state & QStyle::State_Enabled,
                            row.fontMetrics.elidedText(name, row.textElideMode, box.width()),
                            selected ? QPalette::HighlightedText : QPalette::Text);
    }
};

} // namespace

PageListView::PageListView(DocumentStore& store, Rename onRename, QWidget* parent)
    : QListView(parent), m_store(store), m_onRename(std::move(onRename))
{
    setObjectName(QStringLiteral("pageList"));
    m_model = new PageListModel(store, this);
    setModel(m_model);
    LayerOutline::setUpRows(*this);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMovement(QListView::Snap);
    setItemDelegate(new NameRowDelegate(this));

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &PageListView::pushSelection);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && m_onRename)
            m_onRename(index.row());
    });
    // Any of these six signals triggers a refresh. Repeated signals are cheap, because the model
    // skips the reset when the names are unchanged.
    for (auto signal : {&DocumentStore::sourceChanged, &DocumentStore::pageIndexChanged, &DocumentStore::pageChanged,
                        &DocumentStore::revisionChanged, &DocumentStore::pageTokenChanged, &DocumentStore::storeChanged})
        connect(&m_store, signal, this, &PageListView::refresh);
    refresh();
}

void PageListView::refresh()
{
    // Selection changes made while this flag is set are not pushed back to the store. Without it,
    // pushSelection would call setPageIndex and clear the store's selection while the view is only
    // following the store.
    m_applying = true;
    m_model->refresh();
    const int selected = m_store.pageIndex();
    const QModelIndexList rows = selectionModel()->selectedRows();
    const int shown = rows.isEmpty() ? -1 : rows.first().row();
    // An index of -1, or one past the last row, leaves the selection as it is. For example, with
    // three pages and a page index of 5, nothing changes.
    if (shown != selected && selected >= 0 && selected < m_model->rowCount()) {
        // The list stays where the user scrolled it: the current row moves, the view does not.
        const bool scrolls = hasAutoScroll();
        setAutoScroll(false);
        selectionModel()->setCurrentIndex(m_model->index(selected), QItemSelectionModel::ClearAndSelect);
        setAutoScroll(scrolls);
    }
    m_applying = false;
}

bool PageListView::dropsOntoRow(const QPoint& position) const
{
    const QModelIndex row = indexAt(position);
    if (!row.isValid())
        return false;
    // The band next to a row's edge is between rows (the view's own margin); the rest is on it.
    const QRect box = visualRect(row);
    // The margin is a fraction of the row height, kept between 2 and 12 pixels. For example, a
    // 24-pixel row gives 4, an 8-pixel row is raised to 2, and an 80-pixel row (14.5) is capped at
    // 12.
    const int margin = std::clamp(int(box.height() / 5.5), 2, 12);
    // A point counts as on the row only when it is at least the margin away from both the top edge
    // and the bottom edge.
    return position.y() - box.top() >= margin && box.bottom() - position.y() >= margin;
}

void PageListView::dragMoveEvent(QDragMoveEvent* event)
{
    QListView::dragMoveEvent(event);
    // The base handler runs first to update its drop position. Ignoring the event afterwards
    // overrides any acceptance it gave for points on a row.
    if (dropsOntoRow(event->position().toPoint()))
        event->ignore();
}

void PageListView::dropEvent(QDropEvent* event)
{
    // The drop is refused before the base handler sees it, so dropMimeData only ever receives
    // drops between rows.
    if (dropsOntoRow(event->position().toPoint())) {
        event->ignore();
        return;
    }
    QListView::dropEvent(event);
}

void PageListView::pushSelection()
{
    if (m_applying)
        return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The store's selection is emptied, so choosing a page does not carry a selection over from
    // the previous page.
    m_store.setPageIndex(rows.first().row());
    m_store.setSelection({});
}

void PageListView::keyPressEvent(QKeyEvent* event)
{
    // The store's page index is deleted, not the view's row. refresh keeps the two equal. Without
    // a selection, the key falls through to the list's own handling.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && selectionModel()->hasSelection()) {
        m_store.deletePage(m_store.pageIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

QMenu* PageListView::menuAt(const QPoint& viewportPoint)
{
    const QModelIndex index = indexAt(viewportPoint);
    if (!index.isValid())
        return nullptr;
    const int row = index.row();
    // The page under the pointer becomes current first. Duplicate relies on this, because
    // duplicatePage() takes no row and acts on the current page.
    m_store.setPageIndex(row);

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pageMenu"));
    // The menu deletes itself once closed. Because it is also the context of its actions'
    // closures, they go with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    DocumentStore& store = m_store;
    // rename is a copy of the callback, so the Rename closure does not capture this.
    const Rename rename = m_onRename;
    menu->addAction(QStringLiteral("Rename…"), menu, [rename, row] {
        if (rename)
            rename(row);
    });
    menu->addAction(QStringLiteral("Duplicate"), menu, [&store] { store.duplicatePage(); });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete"), menu, [&store, row] { store.deletePage(row); });
    // Delete is disabled while only one page exists, so the menu cannot remove the last page.
    remove->setEnabled(m_model->rowCount() > 1);
    return menu;
}

void PageListView::contextMenuEvent(QContextMenuEvent* event)
{
    // When there is no row under the pointer, no menu appears, but the event is still accepted so
    // it does not propagate to parent widgets.
    if (QMenu* menu = menuAt(event->pos()))
        menu->popup(event->globalPos());
    event->accept();
}
