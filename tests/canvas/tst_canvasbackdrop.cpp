#include "tests/support/TestSupport.h"

#include "app/Palette.h"
#include "canvas/BackdropDrawing.h"
#include "canvas/PageCanvas.h"
#include "core/Workers.h"
#include "core/formats/svg/SVGReader.h"
#include "core/geometry/Compose.h"
#include "core/render/DrawingCost.h"
#include "core/render/PictureCache.h"
#include "tests/app/WindowFixtures.h"
#include "tests/support/CrossingStrokes.h"

#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>

namespace {

// A page of `paths` strokes that each cross the page (2000 x 2000 units).
Page crossingPage(int paths)
{
    const auto read = SVGReader().read(tq::test::crossingStrokesSvg(paths));
    return read.ok() && !read->document.pages.isEmpty() ? read->document.pages.first() : Page();
}

// The page with one more layer on top, as an edit leaves it.
Page edited(Page page)
{
    page.layers.append(windowfixtures::rectangle(QRectF(600, 600, 800, 800), Qt::red, QStringLiteral("Box")));
    return page;
}

// A view of 400 x 300 points fitting the 2000-unit page, not shown (its frames are drawn
// with renderFrame, as a paint event would draw them).
std::unique_ptr<PageCanvas> viewOf(const Page& page)
{
    auto canvas = std::make_unique<PageCanvas>();
    canvas->resize(400, 300);
    canvas->setPage(page);
    canvas->setPageToken(1);
    canvas->setViewport(QPointF(-200, -100), 0.15);
    return canvas;
}

// Every pixel of the frame's top right quarter (the page's, away from the minimap) in
// one colour.
bool onlyColour(const QImage& frame, const QColor& colour)
{
    const QImage pixels = frame.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height() / 2; ++y) {
        for (int x = pixels.width() / 2; x < pixels.width(); ++x) {
            if (pixels.pixel(x, y) != colour.rgba())
                return false;
        }
    }
    return true;
}

// Draws a frame, as the paint event an update asks for would, and tells whether it
// shows the page sharp.
bool settled(PageCanvas& canvas)
{
    canvas.renderFrame();
    return canvas.backdropSettled();
}

} // namespace

class TestCanvasBackdrop : public QObject {
    Q_OBJECT

    const double m_defaultCost = PageCanvas::backgroundCost();
    const Page m_heavy = crossingPage(40);

    // The frame a view draws in its paint pass once the backdrop of `page` is drawn there
    // and then, whatever its weight. The drawn images of earlier frames go first: a frame
    // lays down content it met before from images it held, which may differ from painting
    // it by a unit here and there.
    QImage drawnInTheFrame(const Page& page)
    {
        PictureCache::shared().clear();
        PageCanvas::setBackgroundCost(std::numeric_limits<double>::infinity());
        auto canvas = viewOf(page);
        const QImage frame = canvas->renderFrame().copy();
        PageCanvas::setBackgroundCost(1);
        return frame;
    }

private Q_SLOTS:
    void init()
    {
        PageCanvas::setSettleDelayMs(100);
        // Every backdrop of these tests counts as heavy unless a test says otherwise.
        PageCanvas::setBackgroundCost(1);
    }
    void cleanup() { PageCanvas::setBackgroundCost(m_defaultCost); }

    void heavyPageIsDrawnOffTheFrameCoarseThenSharp()
    {
        QCOMPARE(m_heavy.layers.size(), 40);
        const QImage expected = drawnInTheFrame(m_heavy);
        PictureCache::shared().clear();
        auto canvas = viewOf(m_heavy);
        // The first frame draws nothing of the page itself: it asks for the drawing and
        // shows the canvas meanwhile.
        const QImage first = canvas->renderFrame().copy();
        QVERIFY(canvas->drawingBackdrop());
        QCOMPARE(canvas->backdropBuilds(), 0);
        QVERIFY(canvas->backdrop().isNull());
        QVERIFY(onlyColour(first, Palette::canvas().resolve(canvas->palette())));
        QTRY_VERIFY_WITH_TIMEOUT(settled(*canvas), 60000);
        // A coarse stand-in came first, then the sharp backdrop, which frames show exactly
        // as a backdrop drawn in the frame.
        QCOMPARE(canvas->standInBuilds(), 1);
        QCOMPARE(canvas->backdropBuilds(), 1);
        QVERIFY(!canvas->backdropCoarse());
        QCOMPARE(canvas->renderFrame(), expected);
    }

