#include "canvas/PageCanvas.h"

#include "app/Palette.h"
#include "core/Workers.h"
#include "core/render/Renderer.h"
#include "core/render/StrokePaint.h"

#include <QCoreApplication>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <cstring>

// A running brush or eraser stroke. The frame is the resting frame (the backdrop) with
// the stroke laid over it on the tiles the stroke reaches. A tile is made the first time a
// piece of the stroke reaches it: what lies below the stroked picture, the picture alone
// and what lies above, drawn in the backdrop's own pixels so a tile meets the backdrop
// around it without a seam. A press makes the few tiles under the brush, so the first
// frame of a stroke costs about what a step does.

namespace {

// A window onto a part of an image's pixels: painting into it paints into the image.
QImage partOf(QImage& image, const QRect& part)
{
    return QImage(image.bits() + part.y() * image.bytesPerLine() + part.x() * 4, part.width(), part.height(),
                  image.bytesPerLine(), image.format());
}

// Canvases holding an EveryPointerMove, and whether moves were merged before the first.
int everyMoveHolders = 0;
bool mergedBefore = true;

} // namespace

QList<QImage*> PageCanvas::holdStrokeBuffers(QSize size)
{
    StrokeLayers::Buffers& buffers = m_strokeLayers.buffers;
    QList<QImage*> made;
    const auto hold = [&](QImage& image, QImage::Format format) {
        if (image.width() >= size.width() && image.height() >= size.height())
            return;
        image = QImage(size, format);
        made.append(&image);
    };
    for (QImage* image : {&buffers.below, &buffers.picture, &buffers.above, &buffers.scratch, &buffers.shown})
        hold(*image, QImage::Format_ARGB32_Premultiplied);
    hold(buffers.coverage, QImage::Format_Alpha8);
    return made;
}

PageCanvas::EveryPointerMove::EveryPointerMove()
{
    if (everyMoveHolders++ == 0) {
        mergedBefore = QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents);
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    }
}

PageCanvas::EveryPointerMove::~EveryPointerMove()
{
    if (--everyMoveHolders == 0)
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, mergedBefore);
}

void PageCanvas::warmStrokeBuffers()
{
    if (m_erasing || m_strokeLayers.letGo)
        return;
    m_strokeWarming.waitForFinished();
    // Bounds are whole backdrop pixels around the view: a pixel more either way.
    const QSize size = (QSizeF(this->size()) * devicePixelRatioF()).toSize() + QSize(2, 2);
    const QList<QImage*> fresh = holdStrokeBuffers(size);
    if (fresh.isEmpty())
        return;
    QList<std::pair<uchar*, size_t>> memory;
    for (QImage* image : fresh)
        memory.append({image->bits(), size_t(image->sizeInBytes())});
    m_strokeWarming = QtConcurrent::run(&Workers::pool(Workers::Pool::shared), [memory] {
        for (const auto& [bits, bytes] : memory)
            std::memset(bits, 0, bytes);
    });
}

bool PageCanvas::paintStroke(QPainter& painter, double ratio)
{
    StrokeLayers& layers = m_strokeLayers;
    if (!shownStroke())
        return false;
    paintContent(painter, ratio);
    if (!m_backdrop.held()) {
        layers.restart();
        return true;
    }
    // Backdrop pixels per view point, and the part of the backdrop the view shows.
    const QRectF placed = backdropPlacement(ratio);
    const double fx = m_backdrop.image().width() / placed.width();
    const double fy = m_backdrop.image().height() / placed.height();
    const QRect bounds =
        QRectF(-placed.left() * fx, -placed.top() * fy, width() * fx, height() * fy).toAlignedRect() & m_backdrop.image().rect();
    const bool brush = m_tool == Tool::brush;
    const QString key = QStringLiteral("%1/%2|%3|%4,%5,%6x%7|%8|%9")
                            .arg(m_backdrop.builds())
                            .arg(m_backdrop.standInBuilds())
                            .arg(m_composedGen)
                            .arg(bounds.x())
                            .arg(bounds.y())
                            .arg(bounds.width())
                            .arg(bounds.height())
                            .arg(ratio)
                            .arg(brush ? QStringLiteral("brush %1 %2 %3")
                                             .arg(m_brushRadius)
                                             .arg(m_brushSoftness)
                                             .arg(m_brushColor.toQColor().rgba())
                                       : QStringLiteral("eraser %1 %2").arg(m_eraseRadius).arg(m_eraseSoftness));
    if (bounds.isEmpty())
        return true;
    if (layers.key != key)
        beginStrokeLayers(key, bounds, ratio);
    addStrokePieces();
    if (layers.made.isEmpty())
        return true;
    painter.save();
    painter.translate(placed.topLeft());
    painter.scale(1 / fx, 1 / fy);
    painter.translate(layers.bounds.topLeft());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (std::abs(fx - ratio) > 1e-9 || std::abs(fy - ratio) > 1e-9)
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect local(QPoint(0, 0), layers.bounds.size());
    for (qsizetype i = 0; i < layers.made.size(); ++i) {
        if (!layers.made[i])
            continue;
        const QRect tile = QRect(int(i % layers.columns) * strokeTile, int(i / layers.columns) * strokeTile,
                                 strokeTile, strokeTile)
            & local;
        painter.drawImage(tile.topLeft(), layers.buffers.shown, tile);
    }
    painter.restore();
    return true;
}

