#pragma once

#include "app/CanvasArea.h"
#include "app/ContentView.h"
#include "app/DocumentWindow.h"
#include "bench/support/StallMeter.h"
#include "canvas/PageCanvas.h"

#include <QCoreApplication>
#include <QEvent>

#include <ctime>

// A real document window for benchmarks that drive it as a user would, offscreen.
namespace tq::bench {

// Runs what is queued (the bridge's update, the repaint) until nothing is left.
inline void settleEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A document window shown at 1440 x 900; `canvasFilter` (a frame counter) watches its canvas.
struct OffscreenWindow {
    DocumentWindow* window = nullptr;
    PageCanvas* canvas = nullptr;

    explicit OffscreenWindow(QObject* canvasFilter)
    {
        window = DocumentWindow::open();
        QWidget* host = window->window();
        host->resize(1440, 900);
        host->show();
        canvas = window->content().canvasArea()->canvas();
        canvas->installEventFilter(canvasFilter);
        settleEvents();
    }
    ~OffscreenWindow()
    {
        if (window)
            window->closeNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    OffscreenWindow(const OffscreenWindow&) = delete;
    OffscreenWindow& operator=(const OffscreenWindow&) = delete;
};

} // namespace tq::bench