    void coarseStandInShowsThePageStretched()
    {
        auto canvas = viewOf(m_heavy);
        canvas->renderFrame();
        QTRY_VERIFY_WITH_TIMEOUT(canvas->standInBuilds() > 0, 60000);
        const QImage shown = canvas->renderFrame().copy();
        QVERIFY(!onlyColour(shown, Palette::canvas().resolve(canvas->palette())));
        // Drawn at an eighth of the sharp one's pixels each way at most.
        if (canvas->backdropCoarse())
            QVERIFY(canvas->backdrop().width() * 7 < canvas->width() * 1.5);
    }

    void anEditCancelsTheDrawingUnderWay()
    {
        const Page after = edited(m_heavy);
        auto canvas = viewOf(m_heavy);
        canvas->renderFrame();
        QVERIFY(canvas->drawingBackdrop());
        canvas->setPage(after);
        canvas->setRevision(1);
        canvas->renderFrame();
        QVERIFY(canvas->drawingBackdrop());
        QTRY_VERIFY_WITH_TIMEOUT(settled(*canvas), 60000);
        // Only the drawing of the page as it is now landed: the box shows.
        QCOMPARE(canvas->backdropBuilds(), 1);
        const QPoint box = canvas->pageToView().map(QPointF(1000, 1000)).toPoint();
        QCOMPARE(canvas->renderFrame().pixelColor(box), QColor(Qt::red));
    }

    void zoomingWaitsForTheZoomToSettle()
    {
        auto canvas = viewOf(m_heavy);
        canvas->renderFrame();
        QTRY_VERIFY_WITH_TIMEOUT(!canvas->backdrop().isNull(), 60000);
        // A zoom step stretches what is held; the drawing waits until zooming settles.
        canvas->zoom(canvas->scale() * 1.2, QPointF(1000, 1000));
        canvas->renderFrame();
        QVERIFY(!canvas->drawingBackdrop());
        QVERIFY(canvas->settlePending());
        canvas->zoom(canvas->scale() * 1.2, QPointF(1000, 1000));
        canvas->renderFrame();
        QVERIFY(!canvas->drawingBackdrop());
        QTRY_VERIFY_WITH_TIMEOUT(settled(*canvas), 60000);
        QCOMPARE(canvas->backdropScale(), canvas->scale());
    }

    void panningPastTheBackdropDrawsTheNewArea()
    {
        auto canvas = viewOf(m_heavy);
        canvas->renderFrame();
        QTRY_VERIFY_WITH_TIMEOUT(settled(*canvas), 60000);
        const int builds = canvas->backdropBuilds();
        canvas->setViewport(canvas->origin() + QPointF(1500, 0), canvas->scale());
        canvas->renderFrame();
        QVERIFY(canvas->drawingBackdrop());
        QTRY_VERIFY_WITH_TIMEOUT(settled(*canvas), 60000);
        QCOMPARE(canvas->backdropBuilds(), builds + 1);
        QVERIFY(canvas->backdropRect().contains(canvas->visibleArea()));
    }

    void closingTheViewMidDrawingStopsIt()
    {
        auto canvas = viewOf(crossingPage(2000));
        // A page this heavy is composed on the pool first; the drawing starts once it lands.
        QTRY_VERIFY_WITH_TIMEOUT(!canvas->compositionPending(), 60000);
        canvas->renderFrame();
        QVERIFY(canvas->drawingBackdrop());
        QPointer<PageCanvas> gone(canvas.get());
        // Taking the view apart cancels its drawing (which stops within a drawable); nothing
        // of the drawing reaches the view afterwards.
        canvas.reset();
        QVERIFY(gone.isNull());
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        // Another view draws as ever.
        auto next = viewOf(m_heavy);
        next->renderFrame();
        QTRY_VERIFY_WITH_TIMEOUT(settled(*next), 60000);
    }

