#include "app/CanvasAreaEmptyState.h"
#include "app/PaletteSymbols.h"
#include "app/SideRails.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int idRole = Qt::UserRole;

QWidget* section(QWidget* header, QWidget* body, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(body, 1);
    return column;
}

QString kindTitle(const Layer& layer)
{
    return layer.isArtboard ? QStringLiteral("artboard") : layer.kindWord();
}

void addLayerRows(const LayerList& layers, QTreeWidgetItem* parent, QTreeWidget* tree)
{
    // Frontmost first, as a layer list reads.
    for (int i = layers.size() - 1; i >= 0; --i) {
        const Layer& layer = layers.at(i);
        auto* row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        row->setText(0, layer.name);
        row->setToolTip(0, kindTitle(layer));
        row->setData(0, idRole, layer.id);
        if (layer.kind.hasChildren())
            addLayerRows(layer.children(), row, tree);
    }
}

} // namespace

LeftRail::LeftRail(DocumentStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("leftRail"));
    setMinimumWidth(200);
    setMaximumWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_emptyState = new EmptyState(store, this);
    m_sections = new QSplitter(Qt::Vertical, this);
    m_sections->setObjectName(QStringLiteral("leftRailSplit"));
    m_sections->setChildrenCollapsible(false);
    QWidget* pages = makePagesSection();
    QWidget* layers = makeLayersSection();
    pages->setMinimumHeight(120);
    layers->setMinimumHeight(120);
    m_sections->addWidget(pages);
    m_sections->addWidget(layers);
    m_sections->setSizes({240, 400});
    layout->addWidget(m_emptyState);
    layout->addWidget(m_sections);

    for (auto signal : {&DocumentStore::sourceChanged, &DocumentStore::pageIndexChanged, &DocumentStore::pageChanged,
                        &DocumentStore::revisionChanged, &DocumentStore::pageTokenChanged, &DocumentStore::storeChanged})
        connect(&m_store, signal, this, &LeftRail::refresh);
    connect(&m_store, &DocumentStore::selectionChanged, this, &LeftRail::pushSelection);
    refresh();
}

QWidget* LeftRail::makePagesSection()
{
    auto* add = new QToolButton(this);
    add->setObjectName(QStringLiteral("add-page"));
    add->setAccessibleName(QStringLiteral("add-page"));
    add->setAutoRaise(true);
    add->setToolTip(QStringLiteral("Add a page"));
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    add->setIcon(Palette::symbolIcon(QStringLiteral("plus"), secondary, secondary));
    add->setIconSize(QSize(14, 14));
    connect(add, &QToolButton::clicked, this, [this] { m_store.addPage(); });

    m_pageList = new QListWidget(this);
    m_pageList->setObjectName(QStringLiteral("pageList"));
    styleRailList(m_pageList);
    connect(m_pageList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = m_pageList->row(item);
        if (row != m_store.pageIndex())
            m_store.setPageIndex(row);
    });
    connect(m_pageList, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { beginRename(m_pageList->row(item)); });
    return section(railHeader(QStringLiteral("Pages"), QString(), add, nullptr, this), m_pageList, this);
}

QWidget* LeftRail::makeLayersSection()
{
    m_layerList = new QTreeWidget(this);
    m_layerList->setObjectName(QStringLiteral("layerList"));
    m_layerList->setHeaderHidden(true);
    styleRailList(m_layerList);
    m_layerList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(m_layerList, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (m_pushingSelection)
            return;
        QSet<QString> ids;
        for (const QTreeWidgetItem* row : m_layerList->selectedItems())
            ids.insert(row->data(0, idRole).toString());
        m_store.setSelection(ids);
    });
    return section(railHeader(QStringLiteral("Layers"), QString(), nullptr, nullptr, this), m_layerList, this);
}

void LeftRail::refresh()
{
    const bool hasSource = m_store.source() != nullptr;
    m_emptyState->setVisible(!hasSource);
    m_sections->setVisible(hasSource);
    refreshPages();
    refreshLayers();
}

void LeftRail::refreshPages()
{
    const auto source = m_store.source();
    const QList<DocumentSource::PageRef> pages = source ? source->pages() : QList<DocumentSource::PageRef>();
    QStringList names;
    for (const auto& page : pages)
        names.append(page.name);
    QStringList shown;
    for (int i = 0; i < m_pageList->count(); ++i)
        shown.append(m_pageList->item(i)->text());
    if (shown != names) {
        m_pageList->clear();
        for (int i = 0; i < names.size(); ++i) {
            auto* row = new QListWidgetItem(names.at(i), m_pageList);
            row->setData(Qt::AccessibleTextRole, QString(QStringLiteral("page-") + names.at(i)));
        }
    }
    m_pageList->setCurrentRow(m_store.pageIndex() < names.size() ? m_store.pageIndex() : -1);
}

void LeftRail::refreshLayers()
{
    const int token = m_store.revision() + m_store.pageToken();
    m_layerList->setVisible(m_store.page().has_value());
    if (token == m_layersShownFor && m_store.page())
        return;
    m_layersShownFor = token;
    m_pushingSelection = true;
    m_layerList->clear();
    if (const auto& page = m_store.page())
        addLayerRows(page->layers, nullptr, m_layerList);
    m_layerList->expandToDepth(0);
    m_pushingSelection = false;
    pushSelection();
}

void LeftRail::pushSelection()
{
    m_pushingSelection = true;
    const QSet<QString> selection = m_store.selection();
    for (QTreeWidgetItemIterator it(m_layerList); *it; ++it)
        (*it)->setSelected(selection.contains((*it)->data(0, idRole).toString()));
    m_pushingSelection = false;
}

void LeftRail::beginRename(int index)
{
    const auto source = m_store.source();
    const QList<DocumentSource::PageRef> pages = source ? source->pages() : QList<DocumentSource::PageRef>();
    if (index < 0 || index >= pages.size())
        return;
    m_renamingPage = index;
    m_renameText = pages.at(index).name;

    if (!m_prompt) {
        m_prompt = new QDialog(this);
        m_prompt->setObjectName(QStringLiteral("renamePagePrompt"));
        m_prompt->setWindowTitle(QStringLiteral("Rename Page"));
        m_prompt->setWindowModality(Qt::WindowModal);
        auto* column = new QVBoxLayout(m_prompt);
        auto* field = new QLineEdit(m_prompt);
        field->setObjectName(QStringLiteral("renameField"));
        field->setPlaceholderText(QStringLiteral("Name"));
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { m_renameText = text; });
        column->addWidget(field);
        auto* buttons = new QDialogButtonBox(m_prompt);
        QPushButton* rename = buttons->addButton(QStringLiteral("Rename"), QDialogButtonBox::AcceptRole);
        rename->setObjectName(QStringLiteral("renameButton"));
        rename->setDefault(true);
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
            ->setObjectName(QStringLiteral("cancelButton"));
        connect(buttons, &QDialogButtonBox::accepted, this, [this] { endRename(true); });
        connect(buttons, &QDialogButtonBox::rejected, this, [this] { endRename(false); });
        connect(m_prompt, &QDialog::finished, this, [this] { m_renamingPage.reset(); });
        column->addWidget(buttons);
    }
    auto* field = m_prompt->findChild<QLineEdit*>(QStringLiteral("renameField"));
    field->setText(m_renameText);
    field->selectAll();
    m_prompt->open();
    field->setFocus();
}

void LeftRail::endRename(bool rename)
{
    if (rename && m_renamingPage)
        m_store.renamePage(*m_renamingPage, m_renameText);
    m_renamingPage.reset();
    if (m_prompt)
        m_prompt->close();
}
