#include "canvas/PageCanvas.h"
#include "core/render/Renderer.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

namespace {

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
    photo.canvas->renderFrame();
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
// more, and the mean of the first and of the last hundred.
static void BM_LongStrokeSteps(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const bool eraser = state.range(0) == 1;
    double worst = 0;
    double first = 0;
    double last = 0;
    double press = 0;
    double p99 = 0;
    int over = 0;
    for (auto _ : state) {
        PhotoCanvas photo;
        photo.canvas->setEraseSettings(24, 0.5);
        photo.canvas->setTool(eraser ? PageCanvas::Tool::erase : PageCanvas::Tool::brush);
        photo.canvas->renderFrame();
        // The press's own frame makes the stroke's held bitmaps once; the steps follow.
        const auto pressed = Clock::now();
        photo.send(QEvent::MouseButtonPress, QPointF(100, 100));
        benchmark::DoNotOptimize(photo.canvas->renderFrame().constBits());
        press = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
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
    state.counters["p99_step_ms"] = p99;
    state.counters["steps_over_16ms"] = over;
}
BENCHMARK(BM_LongStrokeSteps)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
