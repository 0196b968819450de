#include "core/geometry/Compose.h"
#include "core/geometry/PageSpace.h"
#include "core/render/text/TextOutline.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

bool usable(double factor)
{
    return std::isfinite(factor) && factor > 0;
}

std::optional<QTransform> pageToParent(const Page& page, const QString& id)
{
    bool invertible = false;
    const QTransform back = PageSpace::parentToPage(page, id).inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    return back;
}

// The layer redrawn so that it shows as its own transform followed by `change` (a
// parent-space map): a new frame, rotation and horizontal skew, its flips kept and its
// content stretched to the new size. So a turned or skewed layer scaled along the page's
// axes keeps the shape the live preview showed and its fixed side where it was. None
// when that shape needs a skew past the composition's limit or a mirror.
std::optional<Layer> reshaped(const Layer& layer, const QTransform& change)
{
    const double w = layer.frame.width();
    const double h = layer.frame.height();
    if (!(w > 0 && h > 0))
        return std::nullopt;
    const QTransform target = Compose::transform(layer) * change;
    // The linear part as columns (images of the box's x and y axes), flips taken out.
    const double fx = layer.flippedHorizontally ? -1 : 1;
    const double fy = layer.flippedVertically ? -1 : 1;
    const QPointF c1(target.m11() * fx, target.m12() * fx);
    const QPointF c2(target.m21() * fy, target.m22() * fy);
    // Rotation times an upper triangle: stretch along x, skew, stretch along y.
    const double sx = std::hypot(c1.x(), c1.y());
    if (!(sx > 0))
        return std::nullopt;
    const QPointF q1 = c1 / sx;
    const QPointF q2(-q1.y(), q1.x());
    const double shear = q1.x() * c2.x() + q1.y() * c2.y();
    const double sy = q2.x() * c2.x() + q2.y() * c2.y();
    if (!(sy > 0) || !std::isfinite(shear))
        return std::nullopt;
    double skew = qRadiansToDegrees(std::atan(shear / sy));
    if (std::abs(skew) > 85)
        return std::nullopt;
    if (std::abs(skew) < 1e-9)
        skew = 0;
    const double turned = -qRadiansToDegrees(std::atan2(q1.y(), q1.x()));
    double rotation = layer.rotation + std::remainder(turned - layer.rotation, 360.0);
    if (std::abs(rotation - layer.rotation) < 1e-9)
        rotation = layer.rotation;
    const QPointF centre = target.map(QPointF(w / 2, h / 2));
    Layer result = layer;
    const QSizeF size(w * sx, h * sy);
    result.resize(size);
    result.frame = QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
    result.rotation = rotation;
    if (skew != layer.skewX || layer.skewY != 0) {
        result.skewX = skew;
        result.skewY = 0;
    }
    // Text scaled alike both ways grows its type; otherwise it rewraps.
    if (layer.kind.isText() && skew == 0 && std::abs(sx - sy) < 1e-9) {
        TextRun& run = result.kind.text;
        run.size *= sx;
        run.kern *= sx;
        run.lineSpacing *= sx;
        run.paragraphSpacing *= sx;
        if (run.arc)
            run.arc->radius *= sx;
    }
    return result;
}

// The top-left corner of an upright box (no turn or slant, in an upright parent) scaled
// by (sx, sy) about the parent-space point `anchor` to `size`. A side lying on the anchor,
// and the sides along an axis not scaled, stay exactly where they were: the general
// composition would move them by a rounding error (270 would come back 269.99999999999994).
QPointF uprightOrigin(const QRectF& box, QPointF anchor, double sx, double sy, const QSizeF& size)
{
    const auto onAnchor = [](double side, double fixed) {
        return std::abs(side - fixed) <= 1e-9 * std::max({1.0, std::abs(side), std::abs(fixed)});
    };
    const auto start = [&](double low, double high, double fixed, double factor, double length) {
        if (factor == 1 || onAnchor(low, fixed))
            return low;
        if (onAnchor(high, fixed))
            return high - length;
        return fixed + (low - fixed) * factor;
    };
    return {start(box.left(), box.right(), anchor.x(), sx, size.width()),
            start(box.top(), box.bottom(), anchor.y(), sy, size.height())};
}

} // namespace

void Page::scale(const QStringList& ids, QPointF anchor, double sx, double sy, const QHash<QString, QRectF>& frames)
{
    if (!usable(sx) || !usable(sy) || !std::isfinite(anchor.x()) || !std::isfinite(anchor.y()))
        return;
    const QTransform about = QTransform::fromTranslate(-anchor.x(), -anchor.y()) * QTransform::fromScale(sx, sy)
        * QTransform::fromTranslate(anchor.x(), anchor.y());
    for (const QString& id : PageSpace::outermost(*this, ids)) {
        const auto recorded = frames.constFind(id);
        const std::optional<QTransform> back = pageToParent(*this, id);
        if (recorded == frames.constEnd() || !back)
            continue;
        const QTransform inParent = PageSpace::parentToPage(*this, id) * about * *back;
        const QPointF a = back->map(anchor);
        const QRectF f = *recorded;
        updateLayer(id, [&](Layer& layer) {
            Layer start = layer;
            start.resize(recorded->size());
            start.frame = f;
            const bool upright = start.rotation == 0 && start.skewX == 0 && start.skewY == 0
                && inParent.type() <= QTransform::TxScale;
            if (const std::optional<Layer> scaled = reshaped(start, inParent)) {
                layer = *scaled;
                if (upright)
                    layer.frame.moveTopLeft(uprightOrigin(f, a, inParent.m11(), inParent.m22(), layer.frame.size()));
                return;
            }
            // A shape that cannot be shown exactly keeps its turn and stretches in its own axes.
            layer = start;
            layer.resize(QSizeF(f.width() * sx, f.height() * sy));
            layer.frame.moveTopLeft(uprightOrigin(f, a, sx, sy, layer.frame.size()));
        });
    }
}

void Page::rotate(const QStringList& ids, QPointF centre, double degrees, const QHash<QString, double>& angles,
                  const QHash<QString, QRectF>& frames)
{
    if (!std::isfinite(degrees) || degrees == 0 || !std::isfinite(centre.x()) || !std::isfinite(centre.y()))
        return;
    for (const QString& id : PageSpace::outermost(*this, ids)) {
        const auto angle = angles.constFind(id);
        const auto recorded = frames.constFind(id);
        const std::optional<QTransform> back = pageToParent(*this, id);
        if (angle == angles.constEnd() || recorded == frames.constEnd() || !back)
            continue;
        // In a mirrored parent a turn that shows counter-clockwise is clockwise inside it.
        const double turn = back->determinant() < 0 ? -degrees : degrees;
        const QPointF c = back->map(centre);
        const QTransform about = QTransform::fromTranslate(-c.x(), -c.y()) * QTransform().rotate(-turn)
            * QTransform::fromTranslate(c.x(), c.y());
        const QPointF newCentre = about.map(recorded->center());
        updateLayer(id, [&](Layer& layer) {
            layer.rotation = std::fmod(*angle + turn, 360.0);
            layer.frame = *recorded;
            layer.frame.moveCenter(newCentre);
        });
    }
}
