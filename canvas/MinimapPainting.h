#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QTransform>

class QPainter;

// The overview map drawn over the canvas: a rounded panel, the content's shapes and the
// visible rectangle's frame.
struct MinimapLook {
    QColor panel;   // the panel's fill
    QColor border;  // its edge
    QColor shape;   // an artboard's or the content's area
    QColor visible; // the visible rectangle's frame
};

// Rows of device pixels painted at a time: few enough that the raster engine fills each
// band's spans on the calling thread rather than handing them to Qt's global pool.
inline constexpr int minimapBandRows = 8;

// Paints the map into `box` (in the painter's coordinates, without a transform beyond the
// device's pixel ratio). `map` takes page space into the box's own coordinates. The map is
// painted band by band into small pictures that are then drawn in place: a fill over the
// whole box under its rounded clip is split over Qt's pool and waited for, and that pool
// is where the drawings of other threads queue their fills.
void paintMinimap(QPainter& painter, const QRectF& box, const QTransform& map, const QList<QRectF>& shapes,
                  const QRectF& visible, const MinimapLook& look);
