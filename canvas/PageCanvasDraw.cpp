#include "canvas/PageCanvas.h"

#include "app/Palette.h"
#include "canvas/DashedOutlines.h"
#include "core/render/DrawingCost.h"
#include "core/render/PictureCache.h"
#include "core/render/Renderer.h"
#include "platform/MemoryRelease.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A pen of `viewWidth` view points for a painter scaled by s, dashed 4 / 3 view
// points when asked (QPen counts dashes in pen widths).
QPen overlayPen(const QColor& colour, double viewWidth, double s, bool dashed)
{
    QPen pen(colour, viewWidth / s);
    if (dashed)
        pen.setDashPattern({4 / viewWidth, 3 / viewWidth});
    return pen;
}

// What drawing drawables[first..last] costs (DrawingCost::of), measured in runs so that a
// heavy range is never copied whole: measuring stops once the sum reaches `enough`.
double rangeCost(const QList<Drawable>& drawables, int first, int last, const QRectF& area, double pageToDevice,
                 double enough)
{
    constexpr int run = 512;
    double total = 0;
    for (int i = first; i <= last && total < enough; i += run)
        total += DrawingCost::of(drawables.mid(i, std::min(run, last - i + 1)), area, pageToDevice, enough - total);
    return total;
}

} // namespace

QColor PageCanvas::accent() const { return palette().color(QPalette::Highlight); }

QList<Drawable> PageCanvas::visibleDrawables(const QList<Drawable>& drawables) const
{
    if (!(m_labelEditIsText && m_labelEditingID))
        return drawables;
    QList<Drawable> kept;
    kept.reserve(drawables.size());
    for (const Drawable& d : drawables) {
        if (d.id() != *m_labelEditingID)
            kept.append(d);
    }
    return kept;
}

