#pragma once

#include "core/model/Layer.h"
#include "files/ExportFormat.h"
#include "inspector/MultiContent.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class DocumentStore;
class ElidedLabel;
class LayerContent;
class MultiContent;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QTimer;

// The properties panel of a document window's right rail: what is selected, and the
// controls that change it. Three states: nothing selected (or one id not on the page),
// one layer (its sections), several layers (their common values). Every change goes
// through the window's store with the undo name the user sees.
//
// The panel follows the store's signals and updates its widgets in place, so focus and
// half-typed text survive unrelated changes. Its content is replaced only when what it
// shows changes identity: another layer, or another set of selected ids (text typed and
// not committed is then dropped). The view of each kind last left is kept hidden and serves
// the next selection of its kind; a one-layer view is made ahead, while the window first
// idles, so that the first layer picked builds no widgets. Main thread only.
class PropertiesPanel : public QWidget {
    Q_OBJECT
public:
    explicit PropertiesPanel(DocumentStore& store, QWidget* parent = nullptr);

    DocumentStore& store() const { return m_store; }

    // The chosen export format and scale; they belong to the panel, so they survive
    // changes of the selection.
    ExportFormat exportFormat() const { return m_exportFormat; }
    void setExportFormat(ExportFormat format);
    double exportScale() const { return m_exportScale; }
    void setExportScale(double scale);
    // What the export button does; the store's exportSelected unless replaced (tests).
    using Exporter = std::function<void(ExportFormat, double)>;
    void setExporter(Exporter exporter) { m_exporter = std::move(exporter); }
    void exportSelection();

    // The layer the one-layer state shows: the one selected id when it is on the page.
    std::optional<Layer> singleLayer() const;
    // The selected layers found on the page, in page order (each before its children).
    // They point into the store's current page and hold until it next changes.
    QList<const Layer*> selectedLayers() const;
    // "<id>" in the one-layer state, the sorted ids joined by "·" with several, empty
    // otherwise.
    QString contentIdentity() const;
    // The widget the current state shows (tests look inside it).
    QWidget* content() const;
    // The one-layer view while it shows, else null.
    LayerContent* layerContent() const;

    // Reads the store and brings every shown widget up to date.
    void refresh();
    // Makes a one-layer view with all its sections and keeps it aside, unless one is made
    // already. Runs once, a moment after the panel first shows.
    void prepareLayerView();
    // True while a change of the store's selection waits to be shown.
    bool selectionPending() const;
    // True while the several-layers view's values are worked out off the main thread.
    bool valuesPending() const { return m_valuesPending; }

Q_SIGNALS:
    // After the panel took the store's state in.
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeEmptyState();
    QScrollArea* makeScroller(QWidget* content);
    void showEmpty();
    void showLayer(const Layer& layer);
    bool takeOverLayerContent(const QString& layerID);
    bool inUse(const QScrollArea& view) const;
    void showSeveral(const QSet<QString>& ids, const MultiContent::Common& common, qsizetype count);
    void retire();
    void keepAside(QScrollArea* view);
    void bringBack(QScrollArea* view);
    void refreshSelection();
    void followSelection();
    // Works the several-layers view's values out on a worker thread and shows them when
    // they land, unless the panel took another state of the store in meanwhile.
    void workOutSeveral();

    DocumentStore& m_store;
    // From this many selected ids, the panel shows them at the next turn of the event loop.
    static constexpr qsizetype selectedLater = 2000;
    // From this many selected ids, an edit of the layers shown (the same ids) has the
    // several-layers view's values worked out off the main thread: the view keeps the
    // values before until they land, and commits go to its ids meanwhile.
    static constexpr qsizetype valuesOffThreadFrom = 2000;
    quint64 m_valuesSerial = 0;
    bool m_valuesPending = false;
    bool m_valuesOffThread = true; // false while a landing shows another state
    QTimer* m_selectionLater = nullptr;
    // The selection and page layers the panel last took in: the same selection again on
    // the same page (an undo puts its layers back, then their selection) shows nothing new.
    QSet<QString> m_shownSelection;
    std::optional<LayerList> m_shownLayers;
    ExportFormat m_exportFormat = ExportFormat::svg;
    double m_exportScale = 1;
    Exporter m_exporter;
    QString m_identity;        // the one layer's id
    QSet<QString> m_severalIDs; // the ids the several-layers view was made for
    QStackedLayout* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    ElidedLabel* m_emptyCaption = nullptr;
    QPointer<QScrollArea> m_scroller;
    QPointer<LayerContent> m_layerContent;
    QPointer<MultiContent> m_multiContent;
    // The several-layers view last retired, hidden in the stack until the next
    // several-layers selection takes it (its numbers' signals blocked meanwhile).
    QPointer<QScrollArea> m_spareScroller;
    QPointer<MultiContent> m_spareMulti;
    // The one-layer view likewise, for the next one-layer selection.
    QPointer<QScrollArea> m_spareLayerScroller;
    QPointer<LayerContent> m_spareLayer;
    // How long after the panel first shows its one-layer view is made ahead.
    static constexpr int prepareAfterMs = 300;
    bool m_prepareStarted = false;
};
