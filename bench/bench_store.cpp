#include "core/model/Document.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "bench/support/GridSquares.h"
#include "bench/support/StallMeter.h"

#include <QPainterPath>
#include <QUndoStack>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>

namespace {

Document bigDocument(int layers)
{
    Page page(QStringLiteral("Page 1"));
    std::vector<Layer> items;
    items.reserve(size_t(layers));
    for (int i = 0; i < layers; ++i)
        items.push_back(gridSquare(i, 100, QStringLiteral("L%1").arg(i)));
    page.layers = LayerList(std::move(items));
    Document document;
    document.pages.append(page);
    return document;
}

size_t heapInUse() { return mallinfo2().uordblks; }

} // namespace

// A slider drag: edits of one layer's property that coalesce into one step, on
// pages of 100 to 100,000 layers (the cost should not grow with the page).
static void BM_CoalescedEditsOnLargePage(benchmark::State& state)
{
    DocumentStore store;
    store.adopt(bigDocument(int(state.range(0))), {});
    // The layer in the middle of the page, so that a walk from either end costs alike.
    const QString id = QStringLiteral("L%1").arg(state.range(0) / 2);
    const QString coalescing = QStringLiteral("opacity:") + id;
    double x = 0;
    for (auto _ : state) {
        store.edit({id}, QStringLiteral("Change Opacity"), coalescing,
                   [&x](Layer& layer) { layer.opacity = std::fmod(x += 0.001, 1.0); });
    }
    state.counters["steps"] = store.undoManager().count();
}
BENCHMARK(BM_CoalescedEditsOnLargePage)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The memory an undo history of 1,000 separate layer edits holds on a large page.
static void BM_UndoHistoryMemory(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        DocumentStore store;
        store.adopt(bigDocument(10000), {});
        const size_t before = heapInUse();
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i)
            store.edit({QStringLiteral("L%1").arg(i)}, QStringLiteral("Move"), std::nullopt,
                       [](Layer& layer) { layer.frame.translate(1, 0); });
        state.PauseTiming();
        state.counters["history_bytes"] = double(heapInUse() - before);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoHistoryMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Delete of 100 layers spread over a large page, then its undo: each removal finds its
