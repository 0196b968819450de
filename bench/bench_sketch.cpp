#include "core/formats/sketch/SketchReader.h"
#include "core/geometry/Compose.h"
#include "document/DocumentStore.h"
#include "tests/formats/SketchShapesFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Opening a Sketch page of icons: the file is read on a worker, the page is first drawn on
// the main thread. A page of 1,756 layers, 429 of them combined shapes (39 groups of 11
// icons of three members each), as heavy as a real icon kit's page.

namespace {

const QByteArray& iconPage()
{
    static const QByteArray bytes = tq::test::shapeHeavySketch();
    return bytes;
}

} // namespace

// What the main thread does with the page an open hands it: flatten it for drawing and
// measure what it shows. Each iteration opens the file afresh (not timed, the event loop
// turning until the worker is done), so nothing is left from the iteration before.
static void BM_SketchIconPageFirstDrawMainThread(benchmark::State& state)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("icons.sketch")));
    if (!file.open(QIODevice::WriteOnly) || file.write(iconPage()) != iconPage().size()) {
        state.SkipWithError("cannot write the Sketch file");
        return;
    }
    file.close();
    for (auto _ : state) {
        state.PauseTiming();
        DocumentStore store;
        store.newDocument();
        store.open(QUrl::fromLocalFile(file.fileName()));
        while (store.isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        if (!store.page()) {
            state.SkipWithError("the Sketch file did not open");
            return;
        }
        const LayerList layers = store.page()->layers;
        state.ResumeTiming();
        benchmark::DoNotOptimize(Compose::flatten(layers));
        benchmark::DoNotOptimize(Compose::visibleBounds(layers.first()));
    }
}
BENCHMARK(BM_SketchIconPageFirstDrawMainThread)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reader's own time (on the worker), for comparison.
static void BM_SketchIconPageRead(benchmark::State& state)
{
    for (auto _ : state) {
        SketchReader reader;
        benchmark::DoNotOptimize(reader.read(iconPage()));
    }
}
BENCHMARK(BM_SketchIconPageRead)->Unit(benchmark::kMillisecond)->Iterations(5);