void PageCanvas::paintLive(QPainter& painter, double ratio)
{
    cancelDrawing();
    m_settleTimer->stop();
    // On a heavy page what lies below and above the moved range is drawn off the main
    // thread, and the backdrop from before the gesture stands in meanwhile.
    const bool heavy = drawsInBackground(ratio, backdropKey(ratio));
    if (heavy)
        m_backdrop.markStale();
    else
        m_backdrop.forget();
    const QString key = QStringLiteral("%1|%2,%3|%4|%5|%6")
                            .arg(backdropKey(ratio))
                            .arg(m_origin.x())
                            .arg(m_origin.y())
                            .arg(m_scale)
                            .arg(m_dragSetGen)
                            .arg(m_composed.size())
                            + (m_moveCopies ? QStringLiteral("|copies") : QString());
    const QSizeF view = size();
    const QRectF visible(m_origin, view / m_scale);
    const QTransform pageToView = QTransform::fromTranslate(-m_origin.x(), -m_origin.y())
        * QTransform::fromScale(m_scale, m_scale);
    const QTransform pageToDevice = pageToView * QTransform::fromScale(ratio, ratio);
    Renderer renderer(m_images, std::nullopt, false);
    renderer.setImmediate(true);
    QList<Drawable> drawables = visibleDrawables(m_composed);
    if (m_live.key != key) {
        resetLive();
        m_live.key = key;
        m_live.first = int(drawables.size());
        for (int i = 0; i < drawables.size(); ++i) {
            if (dragSet().contains(drawables[i].id())) {
                m_live.first = std::min(m_live.first, i);
                m_live.last = i;
            }
        }
        // A translucent group is composited whole, so its members move into the live part together.
        if (m_live.last >= 0) {
            while (m_live.first > 0 && drawables[m_live.first - 1].sharesGroupWith(drawables[m_live.first]))
                --m_live.first;
            while (m_live.last + 1 < drawables.size() && drawables[m_live.last + 1].sharesGroupWith(drawables[m_live.last]))
                ++m_live.last;
        }
        BackdropDrawing::LiveScene scene;
        // A copying move leaves the originals in place: they stay in the bitmap below.
        scene.below = m_moveCopies && !m_base.isEmpty() ? visibleDrawables(m_base).mid(0, m_live.last + 1)
                                                        : drawables.mid(0, m_live.first);
        if (m_live.last >= 0)
            scene.above = drawables.mid(m_live.last + 1);
        scene.images = m_images;
        scene.canvas = Palette::canvas().resolve(palette());
        const QSize pixels = (view * ratio).toSize().expandedTo(QSize(1, 1));
        m_live.rangeDrawn =
            !heavy
            || rangeCost(drawables, m_live.first, m_live.last, visible, m_scale * ratio, backgroundCost()) < backgroundCost();
        if (heavy) {
            m_live.pending = true;
            m_live.job = BackdropDrawing::run(
                this,
                [scene, pixels, pageToDevice, visible, ratio](const std::atomic<bool>* cancel) {
                    return BackdropDrawing::drawLive(scene, pixels, pageToDevice, visible, ratio, cancel);
                },
                [this, key](const std::optional<BackdropDrawing::Drawn>& drawn) { liveDrawn(key, drawn); });
        } else {
            liveDrawn(key, BackdropDrawing::drawLive(scene, pixels, pageToDevice, visible, ratio));
        }
    }
    // The moved drawables take the gesture's transform only when they are drawn (let go of
    // here first, so the patch does not copy the whole composition).
    if (m_live.rangeDrawn) {
        if (!m_livePatched) {
            drawables = {};
            patchLive();
        }
        drawables = visibleDrawables(m_composed);
    }
    if (m_live.pending) {
        if (!paintHeldBackdrop(painter, ratio))
            painter.fillRect(rect(), Palette::canvas().resolve(palette()));
    } else {
        painter.drawImage(QPointF(0, 0), m_live.below);
    }
    if (m_live.banded && !m_live.pending) {
        paintLiveBands(painter, drawables, ratio, pageToDevice);
    } else if (m_live.last >= m_live.first && m_live.rangeDrawn) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(pageToView, true);
        QList<Drawable> moving = drawables.mid(m_live.first, m_live.last - m_live.first + 1);
        if (m_moveCopies)
            moving.removeIf([this](const Drawable& d) { return !dragSet().contains(d.id()); });
        renderer.draw(moving, painter, visible);
        painter.restore();
    }
    m_standIns = renderer.drewStandIns();
    if (!m_live.pending && !m_live.above.isNull())
        painter.drawImage(QPointF(0, 0), m_live.above);
    painter.save();
    painter.setTransform(pageToView, true);
    painter.setPen(QPen(Palette::divider().resolve(palette()), 1 / std::max(m_scale, minScale)));
    for (const ArtboardLabel& label : m_artboards)
        painter.drawRect(label.frame);
    painter.restore();
}

void PageCanvas::resetLive()
{
    m_backdrop.retire(m_live.job);
    m_live = {};
}

void PageCanvas::liveDrawn(const QString& key, const std::optional<BackdropDrawing::Drawn>& drawn)
{
    if (m_live.key != key)
        return;
    m_live.job.reset();
    // No bitmap could be made: the held backdrop goes on standing in.
    if (!drawn)
        return;
    m_live.pending = false;
    m_live.below = drawn->image;
    m_live.above = drawn->above;
    m_live.standIns = drawn->standIns;
    const double ratio = m_live.below.devicePixelRatio();
    const QTransform pageToDevice = QTransform::fromTranslate(-m_origin.x(), -m_origin.y())
        * QTransform::fromScale(m_scale * ratio, m_scale * ratio);
    if (m_live.rangeDrawn)
        patchLive();
    m_live.banded = m_live.rangeDrawn && m_live.last >= m_live.first
        && planLiveBands(visibleDrawables(m_composed), ratio, pageToDevice);
    update();
}

void PageCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    paintFrame(painter, event->rect(), devicePixelRatioF());
}

