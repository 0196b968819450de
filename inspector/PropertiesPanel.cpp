#include "inspector/PropertiesPanel.h"

#include "app/PaletteSymbols.h"
#include "document/DocumentStore.h"
#include "inspector/ColorField.h"
#include "inspector/InspectorStyle.h"
#include "inspector/LayerContent.h"
#include "inspector/MultiContent.h"
#include "inspector/NumberField.h"
#include "inspector/SteadyScrollArea.h"
#include "platform/Background.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace InspectorStyle;

PropertiesPanel::PropertiesPanel(DocumentStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("propertiesPanel"));
    m_exporter = [this](DocumentStore::ExportFormat format, double scale) { m_store.exportSelected(format, scale); };
    m_stack = new QStackedLayout(this);
    m_empty = makeEmptyState();
    m_stack->addWidget(m_empty);

    // Taking in thousands of selected layers takes a while: the canvas's frame and the next
    // key come first, and the panel then shows the store's selection as it is by then.
    m_selectionLater = new QTimer(this);
    m_selectionLater->setSingleShot(true);
    m_selectionLater->setInterval(0);
    connect(m_selectionLater, &QTimer::timeout, this, &PropertiesPanel::refreshSelection);
    connect(&m_store, &DocumentStore::selectionChanged, this, &PropertiesPanel::followSelection);
    for (auto signal : {&DocumentStore::pageChanged, &DocumentStore::selectedPointsChanged,
                        &DocumentStore::editingPointChanged, &DocumentStore::croppingIDChanged, &DocumentStore::toolChanged,
                        &DocumentStore::pixelPickChanged, &DocumentStore::wandToleranceChanged, &DocumentStore::storeChanged})
        connect(&m_store, signal, this, &PropertiesPanel::refresh);
    keepFocusOffNeighbours(*this);
    refresh();
}

