#pragma once

#include "core/model/Page.h"
#include "document/DocumentStore.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// The view in the middle column of a document window that shows the current
// page. The canvas area hands it the store's state on every update through
// `setInputs`; the view takes the page up afresh when `pageToken` changes,
// redraws when `revision` changes and applies each new zoom serial once.
//
// This version shows the page read-only: the page's content fitted into the
// view with a margin, on the canvas backdrop. Selections it would make go back
// through the `selection` binding; gestures reach the store through the
// store's own operations.
//
// Main thread only. The page picture is drawn by core/render's Renderer when
// the view paints after a change of page, revision, size or appearance.
class CanvasRepresentable : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QPointer<DocumentStore> store;
        std::optional<Page> page;
        // Picture key -> stored bytes of the document source; empty without one.
        PictureTable images;
        QSet<QString> selection;
        // Writes a selection made on the canvas back to the store.
        std::function<void(const QSet<QString>&)> setSelection;
        ZoomRequest zoom;
        std::optional<DocumentStore::PointModeRequest> pointMode;
        std::optional<DocumentStore::AlignPointsRequest> alignPoints;
        int revision = 0;
        DocumentStore::Tool tool = DocumentStore::Tool::select;
        int pageToken = 0;
        std::optional<QString> cropping;
    };

    // Space kept around the fitted content, in view pixels.
    static constexpr int fitMargin = 32;

    explicit CanvasRepresentable(QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

    // Page space to view pixels as last fitted; identity while there is no content.
    QTransform pageToView() const { return m_pageToView; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void invalidate();
    void fit();
    QImage drawPage() const;

    Inputs m_inputs;
    int m_seenPageToken = -1;
    int m_seenRevision = -1;
    int m_seenZoomSerial = -1;
    QTransform m_pageToView;
    QImage m_picture; // the page drawn at the view's size; null when it must be redrawn
};
