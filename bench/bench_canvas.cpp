#include "bench/support/ProcessTime.h"
#include "canvas/BackdropDrawing.h"
#include "canvas/PageCanvas.h"
#include "core/formats/svg/SVGReader.h"
#include "core/geometry/Compose.h"
#include "core/render/DrawingCost.h"
#include "core/render/Renderer.h"
#include "tests/support/CrossingStrokes.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <limits>

namespace {

// A page of `count` shapes (boxes and ellipses with fills, every other one with a
// border, some text, some translucent or turned) and 20 photos of 1000 x 750.
struct CanvasScene {
    Page page{QStringLiteral("canvas")};
    PictureTable pictures;
    QString pressedID;

    explicit CanvasScene(int count)
    {
        QRandomGenerator random(7);
        const auto any = [&] { return Color{random.generateDouble(), random.generateDouble(), random.generateDouble(), 1}; };
        for (int i = 0; i < count; ++i) {
            const QSizeF size(16 + random.bounded(150.0), 16 + random.bounded(110.0));
            Layer layer;
            if (i % 12 == 11) {
                TextRun run;
                run.string = QStringLiteral("Caption %1").arg(i);
                run.fontName = QStringLiteral("DejaVuSans");
                run.size = 11 + i % 14;
                layer = Layer(LayerKind::makeText(run));
            } else {
                QPainterPath outline;
                if (i % 3)
                    outline.addRect(QRectF(QPointF(0, 0), size));
                else
                    outline.addEllipse(QRectF(QPointF(0, 0), size));
                layer = Layer(LayerKind::makePath(VectorPath::fromPainterPath(outline)));
                if (i % 2)
                    layer.borders.append(Border{any(), double(1 + i % 4), BorderPosition(i % 3), {}});
            }
            layer.fills.append(Fill{Paint::solid(any()), 1});
            layer.frame = QRectF(QPointF(random.bounded(2000.0) - 60, random.bounded(1150.0) - 40), size);
            layer.rotation = i % 5 == 0 ? random.bounded(90.0) : 0;
            layer.opacity = i % 9 == 0 ? 0.7 : 1;
            page.layers.append(layer);
        }
        for (int i = 0; i < 20; ++i) {
            QImage photo(1000, 750, QImage::Format_RGB32);
            photo.fill(QColor::fromHsv(i * 18, 160, 200));
            QPainter painter(&photo);
            for (int k = 0; k < 60; ++k)
                painter.fillRect(QRectF(random.bounded(1000), random.bounded(750), 50, 40), QColor::fromHsv(k * 6, 200, 120));
            painter.end();
            const QString key = QStringLiteral("images/%1-1.png").arg(i);
            pictures.insert(key, *Renderer::png(photo));
            Layer layer(LayerKind::makeImage(key));
            layer.frame = QRectF(random.bounded(1700.0), random.bounded(880.0), 200, 150);
            page.layers.insert(int(random.bounded(page.layers.size())), layer);
        }
        // The layer a live move drags: one in the middle of the stack.
        Layer moved = page.layers[page.layers.size() / 2];
        pressedID = moved.id;
    }
};

const CanvasScene& scene(int count)
{
    static const CanvasScene twoThousand(2000);
    static const CanvasScene tenThousand(10000);
    return count == 2000 ? twoThousand : tenThousand;
}

// A canvas of 1920 x 1080 view points showing the scene at scale 1. Its frames draw the
// backdrop themselves, however heavy, so that what they cost is what is measured.
std::unique_ptr<PageCanvas> canvasFor(const CanvasScene& built)
{
    PageCanvas::setBackgroundCost(std::numeric_limits<double>::infinity());
    auto canvas = std::make_unique<PageCanvas>();
    canvas->resize(1920, 1080);
    canvas->setImages(built.pictures);
    canvas->setPage(built.page);
    canvas->setPageToken(1);
    canvas->setViewport(QPointF(0, 0), 1);
    return canvas;
}

void send(PageCanvas& canvas, QEvent::Type type, QPointF page, Qt::MouseButtons buttons)
{
    const QPointF at = canvas.pageToView().map(page);
    QMouseEvent event(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas, &event);
}

} // namespace