// layer and takes it out of the top-level list.
static void BM_DeleteSpreadSelection(benchmark::State& state)
{
    DocumentStore store;
    store.adopt(bigDocument(int(state.range(0))), {});
    QSet<QString> chosen;
    for (int i = 0; i < 100; ++i)
        chosen.insert(QStringLiteral("L%1").arg(i * int(state.range(0)) / 100));
    for (auto _ : state) {
        store.setSelection(chosen);
        store.deleteSelection();
        store.undo();
    }
}
BENCHMARK(BM_DeleteSpreadSelection)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One nudge of every layer of a large flat page and its undo, the store alone (no views):
// the iteration time is the nudge, "undo_ms" its undo. Both should grow with the page no
// faster than linearly.
// Times `step` on `store` each iteration, and its undo apart as "undo_ms".
template <typename Step> void stepsAndUndos(benchmark::State& state, DocumentStore& store, Step&& step)
{
    double undo = 0;
    for (auto _ : state) {
        step();
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        store.undo();
        undo += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    state.counters["undo_ms"] = undo / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (store.undoManager().canUndo() || !store.undoManager().canRedo())
        state.SkipWithError("the steps were not each undone");
}

static void BM_NudgeAllAndUndo(benchmark::State& state)
{
    DocumentStore store;
    store.adopt(bigDocument(int(state.range(0))), {});
    store.selectAll();
    stepsAndUndos(state, store, [&] { store.nudge(1, 0); });
}
BENCHMARK(BM_NudgeAllAndUndo)->Arg(5000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond);

// The release of a resize (range 1: 0) or a rotation (range 1: 1) of every layer of a large
// flat page, the store alone: the iteration time is the release, whose CPU time is the
// process's (every thread's: the work), "main_cpu_ms" the calling thread's share of it.
static void BM_ResizeOrRotateAllAndUndo(benchmark::State& state)
{
    DocumentStore store;
    store.adopt(bigDocument(int(state.range(0))), {});
    store.selectAll();
    const bool rotate = state.range(1) == 1;
    double mainCpu = 0;
    stepsAndUndos(state, store, [&] {
        const double start = tq::bench::threadSeconds();
        if (rotate) {
            store.beginRotate();
            store.endRotate(15, QPointF(600, 300));
        } else {
            store.beginResize();
            store.endResize(QSizeF(0.9, 0.8), QPointF(0, 0));
        }
        mainCpu += tq::bench::threadSeconds() - start;
    });
    state.counters["main_cpu_ms"] = mainCpu * 1e3 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_ResizeOrRotateAllAndUndo)
    ->ArgsProduct({{20000, 60000}, {0, 1}})
    ->ArgNames({"", "rotate"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The drop of a move of every layer of a large flat page and its undo, the store alone:
// the iteration time is the drop, "undo_ms" its undo.
static void BM_DropAllAndUndo(benchmark::State& state)
{
    DocumentStore store;
    store.adopt(bigDocument(int(state.range(0))), {});
    store.selectAll();
    const QString pressed = store.page()->layers.at(0).id;
    stepsAndUndos(state, store, [&] {
        store.beginDrag(pressed);
        store.endDrag(QSizeF(3, 2));
    });
}
BENCHMARK(BM_DropAllAndUndo)->Arg(5000)->Arg(60000)->Unit(benchmark::kMillisecond);

namespace {

// A page of `groups` groups of `each` layers, "G<i>" holding "L<i>-<j>".
Document groupedDocument(int groups, int each)
{
    Page page(QStringLiteral("Page 1"));
    QPainterPath outline;
    outline.addRect(0, 0, 10, 10);
    const VectorPath path = VectorPath::fromPainterPath(outline);
    std::vector<Layer> top;
    top.reserve(size_t(groups));
    for (int g = 0; g < groups; ++g) {
        std::vector<Layer> children;
        for (int j = 0; j < each; ++j) {
            Layer layer(LayerKind::makePath(path), QStringLiteral("L%1-%2").arg(g).arg(j));
            layer.frame = QRectF(j * 12, 0, 10, 10);
            children.push_back(layer);
        }
        Layer group(LayerKind::makeGroup(LayerList(std::move(children))), QStringLiteral("G%1").arg(g));
        group.frame = QRectF(g % 100 * 200, g / 100 * 12, each * 12 - 2, 10);
        top.push_back(group);
    }
    page.layers = LayerList(std::move(top));
    Document document;
    document.pages.append(page);
    return document;
}

} // namespace

// Select All, then Delete, on a flat page (range 0 layers), the store alone: the iteration
// time is the delete, "undo_ms" its undo. Both should grow no faster than linearly.
static void BM_DeleteAllAndUndo(benchmark::State& state)
{
    DocumentStore store;
    store.adopt(bigDocument(int(state.range(0))), {});
    stepsAndUndos(state, store, [&] {
        state.PauseTiming();
        store.selectAll();
        state.ResumeTiming();
        store.deleteSelection();
    });
}
BENCHMARK(BM_DeleteAllAndUndo)->Arg(5000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond);

// Delete of one layer out of each group of a page of groups of ten (range 0 layers in all):
// every group loses a child and re-fits; "undo_ms" puts them back.
static void BM_DeleteOneOfEachGroupAndUndo(benchmark::State& state)
{
    const int groups = int(state.range(0)) / 10;
    DocumentStore store;
    store.adopt(groupedDocument(groups, 10), {});
    QSet<QString> chosen;
    for (int g = 0; g < groups; ++g)
        chosen.insert(QStringLiteral("L%1-0").arg(g));
    stepsAndUndos(state, store, [&] {
        state.PauseTiming();
        store.setSelection(chosen);
        state.ResumeTiming();
        store.deleteSelection();
    });
}
BENCHMARK(BM_DeleteOneOfEachGroupAndUndo)->Arg(5000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond);

// Select All, then Group, on a flat page (range 0 layers), the store alone: the iteration
// time is the group, "undo_ms" its undo.
static void BM_GroupAllAndUndo(benchmark::State& state)
{
    DocumentStore store;
    store.adopt(bigDocument(int(state.range(0))), {});
    stepsAndUndos(state, store, [&] {
        state.PauseTiming();
        store.selectAll();
        state.ResumeTiming();
        store.groupSelection();
    });
}
BENCHMARK(BM_GroupAllAndUndo)->Arg(5000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond);

// Ungroup of one group holding every layer (range 0 layers), the store alone: the
// iteration time is the ungroup, "undo_ms" its undo.
static void BM_UngroupAllAndUndo(benchmark::State& state)
{
    DocumentStore store;
    store.adopt(groupedDocument(1, int(state.range(0))), {});
    stepsAndUndos(state, store, [&] {
        state.PauseTiming();
        store.setSelection({QStringLiteral("G0")});
        state.ResumeTiming();
        store.ungroupSelection();
    });
}
BENCHMARK(BM_UngroupAllAndUndo)->Arg(5000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond);

// Ungroup of every group of a page of groups of ten (range 0 layers in all), the store alone.
static void BM_UngroupManyAndUndo(benchmark::State& state)
{
    DocumentStore store;
    store.adopt(groupedDocument(int(state.range(0)) / 10, 10), {});
    stepsAndUndos(state, store, [&] {
        state.PauseTiming();
        store.selectAll();
        state.ResumeTiming();
        store.ungroupSelection();
    });
}
BENCHMARK(BM_UngroupManyAndUndo)->Arg(5000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond);
