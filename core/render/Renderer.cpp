#include "core/render/Renderer.h"

#include "core/Workers.h"
#include "core/render/BitmapAdjust.h"
#include "core/render/BitmapImage.h"
#include "core/render/DrawablePainter.h"
#include "core/render/GroupLayers.h"
#include "core/render/Parallel.h"
#include "core/render/PictureLevels.h"
#include "core/render/PictureStandIn.h"
#include "core/render/SharedBorders.h"
#include "core/render/text/TextOutline.h"

#include <QPainterPathStroker>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace {

// A QPainterPath works out its bounds, and the form a paint engine reads,
// lazily inside data that every copy shares, so tile threads meeting one path
// first at the same moment would race on them. Bounds are worked out here,
// once, on the calling thread (texts work out theirs as their pieces are made). Shapes and texts are painted from copies of
// their own (DrawablePainter), so their paint form is never built in shared data;
// clips, few and shared by many drawables, have theirs built here: drawing
// with neither pen nor brush builds it and paints nothing.
void prepareForThreads(const QList<const Drawable*>& shown)
{
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    const auto bound = [](const QPainterPath& path) {
        (void)path.boundingRect();
        (void)path.controlPointRect();
    };
    for (const Drawable* d : shown) {
        if (d->path)
            bound(*d->path);
        if (d->clip && !d->clip->isEmpty()) {
            bound(*d->clip);
            painter.drawPath(*d->clip);
        }
    }
}

// Pictures of at most this many pixels are made at once even for a frame that must
// not wait: decoding and halving them takes a few milliseconds, less than a blank
// frame and a redraw would cost.
constexpr qint64 madeAtOnce = 1024 * 1024;

bool isSmall(const QByteArray& bytes)
{
    QSize size = BitmapImage::inspect(bytes).pixelSize;
    if (!size.isValid())
        size = BitmapImage::declaredSize(bytes).value_or(QSize());
    return !size.isValid() || qint64(size.width()) * size.height() <= madeAtOnce;
}

// Below this many device pixels a frame is drawn on the calling thread alone.
constexpr qint64 tiledArea = 512 * 512;
constexpr int shortestStrip = 48;
constexpr int widestStrip = 4096;


QList<const Drawable*> shownDrawables(const QList<Drawable>& drawables, const QRectF& visible, bool honorsExportFlags)
{
    QList<const Drawable*> shown;
    for (const Drawable& d : drawables) {
        if (DrawablePainter::isDrawn(d, honorsExportFlags) && d.bounds.intersects(visible))
            shown.append(&d);
    }
    return shown;
}

// Held content where it is laid: the image's offset is its place within the slot.
DrawablePainter::Placed placed(const QImage& image, const DrawablePainter::ContentSlot& slot)
{
    return {image, slot.origin + QPointF(image.offset())};
}

// Tiles of roughly equal size, about four per thread: strips across the area, at
// least `shortestStrip` rows tall and at most `widestStrip` pixels wide. The
// paint engine's rasterizer walks a shape's whole outline for every band of
// rows it fills, whatever part of the row the tile keeps, so a tall, narrow tile
// pays for a shape crossing the page about as much as the whole page would; a
// strip pays for its own rows. (Square tiles made a page of page-crossing
// strokes cost eight times the CPU of one full-page painter; strips cost less
// than that painter, and draw held content alike.)
// The tiles lie in a grid: tile r * columns + c spans the rows from rowEdges[r]
// up to rowEdges[r + 1] and the columns from columnEdges[c] up to columnEdges[c + 1].
struct Strips {
    std::vector<int> rowEdges;
    std::vector<int> columnEdges;
    QList<QRect> tiles;