// A frame while the backdrop is held (the view did not move).
static void BM_CanvasWarmFrame(benchmark::State& state)
{
    auto canvas = canvasFor(scene(2000));
    canvas->renderFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(canvas->renderFrame().constBits());
}
BENCHMARK(BM_CanvasWarmFrame)->Unit(benchmark::kMillisecond);

// Panning inside the backdrop: the frame is a blit of the held bitmap.
static void BM_CanvasPanInsideBackdrop(benchmark::State& state)
{
    auto canvas = canvasFor(scene(2000));
    canvas->renderFrame();
    int step = 0;
    for (auto _ : state) {
        ++step;
        canvas->setViewport(QPointF(step % 40, step % 30), 1);
        benchmark::DoNotOptimize(canvas->renderFrame().constBits());
    }
}
BENCHMARK(BM_CanvasPanInsideBackdrop)->Unit(benchmark::kMillisecond);

// An edit arrives: the page is composed again and the backdrop drawn afresh; "cost" is
// its measure in DrawingCost::of.
static void BM_CanvasBackdropRebuildAfterEdit(benchmark::State& state)
{
    auto canvas = canvasFor(scene(2000));
    canvas->renderFrame();
    const QRectF visible = canvas->visibleArea();
    state.counters["cost"] = DrawingCost::of(canvas->composed(), visible.adjusted(-visible.width() / 4,
        -visible.height() / 4, visible.width() / 4, visible.height() / 4), canvas->scale());
    tq::bench::ProcessTime cpu(state);
    int revision = 0;
    for (auto _ : state) {
        canvas->setRevision(++revision);
        benchmark::DoNotOptimize(canvas->renderFrame().constBits());
    }
}
BENCHMARK(BM_CanvasBackdropRebuildAfterEdit)->Unit(benchmark::kMillisecond);

// Each pointer step of a live move of one selected layer, with its frame.
static void BM_CanvasLiveMoveFrame(benchmark::State& state)
{
    const CanvasScene& built = scene(2000);
    auto canvas = canvasFor(built);
    const Layer* pressed = built.page.find(built.pressedID);
    const QPointF start = pressed->frame.center();
    canvas->setSelected({built.pressedID});
    canvas->renderFrame();
    send(*canvas, QEvent::MouseButtonPress, start, Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        ++step;
        send(*canvas, QEvent::MouseMove, start + QPointF(step % 200, step % 120), Qt::LeftButton);
        benchmark::DoNotOptimize(canvas->renderFrame().constBits());
    }
    send(*canvas, QEvent::MouseButtonRelease, start, Qt::NoButton);
}
BENCHMARK(BM_CanvasLiveMoveFrame)->Unit(benchmark::kMillisecond);

namespace {

// Every 200th layer of the 10,000: 50 selected layers spread over the page.
QSet<QString> fiftySelected(const CanvasScene& built)
{
    QSet<QString> ids;
    for (int i = 0; i < built.page.layers.size() && ids.size() < 50; i += 200)
        ids.insert(built.page.layers[i].id);
    return ids;
}

} // namespace

// A pointer move without a button over 10,000 layers with 50 selected, with the
// questions a cursor asks: handle, rotate zone and layer under the pointer.
static void BM_CanvasHoverOver10k(benchmark::State& state)
{
    const CanvasScene& built = scene(10000);
    auto canvas = canvasFor(built);
    canvas->setSelected(fiftySelected(built));
    int step = 0;
    for (auto _ : state) {
        const QPointF p((step * 37) % 1900, (step * 23) % 1060);
        ++step;
        send(*canvas, QEvent::MouseMove, p, Qt::NoButton);
        benchmark::DoNotOptimize(canvas->handleUnder(p));
        benchmark::DoNotOptimize(canvas->rotateCornerUnder(p));
        benchmark::DoNotOptimize(canvas->layerHit(p));
    }
}
BENCHMARK(BM_CanvasHoverOver10k)->Unit(benchmark::kMicrosecond);

