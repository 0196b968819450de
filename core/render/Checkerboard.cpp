/*
 * Adds every other cell row by row, with odd rows shifted by one cell; an invalid rectangle gives
 * an empty path.
 */
#include "core/render/Checkerboard.h"

namespace Checkerboard {

QPainterPath path(const QRectF& rect)
{
    QPainterPath cells;
    if (!rect.isValid())
        return cells;
    int row = 0;
    for (double y = rect.top(); y < rect.bottom(); y += cell, ++row) {
        for (double x = rect.left() + (row % 2 ? cell : 0); x < rect.right(); x += 2 * cell)
            cells.addRect(QRectF(x, y, cell, cell).intersected(rect));
    }
    return cells;
}

} // namespace Checkerboard