const PageCanvas::Erasing* PageCanvas::shownStroke() const
{
    return m_erasing ? &*m_erasing : m_strokeLayers.letGo ? &*m_strokeLayers.letGo : nullptr;
}

void PageCanvas::beginStrokeLayers(const QString& key, const QRect& bounds, double ratio)
{
    StrokeLayers& layers = m_strokeLayers;
    std::optional<Erasing> letGo = std::move(layers.letGo);
    layers.restart();
    layers.letGo = std::move(letGo);
    const Erasing& stroke = *shownStroke();
    layers.key = key;
    layers.bounds = bounds;
    // As the backdrop maps the page onto its pixels (fewer of them in a coarse stand-in),
    // then to the part shown.
    const double pixels = m_backdrop.coarse() ? m_backdrop.image().devicePixelRatio() : ratio;
    layers.pageToLocal = QTransform::fromTranslate(-m_backdrop.rect().left(), -m_backdrop.rect().top())
        * QTransform::fromScale(m_backdrop.scale() * pixels, m_backdrop.scale() * pixels)
        * QTransform::fromTranslate(-bounds.left(), -bounds.top());
    const QList<Drawable> drawables = visibleDrawables(m_composed);
    qsizetype first = drawables.size();
    qsizetype last = -1;
    for (qsizetype i = 0; i < drawables.size(); ++i) {
        if (drawables[i].id() != stroke.layer)
            continue;
        first = std::min(first, i);
        last = i;
        QPainterPath box;
        box.addPolygon(drawables[i].transform.map(QPolygonF(drawables[i].layerBox)));
        if (drawables[i].clip)
            box = box.intersected(*drawables[i].clip);
        layers.clip.addPath(layers.pageToLocal.map(box));
    }
    layers.below = drawables.mid(0, first);
    if (last >= first)
        layers.picture = drawables.mid(first, last - first + 1);
    layers.above = drawables.mid(std::max(first, last + 1));
    // The artboards' outlines lie over everything, as the backdrop draws them.
    layers.hasAbove = !layers.above.isEmpty() || !m_artboards.isEmpty();
    m_strokeWarming.waitForFinished();
    const QSize size = bounds.size();
    holdStrokeBuffers(size);
    layers.columns = (size.width() + strokeTile - 1) / strokeTile;
    layers.made = QList<bool>(qsizetype(layers.columns) * ((size.height() + strokeTile - 1) / strokeTile), false);
}

void PageCanvas::makeStrokeTiles(const QRect& region)
{
    StrokeLayers& layers = m_strokeLayers;
    StrokeLayers::Buffers& buffers = layers.buffers;
    const QRect local(QPoint(0, 0), layers.bounds.size());
    const QRect reached = region & local;
    if (reached.isEmpty())
        return;
    Renderer renderer(m_images, std::nullopt, false);
    renderer.setImmediate(true);
    const QColor canvas = Palette::canvas().resolve(palette());
    const QColor divider = Palette::divider().resolve(palette());
    for (int row = reached.top() / strokeTile; row <= reached.bottom() / strokeTile; ++row) {
        for (int column = reached.left() / strokeTile; column <= reached.right() / strokeTile; ++column) {
            const qsizetype index = qsizetype(row) * layers.columns + column;
            if (layers.made[index])
                continue;
            layers.made[index] = true;
            const QRect tile = QRect(column * strokeTile, row * strokeTile, strokeTile, strokeTile) & local;
            const QTransform toTile = layers.pageToLocal * QTransform::fromTranslate(-tile.x(), -tile.y());
            // A little beyond the tile, so what reaches into it from outside is drawn.
            const QRectF seen = toTile.inverted().mapRect(QRectF(-2, -2, tile.width() + 4, tile.height() + 4));
            QImage below = partOf(buffers.below, tile);
            below.fill(canvas);
            renderer.drawInto(layers.below, below, toTile, seen);
            QImage picture = partOf(buffers.picture, tile);
            picture.fill(Qt::transparent);
            renderer.drawInto(layers.picture, picture, toTile, seen);
            if (layers.hasAbove) {
                QImage above = partOf(buffers.above, tile);
                above.fill(Qt::transparent);
                renderer.drawInto(layers.above, above, toTile, seen);
                QPainter outlines(&above);
                outlines.setRenderHint(QPainter::Antialiasing);
                outlines.setTransform(toTile);
                outlines.setPen(QPen(divider, 1 / std::max(m_backdrop.scale(), minScale)));
                outlines.setBrush(Qt::NoBrush);
                for (const ArtboardLabel& label : std::as_const(m_artboards)) {
                    if (label.frame.adjusted(-1, -1, 1, 1).intersects(seen))
                        outlines.drawRect(label.frame);
                }
            }
            // No piece reached the tile before it was made: it starts as the picture.
            QImage scratch = partOf(buffers.scratch, tile);
            for (int y = 0; y < tile.height(); ++y) {
                std::memcpy(scratch.scanLine(y), picture.constScanLine(y), size_t(tile.width()) * 4);
                std::memset(buffers.coverage.scanLine(tile.y() + y) + tile.x(), 0, size_t(tile.width()));
            }
            layStrokeTogether(tile);
            layers.drawnPixels += qint64(tile.width()) * tile.height();
        }
    }
    layers.standIns = layers.standIns || renderer.drewStandIns();
}

