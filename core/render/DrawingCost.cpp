#include "core/render/DrawingCost.h"

#include <cmath>

namespace DrawingCost {

namespace {

// The length of a path's control polygon: at least the length of its outline.
double polygonLength(const QPainterPath& path)
{
    double length = 0;
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        if (!e.isMoveTo()) {
            const QPainterPath::Element& before = path.elementAt(i - 1);
            const double dx = e.x - before.x;
            const double dy = e.y - before.y;
            length += std::sqrt(dx * dx + dy * dy);
        }
    }
    return length;
}

} // namespace

double of(const QList<Drawable>& drawables, const QRectF& area, double pageToDevice, double enough)
{
    // Per drawable: a fixed part (setting its paint up), its outline's elements (each is
    // transformed and flattened), the device rows and columns it spans (the rasteriser
    // walks its edges row by row) and, for each border, the device area its stroke
    // sweeps (the stroker's polygons grow with the outline's length and the width).
    double total = 0;
    for (const Drawable& d : drawables) {
        if (total >= enough)
            break;
        if (!d.bounds.intersects(area))
            continue;
        double elements = 32;
        double stroked = 0;
        if (d.path) {
            elements = d.path->elementCount();
            const double scale = std::sqrt(std::abs(d.transform.determinant())) * pageToDevice;
            double length = -1;
            for (const Border& border : d.borders()) {
                if (!(border.thickness > 0))
                    continue;
                if (length < 0)
                    length = polygonLength(*d.path) * scale;
                stroked += length * (1 + border.thickness * scale);
            }
        }
        // A picture samples its pixels for every device pixel it covers, from a large
        // picture itself while its smaller levels are still being made.
        double sampled = 0;
        if (d.role == Drawable::Role::Picture) {
            const QRectF shown = d.bounds & area;
            sampled = shown.width() * shown.height() * pageToDevice * pageToDevice / 16;
        }
        total += 16 + elements + (d.bounds.width() + d.bounds.height()) * pageToDevice / 8 + stroked / 4 + sampled;
    }
    return total;
}

} // namespace DrawingCost