    // Calls `met` with each tile (by its place in `tiles`, in order) that `bounds`
    // intersects; only the tiles of the grid cells about `bounds` are tried.
    template<typename Met>
    void forEachMet(const QRectF& bounds, Met&& met) const
    {
        const int rows = int(rowEdges.size()) - 1;
        const int columns = int(columnEdges.size()) - 1;
        // The cells whose edges lie about the bounds, one more on each side for
        // rounding; bounds that are not numbers are tried against every tile.
        const auto span = [](const std::vector<int>& edges, double from, double to) -> std::pair<int, int> {
            const int cells = int(edges.size()) - 1;
            if (!std::isfinite(from) || !std::isfinite(to))
                return {0, cells - 1};
            const int first = int(std::upper_bound(edges.begin() + 1, edges.end(), from) - (edges.begin() + 1));
            const int last = int(std::lower_bound(edges.begin(), edges.end() - 1, to) - edges.begin()) - 1;
            return {std::max(0, first - 1), std::min(cells - 1, last + 1)};
        };
        const auto [top, bottom] = span(rowEdges, bounds.top(), bounds.bottom());
        const auto [left, right] = span(columnEdges, bounds.left(), bounds.right());
        for (int r = top; r <= bottom && r < rows; ++r) {
            for (int c = left; c <= right && c < columns; ++c) {
                const int t = r * columns + c;
                if (bounds.intersects(QRectF(tiles[t])))
                    met(t);
            }
        }
    }
};

Strips stripsOf(const QRect& area)
{
    const int threads = std::max(1, Workers::pool(Workers::Pool::shared).maxThreadCount());
    const int columns = std::max(1, (area.width() + widestStrip - 1) / widestStrip);
    const int rows = std::clamp(area.height() / shortestStrip, 1, std::max(1, 4 * threads / columns));
    Strips strips;
    for (int r = 0; r <= rows; ++r)
        strips.rowEdges.push_back(area.top() + area.height() * r / rows);
    for (int c = 0; c <= columns; ++c)
        strips.columnEdges.push_back(area.left() + area.width() * c / columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            strips.tiles.append(QRect(QPoint(strips.columnEdges[size_t(c)], strips.rowEdges[size_t(r)]),
                                      QPoint(strips.columnEdges[size_t(c) + 1] - 1, strips.rowEdges[size_t(r) + 1] - 1)));
        }
    }
    return strips;
}

// Drawables whose borders are outlined once per frame are painted in runs of at
// most this many of them.
constexpr int outlinedPerRun = 256;
// A shape's borders are outlined once for all strips when it meets at least this many.
// Each strip strokes a shape that meets only a few about as fast, and the outlines held
// for every small shape of a busy drawing (a 5 MB file of 29,000 shapes) cost more CPU
// and memory than they saved.
constexpr int sharedFrom = 8;

// Where the run of drawables starting at `begin` ends: after `outlinedPerRun`
// shared drawables, at the first place a translucent group does not span
// (a group is composited whole by one walk); the list's end at the latest.
qsizetype runEnd(const QList<const Drawable*>& shown, const std::vector<bool>& shared, qsizetype begin)
{
    int count = 0;
    for (qsizetype i = begin; i < shown.size(); ++i) {
        if (count >= outlinedPerRun) {
            const QList<Drawable::GroupLayer>& before = shown[i - 1]->groups;
            const QList<Drawable::GroupLayer>& here = shown[i]->groups;
            if (before.isEmpty() || here.isEmpty() || before.first().id != here.first().id)
                return i;
        }
        count += shared[size_t(i)];
    }
    return shown.size();
}

// The borders of the run's shared drawables (`first` is the run's place in the
// list `shared` speaks of), outlined in parallel.
QHash<const Drawable*, SharedBorders::Outlined> outlineBorders(const QList<const Drawable*>& run,
                                                               const std::vector<bool>& shared, qsizetype first,
                                                               const QTransform& pageToDevice)
{
    QList<const Drawable*> outlining;
    for (qsizetype i = 0; i < run.size(); ++i) {
        if (shared[size_t(first + i)])
            outlining.append(run[i]);
    }
    std::vector<std::optional<SharedBorders::Outlined>> made(size_t(outlining.size()));
    parallelFor(int(outlining.size()),
                [&](int i) { made[size_t(i)] = SharedBorders::outline(*outlining[i], pageToDevice); });
    QHash<const Drawable*, SharedBorders::Outlined> outlined;
    for (qsizetype i = 0; i < outlining.size(); ++i) {
        if (made[size_t(i)])
            outlined.insert(outlining[i], std::move(*made[size_t(i)]));
    }
    return outlined;
}

} // namespace

struct Renderer::Frame {
    QHash<const Drawable*, QImage> pictures;
    QHash<const Drawable*, QList<DrawablePainter::Placed>> shadows;
    QHash<const Drawable*, DrawablePainter::Placed> contents;

