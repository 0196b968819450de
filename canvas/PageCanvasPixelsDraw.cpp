#include "canvas/PageCanvas.h"

#include "app/Palette.h"
#include "core/render/Renderer.h"
#include "core/render/StrokePaint.h"

#include <QPainter>

#include <cmath>
#include <cstring>

// Drawing of the pixel gestures: the crop overlay, the pixel box, oval and wand
// rings, the eraser's rectangle, the brush ring, and the running stroke.

namespace {

// The system red of the eraser's rectangle.
const QColor systemRed(255, 59, 48);

QPen dashedPen(const QColor& colour, double s)
{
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
    if (m_pixelDrag && !m_wandMode)
        outline(boxPath(spannedBox(m_pixelDrag->start, m_pixelDrag->current), m_ovalMode), m_pixelDrag->t, accent());
    else if (m_pixelDraft && pixelT)
        outline(boxPath(*m_pixelDraft, m_ovalMode), *pixelT, accent());
    if (m_pixelPolygon && pixelT && m_pixelPolygon->id == m_pixelSelectID) {
        QPainterPath rings;
        for (const QPolygonF& ring : m_pixelPolygon->rings) {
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
    const double radius = m_tool == Tool::brush ? m_brushRadius : m_eraseRadius;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 178), 1 / s));
    painter.drawEllipse(*m_brushAt, radius, radius);
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1 / s));
    painter.drawEllipse(*m_brushAt, radius + 1 / s, radius + 1 / s);
}

bool PageCanvas::paintStroke(QPainter& painter, double ratio)
{
    if (!m_erasing)
        return false;
    const QSize pixels = (QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1));
    const QTransform pageToDevice = QTransform::fromTranslate(-m_origin.x(), -m_origin.y())
        * QTransform::fromScale(m_scale * ratio, m_scale * ratio);
    const QString key = QStringLiteral("%1|%2|%3,%4|%5|%6x%7|%8")
                            .arg(backdropKey(ratio), m_erasing->layer)
                            .arg(m_origin.x())
                            .arg(m_origin.y())
                            .arg(m_scale)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(m_composedGen);
    StrokeLayers& layers = m_strokeLayers;
    if (layers.key != key) {
        // Once per stroke (and viewport): what lies below, the picture alone, what lies above.
        layers = {};
        layers.key = key;
        const QList<Drawable> drawables = visibleDrawables(m_composed);
        qsizetype first = drawables.size();
        qsizetype last = -1;
        for (qsizetype i = 0; i < drawables.size(); ++i) {
            if (drawables[i].id() == m_erasing->layer) {
                first = std::min(first, i);
                last = i;
                QPainterPath box;
                box.addPolygon(drawables[i].transform.map(QPolygonF(drawables[i].layerBox)));
                if (drawables[i].clip)
                    box = box.intersected(*drawables[i].clip);
                layers.clip.addPath(pageToDevice.map(box));
            }
        }
        const QRectF visible(m_origin, QSizeF(size()) / m_scale);
        const Renderer renderer(m_images, std::nullopt, false);
        layers.below = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter below(&layers.below);
            below.scale(ratio, ratio);
            drawContent(below, size(), m_origin, drawables.mid(0, first), ratio);
        }
        const auto part = [&](qsizetype from, qsizetype count) {
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            if (count > 0)
                renderer.drawInto(drawables.mid(from, count), image, pageToDevice, visible);
            return image;
        };
        layers.picture = part(first, last >= first ? last - first + 1 : 0);
        const qsizetype aboveCount = last >= 0 ? drawables.size() - last - 1 : 0;
        layers.above = aboveCount > 0 ? part(last + 1, aboveCount) : QImage();
    }
    // Per frame: only the stroke's new pieces. Their strength joins the stroke's
    // strength so far (the larger wins, as for the whole stroke drawn at once), and
    // only the pixels they reach are made again from the picture, so a step costs the
    // same at the stroke's end as at its start.
    if (layers.scratch.size() != layers.picture.size() || layers.applied == 0) {
        layers.scratch = layers.picture.copy();
        layers.coverage = QImage(layers.picture.size(), QImage::Format_Alpha8);
        layers.coverage.fill(0);
        layers.applied = 0;
    }
    const qsizetype count = m_erasing->points.size();
    if (layers.applied < count) {
        const QTransform toDevice = m_erasing->t * pageToDevice;
        const qsizetype from = std::max<qsizetype>(layers.applied - 1, 0);
        const QPolygonF piece = toDevice.map(QPolygonF(m_erasing->points.mid(from)));
        const double unit = std::sqrt(std::abs(toDevice.determinant()));
        const bool brush = m_tool == Tool::brush;
        const double radius = (brush ? m_brushRadius : m_eraseRadius) * unit;
        const double softness = brush ? m_brushSoftness : m_eraseSoftness;
        const std::optional<QColor> paint = brush ? std::optional<QColor>(m_brushColor.toQColor()) : std::nullopt;
        const StrokePaint::Coverage added =
            StrokePaint::coverage(piece, radius, softness, paint ? paint->alphaF() : 1, layers.scratch.rect());
        const QRect& region = added.region;
        for (int y = 0; y < region.height(); ++y) {
            uchar* joined = layers.coverage.scanLine(region.y() + y) + region.x();
            const uchar* more = added.alpha.constScanLine(y);
            for (int x = 0; x < region.width(); ++x)
                joined[x] = std::max(joined[x], more[x]);
        }
        if (!region.isEmpty()) {
            // The reached pixels afresh from the picture, then the stroke's strength on them.
            const qsizetype line = region.width() * 4;
            for (int y = region.top(); y <= region.bottom(); ++y)
                std::memcpy(layers.scratch.scanLine(y) + region.x() * 4, layers.picture.constScanLine(y) + region.x() * 4,
                            size_t(line));
            if (brush) {
                // Paint shows only on the picture.
                QImage painted = layers.scratch.copy(region);
                StrokePaint::applyCoverage(painted, layers.coverage, -region.topLeft(), painted.rect(), paint);
                QPainter onto(&layers.scratch);
                onto.setClipPath(layers.clip);
                onto.setCompositionMode(QPainter::CompositionMode_Source);
                onto.drawImage(region.topLeft(), painted);
            } else {
                StrokePaint::applyCoverage(layers.scratch, layers.coverage, QPoint(0, 0), region, std::nullopt);
            }
        }
        layers.applied = count;
    }
    painter.save();
    painter.scale(1 / ratio, 1 / ratio);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), layers.below);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPointF(0, 0), layers.scratch);
    if (!layers.above.isNull())
        painter.drawImage(QPointF(0, 0), layers.above);
    painter.restore();
    return true;
}
