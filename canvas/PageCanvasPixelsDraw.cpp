/*
 * Pixel overlays are painted in page coordinates, and every pen width is divided by the clamped
 * scale, so lines keep the same on-screen thickness at any zoom. Boxes, ovals and rings are built
 * in picture space and mapped through the picture's transform, so they lie on the picture as it is
 * drawn.
 */
#include "canvas/PageCanvas.h"

#include <QPainter>

#include <cmath>

// Drawing of the pixel gestures: the crop overlay, the pixel box, oval and wand
// rings, the eraser's rectangle and the brush ring.

namespace {

// The system red of the eraser's rectangle.
const QColor systemRed(255, 59, 48);

QPen dashedPen(const QColor& colour, double s)
{
    // Qt counts dash lengths in pen widths, so the pattern is 4 on and 3 off in screen pixels.
    QPen pen(colour, 1 / s);
    pen.setDashPattern({4.0, 3.0});
    return pen;
}

QPainterPath boxPath(const QRectF& box, bool oval)
{
    QPainterPath path;
    if (oval)
        path.addEllipse(box);
    else
        path.addRect(box);
    return path;
}

QRectF spannedBox(QPointF a, QPointF b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
}

} // namespace

void PageCanvas::drawPixelOverlays(QPainter& painter)
{
    const double s = std::max(m_scale, minScale);
    // A gesture in progress is drawn through the transform it stored at the press. A settled box
    // or ring is drawn through the picture's current transform.
    const auto outline = [&](const QPainterPath& path, const QTransform& t, const QColor& colour) {
        painter.setPen(dashedPen(colour, s));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(t.map(path));
    };
    // The eraser's, Remove's and Extend's rectangle in red: it takes pixels away.
    if (m_eraseRectDrag)
        outline(boxPath(spannedBox(m_eraseRectDrag->start, m_eraseRectDrag->current), false), m_eraseRectDrag->t,
                systemRed);
    const std::optional<QTransform> pixelT =
        m_page && m_pixelSelectID ? transformOf(*m_pixelSelectID, m_page->layers, QTransform()) : std::nullopt;
    // A wand drag draws nothing while it runs; only its rings after release are shown.
    if (m_pixelDrag && !m_wandMode)
        outline(boxPath(spannedBox(m_pixelDrag->start, m_pixelDrag->current), m_ovalMode), m_pixelDrag->t, accent());
    else if (m_pixelDraft && pixelT)
        outline(boxPath(*m_pixelDraft, m_ovalMode), *pixelT, accent());
    if (m_pixelPolygon && pixelT && m_pixelPolygon->id == m_pixelSelectID) {
        QPainterPath rings;
        for (const QPolygonF& ring : m_pixelPolygon->rings) {
            // Rings of two points or fewer enclose no area and are skipped.
            if (ring.size() <= 2)
                continue;
            rings.addPolygon(ring);
            rings.closeSubpath();
        }
        outline(rings, *pixelT, accent());
    }
}

void PageCanvas::drawCropOverlay(QPainter& painter)
{
    const std::optional<QTransform> t =
        m_page && m_croppingID ? transformOf(*m_croppingID, m_page->layers, QTransform()) : std::nullopt;
    if (!t)
        return;
    const double s = std::max(m_scale, minScale);
    // An odd-even fill of the visible view rectangle plus the draft darkens everything outside the
    // draft and leaves the draft itself clear.
    const QPolygonF draft = t->map(QPolygonF(m_cropDraft));
    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(QRectF(m_origin, QSizeF(size()) / s));
    dim.addPolygon(draft);
    dim.closeSubpath();
    painter.fillPath(dim, QColor(0, 0, 0, 115));
    painter.setPen(QPen(Qt::white, 1.5 / s));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(draft);
    // Crop handles are 7-screen-pixel squares.
    const double side = 7 / s;
    painter.setPen(QPen(accent(), 1 / s));
    painter.setBrush(Qt::white);
    for (Handle handle : allHandles) {
        const QPointF at = t->map(handlePoint(handle, m_cropDraft));
        painter.drawRect(QRectF(at.x() - side / 2, at.y() - side / 2, side, side));
    }
    painter.setBrush(Qt::NoBrush);
}

void PageCanvas::drawBrush(QPainter& painter)
{
    // While the eraser's box is dragged, its ring would only mark where the box began.
    if ((m_tool != Tool::brush && m_tool != Tool::erase) || !m_brushAt || m_eraseRectDrag)
        return;
    const double s = std::max(m_scale, minScale);
    // The radius is in page units, so the ring grows and shrinks with the zoom.
    const double radius = m_tool == Tool::brush ? m_brushRadius : m_eraseRadius;
    painter.setBrush(Qt::NoBrush);
    // A dark ring and a light ring one screen pixel outside it keep the outline visible on any
    // background.
    painter.setPen(QPen(QColor(0, 0, 0, 178), 1 / s));
    painter.drawEllipse(*m_brushAt, radius, radius);
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1 / s));
    painter.drawEllipse(*m_brushAt, radius + 1 / s, radius + 1 / s);
}
