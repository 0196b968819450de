#include "bench/support/OffscreenWindow.h"
#include "core/Workers.h"
#include "core/model/Page.h"
#include "core/render/PictureCache.h"
#include "document/DocumentStore.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <utility>

// A 25-megapixel photo placed into, or opened as, a document in a real window
// (offscreen), timed from the call to the first canvas frame that shows it and to the
// frame that shows it sharp (averaged to its drawn size). Each iteration starts with an
// empty picture cache, as the first time a picture is met. Besides the wall times,
// the main thread's CPU time, which a loaded machine disturbs far less.

namespace {

using tq::bench::threadSeconds;

// A 5000 x 5000 JPEG of smooth colour waves with fine grain, made once.
const QByteArray& bigJpeg()
{
    static const QByteArray bytes = [] {
        QImage picture(5000, 5000, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const int r = int(128 + 100 * std::sin(x * 0.003 + y * 0.001));
                const int g = int(128 + 100 * std::sin(y * 0.004));
                const int b = int(128 + 100 * std::cos((x + y) * 0.002)) ^ ((x * 7 + y * 13) & 7);
                line[x] = qRgb(r, g, b);
            }
        }
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 85);
        return data;
    }();
    return bytes;
}

// Counts the frames the canvas paints with a picture layer on its page.
class FrameCounter : public QObject {
public:
    int frames = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        const auto* canvas = static_cast<PageCanvas*>(watched);
        if (!canvas->page())
            return false;
        for (const Layer& layer : canvas->page()->layers) {
            if (layer.kind.isImage()) {
                ++frames;
                break;
            }
        }
        return false;
    }
};

void settle() { tq::bench::settleEvents(); }

// Runs events until `done` holds; false after 60 s without. The thread sleeps between
// events (a slow tick makes sure it looks again), so waiting costs it no CPU time.
template<typename Done>
bool waitFor(Done&& done)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A document window shown offscreen, its picture frames counted.
struct Window {
    FrameCounter counter;
    tq::bench::OffscreenWindow shown{&counter};
    DocumentWindow* window = shown.window;
    PageCanvas* canvas = shown.canvas;

    DocumentStore& store() const { return window->store(); }
};

// The big picture written as a file in `dir`; empty when it could not be written.
QString bigJpegFile(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("big.jpg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bigJpeg()) != bigJpeg().size())
        return {};
    return path;
}

struct Timing {
    double firstMs = 0;
    double sharpMs = 0;
    double firstCpuMs = 0;
    double sharpCpuMs = 0;
};

// From `start` (called now) to the first frame painted with a picture layer on the
// canvas's page, then to the frame painted once every picture is drawn sharp.
template<typename Start>
bool timeFirstAndSharp(Window& window, Start&& start, Timing& timing)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadSeconds();
    const int before = window.counter.frames;
    start();
    if (!waitFor([&] { return window.counter.frames > before; }))
        return false;
    timing.firstMs += double(timer.nsecsElapsed()) / 1e6;
    timing.firstCpuMs += (threadSeconds() - cpuStart) * 1e3;
    if (!waitFor([&] { return !window.canvas->drawsStandIns() && !window.canvas->settlePending(); }))
        return false;
    settle();
    timing.sharpMs += double(timer.nsecsElapsed()) / 1e6;
    timing.sharpCpuMs += (threadSeconds() - cpuStart) * 1e3;
    return true;
}

void report(benchmark::State& state, const Timing& timing)
{
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["first_ms"] = timing.firstMs / n;
    state.counters["first_cpu_ms"] = timing.firstCpuMs / n;
    state.counters["sharp_ms"] = timing.sharpMs / n;
    state.counters["sharp_cpu_ms"] = timing.sharpCpuMs / n;
}

// One iteration from an empty picture cache: `start` timed to the first and the sharp
// frame, the sharp one as the iteration time. False (the benchmark skipped) when the
// picture never showed sharp.
template<typename Start>
bool timedIteration(benchmark::State& state, Window& window, Start&& start, Timing& timing)
{
    Workers::pool(Workers::Pool::shared).waitForDone();
    PictureCache::shared().clear();
    const double before = timing.sharpMs;
    if (!timeFirstAndSharp(window, std::forward<Start>(start), timing)) {
        state.SkipWithError("the picture was never shown sharp");
        return false;
    }
    state.SetIterationTime((timing.sharpMs - before) / 1e3);
    return true;
}

// `place` on a fresh document of one open window, each iteration.
template<typename Place>
void timePlacing(benchmark::State& state, Place&& place)
{
    Window window;
    Timing timing;
    for (auto _ : state) {
        window.store().newDocument();
        settle();
        if (!timedIteration(state, window, [&] { place(window.store()); }, timing))
            return;
    }
    report(state, timing);
}

// Places the picture into an open document (as Insert Image or a drop does with the
// file's bytes); the iteration time is until the sharp frame.
void BM_PlaceBigPicture(benchmark::State& state)
{
    const QByteArray& bytes = bigJpeg();
    timePlacing(state, [&](DocumentStore& store) { store.placeImage(bytes, QStringLiteral("Big")); });
}
BENCHMARK(BM_PlaceBigPicture)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Drops the picture file on an open document (Insert Image takes the same way once
// the file is chosen).
void BM_DropBigPicture(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = bigJpegFile(dir);
    if (path.isEmpty()) {
        state.SkipWithError("the picture could not be written");
        return;
    }
    timePlacing(state, [&](DocumentStore& store) { store.acceptDropped(QUrl::fromLocalFile(path)); });
}
BENCHMARK(BM_DropBigPicture)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Opens the picture file in a fresh window (it opens as a one-page document).
void BM_OpenBigPicture(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = bigJpegFile(dir);
    if (path.isEmpty()) {
        state.SkipWithError("the picture could not be written");
        return;
    }
    Timing timing;
    for (auto _ : state) {
        Window window;
        if (!timedIteration(state, window, [&] { window.store().open(QUrl::fromLocalFile(path)); }, timing))
            return;
    }
    report(state, timing);
}
BENCHMARK(BM_OpenBigPicture)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