void PageCanvas::paintFrame(QPainter& painter, const QRect& area, double ratio)
{
    if (!m_page) {
        cancelDrawing();
        painter.fillRect(area, Palette::canvas().resolve(palette()));
        return;
    }
    if (!paintStroke(painter, ratio)) {
        // A move brought back to where it began keeps its bands rather than drawing the
        // whole page afresh for that one frame.
        if (liveGesture() || (m_dragging && m_live.banded))
            paintLive(painter, ratio);
        else
            paintContent(painter, ratio);
    }
    drawOverlays(painter);
}

QImage PageCanvas::renderFrame()
{
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1));
    // One frame buffer, reused while the size holds (as a window's backing store is).
    if (m_frame.size() != pixels)
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_frame.setDevicePixelRatio(ratio);
    {
        QPainter painter(&m_frame);
        paintFrame(painter, rect(), ratio);
    }
    return m_frame;
}

// --- Overlays

void PageCanvas::drawOverlays(QPainter& painter)
{
    const double s = std::max(m_scale, minScale);
    const QColor tint = accent();
    const auto enterPageSpace = [&] {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(m_scale, m_scale);
        painter.translate(-m_origin);
        painter.setBrush(Qt::NoBrush);
    };
    enterPageSpace();
    drawSelectionOutlines(painter, s);
    if (m_marquee) {
        QColor fill = tint;
        fill.setAlphaF(0.12f);
        painter.fillRect(*m_marquee, fill);
        painter.setPen(overlayPen(tint, 1, s, true));
        painter.drawRect(*m_marquee);
    }
    drawSnapGuides(painter);
    drawHandles(painter);
    drawPointOverlay(painter);
    drawPenPreview(painter);
    painter.restore();
    // The labels lie under the crop overlay, which dims them with the rest of the page.
    drawArtboardLabels(painter);
    enterPageSpace();
    drawCropOverlay(painter);
    if (m_shapeDrag) {
        const QRectF r = shapeRect(m_shapeDrag->start, m_shapeDrag->current, m_mods.testFlag(Qt::ShiftModifier));
        painter.setPen(overlayPen(tint, 1, s, true));
        painter.setBrush(Qt::NoBrush);
        if (m_tool == Tool::oval)
            painter.drawEllipse(r);
        else
            painter.drawRect(r);
    }
    drawPixelOverlays(painter);
    drawBrush(painter);
    painter.restore();
    drawMinimap(painter);
}

void PageCanvas::drawSelectionOutlines(QPainter& painter, double s)
{
    // While a turn is under way the outlines turn with the layers (locked ones stay).
    const std::optional<QTransform> turn =
        m_rotating && m_rotationDelta != 0 ? liveGesture() : std::optional<QTransform>();
    if (selectedFrames().size() > crowdOutlines) {
        drawCrowdOutlines(painter, turn);
        return;
    }
    m_crowd = {};
    painter.setPen(overlayPen(accent(), 1.5, s, true));
    for (const SelectedFrame& selected : selectedFrames()) {
        // A locked layer (itself or through a group) stays put, and so does its outline.
        QRectF r = selected.frame;
        if (!selected.locked && m_dragging && !m_dragOffset.isNull())
            r.translate(m_dragOffset.width(), m_dragOffset.height());
        else if (!selected.locked && m_activeHandle)
            r = previewed(r);
        r.adjust(-1, -1, 1, 1);
        if (turn && !selected.locked)
            painter.drawPolygon(turn->map(QPolygonF(r)));
        else
            painter.drawRect(r);
    }
}

