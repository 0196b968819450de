/*
 * Builds the left rail: an empty state, and a vertical splitter with the Pages section above the
 * Layers section. refresh() switches between the two as the store gains or loses its source. Each
 * store signal wired in the constructor calls refresh(), which only toggles visibility. Renaming
 * runs from beginRename, through the user's edits in the field (copied into m_renameText), to
 * endRename from the button box. The dialog's finished signal clears the page index whichever way
 * the dialog ends.
 */
#include "app/CanvasAreaEmptyState.h"
#include "app/LayerOutline.h"
#include "app/PageList.h"
#include "app/PaletteSymbols.h"
#include "app/SideRails.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The header keeps its natural height and the body has stretch 1, so the body takes all the extra
// height of the section.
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
    // Both sections are non-collapsible and have a 120 px minimum, so no divider position can hide
    // either one.
    m_sections->setChildrenCollapsible(false);
    QWidget* pages = makePagesSection();
    QWidget* layers = makeLayersSection();
    pages->setMinimumHeight(120);
    layers->setMinimumHeight(120);
    m_sections->addWidget(pages);
    m_sections->addWidget(layers);
    // These are starting sizes only; the splitter adjusts them to its real height.
    m_sections->setSizes({240, 400});
    layout->addWidget(m_emptyState);
    layout->addWidget(m_sections);

    for (auto signal : {&DocumentStore::sourceChanged, &DocumentStore::pageIndexChanged, &DocumentStore::pageChanged,
                        &DocumentStore::revisionChanged, &DocumentStore::pageTokenChanged, &DocumentStore::storeChanged})
        connect(&m_store, signal, this, &LeftRail::refresh);
    // This first call makes the initial visibility match the store before any signal arrives.
    refresh();
}

QWidget* LeftRail::makePagesSection()
{
    auto* add = new QToolButton(this);
    add->setObjectName(QStringLiteral("add-page"));
    add->setAccessibleName(QStringLiteral("add-page"));
    add->setAutoRaise(true);
    add->setToolTip(QStringLiteral("Add a page"));
    // The plus icon uses window text at 60% alpha for both of its states.
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    add->setIcon(Palette::symbolIcon(QStringLiteral("plus"), secondary, secondary));
    add->setIconSize(QSize(14, 14));
    connect(add, &QToolButton::clicked, this, [this] { m_store.addPage(); });

    // The page list hands back a row index, and beginRename checks that index against the source's
    // pages.
    m_pageList = new PageListView(m_store, [this](int row) { beginRename(row); }, this);
    styleRailList(m_pageList);
    return section(railHeader(QStringLiteral("Pages"), QString(), add, nullptr, this), m_pageList, this);
}

QWidget* LeftRail::makeLayersSection()
{
    m_layerList = new LayerOutline(m_store, this);
    styleRailList(m_layerList);
    // While there is no page the section keeps its place with empty space.
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_layerList);
    return section(railHeader(QStringLiteral("Layers"), QString(), nullptr, nullptr, this), body, this);
}

void LeftRail::refresh()
{
    const bool hasSource = m_store.source() != nullptr;
    m_emptyState->setVisible(!hasSource);
    m_sections->setVisible(hasSource);
    // The layer list shows only while the store has a page. Its wrapper body stays, so the section
    // keeps its header and its share of the splitter.
    m_layerList->setVisible(m_store.page().has_value());
}

void LeftRail::beginRename(int index)
{
    const auto source = m_store.source();
    // With no source the list is empty, so the range check below rejects every index.
    const QList<DocumentSource::PageRef> pages = source ? source->pages() : QList<DocumentSource::PageRef>();
    // An out-of-range index returns early and leaves both the current rename state and the prompt
    // untouched.
    if (index < 0 || index >= pages.size())
        return;
    m_renamingPage = index;
    m_renameText = pages.at(index).name;

    // The dialog is built once and reused. If it is ever deleted, the QPointer goes null and the
    // next rename builds it again.
    if (!m_prompt) {
        m_prompt = new QDialog(this);
        m_prompt->setObjectName(QStringLiteral("renamePagePrompt"));
        m_prompt->setWindowTitle(QStringLiteral("Rename Page"));
        // WindowModal blocks only the window this rail belongs to, not the whole application.
        m_prompt->setWindowModality(Qt::WindowModal);
        // Wide enough for the title bar to show the whole title beside the application's name.
        m_prompt->setMinimumWidth(360);
        auto* column = new QVBoxLayout(m_prompt);
        auto* form = new QFormLayout;
        auto* field = new QLineEdit(m_prompt);
        field->setObjectName(QStringLiteral("renameField"));
        field->setPlaceholderText(QStringLiteral("Name"));
        field->setAccessibleName(QStringLiteral("Name"));
        // textEdited fires for user edits only, not for the setText call below. So m_renameText
        // starts as the page's current name and then follows the typing.
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { m_renameText = text; });
        form->addRow(QStringLiteral("Name:"), field);
        column->addLayout(form);
        auto* buttons = new QDialogButtonBox(m_prompt);
        QPushButton* rename = buttons->addButton(QStringLiteral("Rename"), QDialogButtonBox::AcceptRole);
        rename->setObjectName(QStringLiteral("renameButton"));
        rename->setDefault(true);
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
            ->setObjectName(QStringLiteral("cancelButton"));
        connect(buttons, &QDialogButtonBox::accepted, this, [this] { endRename(true); });
        connect(buttons, &QDialogButtonBox::rejected, this, [this] { endRename(false); });
        // Escape or the title-bar close button end the dialog without going through the button
        // box. This reset keeps renamingPage() empty in those cases too.
        connect(m_prompt, &QDialog::finished, this, [this] { m_renamingPage.reset(); });
        column->addWidget(buttons);
    }
    // The field is found again by the object name given when the dialog was built, because the
    // dialog may come from an earlier call.
    auto* field = m_prompt->findChild<QLineEdit*>(QStringLiteral("renameField"));
    field->setText(m_renameText);
    field->selectAll();
    // open() shows the dialog window-modally and returns at once; the outcome arrives through the
    // signals connected above.
    m_prompt->open();
    // Focus is set after open(), because a hidden widget cannot take focus.
    field->setFocus();
}

void LeftRail::endRename(bool rename)
{
    // The store is asked to rename only when the user accepts and an index is still recorded. The
    // text is passed as typed, even if it is empty.
    if (rename && m_renamingPage)
        m_store.renamePage(*m_renamingPage, m_renameText);
    // The index is cleared before closing, so the finished handler that closing triggers finds
    // nothing left to do.
    m_renamingPage.reset();
    if (m_prompt)
        m_prompt->close();
}
