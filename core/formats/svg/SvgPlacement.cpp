#include "core/formats/svg/SvgPlacement.h"

#include <QtMath>

#include <cmath>

namespace svg {

bool placeBox(Layer& layer, const QRectF& userRect, const QTransform& ctm)
{
    const double sx = std::hypot(ctm.m11(), ctm.m12());
    const double sy = std::hypot(ctm.m21(), ctm.m22());
    const double dot = ctm.m11() * ctm.m21() + ctm.m12() * ctm.m22();
    const bool skewed = std::abs(dot) > 1e-9 * sx * sy;
    const bool mirrored = ctm.determinant() < 0;
    const QPointF centre = ctm.map(userRect.center());
    const QSizeF size(userRect.width() * sx, userRect.height() * sy);
    layer.frame = QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
    double angle = qRadiansToDegrees(std::atan2(ctm.m12(), ctm.m11()));
    if (mirrored) {
        // A mirror is a horizontal flip followed by a turn.
        layer.flippedHorizontally = true;
        angle = qRadiansToDegrees(std::atan2(-ctm.m12(), -ctm.m11()));
    }
    // The model turns counter-clockwise on screen for positive angles; SVG clockwise.
    layer.rotation = std::abs(angle) < 1e-9 ? 0 : -angle;
    return !skewed;
}

} // namespace svg