    PictureCache* cache = nullptr;

    DrawablePainter::Context context(bool honorsExportFlags, const QTransform& worldToDevice) const
    {
        return {&pictures, honorsExportFlags, worldToDevice, &shadows, cache, &contents};
    }
};

Renderer::Renderer(Pictures images, std::optional<Color> background, bool honorsExportFlags, PictureCache& cache)
    : m_images(std::move(images)), m_background(background), m_honorsExportFlags(honorsExportFlags), m_cache(&cache)
{
}

Renderer::Frame Renderer::prepare(const QList<const Drawable*>& shown, const QTransform& pageToDevice,
                                  bool holdsContent) const
{
    // Pictures are made before painting starts, each once, in parallel.
    QList<const Drawable*> pictured;
    for (const Drawable* d : shown) {
        if (d->role == Drawable::Role::Picture && d->pictureKey)
            pictured.append(d);
    }
    std::vector<std::optional<QImage>> made(size_t(pictured.size()));
    if (m_immediate) {
        for (qsizetype i = 0; i < pictured.size(); ++i)
            made[size_t(i)] = pictureAtOnce(*pictured[i], pageToDevice);
    } else {
        parallelFor(int(pictured.size()), [&](int i) {
            const Drawable* d = pictured[i];
            const std::optional<QImage> picture =
                BitmapAdjust::displayImage(m_images.value(*d->pictureKey), *d->pictureKey, d->layer(), *m_cache);
            if (picture) {
                const QSizeF drawn = (d->transform * pageToDevice).mapRect(d->layerBox).size();
                made[size_t(i)] = PictureLevels::level(*picture, PictureLevels::levelFor(picture->size(), drawn),
                                                       *m_cache);
            }
        });
    }
    Frame frame;
    frame.cache = m_cache;
    if (holdsContent)
        frame.contents.reserve(shown.size());
    for (qsizetype i = 0; i < pictured.size(); ++i) {
        if (made[size_t(i)])
            frame.pictures.insert(pictured[i], *made[size_t(i)]);
    }
    castShadows(shown, pageToDevice, frame);
    if (holdsContent)
        holdContents(shown, pageToDevice, frame);
    return frame;
}

std::optional<QImage> Renderer::pictureAtOnce(const Drawable& d, const QTransform& pageToDevice) const
{
    const QString ref = *d.pictureKey;
    const QByteArray bytes = m_images.value(ref);
    const Layer& layer = d.layer();
    const QSizeF drawn = (d.transform * pageToDevice).mapRect(d.layerBox).size();
    PictureCache* cache = m_cache;
    std::optional<QImage> shown;
    bool missed = false;
    {
        PictureCache::HeldOnly peek;
        shown = BitmapAdjust::displayImage(bytes, ref, layer, *cache);
        missed = peek.missed();
    }
    // A picture that cannot be made is held as such and shows nothing.
    if (!shown && !missed)
        return std::nullopt;
    if (!shown && isSmall(bytes)) {
        shown = BitmapAdjust::displayImage(bytes, ref, layer, *cache);
        if (!shown)
            return std::nullopt;
    }
    if (!shown) {
        // Not made yet: until it is, the picture held from before the latest edits with
        // them laid on at about the drawn size, else nothing.
        m_drewStandIns = true;
        PictureLevels::request(BitmapAdjust::displayKey(bytes, ref, layer), [bytes, ref, layer, drawn, cache] {
            const std::optional<QImage> made = BitmapAdjust::displayImage(bytes, ref, layer, *cache);
            if (!made)
                return true;
            const int level = PictureLevels::levelFor(made->size(), drawn);
            PictureLevels::level(*made, level, *cache);
            PictureCache::HeldOnly peek;
            const std::optional<QImage> still = BitmapAdjust::displayImage(bytes, ref, layer, *cache);
            return still && PictureLevels::held(*still, level, *cache).has_value();
        });
        return PictureStandIn::afterEdits(bytes, ref, layer, drawn, *cache);
    }
    const int level = PictureLevels::levelFor(shown->size(), drawn);
    if (std::optional<QImage> found = PictureLevels::held(*shown, level, *cache))
        return found;
    if (qint64(shown->width()) * shown->height() <= madeAtOnce)
        return PictureLevels::level(*shown, level, *cache);
    m_drewStandIns = true;
    const QImage picture = *shown;
    PictureLevels::request(QStringLiteral("level|%1|%2").arg(picture.cacheKey()).arg(level), [picture, level, cache] {
        PictureLevels::level(picture, level, *cache);
        return PictureLevels::held(picture, level, *cache).has_value();
    });
    return PictureLevels::standIn(picture, level, *cache);
}

