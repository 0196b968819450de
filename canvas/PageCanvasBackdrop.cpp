#include "canvas/PageCanvas.h"

#include "app/Palette.h"
#include "core/render/DrawingCost.h"
#include "core/render/PictureCache.h"
#include "platform/MemoryRelease.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

// The backdrop: the page content drawn once over 1.5 times the visible area and reused
// while the view pans inside it, stretched while it zooms. A light page is drawn in the
// frame that needs it; a heavy one (by DrawingCost::of) off the main thread, first
// coarse when nothing held shows the same state over the view, then sharp, while the
// frames show what is held. A newer state cancels a drawing under way.

namespace {

// A stable fingerprint of the pictures' identities (their keys), independent of order.
QString picturesFingerprint(const PictureTable& images)
{
    QStringList keys = images.keys();
    keys.sort();
    return QString::number(qHash(keys.join(QLatin1Char('\n'))), 16);
}

// At 0.25 to 0.5 µs of one core a unit, a backdrop drawn in the frame that needs it takes
// at most about 60 to 120 ms of CPU, 10 to 20 ms on eight cores; anything heavier is drawn
// off the main thread.
double g_backgroundCost = 250'000;

} // namespace

double PageCanvas::backgroundCost() { return g_backgroundCost; }

void PageCanvas::setBackgroundCost(double cost) { g_backgroundCost = cost; }

BackdropDrawing::Scene PageCanvas::backdropScene(const QList<Drawable>& drawables) const
{
    BackdropDrawing::Scene scene;
    scene.drawables = visibleDrawables(drawables);
    scene.images = m_images;
    scene.boards.reserve(m_artboards.size());
    for (const ArtboardLabel& label : m_artboards)
        scene.boards.append(label.frame);
    scene.boardLine = 1 / std::max(m_scale, minScale);
    scene.canvas = Palette::canvas().resolve(palette());
    scene.divider = Palette::divider().resolve(palette());
    scene.scale = m_scale;
    return scene;
}

void PageCanvas::drawContent(QPainter& painter, QSizeF viewSize, QPointF pageOrigin, const QList<Drawable>& drawables,
                             double)
{
    m_standIns = BackdropDrawing::paint(painter, backdropScene(drawables), viewSize, pageOrigin);
}

QString PageCanvas::backdropKey(double ratio) const
{
    return QStringLiteral("%1|%2x%3|%4|%5|%6|%7")
        .arg(m_composedGen)
        .arg(width())
        .arg(height())
        .arg(ratio)
        .arg(picturesFingerprint(m_images))
        .arg(Palette::isDark(palette()) ? QStringLiteral("dark") : QStringLiteral("light"))
        .arg(m_labelEditIsText ? m_labelEditingID.value_or(QString()) : QString());
}

QRectF PageCanvas::coveredArea() const
{
    const QRectF visible = visibleArea();
    return visible.adjusted(-visible.width() * backdropMargin, -visible.height() * backdropMargin,
                            visible.width() * backdropMargin, visible.height() * backdropMargin);
}

void PageCanvas::rebuildBackdrop(double ratio, const QString& key)
{
    m_settleTimer->stop();
    m_settleDue = false;
    cancelDrawing();
    const QRectF covered = coveredArea();
    // The drawn images this backdrop uses are what the view needs once it rests.
    PictureCache::shared().beginView();
    // Drawn over the bitmap held, when no one else holds it, rather than a fresh one.
    std::optional<BackdropDrawing::Drawn> drawn = BackdropDrawing::draw(
        backdropScene(m_composed), covered, QSizeF(size()) * 1.5, ratio, nullptr, m_backdrop.takeUnshared());
    if (!drawn)
        return;
    m_standIns = drawn->standIns;
    m_backdrop.hold(std::move(drawn->image), key, covered, m_scale, false);
    // The tiles' threads left the memory of the bitmap replaced, and of the drawn
    // images the frame pushed out, in their arenas.
    MemoryRelease::afterLargeWork();
}

bool PageCanvas::drawsInBackground(double ratio, const QString& key)
{
    const QRectF covered = coveredArea();
    const QString costKey = QStringLiteral("%1|%2,%3,%4,%5|%6|%7")
                                .arg(key)
                                .arg(covered.x())
                                .arg(covered.y())
                                .arg(covered.width())
                                .arg(covered.height())
                                .arg(m_scale)
                                .arg(g_backgroundCost);
    if (m_costKey != costKey) {
        m_costKey = costKey;
        m_cost = DrawingCost::of(m_composed, covered, m_scale * ratio, g_backgroundCost);
    }
    return m_cost >= g_backgroundCost;
}

void PageCanvas::requestBackdrop(double ratio, const QString& key)
{
    const QRectF visible = visibleArea();
    const CanvasBackdrop::Drawing* under = m_backdrop.drawing();
    if (under && under->key == key && under->scale == m_scale && under->covered.contains(visible))
        return;
    // While the scale keeps changing, what is held is stretched and the drawing waits for
    // the zoom to settle, as a sharp backdrop's does.
    const bool held = m_backdrop.held();
    const double aimed = under ? under->scale : m_backdrop.scale();
    if (held && m_backdrop.rect().intersects(visible) && m_scale != aimed && !m_settleDue) {
        cancelDrawing();
        awaitSettle();
        return;
    }
    m_settleTimer->stop();
    m_settleDue = false;
    CanvasBackdrop::Drawing drawing;
    drawing.key = key;
    drawing.covered = coveredArea();
    drawing.view = QSizeF(size()) * 1.5;
    drawing.scale = m_scale;
    drawing.ratio = ratio;
    drawing.scene = backdropScene(m_composed);
    m_backdrop.beginDrawing(std::move(drawing));
    PictureCache::shared().beginView();
    // A coarse stand-in first, unless what is held shows this state over the whole view.
    const bool showsState = held && m_backdrop.key() == key && !m_backdrop.coarse() && m_backdrop.rect().contains(visible);
    startDrawing(!showsState);
}