// One pointer step of moving 50 selected layers over 10,000 (snapping included).
static void BM_CanvasMoveStepOver10k(benchmark::State& state)
{
    const CanvasScene& built = scene(10000);
    auto canvas = canvasFor(built);
    const QSet<QString> selected = fiftySelected(built);
    canvas->setSelected(selected);
    const QPointF start = canvas->frameOf(*selected.begin(), built.page.layers, QTransform())->center();
    const std::optional<Layer> under = canvas->layerHit(start);
    canvas->setSelected(under ? selected + QSet<QString>{under->id} : selected);
    send(*canvas, QEvent::MouseButtonPress, start, Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        ++step;
        send(*canvas, QEvent::MouseMove, start + QPointF(step % 300, step % 170), Qt::LeftButton);
    }
    send(*canvas, QEvent::MouseButtonRelease, start, Qt::NoButton);
}
BENCHMARK(BM_CanvasMoveStepOver10k)->Unit(benchmark::kMicrosecond);

// One pointer step of a resize by the south-east handle (the moved layers are scaled
// on a copy of the page and composed afresh), with 50 of 10,000 layers selected and
// with the whole 2,000-layer page selected.
static void BM_CanvasResizeStep(benchmark::State& state)
{
    const bool everything = state.range(0) != 0;
    const CanvasScene& built = scene(everything ? 2000 : 10000);
    auto canvas = canvasFor(built);
    QSet<QString> selected = fiftySelected(built);
    if (everything) {
        for (const Layer& layer : built.page.layers)
            selected.insert(layer.id);
    }
    canvas->setSelected(selected);
    const QPointF corner = canvas->selectionBounds()->bottomRight();
    send(*canvas, QEvent::MouseButtonPress, corner, Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        ++step;
        send(*canvas, QEvent::MouseMove, corner + QPointF(1 + step % 300, 1 + step % 170), Qt::LeftButton);
    }
    send(*canvas, QEvent::MouseButtonRelease, corner, Qt::NoButton);
}
BENCHMARK(BM_CanvasResizeStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A marquee dragged over the whole 10,000-layer page and let go: the layers it hits.
static void BM_CanvasMarqueeOver10k(benchmark::State& state)
{
    const CanvasScene& built = scene(10000);
    auto canvas = canvasFor(built);
    canvas->setViewport(QPointF(-300, -300), 0.5);
    qsizetype hits = 0;
    canvas->onMarquee = [&](const QRectF& rect, bool) { hits = built.page.marqueeHits(rect).size(); };
    canvas->contentBounds(); // worked out once per page, before the first press
    for (auto _ : state) {
        send(*canvas, QEvent::MouseButtonPress, QPointF(-250, -250), Qt::LeftButton);
        send(*canvas, QEvent::MouseMove, QPointF(1000, 600), Qt::LeftButton);
        send(*canvas, QEvent::MouseMove, QPointF(2300, 1300), Qt::LeftButton);
        send(*canvas, QEvent::MouseButtonRelease, QPointF(2300, 1300), Qt::NoButton);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_CanvasMarqueeOver10k)->Unit(benchmark::kMillisecond);

// A backdrop of the heavy drawing of 5,000 crossing strokes, as a window of 1440 x 900
// view points fitting it draws it off the main thread: the sharp backdrop (range 1)
// and coarse stand-ins (range 4 and 8: a quarter and an eighth of its pixels each
// way). "cpu_all_ms" is the CPU time over all threads.
static void BM_CanvasCrossingStrokesBackdrop(benchmark::State& state)
{
    const auto read = SVGReader().read(tq::test::crossingStrokesSvg(5000));
    if (!read.ok()) {
        state.SkipWithError("the drawing did not read");
        return;
    }
    BackdropDrawing::Scene scene;
    scene.drawables = Compose::flatten(read->document.pages.first().layers);
    Renderer::prepareShared(scene.drawables);
    scene.scale = 0.42;
    scene.canvas = Qt::lightGray;
    const QSizeF view(1440 * 1.5, 900 * 1.5);
    const QRectF covered(QPointF(-700, -600), view / scene.scale);
    const double ratio = 1.0 / double(state.range(0));
    state.counters["cost"] = DrawingCost::of(scene.drawables, covered, scene.scale * ratio);
    tq::bench::ProcessTime cpu(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(BackdropDrawing::draw(scene, covered, view, ratio));
}
BENCHMARK(BM_CanvasCrossingStrokesBackdrop)->Arg(1)->Arg(4)->Arg(8)->ArgName("coarseness")->UseRealTime()->Unit(benchmark::kMillisecond);
