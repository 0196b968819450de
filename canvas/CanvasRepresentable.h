#pragma once

#include "document/ZoomRequest.h"

#include <QObject>
#include <QPointer>

#include <optional>

class DocumentStore;
class PageCanvas;

// The bridge between a window's DocumentStore and its PageCanvas. Every change of
// the store's published state schedules one update for the next turn of the event
// loop (changes made together are served by one update); the update pushes the
// store's state into the canvas, carries out each new serial-numbered request once
// (zoom, point type, point alignment, a new page's fit), opens a pending inline text
// edit and installs the canvas's callbacks again, each bound to a store member.
//
// The canvas never sees the store and the store never sees the canvas. Main thread
// only; the store and the canvas must outlive the bridge, which is a child of the
// canvas.
class CanvasRepresentable : public QObject {
    Q_OBJECT
public:
    CanvasRepresentable(DocumentStore& store, PageCanvas& canvas);

    PageCanvas& canvas() const { return *m_canvas; }
    DocumentStore& store() const { return *m_store; }

    // Asks for one update at the next turn of the event loop.
    void scheduleUpdate();
    // Runs the update now (the scheduled one still runs, and finds nothing new).
    void updateCanvas();
    // Carries out a zoom intent on the canvas.
    void apply(const ZoomRequest& request);
    // Tells the store which page area the canvas shows (on every scroll, zoom and
    // resize), so that inserted layers land in the middle of the view.
    void reportVisibleArea();

    // A canvas single-key shortcut by its id: switches the store's tool (scissors arm
    // on the selected path); false for ids that are not canvas tools.
    static bool canvasShortcut(DocumentStore& store, const QString& id);

    int lastPageToken() const { return m_lastPageToken; }
    int lastZoomSerial() const { return m_lastZoomSerial; }

private:
    void wire();
    void wireLayerCallbacks();
    void wireGestureCallbacks();
    void wirePathCallbacks();
    // The pixel tools: crop, pixel selection, strokes, rectangles, and their settings.
    void wirePixelCallbacks();
    void openPendingTextEdit();

    QPointer<DocumentStore> m_store;
    QPointer<PageCanvas> m_canvas;
    bool m_scheduled = false;
    int m_lastPageToken = -1;
    int m_lastZoomSerial = 0;
    int m_lastPointModeSerial = 0;
    int m_lastAlignPointsSerial = 0;
    // The pending text edit a queued opening was scheduled for.
    std::optional<QString> m_textEditScheduled;
};
