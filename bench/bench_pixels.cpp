#include "canvas/PageCanvas.h"
#include "core/render/PictureLevels.h"
#include "core/render/Renderer.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <numeric>

namespace {

// CPU time of the calling thread in milliseconds: what a frame cost the main thread,
// which the machine's load does not stretch as it stretches the wall time.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// A photo of 4000 x 3000 pixels on a page, shown in a canvas of 1920 x 1080 view points,
// with the brush tool and the photo selected.
struct PhotoCanvas {
    std::unique_ptr<PageCanvas> canvas = std::make_unique<PageCanvas>();
    QString id;

    PhotoCanvas()
    {
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(QColor(200, 150, 90));
        QPainter painter(&photo);
        for (int k = 0; k < 400; ++k)
            painter.fillRect(QRectF((k * 97) % 3900, (k * 61) % 2900, 100, 80), QColor::fromHsv(k % 360, 200, 150));
        painter.end();
        static const QByteArray bytes = *Renderer::png(photo);
        const QString key = QStringLiteral("images/1-1.png");
        Layer layer(LayerKind::makeImage(key));
        layer.frame = QRectF(0, 0, 1600, 1200);
        id = layer.id;
        Page page(QStringLiteral("photo"));
        page.layers.append(layer);
        canvas->resize(1920, 1080);
        canvas->setImages({{key, bytes}});
        canvas->setPage(page);
        canvas->setPageToken(1);
        canvas->setSelected({id});
        canvas->setViewport(QPointF(0, 0), 0.9);
        canvas->setBrushSettings(12, 0.3, Color{0, 0.4, 1, 1});
    }

    // Frames drawn until the photo shows as it is, made at the size it is drawn (as it
    // is long before anyone strokes it).
    void ready()
    {
        for (int round = 0; round < 1000; ++round) {
            canvas->renderFrame();
            if (!canvas->drawsStandIns())
                return;
            while (PictureLevels::busy())
                QThread::msleep(1);
            QCoreApplication::processEvents();
        }
    }

    // The stroke just let go, added to the photo's layer as the store adds it (the
    // canvas's brush settings), and the page pushed as the bridge pushes it.
    void commit(const QList<QPointF>& points)
    {
        Page page = *canvas->page();
        page.updateLayer(id, [&](Layer& layer) {
            layer.eraseStrokes.append(EraseStroke::ofPoints(points, 12, 0.3, Color{0, 0.4, 1, 1}));
        });
        canvas->setPage(page);
        canvas->setRevision(canvas->revision() + 1);
    }