void PageCanvas::drawCrowdOutlines(QPainter& painter, const std::optional<QTransform>& turn)
{
    // A dashed, antialiased outline costs the stroker far more than the pixels it covers;
    // thousands of them took longer than a frame. One-pixel dashes without antialiasing
    // are written straight into a bitmap of the movable ones (as the raster engine's line
    // drawer would draw them), which serves every frame until the selection, its layers or
    // the view change.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : devicePixelRatioF();
    const QColor tint = accent();
    const auto crowdPen = [&tint](double dashScale) {
        QPen pen(tint, 1);
        pen.setCosmetic(true);
        pen.setDashPattern({4 * dashScale, 3 * dashScale});
        return pen;
    };
    const bool dragged = m_dragging && !m_dragOffset.isNull();
    const bool reshaped = !dragged && (m_activeHandle || turn);
    const QList<SelectedFrame>& frames = selectedFrames();
    const auto outline = [&](const SelectedFrame& selected) {
        QRectF r = selected.frame;
        if (!selected.locked && m_activeHandle && !dragged)
            r = previewed(r);
        return r.adjusted(-1, -1, 1, 1);
    };

    const qsizetype movable =
        std::count_if(frames.cbegin(), frames.cend(), [](const SelectedFrame& f) { return !f.locked; });
    // What a crowd's bitmap is drawn from. A drawing waiting for a thread holds these, not
    // the selection's frames, which the next edit then changes in place, never copying them.
    const auto fill = [&frames, movable](QList<QRectF>& rects) {
        rects.reserve(movable);
        for (const SelectedFrame& selected : frames) {
            if (!selected.locked)
                rects.append(selected.frame);
        }
    };
    // A resize or turn of thousands shows the outlines' bitmap from before it, mapped as the
    // gesture maps the layers: drawing each outline afresh on every step took longer than
    // a frame.
    const bool mapped = reshaped && movable >= crowdOffFrame;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(crowdPen(ratio));
    painter.setBrush(Qt::NoBrush);
    // Locked layers stay put through every gesture; a resize or turn preview changes every
    // frame. Both are drawn straight away.
    for (const SelectedFrame& selected : frames) {
        if (selected.locked)
            painter.drawRect(outline(selected));
        else if (mapped || !reshaped)
            continue;
        else if (turn)
            painter.drawPolygon(turn->map(QPolygonF(outline(selected))));
        else
            painter.drawRect(outline(selected));
        ++m_crowdOutlinesDrawn;
    }
    painter.restore();
    if (reshaped && !mapped)
        return;

    const CrowdOutlines::Key key{m_selectedFramesSerial, m_selectedMembersSerial, m_scale, m_origin, size(), ratio,
                                 tint.rgba()};
    const QRect view(QPoint(0, 0), (QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1)));
    const QPointF offset = dragged ? QPointF(m_dragOffset.width(), m_dragOffset.height()) : QPointF();
    // The bitmap holds the outlines as they were at `drawnAt`; a drag lays it down shifted
    // by whole device pixels since.
    const auto shiftNow = [&] {
        return QPoint(int(std::lround((offset.x() - m_crowd.drawnAt.x()) * m_scale * ratio)),
                      int(std::lround((offset.y() - m_crowd.drawnAt.y()) * m_scale * ratio)));
    };
    bool rebuild = m_crowd.key != key || m_crowd.image.isNull();
    if (!rebuild) {
        // Drawn again when the view would show outlines beyond the bitmap's edge.
        const QRect needed = view.translated(-shiftNow()) & m_crowd.reach;
        rebuild = !needed.isEmpty() && !QRect(m_crowd.at, m_crowd.image.size()).contains(needed);
    }
    // A drawing under way for this selection and view lands soon; one for another is dropped.
    if (m_crowdDrawing && m_crowdDrawing->key == key)
        rebuild = false;
    else
        cancelCrowdDrawing();
    if (rebuild) {
        const QTransform toDevice =
            QTransform::fromTranslate(offset.x(), offset.y()) * pageToView() * QTransform::fromScale(ratio, ratio);
        // During a drag the bitmap reaches a quarter of the view beyond each side, so the
        // layers coming into view bring their outlines without a redraw on every step.
        const int mx = dragged ? int(std::lround(view.width() * backdropMargin)) : 0;
        const int my = dragged ? int(std::lround(view.height() * backdropMargin)) : 0;
        const QRect around = view.adjusted(-mx, -my, mx, my);
        // Thousands of outlines are placed as well as drawn on the pool: mapping every
        // frame into the view was a good part of a Select All of tens of thousands.
        if (movable >= crowdOffFrame) {
            if (!m_crowdRects.isDetached())
                m_crowdRects = QList<QRectF>();
            m_crowdRects.clear();
            fill(m_crowdRects);
            auto placed = std::make_shared<CrowdPlacement>();
            CrowdDrawing drawing{key, offset, ++m_crowdSerial, {}};
            const quint64 serial = drawing.serial;
            drawing.job = BackdropDrawing::run(
                this,
                [held = m_crowdRects, toDevice, around, tint, ratio,
                 placed](const std::atomic<bool>*) -> std::optional<BackdropDrawing::Drawn> {
                    QImage image = drawCrowd(held, toDevice, around, tint, ratio, *placed);
                    return BackdropDrawing::Drawn{std::move(image), QImage(), false};
                },
                [this, serial, placed](const std::optional<BackdropDrawing::Drawn>& drawn) {
                    if (drawn)
                        crowdDrawn(serial, drawn->image, *placed);
                });
            m_crowdDrawing = std::move(drawing);
        } else {
            m_crowdRects = QList<QRectF>();
            QList<QRectF> rects;
            fill(rects);
            CrowdPlacement placed;
            m_crowd.image = drawCrowd(rects, toDevice, around, tint, ratio, placed);
            m_crowd.key = key;
            m_crowd.at = placed.at;
            m_crowd.reach = placed.reach;
            m_crowd.drawnAt = offset;
        }
    }
    // While the selected layers' new outlines are drawn, the ones before stand in.
    CrowdOutlines::Key standIn = key;
    standIn.frames = m_crowd.key.frames;
    const bool heldOver = m_crowdDrawing && m_crowd.key == standIn;
    if ((m_crowd.key != key && !heldOver) || m_crowd.image.isNull())
        return;
    painter.save();
    painter.resetTransform();
    if (const std::optional<QTransform> live = mapped ? liveGesture() : std::nullopt) {
        const QTransform toView = pageToView();
        painter.setTransform(toView.inverted() * *live * toView);
        // Filtered, so one-pixel dashes neither vanish nor break up when shrunk or turned.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    painter.drawImage(QPointF(m_crowd.at + shiftNow()) / ratio, m_crowd.image);
    painter.restore();
}