void Renderer::castShadows(const QList<const Drawable*>& shown, const QTransform& pageToDevice, Frame& frame) const
{
    // Shadows are cast for the whole frame before painting, each once, so
    // that tiles share them and later frames find them in the cache.
    QList<const Drawable*> shadowed;
    for (const Drawable* d : shown) {
        if (!d->layer().shadows.isEmpty())
            shadowed.append(d);
    }
    std::vector<std::optional<QList<DrawablePainter::Placed>>> cast(size_t(shadowed.size()));
    const DrawablePainter::Context context = frame.context(m_honorsExportFlags, QTransform());
    parallelPaint(int(shadowed.size()), [&](int i) {
        if (cancelled())
            return;
        cast[size_t(i)] = DrawablePainter::castShadows(*shadowed[i], pageToDevice, context, *m_cache);
    });
    for (qsizetype i = 0; i < shadowed.size(); ++i) {
        if (cast[size_t(i)])
            frame.shadows.insert(shadowed[i], *cast[size_t(i)]);
    }
}

void Renderer::holdContents(const QList<const Drawable*>& shown, const QTransform& pageToDevice, Frame& frame) const
{
    const DrawablePainter::Context context = frame.context(m_honorsExportFlags, QTransform());
    std::vector<std::optional<DrawablePainter::ContentSlot>> slots(size_t(shown.size()));
    parallelFor(int(shown.size()), [&](int i) {
        if (cancelled())
            return;
        slots[size_t(i)] = DrawablePainter::contentSlot(*shown[i], pageToDevice, context);
    });
    // Held contents take at most half of the drawn images' budget, so that a
    // frame never pushes out what it is about to draw; past that, in drawing
    // order, drawables are painted outright.
    QList<qsizetype> slotted;
    QStringList keys;
    qint64 bytes = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const auto& slot = slots[size_t(i)];
        if (!slot)
            continue;
        bytes += qint64(slot->region.width()) * slot->region.height() * 4;
        if (bytes > m_cache->drawnBudget() / 2)
            break;
        slotted.append(i);
        keys.append(slot->key);
    }
    const std::vector<PictureCache::Repeated> found = m_cache->lookUpRepeated(keys);
    QList<const Drawable*> toMake;
    QList<qsizetype> madeSlots;
    for (qsizetype k = 0; k < slotted.size(); ++k) {
        const qsizetype i = slotted[k];
        if (found[size_t(k)].image)
            frame.contents.insert(shown[i], placed(*found[size_t(k)].image, *slots[size_t(i)]));
        else if (found[size_t(k)].repeated)
            toMake.append(shown[i]), madeSlots.append(i);
    }
    // Content met again at the same scale is worth holding from now on.
    prepareForThreads(toMake);
    std::vector<QImage> made(size_t(toMake.size()));
    parallelPaint(int(toMake.size()), [&](int j) {
        if (cancelled())
            return;
        made[size_t(j)] = DrawablePainter::contentImage(*toMake[j], pageToDevice, slots[size_t(madeSlots[j])]->region,
                                                        context);
    });
    for (qsizetype j = 0; j < toMake.size(); ++j) {
        if (made[size_t(j)].isNull())
            continue;
        const DrawablePainter::ContentSlot& slot = *slots[size_t(madeSlots[j])];
        m_cache->insert(slot.key, made[size_t(j)], PictureCache::Pool::drawn);
        frame.contents.insert(toMake[j], placed(made[size_t(j)], slot));
    }
}