void PageCanvas::layStrokeTogether(const QRect& region)
{
    StrokeLayers& layers = m_strokeLayers;
    StrokeLayers::Buffers& buffers = layers.buffers;
    QPainter painter(&buffers.shown);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(region.topLeft(), buffers.below, region);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(region.topLeft(), buffers.scratch, region);
    if (layers.hasAbove)
        painter.drawImage(region.topLeft(), buffers.above, region);
}

void PageCanvas::addStrokePieces()
{
    // Per frame: only the stroke's new pieces. Their strength joins the stroke's
    // strength so far (the larger wins, as for the whole stroke drawn at once), and
    // only the pixels they reach are made again from the picture, so a step costs the
    // same at the stroke's end as at its start.
    StrokeLayers& layers = m_strokeLayers;
    StrokeLayers::Buffers& buffers = layers.buffers;
    const Erasing& stroke = *shownStroke();
    const qsizetype count = stroke.points.size();
    if (layers.made.isEmpty() || layers.applied >= count)
        return;
    const QTransform toLocal = stroke.t * layers.pageToLocal;
    const qsizetype from = std::max<qsizetype>(layers.applied - 1, 0);
    const QPolygonF piece = toLocal.map(QPolygonF(stroke.points.mid(from)));
    const double unit = std::sqrt(std::abs(toLocal.determinant()));
    const bool brush = m_tool == Tool::brush;
    const double radius = (brush ? m_brushRadius : m_eraseRadius) * unit;
    const double softness = brush ? m_brushSoftness : m_eraseSoftness;
    const std::optional<QColor> paint = brush ? std::optional<QColor>(m_brushColor.toQColor()) : std::nullopt;
    const StrokePaint::Coverage added = StrokePaint::coverage(piece, radius, softness, paint ? paint->alphaF() : 1,
                                                              QRect(QPoint(0, 0), layers.bounds.size()));
    layers.applied = count;
    const QRect& region = added.region;
    if (region.isEmpty())
        return;
    makeStrokeTiles(region);
    for (int y = 0; y < region.height(); ++y) {
        uchar* joined = buffers.coverage.scanLine(region.y() + y) + region.x();
        const uchar* more = added.alpha.constScanLine(y);
        for (int x = 0; x < region.width(); ++x)
            joined[x] = std::max(joined[x], more[x]);
    }
    // The reached pixels afresh from the picture, then the stroke's strength on them.
    const size_t line = size_t(region.width()) * 4;
    for (int y = region.top(); y <= region.bottom(); ++y)
        std::memcpy(buffers.scratch.scanLine(y) + region.x() * 4, buffers.picture.constScanLine(y) + region.x() * 4,
                    line);
    if (brush) {
        // Paint shows only on the picture.
        QImage painted = buffers.scratch.copy(region);
        StrokePaint::applyCoverage(painted, buffers.coverage, -region.topLeft(), painted.rect(), paint);
        QPainter onto(&buffers.scratch);
        onto.setClipPath(layers.clip);
        onto.setCompositionMode(QPainter::CompositionMode_Source);
        onto.drawImage(region.topLeft(), painted);
    } else {
        StrokePaint::applyCoverage(buffers.scratch, buffers.coverage, QPoint(0, 0), region, std::nullopt);
    }
    layStrokeTogether(region);
}