QImage PageCanvas::drawCrowd(const QList<QRectF>& movable, const QTransform& toDevice, const QRect& around,
                             const QColor& tint, double ratio, CrowdPlacement& placed)
{
    QList<QRectF> rects;
    rects.reserve(movable.size());
    QRectF reach;
    for (const QRectF& frame : movable) {
        const QRectF device = toDevice.mapRect(frame.adjusted(-1, -1, 1, 1));
        // Pixel centres: crisp one-pixel lines.
        const QRectF snapped(QPointF(std::floor(device.left()) + 0.5, std::floor(device.top()) + 0.5),
                             QPointF(std::floor(device.right()) + 0.5, std::floor(device.bottom()) + 0.5));
        rects.append(snapped);
        reach = reach.united(snapped);
    }
    placed.reach = reach.toAlignedRect().adjusted(-2, -2, 2, 2);
    QRect area = around & placed.reach;
    if (area.isEmpty())
        area = QRect(0, 0, 1, 1);
    placed.at = area.topLeft();
    const QRectF shown = QRectF(area).adjusted(-2, -2, 2, 2);
    rects.removeIf([&shown](const QRectF& r) { return !r.intersects(shown); });
    // Into the bitmap's own pixels: whole pixels, so corners stay on pixel centres.
    const QPointF corner = area.topLeft();
    for (QRectF& r : rects)
        r.translate(-corner);
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    DashedOutlines::draw(image, rects, tint, ratio);
    image.setDevicePixelRatio(ratio);
    return image;
}