void Renderer::draw(const QList<Drawable>& drawables, QPainter& painter, const QRectF& visible) const
{
    if (!painter.isActive())
        return;
    // A large frame on a plain image is drawn in tiles straight into its
    // memory (the painter's own state then plays no part).
    QPaintDevice* device = painter.device();
    if (device && device->devType() == QInternal::Image && !painter.hasClipping()
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1) {
        auto* image = static_cast<QImage*>(device);
        const QRect area = painter.deviceTransform().mapRect(visible).toAlignedRect() & image->rect();
        if (isTileable(*image, area)) {
            const QList<const Drawable*> shown = shownDrawables(drawables, visible, m_honorsExportFlags);
            drawTiles(shown, *image, painter.deviceTransform(), area);
            return;
        }
    }
    painter.save();
    const QTransform pageToWorld = painter.worldTransform();
    painter.resetTransform();
    const QTransform worldToDevice = painter.deviceTransform();
    const QTransform pageToDevice = pageToWorld * worldToDevice;
    QRect area = pageToDevice.mapRect(visible).toAlignedRect();
    if (painter.hasClipping())
        area &= worldToDevice.mapRect(painter.clipBoundingRect()).toAlignedRect();

    const QList<const Drawable*> shown = shownDrawables(drawables, visible, m_honorsExportFlags);
    // Held content is laid over what is there, as painting it would be; a
    // painter with a device pixel ratio paints outright.
    const bool holdsContent =
        worldToDevice.isIdentity() && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
    const Frame frame = prepare(shown, pageToDevice, holdsContent);
    const DrawablePainter::Context context = frame.context(m_honorsExportFlags, worldToDevice);
    GroupLayers::paint(painter, shown, pageToWorld, area, context, unlessCancelled());
    painter.restore();
}

void Renderer::drawInto(const QList<Drawable>& drawables, QImage& target, const QTransform& pageToDevice,
                        const QRectF& visible) const
{
    const QRect area = pageToDevice.mapRect(visible).toAlignedRect() & target.rect();
    if (area.isEmpty() || target.isNull())
        return;
    const QList<const Drawable*> shown = shownDrawables(drawables, visible, m_honorsExportFlags);
    if (isTileable(target, area)) {
        drawTiles(shown, target, pageToDevice, area);
        return;
    }
    const Frame frame = prepare(shown, pageToDevice, true);
    const DrawablePainter::Context context = frame.context(m_honorsExportFlags, QTransform());
    QPainter painter(&target);
    painter.setClipRect(area);
    GroupLayers::paint(painter, shown, pageToDevice, area, context, unlessCancelled());
}

std::function<bool(qsizetype)> Renderer::unlessCancelled() const
{
    if (!m_cancel)
        return {};
    return [this](qsizetype) { return !cancelled(); };
}

void Renderer::prepareShared(const QList<Drawable>& drawables)
{
    QList<const Drawable*> all;
    all.reserve(drawables.size());
    for (const Drawable& d : drawables)
        all.append(&d);
    prepareForThreads(all);
}

void Renderer::prepareShared(const QList<Drawable>& drawables, const std::vector<std::pair<int, int>>& ranges)
{
    QList<const Drawable*> some;
    qsizetype count = 0;
    for (const auto& [first, end] : ranges)
        count += end - first;
    some.reserve(count);
    for (const auto& [first, end] : ranges) {
        for (int i = first; i < end; ++i)
            some.append(&drawables[i]);
    }
    prepareForThreads(some);
}

std::vector<bool> Renderer::sharedBorders(const QList<const Drawable*>& shown, const std::vector<int>& tilesMet,
                                          const QTransform& pageToDevice, const Frame& frame)
{
    // Borders are worth outlining once when many tiles would stroke them, and the
    // drawable is painted, not laid down from held content.
    std::vector<bool> shared(size_t(shown.size()), false);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        shared[size_t(i)] = tilesMet[size_t(i)] >= sharedFrom && !frame.contents.contains(shown[i])
            && SharedBorders::worthSharing(*shown[i], pageToDevice);
    }
    return shared;
}

bool Renderer::isTileable(const QImage& target, const QRect& area)
{
    return qint64(area.width()) * area.height() >= tiledArea
        && (target.format() == QImage::Format_ARGB32_Premultiplied || target.format() == QImage::Format_RGB32);
}

