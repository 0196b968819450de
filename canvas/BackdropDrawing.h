#pragma once

#include "core/geometry/Drawable.h"
#include "core/model/Document.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

// The canvas's page content (what lies under its overlays) as plain values, so that it
// can be painted on any thread: a backdrop of a heavy page is drawn off the main
// thread while the view shows what it holds.
namespace BackdropDrawing {

// Everything painting the content needs, copied out of the view.
struct Scene {
    QList<Drawable> drawables; // composed, ready for threads (Renderer::prepareShared)
    PictureTable images;
    QList<QRectF> boards;  // artboard frames in page space
    double boardLine = 1;  // their outline's width in page units (one view point)
    QColor canvas;         // under the page
    QColor divider;        // the artboards' outline
    double scale = 1;      // view points per page unit
};

// Paints the scene over `viewSize` view points whose top-left shows the page point
// `pageOrigin`; the painter maps view points to its device. Pictures not made yet show
// as stand-ins (the renderer never waits for them); true when one did. Once `cancel`
// is set the drawables not begun are passed over.
bool paint(QPainter& painter, const Scene& scene, QSizeF viewSize, QPointF pageOrigin,
           const std::atomic<bool>* cancel = nullptr);

// A backdrop: the page rectangle `covered` painted over `viewSize` view points at
// `ratio` device pixels a view point, into an image of round(viewSize × ratio) pixels
// (at least one each way) that carries that ratio; into `reused` when it has that size and
// format and nothing else shares it (a fresh bitmap is faulted in page by page, tens of
// milliseconds for a window's backdrop on a busy machine). None when the image cannot be
// made or the drawing was cancelled.
struct Drawn {
    QImage image;
    QImage above; // drawLive's: what lies above the moved range (null when nothing does)
    bool standIns = false;
};
std::optional<Drawn> draw(const Scene& scene, const QRectF& covered, QSizeF viewSize, double ratio,
                          const std::atomic<bool>* cancel = nullptr, QImage reused = QImage());

// What lies below and above the moved range of a live gesture, over the view: the
// drawables below painted on the canvas colour, those above on transparency, into images
// of `pixels` carrying `ratio`, `pageToDevice` mapping page space to their pixels. None
// when an image cannot be made or the drawing was cancelled.
struct LiveScene {
    QList<Drawable> below;
    QList<Drawable> above;
    PictureTable images;
    QColor canvas;
};
std::optional<Drawn> drawLive(const LiveScene& scene, QSize pixels, const QTransform& pageToDevice,
                              const QRectF& visible, double ratio, const std::atomic<bool>* cancel = nullptr);

// A drawing under way: its cancel flag, and whether its work returned. Nothing waits for
// it: a drawing cancelled before it started returns at once when its turn comes.
class Job {
public:
    const std::atomic<bool>* flag() const { return &m_cancel; }
    // The drawing stops at its next drawable; its result, if any, goes nowhere.
    void cancel() { m_cancel.store(true); }
    bool finished() const { return m_finished.load(); }

private:
    friend void finish(Job& job);
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
};
using JobHandle = std::shared_ptr<Job>;

// Runs `work` on the global thread pool (where Qt's raster engine paints without
// sharing out its fills) and hands its result to `done` on `context`'s thread; nothing
// reaches `done` once `context` is gone or the job was cancelled. `work` gets the job's
// cancel flag to pass to the drawing; it holds only values and must not touch the view.
// Jobs still under way when the application quits are cancelled then.
JobHandle run(QObject* context, std::function<std::optional<Drawn>(const std::atomic<bool>* cancel)> work,
              std::function<void(const std::optional<Drawn>&)> done);

// Cancels every job under way (the application quits); none is waited for.
void cancelAll();

} // namespace BackdropDrawing
