#pragma once

// A one-shot zoom request to the canvas. The canvas applies each new serial once.
struct ZoomRequest {
    enum class ZoomIntent { fit, actualSize, zoomIn, zoomOut, toSelection };

    int serial = 0;
    ZoomIntent intent = ZoomIntent::fit;

    friend bool operator==(const ZoomRequest&, const ZoomRequest&) = default;
};