void PageCanvas::startDrawing(bool coarse)
{
    CanvasBackdrop::Drawing& drawing = *m_backdrop.drawing();
    drawing.coarse = coarse;
    const double ratio = coarse ? drawing.ratio * coarseFactor : drawing.ratio;
    drawing.job = BackdropDrawing::run(
        this,
        [scene = drawing.scene, covered = drawing.covered, view = drawing.view, ratio](const std::atomic<bool>* cancel) {
            return BackdropDrawing::draw(scene, covered, view, ratio, cancel);
        },
        [this, serial = drawing.serial](const std::optional<BackdropDrawing::Drawn>& drawn) {
            backdropDrawn(serial, drawn);
        });
}

void PageCanvas::backdropDrawn(quint64 serial, const std::optional<BackdropDrawing::Drawn>& drawn)
{
    CanvasBackdrop::Drawing* drawing = m_backdrop.drawingFor(serial);
    if (!drawing)
        return;
    if (!drawn) {
        // No memory for the bitmap: the view keeps what it holds, and this state is not
        // asked for again.
        drawing->failed = true;
        return;
    }
    m_backdrop.hold(drawn->image, drawing->key, drawing->covered, drawing->scale, drawing->coarse);
    if (drawing->coarse) {
        startDrawing(false);
    } else {
        m_standIns = drawn->standIns;
        m_backdrop.endDrawing();
        MemoryRelease::afterLargeWork();
    }
    update();
}

void PageCanvas::stopDrawings()
{
    cancelCrowdDrawing();
    if (m_framesAheadCancel)
        m_framesAheadCancel->store(true);
    resetLive();
    m_backdrop.stop();
}

bool PageCanvas::backdropSettled() const
{
    return !m_composition.pending() && !m_backdrop.drawing() && !settlePending()
        && m_backdrop.shows(backdropKey(devicePixelRatioF())) && m_backdrop.scale() == m_scale
        && m_backdrop.rect().contains(visibleArea());
}

void PageCanvas::picturesArrived()
{
    if (!drawsStandIns())
        return;
    m_backdrop.markStale();
    m_live.key.clear();
    update();
}

void PageCanvas::paintContent(QPainter& painter, double ratio)
{
    resetLive();
    if (m_composition.pending() && !composingEdit()) {
        // The page's composition is on its way: the bare canvas meanwhile. An edit's keeps
        // the drawing from before it, which the backdrop's key still names.
        BackdropDrawing::paint(painter, backdropScene({}), size(), m_origin);
        return;
    }
    const QString key = backdropKey(ratio);
    const QRectF visible = visibleArea();
    const bool current = m_backdrop.shows(key);
    bool rebuild = !current;
    if (current) {
        if (m_scale == m_backdrop.scale())
            rebuild = !m_backdrop.rect().contains(visible);
        else if (m_backdrop.rect().intersects(visible))
            awaitSettle();
        else
            rebuild = true;
    }
    if (!rebuild)
        cancelDrawing();
    else if (drawsInBackground(ratio, key))
        requestBackdrop(ratio, key);
    else
        rebuildBackdrop(ratio, key);
    if (paintHeldBackdrop(painter, ratio))
        return;
    if (m_backdrop.drawing()) {
        // Nothing to show yet: the canvas and the artboards' frames.
        BackdropDrawing::paint(painter, backdropScene({}), size(), m_origin);
        return;
    }
    drawContent(painter, size(), m_origin, m_composed, ratio);
}

bool PageCanvas::paintHeldBackdrop(QPainter& painter, double ratio)
{
    if (!m_backdrop.held())
        return false;
    painter.save();
    const QRectF placed = backdropPlacement(ratio);
    if (m_scale == m_backdrop.scale() && !m_backdrop.coarse() && m_backdrop.rect().contains(visibleArea())) {
        // The opaque bitmap covers the view: a straight copy of its pixels.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(placed.topLeft(), m_backdrop.image());
    } else {
        painter.fillRect(rect(), Palette::canvas().resolve(palette()));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(placed, m_backdrop.image());
    }
    painter.restore();
    return true;
}

QRectF PageCanvas::backdropPlacement(double ratio) const
{
    // The top-left corner on a device pixel; a sharp bitmap at the scale it was drawn at
    // lies pixel for pixel, else (a coarse stand-in, another scale) it is stretched over
    // the page area it covers.
    const auto snap = [ratio](double v) { return std::round(v * ratio) / ratio; };
    const QRectF covered = m_backdrop.rect();
    const QPointF topLeft(snap((covered.left() - m_origin.x()) * m_scale), snap((covered.top() - m_origin.y()) * m_scale));
    if (m_scale == m_backdrop.scale() && !m_backdrop.coarse())
        return QRectF(topLeft, QSizeF(m_backdrop.image().size()) / ratio);
    return QRectF(topLeft, covered.size() * m_scale);
}

void PageCanvas::awaitSettle()
{
    if (m_settleTimer->isActive() && m_settleScale == m_scale)
        return;
    m_settleScale = m_scale;
    m_settleTimer->start(settleDelayMs());
}

void PageCanvas::settleBackdrop()
{
    // What is held stays on screen until its successor is drawn.
    m_backdrop.markStale();
    m_settleDue = true;
    update();
}