    // Closing a view never waits for its drawing work: a backdrop drawing queued behind a
    // busy shared pool is left to return in its own time, and reaches nothing.
    void closingTheViewNeverWaitsForItsDrawing()
    {
        auto canvas = viewOf(m_heavy);
        // Small enough that no fill of its frame is shared out over the pool held below.
        canvas->resize(120, 90);
        auto busy = std::make_unique<tq::test::PoolHold>(Workers::pool(Workers::Pool::shared));
        canvas->renderFrame();
        QVERIFY(canvas->drawingBackdrop());
        // Only against a hang: lets the pool go after a while when the close waits for it.
        std::atomic<bool> closed = false;
        std::atomic<bool> letGo = false;
        std::thread watch([&] {
            for (int i = 0; i < 200 && !closed.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!closed.load()) {
                letGo = true;
                busy->release();
            }
        });
        canvas.reset();
        closed = true;
        watch.join();
        QVERIFY2(!letGo.load(), "the close waited for work queued behind the busy pool");
        busy.reset();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        // Another view draws as ever.
        auto next = viewOf(m_heavy);
        next->renderFrame();
        QTRY_VERIFY_WITH_TIMEOUT(settled(*next), 60000);
    }

    // A move on a heavy page: what lies below and above the moved layer is drawn off the
    // main thread while the backdrop from before stands in with the layer drawn over it;
    // then the frames are those of a light page's move.
    void aMoveOnAHeavyPageDrawsItsLayersOffTheFrame()
    {
        const QString moved = m_heavy.layers.at(20).id;
        const auto dragged = [&](PageCanvas& canvas) {
            canvas.setSelected({moved});
            const QPointF at = canvas.pageToView().map(canvas.frameOf(moved, m_heavy.layers, QTransform())->center());
            const auto send = [&](QEvent::Type type, QPointF view, Qt::MouseButtons held) {
                QMouseEvent event(type, view, canvas.mapToGlobal(view),
                                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
                QCoreApplication::sendEvent(&canvas, &event);
            };
            send(QEvent::MouseButtonPress, at, Qt::LeftButton);
            send(QEvent::MouseMove, at + QPointF(30, 20), Qt::LeftButton);
        };
        // As on a light page.
        PictureCache::shared().clear();
        PageCanvas::setBackgroundCost(std::numeric_limits<double>::infinity());
        auto light = viewOf(m_heavy);
        light->renderFrame();
        dragged(*light);
        QVERIFY(light->liveGesture().has_value());
        const QImage expected = light->renderFrame().copy();
        QVERIFY(!light->drawingLiveLayers());

        // The page counts as heavy, the moved stroke as light enough to draw every frame.
        const QList<Drawable> drawables = Compose::flatten(m_heavy.layers);
        const double page = DrawingCost::of(drawables, QRectF(-5000, -5000, 12000, 12000), 0.15);
        PageCanvas::setBackgroundCost(page / 4);
        QVERIFY(DrawingCost::of(drawables.mid(20, 1), QRectF(-5000, -5000, 12000, 12000), 0.15) < page / 4);
        PictureCache::shared().clear();
        auto canvas = viewOf(m_heavy);
        QTRY_VERIFY_WITH_TIMEOUT(settled(*canvas), 60000);
        const QImage before = canvas->renderFrame().copy();
        dragged(*canvas);
        const QImage standIn = canvas->renderFrame().copy();
        QVERIFY(canvas->drawingLiveLayers());
        // The backdrop from before the move shows under the moved layer.
        QVERIFY(standIn != before);
        QTRY_VERIFY_WITH_TIMEOUT(!canvas->drawingLiveLayers(), 60000);
        const QImage frame = canvas->renderFrame().copy();
        QCOMPARE(frame.size(), expected.size());
        int off = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb a = frame.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                off += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))}) > 3;
            }
        }
        QCOMPARE(off, 0);
    }

    void lightPagesAreDrawnInTheFrame()
    {
        PageCanvas::setBackgroundCost(m_defaultCost);
        auto canvas = viewOf(crossingPage(3));
        canvas->renderFrame();
        QVERIFY(!canvas->drawingBackdrop());
        QCOMPARE(canvas->backdropBuilds(), 1);
        QCOMPARE(canvas->standInBuilds(), 0);
        QVERIFY(canvas->backdropSettled());
    }

    // A light page drawn again after an edit is drawn over the bitmap held, which nothing
    // else shares, rather than a fresh one; nothing of the state before shows through.
    // One that something else still holds is left to it.
    void anEditOfALightPageIsDrawnOverTheHeldBitmap()
    {
        PageCanvas::setBackgroundCost(m_defaultCost);
        Page before = edited(crossingPage(3));
        auto canvas = viewOf(before);
        canvas->renderFrame();
        QCOMPARE(canvas->backdropBuilds(), 1);
        const auto bitmap = [&canvas] { return canvas->backdrop().cacheKey() >> 32; };
        const qint64 first = bitmap();
        const QPoint box = canvas->pageToView().map(QPointF(1000, 1000)).toPoint();
        QCOMPARE(canvas->renderFrame().pixelColor(box), QColor(Qt::red));

        Page after = before;
        after.layers.removeAt(after.layers.size() - 1);
        canvas->setPage(after);
        canvas->setRevision(1);
        canvas->renderFrame();
        QCOMPARE(canvas->backdropBuilds(), 2);
        QCOMPARE(bitmap(), first);
        const QColor bare = canvas->renderFrame().pixelColor(box);
        QVERIFY(bare != QColor(Qt::red));
        QCOMPARE(bare, drawnInTheFrame(after).pixelColor(box));

        const QImage kept = canvas->backdrop();
        canvas->setPage(before);
        canvas->setRevision(2);
        QTRY_VERIFY(settled(*canvas)); // the added layer is composed first
        QCOMPARE(canvas->backdropBuilds(), 3);
        QVERIFY(bitmap() != first);
        QCOMPARE(kept.cacheKey() >> 32, first);
        QCOMPARE(canvas->renderFrame().pixelColor(box), QColor(Qt::red));
    }

    // A backdrop drawing runs on the shared pool, never on Qt's global pool: the raster
    // engine shares the main thread's long fills out over that pool and waits for them.
    void drawingsRunOnTheSharedPool()
    {
        QObject context;
        std::atomic<bool> onQts = true;
        std::atomic<bool> onShared = false;
        bool done = false;
        BackdropDrawing::run(
            &context,
            [&](const std::atomic<bool>*) -> std::optional<BackdropDrawing::Drawn> {
                onQts = QThreadPool::globalInstance()->contains(QThread::currentThread());
                onShared = Workers::pool(Workers::Pool::shared).contains(QThread::currentThread());
                return std::nullopt;
            },
            [&](const std::optional<BackdropDrawing::Drawn>&) { done = true; });
        QVERIFY(tq::test::waitUntil([&] { return done; }, 30000));
        QVERIFY(!onQts.load());
        QVERIFY(onShared.load());
    }

    // A large view's frame is painted while drawings hold every thread of the shared pool:
    // the raster engine's pieces of its fills never wait for them.
    void aFrameIsPaintedWhileDrawingsHoldTheSharedPool()
    {
        PageCanvas::setBackgroundCost(m_defaultCost);
        // A light page whose translucent square covers the view: its fill is shared out.
        Page page = crossingPage(3);
        page.layers.append(windowfixtures::rectangle(QRectF(0, 0, 2000, 2000), QColor(255, 0, 0, 128), QStringLiteral("Veil")));
        auto canvas = viewOf(page);
        canvas->resize(1600, 1000);
        canvas->setViewport(QPointF(100, 100), 1);
        auto busy = std::make_unique<tq::test::PoolHold>(Workers::pool(Workers::Pool::shared));
        // Only against a hang: lets the pool go after a while when the frame waits for it.
        std::atomic<bool> painted = false;
        std::atomic<bool> letGo = false;
        std::thread watch([&] {
            for (int i = 0; i < 200 && !painted.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!painted.load()) {
                letGo = true;
                busy->release();
            }
        });
        const QImage frame = canvas->renderFrame().copy();
        painted = true;
        watch.join();
        QVERIFY2(!letGo.load(), "the frame waited for the drawings holding the shared pool");
        QVERIFY(canvas->backdropSettled());
        QVERIFY(!frame.isNull());
    }
};

TQ_TEST_MAIN(TestCanvasBackdrop)
#include "tst_canvasbackdrop.moc"
