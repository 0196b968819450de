#include "core/model/Document.h"
#include "document/DocumentStore.h"
#include "bench/support/GridSquares.h"
#include "bench/support/StallMeter.h"
#include "inspector/MultiContent.h"
#include "inspector/PropertiesPanel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace {

// A page of `count` filled, bordered rectangles, all selected.
void fill(DocumentStore& store, int count)
{
    Document document;
    Page page(QStringLiteral("Bench"));
    QSet<QString> ids;
    for (int i = 0; i < count; ++i) {
        Layer layer = gridSquare(i, 40, QStringLiteral("L%1").arg(i));
        layer.fills = {Fill{Paint::solid(Color{1, 0, 0, 1}), 1}};
        layer.borders = {Border{}};
        page.layers.append(layer);
        ids.insert(layer.id);
    }
    document.pages.append(page);
    store.adopt(document, {});
    store.setSelection(ids);
}

// One update of the several-layers view with every layer selected: the panel reads the
// selection off the page and brings its fields and colour rows up to date.
void BM_SeveralLayersUpdate(benchmark::State& state)
{
    DocumentStore store;
    fill(store, int(state.range(0)));
    PropertiesPanel panel(store);
    panel.resize(300, 800);
    for (auto _ : state)
        panel.refresh();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SeveralLayersUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A new selection of thousands taken in by the panel: every layer, then all but the first,
// in turn, so each refresh is of another set of ids (the page searched for them and their
// values compared). The CPU time is the process's (the work on every thread),
// "main_cpu_ms" the calling thread's share of it.
void BM_SeveralLayersSelected(benchmark::State& state)
{
    DocumentStore store;
    fill(store, int(state.range(0)));
    const QSet<QString> all = store.selection();
    QSet<QString> allButOne = all;
    allButOne.remove(QStringLiteral("L0"));
    PropertiesPanel panel(store);
    panel.resize(300, 800);
    double mainCpu = 0;
    bool whole = false;
    for (auto _ : state) {
        state.PauseTiming();
        whole = !whole;
        store.setSelection(whole ? all : allButOne);
        state.ResumeTiming();
        const double start = tq::bench::threadSeconds();
        panel.refresh();
        mainCpu += tq::bench::threadSeconds() - start;
    }
    state.counters["main_cpu_ms"] = mainCpu * 1e3 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_SeveralLayersSelected)->Arg(5000)->Arg(20000)->Arg(60000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The common values alone.
void BM_CommonValues(benchmark::State& state)
{
    DocumentStore store;
    fill(store, int(state.range(0)));
    PropertiesPanel panel(store);
    const QList<const Layer*> layers = panel.selectedLayers();
    for (auto _ : state)
        benchmark::DoNotOptimize(MultiContent::common(layers));
}
BENCHMARK(BM_CommonValues)->Arg(1000)->Unit(benchmark::kMillisecond);

// The first layer selected in a freshly shown panel (a picture an agent places in a window
// just opened): the one-layer view taken in, laid out and painted. Each round makes a new
// panel and lets it sit idle for a moment first, as a window does before anyone picks a layer.
void BM_FirstLayerShown(benchmark::State& state)
{
    DocumentStore store;
    Document document;
    Page page(QStringLiteral("Bench"));
    Layer picture(LayerKind::makeImage(QStringLiteral("missing")), QStringLiteral("Picture"));
    picture.frame = QRectF(0, 0, 400, 300);
    page.layers.append(picture);
    document.pages.append(page);
    store.adopt(document, {});
    const auto settle = [](int ms) {
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    double mainCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.setSelection({});
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new PropertiesPanel(store, &window));
        window.resize(300, 900);
        window.show();
        settle(600);
        state.ResumeTiming();
        const double start = tq::bench::threadSeconds();
        store.setSelection({picture.id});
        QCoreApplication::processEvents();
        window.repaint();
        const double spent = tq::bench::threadSeconds() - start;
        if (mainCpu == 0)
            state.counters["first_cpu_ms"] = spent * 1e3; // the process's first: nothing of it warm yet
        mainCpu += spent;
    }
    state.counters["main_cpu_ms"] = mainCpu * 1e3 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_FirstLayerShown)->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace
