/*
 * Decides whether the overview map is shown and maps page space into the map's box so that content
 * and visible rectangle fit together.
 */
#include "core/geometry/Minimap.h"

#include <algorithm>
#include <cmath>

namespace Minimap {

bool isNeeded(const QRectF& content, const QRectF& visible)
{
    // Null content, or content with negative size, needs no map.
    if (content.isNull() || content.width() < 0 || content.height() < 0)
        return false;
    return !visible.contains(content);
}

QTransform transform(const QRectF& content, const QRectF& visible, const QSizeF& box, double padding)
{
    const QRectF whole = content.isNull() ? visible : content.united(visible);
    const double width = std::max(whole.width(), 1.0);
    const double height = std::max(whole.height(), 1.0);
    const double roomX = std::max(box.width() - 2 * padding, 1.0);
    const double roomY = std::max(box.height() - 2 * padding, 1.0);
    // Example: whole 1000×500, box 200×150, padding 10: room 180×130, scale min(0.18, 0.26) =
    // 0.18. The map is 180×90, so dx = 10 − left·0.18 and dy = 30 − top·0.18.
    const double scale = std::min(roomX / width, roomY / height);
    const double dx = (box.width() - width * scale) / 2 - whole.left() * scale;
    const double dy = (box.height() - height * scale) / 2 - whole.top() * scale;
    return QTransform(scale, 0, 0, scale, dx, dy);
}

} // namespace Minimap
