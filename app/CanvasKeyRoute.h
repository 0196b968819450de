#pragma once

#include <QObject>
#include <QPointer>

class PageCanvas;
class QKeyEvent;
class QWidget;

// Brings keys to a document window's canvas when another widget of the window has
// the focus (the layer outline, the page list, a button of the inspector):
// - the single-key tool keys (B, E, R, …) go to the canvas first, unless the focus is
//   in a text field or the canvas's own inline editor, which keep their typing;
// - any other key that the focused widget left unused (it came back up to the
//   window) is offered to the canvas.
// One per canvas, watching the application's key presses. Main thread only.
class CanvasKeyRoute : public QObject {
public:
    CanvasKeyRoute(PageCanvas& canvas, QObject* parent);
    ~CanvasKeyRoute() override;

    // A key press without Ctrl, Alt or Meta that the canvas offers as a tool shortcut.
    static bool isToolKey(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether keys focused on `focus` may be handed to the canvas.
    bool routesFrom(const QWidget* focus) const;
    bool forward(const QKeyEvent& event);

    QPointer<PageCanvas> m_canvas;
    bool m_forwarding = false;
};
