#include "app/LayerOutline.h"
#include "app/LayerOutlineModel.h"
#include "core/model/Document.h"
#include "document/DocumentStore.h"
#include "bench/support/GridSquares.h"
#include "bench/support/StallMeter.h"

#include <QCoreApplication>


#include <benchmark/benchmark.h>

namespace {

Layer square(int i)
{
    Layer layer = gridSquare(i, 100, QStringLiteral("L%1").arg(i));
    layer.name = layer.id;
    return layer;
}

// `count` layers: all at the top level when `perBoard` is 0, else in artboards of that many.
LayerList outlinePage(int count, int perBoard)
{
    LayerList top;
    if (perBoard == 0) {
        for (int i = 0; i < count; ++i)
            top.append(square(i));
        return top;
    }
    for (int board = 0; board * perBoard < count; ++board) {
        LayerList children;
        for (int i = 0; i < perBoard; ++i)
            children.append(square(board * perBoard + i));
        Layer artboard(LayerKind::makeGroup(children), QStringLiteral("B%1").arg(board));
        artboard.isArtboard = true;
        top.append(artboard);
    }
    return top;
}

// The same page with one layer in the middle renamed.
LayerList renamedOne(LayerList layers, int perBoard)
{
    Layer& middle = perBoard == 0 ? layers[layers.size() / 2] : layers[layers.size() / 2].kind.children[perBoard / 2];
    middle.name += QStringLiteral(" renamed");
    return layers;
}

} // namespace

// The outline model catching up with a page of 10,000 layers after one layer changed.
static void BM_OutlineRebuildAfterEdit(benchmark::State& state)
{
    const int perBoard = int(state.range(0));
    const LayerList before = outlinePage(10000, perBoard);
    const LayerList after = renamedOne(before, perBoard);
    DocumentStore store;
    LayerOutlineModel model(store);
    model.rebuild(before);
    bool edited = false;
    for (auto _ : state) {
        edited = !edited;
        model.rebuild(edited ? after : before);
    }
}
BENCHMARK(BM_OutlineRebuildAfterEdit)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

// The first build of all 10,000 rows (opening the page).
static void BM_OutlineFirstBuild(benchmark::State& state)
{
    const LayerList layers = outlinePage(10000, int(state.range(0)));
    DocumentStore store;
    for (auto _ : state) {
        LayerOutlineModel model(store);
        model.rebuild(layers);
    }
}
BENCHMARK(BM_OutlineFirstBuild)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

// The store holds a document of one page of `layers`.
static void adoptPage(DocumentStore& store, LayerList layers)
{
    Document document;
    Page page(QStringLiteral("Big"));
    page.layers = std::move(layers);
    document.pages.append(page);
    store.adopt(document, {});
}

// The whole road of a rename on a page of 10,000 layers: the store's edit and undo step,
// then the shown outline following it (rows, expansion, selection).
static void BM_OutlineViewAfterRename(benchmark::State& state)
{
    DocumentStore store;
    adoptPage(store, outlinePage(10000, int(state.range(0))));
    LayerOutline outline(store);
    outline.resize(300, 800);
    outline.show();
    const QString id = QStringLiteral("L5050");
    store.setSelection({id});
    int serial = 0;
    for (auto _ : state)
        store.rename(id, QStringLiteral("Name %1").arg(++serial));
}
BENCHMARK(BM_OutlineViewAfterRename)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

// Arrange ▸ Group of every layer of a flat page (range 0 layers) with the layers panel shown
// and following, then its undo, which brings a row back for every layer: the iteration time
// is the group, "undo_ms" and "undo_cpu_ms" (this thread's) its undo, each with the events
// it posted handled.
static void BM_OutlineViewGroupAllAndUndo(benchmark::State& state)
{
    DocumentStore store;
    adoptPage(store, outlinePage(int(state.range(0)), 0));
    LayerOutline outline(store);
    outline.resize(300, 800);
    outline.show();
    QCoreApplication::processEvents();
    double undoWall = 0;
    double undoCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.selectAll();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        store.groupSelection();
        QCoreApplication::processEvents();
        state.PauseTiming();
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = tq::bench::threadSeconds();
        store.undo();
        QCoreApplication::processEvents();
        undoCpu += tq::bench::threadSeconds() - cpuStart;
        undoWall += double(timer.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["undo_ms"] = undoWall / n;
    state.counters["undo_cpu_ms"] = undoCpu * 1e3 / n;
}
BENCHMARK(BM_OutlineViewGroupAllAndUndo)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond);
