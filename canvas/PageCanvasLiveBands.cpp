#include "canvas/PageCanvas.h"

#include "core/render/Renderer.h"

#include <QPainter>

#include <cmath>

// A plain move of many layers would draw every moved layer afresh on each pointer
// step. The moved range is drawn once instead, as bands in drawing order: runs of
// moved drawables into bitmaps that the frame lays down shifted by the drag, runs of
// still drawables between them into bitmaps that stay put. So the stacking holds
// (a moved layer under a still one stays under it) and a step costs a few copies
// of pixels. The shift is whole device pixels; the page is drawn sharp on release.

namespace {

QRect viewPixels(QSize size, double ratio)
{
    return QRect(QPoint(0, 0), (QSizeF(size) * ratio).toSize().expandedTo(QSize(1, 1)));
}

qint64 area(const QRect& r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

// The device bounds of the members as they are drawn now.
QRect reachOf(const QList<int>& members, const QList<Drawable>& drawables, const QTransform& pageToDevice)
{
    QRectF reach;
    for (int i : members)
        reach = reach.united(drawables[i].bounds);
    return pageToDevice.mapRect(reach).toAlignedRect().adjusted(-1, -1, 1, 1);
}

} // namespace

bool PageCanvas::planLiveBands(const QList<Drawable>& drawables, double ratio, const QTransform& pageToDevice)
{
    m_live.bands.clear();
    // Only a plain move keeps what the layers look like; a turn or resize does not.
    if (!m_dragging || m_dragOffset.isNull() || m_rotating || m_activeHandle)
        return false;
    QList<LiveBand> bands;
    for (int i = m_live.first; i <= m_live.last; ++i) {
        const Drawable& d = drawables[i];
        const bool moving = dragSet().contains(d.id());
        // A copying move leaves the originals in the bitmap below.
        if (m_moveCopies && !moving)
            continue;
        // A clip the layer gets from outside what moves stays where it is: the pixels
        // would not simply shift.
        if (moving && d.clip && !(m_liveMovesGroup && !m_selected.contains(d.id())))
            return false;
        if (bands.isEmpty() || bands.last().moving != moving) {
            // A translucent group is laid down whole; it cannot be cut between bands.
            if (!bands.isEmpty() && d.sharesGroupWith(drawables[i - 1]))
                return false;
            if (bands.size() == maxLiveBands)
                return false;
            bands.append(LiveBand{});
            bands.last().moving = moving;
        }
        bands.last().members.append(i);
    }
    const QRect view = viewPixels(size(), ratio);
    const int mx = int(std::lround(view.width() * backdropMargin));
    const int my = int(std::lround(view.height() * backdropMargin));
    qint64 planned = 0;
    for (LiveBand& band : bands) {
        if (band.moving) {
            band.reach = reachOf(band.members, drawables, pageToDevice);
            planned += area(view.adjusted(-mx, -my, mx, my) & band.reach);
        } else {
            planned += area(view);
        }
    }
    if (planned > liveBandViews * area(view))
        return false;
    for (LiveBand& band : bands)
        drawLiveBand(band, drawables, ratio, pageToDevice);
    m_live.bands = std::move(bands);
    return true;
}

void PageCanvas::drawLiveBand(LiveBand& band, const QList<Drawable>& drawables, double ratio,
                              const QTransform& pageToDevice)
{
    const QRect view = viewPixels(size(), ratio);
    QRect pixels = view;
    if (band.moving) {
        band.reach = reachOf(band.members, drawables, pageToDevice);
        band.drawnAt = QPointF(m_dragOffset.width(), m_dragOffset.height());
        const int mx = int(std::lround(view.width() * backdropMargin));
        const int my = int(std::lround(view.height() * backdropMargin));
        pixels = view.adjusted(-mx, -my, mx, my) & band.reach;
    }
    band.pixels = pixels;
    band.image = QImage();
    if (pixels.isEmpty())
        return;
    QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    image.fill(Qt::transparent);
    QList<Drawable> members;
    members.reserve(band.members.size());
    for (int i : std::as_const(band.members))
        members.append(drawables[i]);
    const QTransform toImage = pageToDevice * QTransform::fromTranslate(-pixels.left(), -pixels.top());
    const QRectF shown = toImage.inverted().mapRect(QRectF(image.rect()));
    // Pictures not yet held at this size show a stand-in; their arrival plans the bands again.
    Renderer renderer(m_images, std::nullopt, false);
    renderer.setImmediate(true);
    renderer.drawInto(members, image, toImage, shown);
    if (renderer.drewStandIns())
        m_live.standIns = true;
    image.setDevicePixelRatio(ratio);
    band.image = std::move(image);
}

void PageCanvas::paintLiveBands(QPainter& painter, const QList<Drawable>& drawables, double ratio,
                                const QTransform& pageToDevice)
{
    const QRect view = viewPixels(size(), ratio);
    const double toPixels = m_scale * ratio;
    for (LiveBand& band : m_live.bands) {
        QPoint shift;
        if (band.moving) {
            shift = QPoint(int(std::lround((m_dragOffset.width() - band.drawnAt.x()) * toPixels)),
                           int(std::lround((m_dragOffset.height() - band.drawnAt.y()) * toPixels)));
            // What the view shows of the band, in the band's pixels as drawn.
            const QRect needed = view.translated(-shift) & band.reach;
            if (!needed.isEmpty() && !band.pixels.contains(needed)) {
                drawLiveBand(band, drawables, ratio, pageToDevice);
                shift = QPoint();
            }
        }
        if (band.image.isNull())
            continue;
        painter.drawImage(QPointF(band.pixels.topLeft() + shift) / ratio, band.image);
    }
}
