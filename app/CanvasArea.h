#pragma once

#include "core/model/Layer.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class CanvasRepresentable;
class PageCanvas;
class DocumentStore;
struct Page;
class QLabel;

class QPushButton;

// The middle column of a document window: the canvas, a transparent layer named
// "canvas" for accessibility, the loading panel while the store opens a file or
// loads a page, the status bar along the bottom edge (status text, font
// substitution badge, content size) and the window's alert for the store's alarm.
//
// Holds no document state: every element follows the store's published state.
// The only thing it writes back is clearing the alarm when its alert goes away.
// Main thread only; the store must outlive the area.
class CanvasArea : public QWidget {
    Q_OBJECT
public:
    explicit CanvasArea(DocumentStore& store, QWidget* parent = nullptr);

    // The badge names each kind of warning for what it is: "N font substituted" for the
    // fonts (the same words for one or many), "N note"/"N notes" for import notes (pairs
    // whose first string is "Import"), joined by " · " when there are both.
    static QString fontBadgeText(const QList<QPair<QString, QString>>& warnings);
    // One line per warning: asked-for, " → ", used; lines joined by a line feed.
    static QString fontBadgeTooltip(const QList<QPair<QString, QString>>& warnings);
    // "W × H" of the whole parts of a size (cut toward zero); empty when a side is
    // not a finite number.
    static QString sizeLabelText(const QSizeF& size);
    // The size label of a page: its content bounds as above; empty while the page shows
    // nothing (no layer, or only hidden ones), which has no content to measure.
    static QString sizeLabelText(const Page& page);

    PageCanvas* canvas() const { return m_canvas; }
    CanvasRepresentable* bridge() const { return m_bridge; }
    // The alarm's alert while it is shown, else null.
    QMessageBox* alarmAlert() const { return m_alert; }
    // The content size of a large page is being measured off the main thread.
    bool sizePending() const { return m_sizeLanded != m_sizeAsked; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A click on the badge lists the warnings at once (its tooltip shows them on hover).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshStatus();
    void showSize();
    void refreshLoading();
    void refreshAlarm();
    void layoutLayers();
    void raiseOverlays();

    DocumentStore& m_store;
    PageCanvas* m_canvas = nullptr;
    CanvasRepresentable* m_bridge = nullptr;
    QWidget* m_accessibilityLayer = nullptr;
    QWidget* m_loadingPanel = nullptr;
    QWidget* m_statusBar = nullptr;
    QLabel* m_statusText = nullptr;
    QWidget* m_fontDivider = nullptr;
    // The bar takes no clicks, so the badge lies over it (a child of the area) above the
    // place the bar keeps for it, and takes the pointer for its tooltip.
    QWidget* m_fontSlot = nullptr;
    QWidget* m_fontBadge = nullptr;
    QLabel* m_fontBadgeText = nullptr;
    QLabel* m_sizeLabel = nullptr;
    // The size label's text and the layers it was measured from: measuring a large page
    // resolves every outline, and the status changes far more often than the page.
    QString m_sizeText;
    std::optional<LayerList> m_sizeOf;
    quint64 m_sizeAsked = 0; // the latest measure of a large page sent off the main thread
    quint64 m_sizeLanded = 0; // the latest measure whose size is shown
    QPointer<QMessageBox> m_alert;
    QPushButton* m_settingsButton = nullptr;
};
