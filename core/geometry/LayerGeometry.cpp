/*
 * Geometric edits of a single layer. snapFrameToWholeNumbers puts the frame's edges on whole page
 * units. applyPerspective warps a path layer's points through a four-corner quad and reframes the
 * layer around the result. fitFrameToArc refits a text layer's frame through TextOutline.
 */
#include "core/geometry/Compose.h"
#include "core/model/Layer.h"
#include "core/render/text/TextOutline.h"

#include <cmath>

void Layer::snapFrameToWholeNumbers()
{
    if (!std::isfinite(frame.x()) || !std::isfinite(frame.y()) || !std::isfinite(frame.width())
        || !std::isfinite(frame.height()))
        return;
    const double left = std::round(frame.left());
    const double top = std::round(frame.top());
    // Size comes from the rounded edges, so both edges land on whole units. Example: x 0.4, width
    // 0.3 gives left 0 and right round(0.7) = 1, so width 1.
    double width = std::round(frame.right()) - left;
    double height = std::round(frame.bottom()) - top;
    // A positive size never rounds to zero. Example: x 0.2, width 0.2 gives right round(0.4) = 0,
    // width 0, raised to 1.
    if (frame.width() > 0)
        width = std::max(width, 1.0);
    if (frame.height() > 0)
        height = std::max(height, 1.0);
    // resize runs only when the size actually changes; the move comes after it.
    if (width != frame.width() || height != frame.height())
        resize(QSizeF(width, height));
    frame.moveTopLeft(QPointF(left, top));
}

bool Layer::applyPerspective(const QList<QPointF>& corners)
{
    if (!kind.isPath() || corners.size() != 4 || !(frame.width() > 0) || !(frame.height() > 0))
        return false;
    QPolygonF target;
    for (const QPointF& unit : corners) {
        if (!std::isfinite(unit.x()) || !std::isfinite(unit.y()))
            return false;
        // Corners are unit coordinates of the frame. Their order must match `source`: top-left,
        // top-right, bottom-right, bottom-left.
        target << QPointF(unit.x() * frame.width(), unit.y() * frame.height());
    }
    QTransform warp;
    const QPolygonF source{QPointF(0, 0), QPointF(frame.width(), 0), QPointF(frame.width(), frame.height()),
                           QPointF(0, frame.height())};
    // quadToQuad fails on degenerate quads, and the layer is then left unchanged.
    if (!QTransform::quadToQuad(source, target, warp))
        return false;
    VectorPath warped = kind.path.transformed(warp);
    const QRectF bounds = warped.bounds();
    if (!std::isfinite(bounds.width()) || !std::isfinite(bounds.height()))
        return false;
    // The new frame is taken before the path is shifted so its bounds start at layer-space (0, 0).
    const QRectF newFrame = Compose::reframed(*this, bounds);
    kind.path = warped.transformed(QTransform::fromTranslate(-bounds.x(), -bounds.y()));
    frame = newFrame;
    return true;
}

void Layer::fitFrameToArc()
{
    if (kind.isText())
        frame = TextOutline::fittedFrame(kind.text, frame);
}
