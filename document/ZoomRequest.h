#pragma once

#include <QRectF>

// A one-shot zoom request to the canvas. The canvas applies each new serial once.
struct ZoomRequest {
    // reveal: bring `area` (page space) into view, scrolling when it fits at the
    // present scale and zooming out just enough when it does not; an area already in
    // view leaves the view alone.
    enum class ZoomIntent { fit, actualSize, zoomIn, zoomOut, toSelection, reveal };

    int serial = 0;
    ZoomIntent intent = ZoomIntent::fit;
    QRectF area; // what reveal brings into view

    friend bool operator==(const ZoomRequest&, const ZoomRequest&) = default;
};