void PageCanvas::crowdDrawn(quint64 serial, QImage image, const CrowdPlacement& placed)
{
    if (!m_crowdDrawing || m_crowdDrawing->serial != serial)
        return;
    m_crowd.image = std::move(image);
    m_crowd.key = m_crowdDrawing->key;
    m_crowd.at = placed.at;
    m_crowd.reach = placed.reach;
    m_crowd.drawnAt = m_crowdDrawing->drawnAt;
    m_crowdDrawing.reset();
    update();
}

void PageCanvas::cancelCrowdDrawing()
{
    if (!m_crowdDrawing)
        return;
    m_backdrop.retire(m_crowdDrawing->job);
    m_crowdDrawing.reset();
}

void PageCanvas::drawSnapGuides(QPainter& painter)
{
    if (m_snapGuides.isEmpty())
        return;
    painter.setPen(overlayPen(accent(), 1, std::max(m_scale, minScale), false));
    for (const Snapping::Guide& guide : m_snapGuides) {
        if (guide.vertical)
            painter.drawLine(QPointF(guide.position, guide.start), QPointF(guide.position, guide.end));
        else
            painter.drawLine(QPointF(guide.start, guide.position), QPointF(guide.end, guide.position));
    }
}

void PageCanvas::drawHandles(QPainter& painter)
{
    // Handles sit on the page-aligned box, which a turn under way no longer matches.
    if (m_editPath || m_tool != Tool::select || m_marqueeing || (m_dragging && !m_dragOffset.isNull())
        || (m_rotating && m_rotationDelta != 0))
        return;
    const std::optional<QRectF> bounds = selectionBounds();
    if (!bounds || selectionAllLocked())
        return;
    const double s = std::max(m_scale, minScale);
    const QRectF r = previewed(*bounds);
    const double side = 7 / s;
    painter.setPen(QPen(accent(), 1.2 / s));
    painter.setBrush(Qt::white);
    for (Handle handle : allHandles) {
        const QPointF at = handlePoint(handle, r);
        painter.drawRect(QRectF(at.x() - side / 2, at.y() - side / 2, side, side));
    }
    painter.setBrush(Qt::NoBrush);
}

QFont PageCanvas::labelFont(bool selected) const
{
    QFont label = font();
    label.setPixelSize(11);
    label.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    return label;
}

void PageCanvas::layoutLabelHits()
{
    const double s = std::max(m_scale, minScale);
    const double pad = 5 / s;
    for (ArtboardLabel& label : m_artboards) {
        const QFontMetricsF metrics(labelFont(m_selected.contains(label.id)));
        const QSizeF text(metrics.horizontalAdvance(label.name) / s, metrics.height() / s);
        const QRectF at(label.frame.left(), label.frame.top() - text.height() - pad, text.width(), text.height());
        label.hit = at.adjusted(-pad, -pad / 2, pad, pad / 2);
    }
}

void PageCanvas::drawArtboardLabels(QPainter& painter)
{
    const double s = std::max(m_scale, minScale);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    painter.save();
    for (const ArtboardLabel& label : m_artboards) {
        if (m_labelEditingID == label.id)
            continue;
        const bool selected = m_selected.contains(label.id);
        const QFontMetricsF metrics(labelFont(selected));
        QPointF at(label.frame.left(), label.frame.top() - metrics.height() / s - 5 / s);
        const bool moving = m_dragging && dragSet().contains(label.id);
        const auto draw = [&](QPointF where, bool accented) {
            const QPointF view = (where - m_origin) * m_scale;
            painter.setFont(labelFont(accented));
            painter.setPen(accented ? accent() : secondary);
            painter.drawText(QPointF(view.x(), view.y() + metrics.ascent()), label.name);
        };
        // A copying move leaves the board, and so its label, where it was.
        if (moving && m_moveCopies)
            draw(at, false);
        if (moving)
            at += QPointF(m_dragOffset.width(), m_dragOffset.height());
        draw(at, selected);
    }
    painter.restore();
}
