#include "core/geometry/Compose.h"
#include "core/geometry/PageSpace.h"
#include "core/render/text/TextOutline.h"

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

} // namespace

void Page::scale(const QStringList& ids, QPointF anchor, double sx, double sy, const QHash<QString, QRectF>& frames)
{
    if (!usable(sx) || !usable(sy) || !std::isfinite(anchor.x()) || !std::isfinite(anchor.y()))
        return;
    for (const QString& id : PageSpace::outermost(*this, ids)) {
        const auto recorded = frames.constFind(id);
        const std::optional<QTransform> back = pageToParent(*this, id);
        if (recorded == frames.constEnd() || !back)
            continue;
        const QPointF a = back->map(anchor);
        const QRectF f = *recorded;
        const QPointF origin(a.x() + (f.x() - a.x()) * sx, a.y() + (f.y() - a.y()) * sy);
        updateLayer(id, [&](Layer& layer) {
            layer.resize(QSizeF(f.width() * sx, f.height() * sy));
            layer.frame.moveTopLeft(origin);
            // Text scaled alike both ways grows its type; otherwise it rewraps.
            if (layer.kind.isText() && std::abs(sx - sy) < 1e-9) {
                TextRun& run = layer.kind.text;
                run.size *= sx;
                run.kern *= sx;
                run.lineSpacing *= sx;
                if (run.arc)
                    run.arc->radius *= sx;
            }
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