QWidget* PropertiesPanel::makeEmptyState()
{
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("propertiesEmptyState"));
    auto* column = new QVBoxLayout(empty);
    column->setSpacing(6);
    column->addStretch(1);
    auto* symbol = new QLabel(empty);
    registerSymbols();
    symbol->setPixmap(Palette::symbol(QStringLiteral("sidebar.right"), color(this, Tone::tertiary), 26, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    QLabel* summary = label(QStringLiteral("No selection"), Text::body, Tone::secondary, empty);
    summary->setObjectName(QStringLiteral("selection-summary"));
    summary->setAlignment(Qt::AlignCenter);
    m_emptyCaption = elidedLabel(Text::caption, Tone::tertiary, empty);
    m_emptyCaption->setObjectName(QStringLiteral("selection-page"));
    m_emptyCaption->setAlignment(Qt::AlignCenter);
    m_emptyCaption->setMinimumHeight(m_emptyCaption->fontMetrics().height());
    column->addWidget(symbol);
    column->addWidget(summary);
    column->addWidget(m_emptyCaption);
    column->addStretch(1);
    return empty;
}

void PropertiesPanel::setExportFormat(DocumentStore::ExportFormat format) { m_exportFormat = format; }

void PropertiesPanel::setExportScale(double scale) { m_exportScale = scale; }

void PropertiesPanel::exportSelection()
{
    if (m_exporter)
        m_exporter(m_exportFormat, m_exportScale);
}

std::optional<Layer> PropertiesPanel::singleLayer() const
{
    const QSet<QString>& selection = m_store.selection();
    if (selection.size() != 1 || !m_store.page())
        return std::nullopt;
    // One look-up, made at every change of the page: after an undo the one selected id may
    // name a layer the page put back no longer has (a group undone), and looking it up must
    // not index every id of a page of thousands.
    if (const Layer* layer = m_store.page()->findOnce(*selection.cbegin()))
        return *layer;
    return std::nullopt;
}

QList<const Layer*> PropertiesPanel::selectedLayers() const
{
    // Pointers, not copies: with thousands selected, copying whole layers was most of an update.
    QList<const Layer*> found;
    if (m_store.page()) {
        found.reserve(m_store.selection().size());
        MultiContent::collect(m_store.page()->layers, m_store.selection(), found);
    }
    return found;
}

QWidget* PropertiesPanel::content() const { return m_stack->currentWidget() == m_empty ? m_empty : m_scroller.data(); }

QScrollArea* PropertiesPanel::makeScroller(QWidget* content)
{
    auto* scroller = new SteadyScrollArea(this);
    scroller->setObjectName(QStringLiteral("propertiesScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    // Rows keep the widths their controls need; in a rail narrower than that the panel
    // scrolls sideways rather than cut the ends of its rows off.
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setWidget(content);
    m_stack->addWidget(scroller);
    return scroller;
}

void PropertiesPanel::retire()
{
    if (!m_scroller)
        return;
    // A one-layer view in use (a field focused, a colour being typed, a window of it open, a
    // button held inside it) is not kept aside: what is going on in it ends with it.
    const bool layerViewFree = m_layerContent && !inUse(*m_scroller)
                               && !(QGuiApplication::mouseButtons() != Qt::NoButton
                                    && m_scroller->rect().contains(m_scroller->mapFromGlobal(QCursor::pos())));
    // Colours typed but not yet taken go to the layer they were typed for.
    for (ColorField* field : m_scroller->findChildren<ColorField*>()) {
        if (field->isEditing())
            field->commit();
    }
    // Numbers typed and not committed are dropped with the content they were typed in.
    for (NumberField* field : m_scroller->findChildren<NumberField*>())
        field->blockSignals(true);
    QScrollArea* old = m_scroller;
    m_scroller = nullptr;
    old->hide();
    // The view of each kind is kept aside, hidden, for the next selection of its kind: made
    // once rather than at every Select All, or at every layer picked after a click on nothing.
    if (m_multiContent && !m_spareScroller) {
        keepAside(old);
        m_spareScroller = old;
        m_spareMulti = m_multiContent;
    } else if (layerViewFree && !m_spareLayerScroller) {
        keepAside(old);
        m_spareLayerScroller = old;
        m_spareLayer = m_layerContent;
    } else {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    m_layerContent = nullptr;
    m_multiContent = nullptr;
}

void PropertiesPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!std::exchange(m_prepareStarted, true))
        QTimer::singleShot(prepareAfterMs, this, &PropertiesPanel::prepareLayerView);
}

void PropertiesPanel::prepareLayerView()
{
    m_prepareStarted = true;
    if (m_layerContent || m_spareLayer)
        return;
    auto* content = new LayerContent(*this, QString());
    content->prepare();
    QScrollArea* scroller = makeScroller(content);
    m_spareLayerScroller = scroller;
    m_spareLayer = content;
}

void PropertiesPanel::keepAside(QScrollArea* view)
{
    // Nothing of a view kept aside stays open.
    for (QWidget* child : view->findChildren<QWidget*>()) {
        if (child->isWindow() && child->isVisible())
            child->close();
    }
}

void PropertiesPanel::bringBack(QScrollArea* view)
{
    m_scroller = view;
    for (NumberField* field : view->findChildren<NumberField*>())
        field->blockSignals(false);
    view->horizontalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(0);
    m_stack->setCurrentWidget(view);
    view->show(); // it may have been the current widget already, hidden by hand
}

QString PropertiesPanel::contentIdentity() const
{
    if (m_severalIDs.isEmpty())
        return m_identity;
    QStringList ids = m_severalIDs.values();
    std::sort(ids.begin(), ids.end());
    return ids.join(QChar(0x00B7));
}

void PropertiesPanel::showEmpty()
{
    if (!m_identity.isEmpty() || !m_severalIDs.isEmpty() || m_scroller)
        retire();
    m_identity.clear();
    m_severalIDs.clear();
    m_emptyCaption->setFullText(m_store.page() ? QStringLiteral("on ") + m_store.page()->name : QString());
    m_stack->setCurrentWidget(m_empty);
}

// One layer selected after another: the view shown takes the new one over, its sections
// kept, rather than a view built afresh (the largest part of placing a picture, which
// selects it, when agents place one after another). Not while any of it may be in use: a
// field holding the focus (typed text goes with the layer it was typed for), a button held
// down (a field's value being dragged) or a window of it open.
bool PropertiesPanel::inUse(const QScrollArea& view) const
{
    if (const QWidget* focused = window()->focusWidget(); focused && view.isAncestorOf(focused))
        return true;
    for (const QWidget* child : view.findChildren<QWidget*>()) {
        if (child->isWindow() && child->isVisible())
            return true;
    }
    for (const ColorField* field : view.findChildren<ColorField*>()) {
        if (field->isEditing())
            return true;
    }
    return false;
}

bool PropertiesPanel::takeOverLayerContent(const QString& layerID)
{
    if (!m_layerContent || !m_severalIDs.isEmpty() || !m_scroller || m_stack->currentWidget() != m_scroller
        || QGuiApplication::mouseButtons() != Qt::NoButton || inUse(*m_scroller))
        return false;
    m_identity = layerID;
    m_layerContent->rebind(layerID);
    m_scroller->horizontalScrollBar()->setValue(0);
    m_scroller->verticalScrollBar()->setValue(0);
    return true;
}

void PropertiesPanel::showLayer(const Layer& layer)
{
    if ((m_identity == layer.id && m_severalIDs.isEmpty() && m_layerContent) || takeOverLayerContent(layer.id)) {
        m_layerContent->refresh(layer);
        return;
    }
    retire();
    m_identity = layer.id;
    m_severalIDs.clear();
    // The view shows once its sections are shown and hidden for the layer: on X11 every
    // widget shown inside a window under the pointer asks the display server where the
    // pointer is and waits for the answer, so sections shown in a view already on screen
    // waited once each (the first picture an agent places shows six or more).
    if (m_spareLayerScroller && m_spareLayer) {
        m_layerContent = std::exchange(m_spareLayer, nullptr);
        m_layerContent->rebind(layer.id);
        m_layerContent->refresh(layer);
        bringBack(std::exchange(m_spareLayerScroller, nullptr));
    } else {
        auto* content = new LayerContent(*this, layer.id);
        m_layerContent = content;
        m_scroller = makeScroller(content);
        content->refresh(layer);
        m_stack->setCurrentWidget(m_scroller);
    }
}

void PropertiesPanel::showSeveral(const QSet<QString>& ids, const MultiContent::Common& common, qsizetype count)
{
    // Compared as sets: copies of the store's selection share their table, so an unchanged
    // selection costs nothing, and thousands of ids are never sorted on a refresh.
    if (m_severalIDs != ids || !m_multiContent) {
        retire();
        m_identity.clear();
        m_severalIDs = ids;
        if (m_spareScroller && m_spareMulti) {
            m_multiContent = std::exchange(m_spareMulti, nullptr);
            m_multiContent->showFor(ids);
            bringBack(std::exchange(m_spareScroller, nullptr));
        } else {
            auto* content = new MultiContent(*this, ids);
            m_multiContent = content;
            m_scroller = makeScroller(content);
            m_stack->setCurrentWidget(m_scroller);
        }
    }
    m_multiContent->show(common, count, m_store.page() ? std::optional<QString>(m_store.page()->name) : std::nullopt);
}

void PropertiesPanel::refreshSelection()
{
    const std::optional<Page>& page = m_store.page();
    const bool samePage = page ? m_shownLayers && m_shownLayers->sharesStorageWith(page->layers) : !m_shownLayers;
    if (!samePage || m_store.selection() != m_shownSelection)
        refresh();
}

void PropertiesPanel::followSelection()
{
    if (m_store.selection().size() >= selectedLater)
        m_selectionLater->start();
    else
        refreshSelection();
}

bool PropertiesPanel::selectionPending() const { return m_selectionLater->isActive(); }

void PropertiesPanel::workOutSeveral()
{
    struct Worked {
        MultiContent::Common common;
        qsizetype count = 0;
    };
    const quint64 serial = m_valuesSerial;
    m_valuesPending = true;
    const std::optional<QString> pageName = m_store.page()->name;
    Background::run(
        &Workers::pool(Workers::Pool::panels), this,
        [layers = m_store.page()->layers, ids = m_store.selection()] {
            const MultiContent::Gathered gathered = MultiContent::gather(layers, ids);
            return Worked{gathered.common, gathered.count};
        },
        [this, serial, pageName](const Worked& worked) {
            if (serial != m_valuesSerial)
                return;
            m_valuesPending = false;
            if (worked.count < 2 || !m_multiContent) {
                // The layers left the page: the view changes state, worked out here.
                m_valuesOffThread = false;
                refresh();
                m_valuesOffThread = true;
                return;
            }
            m_multiContent->show(worked.common, worked.count, pageName);
            Q_EMIT refreshed();
        });
}

void PropertiesPanel::refresh()
{
    m_selectionLater->stop();
    ++m_valuesSerial;
    m_valuesPending = false;
    m_shownSelection = m_store.selection();
    if (const std::optional<Page>& page = m_store.page())
        m_shownLayers = page->layers;
    else
        m_shownLayers.reset();
    if (const std::optional<Layer> layer = singleLayer()) {
        showLayer(*layer);
    } else if (m_store.selection().size() < 2) {
        showEmpty();
    } else if (m_valuesOffThread && m_store.selection().size() >= valuesOffThreadFrom && m_store.page() && m_multiContent
               && !m_multiContent->committing() && m_severalIDs == m_store.selection()) {
        workOutSeveral();
        return;
    } else if (!m_store.page()) {
        showEmpty();
    } else if (const MultiContent::Gathered found = MultiContent::gather(m_store.page()->layers, m_store.selection());
               found.count < 2) {
        // Selected ids that are no longer on the page (a group undone while selected)
        // count for nothing: the panel shows the layers the canvas shows.
        found.first ? showLayer(*found.first) : showEmpty();
    } else {
        showSeveral(m_store.selection(), found.common, found.count);
    }
    Q_EMIT refreshed();
}

LayerContent* PropertiesPanel::layerContent() const { return m_layerContent; }
