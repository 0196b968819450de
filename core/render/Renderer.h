#pragma once

#include "core/geometry/Drawable.h"
#include "core/model/Color.h"
#include "core/model/Page.h"
#include "core/render/PictureCache.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTransform>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// Draws drawables (Compose::flatten's output) into a QPainter, renders pages
// into pictures and encodes pictures. One read-only walk of the drawables: the
// renderer never changes the model. Decoded and adjusted pictures come from a
// PictureCache that outlives the renderer (a renderer is made for each draw).
//
// Units: drawables are in page units; the painter's transform maps page space
// to device pixels. Thread: a renderer may be used from one thread at a time;
// large frames are split into tiles drawn on the thread pool. The static
// members are pure and safe on any thread.
class Renderer {
public:
    // Picture bytes by picture key, as the document source holds them.
    using Pictures = QHash<QString, QByteArray>;

    // `images` are the document's pictures by picture key. `background`, when
    // given, fills what `render` draws first. With `honorsExportFlags` layers
    // marked as left out of exports are not drawn and an artboard's background
    // is drawn only when it is to be included in exports.
    Renderer(Pictures images, std::optional<Color> background, bool honorsExportFlags,
             PictureCache& cache = PictureCache::shared());

    // An immediate renderer never waits for a picture to be decoded, shaped or
    // averaged down to its drawn size: it draws what the cache holds at once (a
    // level near the one wanted, the picture itself sampled, a picture just edited
    // as PictureStandIn makes it from the one before, or nothing while it is not
    // decoded yet), asks PictureLevels for the rest and says so through
    // drewStandIns(); PictureLevels' watchers hear when it is held. For live frames
    // only: exports and files want the exact picture and wait for it (the default).
    void setImmediate(bool immediate) { m_immediate = immediate; }
    // Whether a draw since this renderer was made showed a stand-in for a picture.
    bool drewStandIns() const { return m_drewStandIns; }
    // Once `*cancel` is set (from any thread) the draws under way pass over the
    // drawables they have not begun, leaving the target partly drawn: for drawings
    // whose result is no longer wanted. The flag must outlive the draws.
    void setCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }

    // Paints the drawables, bottom first, skipping those whose bounds miss
    // `visible` (page space). The painter's transform must map page space to
    // device pixels. When the painter draws into a QImage without a clip, large
    // areas are drawn as tiles in parallel straight into that image. The
    // background is not painted here.
    void draw(const QList<Drawable>& drawables, QPainter& painter, const QRectF& visible) const;

    // Works out on the calling thread what drawing would otherwise work out lazily
    // inside data that copies of the drawables share (their paths' bounds, their
    // clips' paint form). Drawables are handed to other threads after this, so that
    // draws on several threads at once only read that data.
    static void prepareShared(const QList<Drawable>& drawables);
    // The same for the drawables in the ranges [first, end) only.
    static void prepareShared(const QList<Drawable>& drawables, const std::vector<std::pair<int, int>>& ranges);

    // Paints the drawables into `target`, `pageToDevice` mapping page space to
    // its pixels, in parallel tiles when it is large.
    void drawInto(const QList<Drawable>& drawables, QImage& target, const QTransform& pageToDevice,
                  const QRectF& visible) const;

    // A picture of the page (premultiplied ARGB32): its layers flattened with
    // `adjusting` and `live` as Compose::flatten takes them, over `bounds` (page
    // space; none = everything the page shows), scaled so that the longer side
    // is `maxDimension` pixels (rounded) and the other in proportion, at least
    // one pixel. None when there is nothing to show or the picture would be
    // larger than maxPixels.
    std::optional<QImage> render(const Page& page, double maxDimension, const std::optional<QRectF>& bounds,
                                 const QSet<QString>& adjusting = {}, const QTransform& live = {}) const;
    // The same for a page already flattened.
    std::optional<QImage> render(const QList<Drawable>& drawables, double maxDimension,
                                 const std::optional<QRectF>& bounds) const;
    // The picture `render` draws into over `area` (page space): its longer side
    // `maxDimension` pixels, the other in proportion, filled with the background, and the
    // transform from page space to its pixels. None where `render` gives none for that size.
    struct Target {
        QImage image;
        QTransform pageToDevice;
        QRectF area; // normalized
    };
    std::optional<Target> target(double maxDimension, const QRectF& area) const;
    // What the drawables show: the union of their bounds (those left out of exports left
    // out too when the renderer honours the flags). Null when nothing shows.
    QRectF shownBounds(const QList<Drawable>& drawables) const;

    static constexpr qint64 maxPixels = 256'000'000;

    // Whether a point hits an outline drawn with these borders: inside the path
    // (its own fill rule), or within `slop` of the stroke the borders paint
    // (half the thickness each side of the line for a centred border, the whole
    // thickness outside for an outside border). All in one space (page units).
    // What the page draws, strokes and shadows included: the union of its drawables'
    // bounds (layers left out of exports left out too when `honorsExportFlags`).
    static QRectF drawnBounds(const Page& page, bool honorsExportFlags);
    static bool pathHit(const QPainterPath& path, QPointF point, const QList<Border>& borders, double slop);

    // PNG bytes of the image, or none when it is null or cannot be encoded.
    static std::optional<QByteArray> png(const QImage& image);

    struct ShrunkPNG {
        QByteArray data;
        double scale = 1; // 1 when encoded at the image's own size, below 1 when shrunk
    };

    // PNG bytes of at most `under` bytes: the image at its own size when that
    // fits, otherwise scaled down (both sides by the returned scale) until it
    // does. None when the image is null, the limit is not positive, or not even
    // a single pixel fits.
    static std::optional<ShrunkPNG> png(const QImage& image, qint64 under);

    // JPEG bytes at `quality` from 0 (smallest) to 1 (best). JPEG has no alpha:
    // translucent pixels are laid over white first. None when the image is null.
    static std::optional<QByteArray> jpeg(const QImage& image, double quality);

private:
    struct Frame;
    Frame prepare(const QList<const Drawable*>& shown, const QTransform& pageToDevice, bool holdsContent) const;
    std::optional<QImage> pictureAtOnce(const Drawable& d, const QTransform& pageToDevice) const;
    void castShadows(const QList<const Drawable*>& shown, const QTransform& pageToDevice, Frame& frame) const;
    void holdContents(const QList<const Drawable*>& shown, const QTransform& pageToDevice, Frame& frame) const;
    static bool isTileable(const QImage& target, const QRect& area);
    static std::vector<bool> sharedBorders(const QList<const Drawable*>& shown, const std::vector<int>& tilesMet,
                                           const QTransform& pageToDevice, const Frame& frame);
    void drawTiles(const QList<const Drawable*>& shown, QImage& target, const QTransform& pageToDevice,
                   const QRect& area) const;

    Pictures m_images;
    std::optional<Color> m_background;
    bool m_honorsExportFlags;
    PictureCache* m_cache;
    bool m_immediate = false;
    mutable bool m_drewStandIns = false;
    const std::atomic<bool>* m_cancel = nullptr;
    bool cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }
    // What GroupLayers::paint takes to pass over everything once cancelled; none without a flag.
    std::function<bool(qsizetype)> unlessCancelled() const;
};

// The colour a text layer's letters show in: its first fill's colour (the
// first stop of a gradient), black when it has no fills. None when the colour
// has no finite components.
std::optional<Color> textColor(const Layer& layer, const TextRun& run);