    void send(QEvent::Type type, QPointF page)
    {
        const QPointF at = canvas->pageToView().map(page);
        QMouseEvent event(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(canvas.get(), &event);
    }
};

} // namespace

// One pointer step of a brush stroke on the photo with its frame: the stroke is drawn
// over held bitmaps of the view, never by re-applying the photo's strokes. A frame at
// 60 per second has 16.7 ms.
static void BM_BrushStrokeFrame(benchmark::State& state)
{
    PhotoCanvas photo;
    photo.canvas->setTool(PageCanvas::Tool::brush);
    photo.ready();
    photo.send(QEvent::MouseButtonPress, QPointF(200, 200));
    int step = 0;
    for (auto _ : state) {
        ++step;
        photo.send(QEvent::MouseMove, QPointF(200 + (step * 7) % 1200, 200 + (step * 3) % 800));
        benchmark::DoNotOptimize(photo.canvas->renderFrame().constBits());
        if (step % 200 == 0) {
            // A new stroke now and then, so the stroke stays the length of a real one.
            photo.send(QEvent::MouseButtonRelease, QPointF(200, 200));
            photo.send(QEvent::MouseButtonPress, QPointF(200, 200));
        }
    }
    photo.send(QEvent::MouseButtonRelease, QPointF(200, 200));
}
BENCHMARK(BM_BrushStrokeFrame)->Unit(benchmark::kMillisecond);

// A long stroke of 2,000 pointer steps on the photo, each step drawn as a frame, for
// the brush (0) and the eraser (1): a step must cost the same at the stroke's end as at
// its start. Reports the slowest step, the 99th percentile, how many steps took 16 ms or
// more, the mean of the first and of the last hundred, and the press's frame (wall and
// main-thread CPU time), which must fit in one frame.
static void BM_LongStrokeSteps(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const bool eraser = state.range(0) == 1;
    double worst = 0;
    double first = 0;
    double last = 0;
    double press = 0;
    double pressCpu = 0;
    double p99 = 0;
    int over = 0;
    for (auto _ : state) {
        PhotoCanvas photo;
        photo.canvas->setEraseSettings(24, 0.5);
        photo.canvas->setTool(eraser ? PageCanvas::Tool::erase : PageCanvas::Tool::brush);
        photo.ready();
        // The press's own frame (the tiles under the brush), then the steps.
        const auto pressed = Clock::now();
        const double pressedCpu = threadMs();
        photo.send(QEvent::MouseButtonPress, QPointF(100, 100));
        benchmark::DoNotOptimize(photo.canvas->renderFrame().constBits());
        press = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
        pressCpu = threadMs() - pressedCpu;
        constexpr int steps = 2000;
        QList<double> times;
        times.reserve(steps);
        for (int step = 1; step <= steps; ++step) {
            // A wandering line over the whole photo, there and back.
            const double t = double(step) / steps;
            const QPointF at(100 + 1400 * std::abs(std::sin(t * 3.1)), 100 + 1000 * (0.5 + 0.5 * std::sin(t * 17)));
            const auto start = Clock::now();
            photo.send(QEvent::MouseMove, at);
            benchmark::DoNotOptimize(photo.canvas->renderFrame().constBits());
            times.append(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        photo.send(QEvent::MouseButtonRelease, QPointF(100, 100));
        worst = *std::max_element(times.begin(), times.end());
        QList<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        p99 = sorted.at(sorted.size() * 99 / 100);
        over = int(std::count_if(times.begin(), times.end(), [](double ms) { return ms >= 16; }));
        first = std::accumulate(times.begin(), times.begin() + 100, 0.0) / 100;
        last = std::accumulate(times.end() - 100, times.end(), 0.0) / 100;
    }
    state.counters["worst_step_ms"] = worst;
    state.counters["first100_mean_ms"] = first;
    state.counters["last100_mean_ms"] = last;
    state.counters["press_frame_ms"] = press;
    state.counters["press_cpu_ms"] = pressCpu;
    state.counters["p99_step_ms"] = p99;
    state.counters["steps_over_16ms"] = over;
}
BENCHMARK(BM_LongStrokeSteps)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Quick brush strokes one after another on the photo: each stroke (60 pointer steps) is
// let go and added to the page, and the next is pressed at once, while the picture with
// the last stroke is still being made on the pool. Reports the first frame after a stroke
// is added (commit_frame_ms), the press frame of the next stroke (press_frame_ms), the
// slowest of each over 8 strokes (with the main thread's CPU time, *_cpu_ms, and the
// median of the commits' CPU time: the first stroke after a rest copies the picture, the
// strokes that follow lay theirs on that copy), and how many frames after an added
// stroke showed the photo blank where the stroke lies (blank_frames; the stroked colour
// must show).
static void BM_QuickStrokes(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point since) {
        return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    };
    double commit = 0;
    double commitCpu = 0;
    double press = 0;
    double pressCpu = 0;
    QList<double> commitsCpu;
    int blank = 0;
    for (auto _ : state) {
        PhotoCanvas photo;
        photo.canvas->setTool(PageCanvas::Tool::brush);
        photo.ready();
        for (int stroke = 0; stroke < 8; ++stroke) {
            const double y = 150 + stroke * 110;
            auto started = Clock::now();
            double startedCpu = threadMs();
            photo.send(QEvent::MouseButtonPress, QPointF(150, y));
            benchmark::DoNotOptimize(photo.canvas->renderFrame().constBits());
            press = std::max(press, ms(started));
            pressCpu = std::max(pressCpu, threadMs() - startedCpu);
            for (int step = 1; step <= 60; ++step) {
                photo.send(QEvent::MouseMove, QPointF(150 + step * 20, y + 40 * std::sin(step / 8.0)));
                benchmark::DoNotOptimize(photo.canvas->renderFrame().constBits());
            }
            const QList<QPointF> points = *photo.canvas->strokePoints();
            photo.send(QEvent::MouseButtonRelease, QPointF(1350, y));
            started = Clock::now();
            startedCpu = threadMs();
            photo.commit(points);
            const QImage frame = photo.canvas->renderFrame();
            commit = std::max(commit, ms(started));
            commitsCpu.append(threadMs() - startedCpu);
            commitCpu = std::max(commitCpu, commitsCpu.last());
            const QPoint at = photo.canvas->pageToView().map(QPointF(150 + 30 * 20, y + 40 * std::sin(30 / 8.0))).toPoint();
            const QColor shown = frame.pixelColor(at);
            if (!(shown.blue() > 200 && shown.red() < 40))
                ++blank;
        }
        while (PictureLevels::busy())
            QThread::msleep(1);
        QCoreApplication::processEvents();
    }
    state.counters["commit_frame_ms"] = commit;
    state.counters["commit_cpu_ms"] = commitCpu;
    std::sort(commitsCpu.begin(), commitsCpu.end());
    state.counters["commit_cpu_median_ms"] = commitsCpu.isEmpty() ? 0 : commitsCpu.at(commitsCpu.size() / 2);
    state.counters["press_frame_ms"] = press;
    state.counters["press_cpu_ms"] = pressCpu;
    state.counters["blank_frames"] = blank;
}
BENCHMARK(BM_QuickStrokes)->Iterations(1)->Unit(benchmark::kMillisecond);
