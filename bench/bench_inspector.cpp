#include "core/model/Document.h"
#include "document/DocumentStore.h"
#include "inspector/MultiContent.h"
#include "inspector/PropertiesPanel.h"

#include <QPainterPath>

#include <benchmark/benchmark.h>

namespace {

// A page of `count` filled, bordered rectangles, all selected.
void fill(DocumentStore& store, int count)
{
    Document document;
    Page page(QStringLiteral("Bench"));
    QPainterPath box;
    box.addRect(0, 0, 10, 10);
    QSet<QString> ids;
    for (int i = 0; i < count; ++i) {
        Layer layer(LayerKind::makePath(VectorPath::fromPainterPath(box)), QStringLiteral("L%1").arg(i));
        layer.frame = QRectF(i % 40 * 12, i / 40 * 12, 10, 10);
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

} // namespace