void Renderer::drawTiles(const QList<const Drawable*>& shown, QImage& target, const QTransform& pageToDevice,
                         const QRect& area) const
{
    const Frame frame = prepare(shown, pageToDevice, true);
    DrawablePainter::Context context = frame.context(m_honorsExportFlags, QTransform());
    prepareForThreads(shown);
    // Each tile paints straight into its own part of the target's memory with
    // its own painter; tiles do not overlap, so they need no locking.
    const Strips strips = stripsOf(area);
    const QList<QRect>& tiles = strips.tiles;
    // What each tile meets, worked out once: a tile walks only its own drawables
    // (by their places in `shown`, in drawing order).
    std::vector<std::vector<qsizetype>> met(size_t(tiles.size()));
    std::vector<int> tilesMet(size_t(shown.size()), 0);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        strips.forEachMet(pageToDevice.mapRect(shown[i]->bounds), [&](int t) {
            met[size_t(t)].push_back(i);
            ++tilesMet[size_t(i)];
        });
    }
    const std::vector<bool> shared = sharedBorders(shown, tilesMet, pageToDevice, frame);
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const std::function<bool(qsizetype)> going = unlessCancelled();
    // Drawables whose borders are outlined once for all tiles are painted in runs,
    // so that only one run's outlines are held at a time.
    for (qsizetype begin = 0; begin < shown.size() && !cancelled();) {
        const qsizetype end = runEnd(shown, shared, begin);
        const QList<const Drawable*> run = shown.mid(begin, end - begin);
        const QHash<const Drawable*, SharedBorders::Outlined> outlined = outlineBorders(run, shared, begin, pageToDevice);
        context.borders = outlined.isEmpty() ? nullptr : &outlined;
        parallelPaint(int(tiles.size()), [&](int t) {
            const std::vector<qsizetype>& mine = met[size_t(t)];
            const auto from = std::lower_bound(mine.begin(), mine.end(), begin);
            const auto to = std::lower_bound(from, mine.end(), end);
            if (from == to)
                return;
            QList<const Drawable*> drawn;
            drawn.reserve(to - from);
            for (auto i = from; i != to; ++i)
                drawn.append(shown[*i]);
            const QRect tile = tiles[t];
            QImage view(bits + tile.y() * stride + tile.x() * 4, tile.width(), tile.height(), stride, target.format());
            QPainter painter(&view);
            const QTransform pageToTile = pageToDevice * QTransform::fromTranslate(-tile.x(), -tile.y());
            const QRect local(QPoint(0, 0), tile.size());
            GroupLayers::paint(painter, drawn, pageToTile, local, context, going);
        });
        begin = end;
    }
}

bool Renderer::pathHit(const QPainterPath& path, QPointF point, const QList<Border>& borders, double slop)
{
    if (path.isEmpty() || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return false;
    slop = std::isfinite(slop) ? std::max(0.0, slop) : 0;
    // How far outside the line itself paint reaches.
    double reach = 0;
    for (const Border& border : borders) {
        if (!(border.thickness > 0) || !std::isfinite(border.thickness))
            continue;
        switch (border.position) {
        case BorderPosition::Center:
            reach = std::max(reach, border.thickness / 2);
            break;
        case BorderPosition::Outside:
            reach = std::max(reach, border.thickness);
            break;
        case BorderPosition::Inside:
            break;
        }
    }
    const double near = reach + slop;
    if (!path.controlPointRect().adjusted(-near, -near, near, near).contains(point))
        return false;
    if (path.contains(point))
        return true;
    if (near <= 0)
        return false;
    QPainterPathStroker stroker;
    stroker.setWidth(2 * near);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath band = stroker.createStroke(path);
    band.setFillRule(Qt::WindingFill);
    return band.contains(point);
}

std::optional<Color> textColor(const Layer& layer, const TextRun&)
{
    Color colour = Color::black();
    if (!layer.fills.isEmpty()) {
        const Paint& paint = layer.fills.first().paint;
        if (paint.isSolid())
            colour = paint.color;
        else if (!paint.gradient.stops.isEmpty())
            colour = paint.gradient.stops.first().color;
    }
    if (!std::isfinite(colour.red) || !std::isfinite(colour.green) || !std::isfinite(colour.blue)
        || !std::isfinite(colour.alpha))
        return std::nullopt;
    return colour;
}
