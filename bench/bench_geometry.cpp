#include "bench/support/GridSquares.h"
#include "core/geometry/Compose.h"
#include "core/model/Document.h"
#include "core/model/Page.h"
#include "core/model/SlotPool.h"

#include <QRandomGenerator>
#include <QSet>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// A page of 10,000 layers: 1,000 groups of nine shapes (rectangles with rounded
// corners, ovals, stars, a turned rectangle) and one text layer each.
Page bigPage()
{
    Page page;
    QRandomGenerator random(7);
    const QStringList kinds{QStringLiteral("rect"), QStringLiteral("ellipse"), QStringLiteral("star"),
                            QStringLiteral("polygon")};
    for (int g = 0; g < 1000; ++g) {
        std::vector<Layer> members;
        for (int i = 0; i < 9; ++i) {
            Page scratch;
            AddSpec spec;
            spec.kind = kinds[i % kinds.size()];
            spec.x = random.bounded(200);
            spec.y = random.bounded(200);
            spec.width = 20 + random.bounded(60);
            spec.height = 20 + random.bounded(60);
            scratch.add(spec);
            Layer layer = scratch.layers.first();
            layer.cornerRadius = i % 3 == 0 ? 6 : 0;
            layer.rotation = i == 4 ? 30 : 0;
            layer.borders = {Border{}};
            members.push_back(layer);
        }
        TextRun run;
        run.string = QStringLiteral("Label %1").arg(g % 50);
        run.fontName = QStringLiteral("DejaVuSans");
        Layer text(LayerKind::makeText(run));
        text.frame = QRectF(0, 0, 120, 30);
        members.push_back(text);
        Layer holder(LayerKind::makeGroup(LayerList(std::move(members))));
        holder.frame = QRectF((g % 40) * 300, (g / 40) * 300, 280, 280);
        page.layers.append(holder);
    }
    return page;
}

const Page& sharedPage()
{
    static const Page page = bigPage();
    return page;
}

void BM_FlattenTenThousandLayers(benchmark::State& state)
{
    const Page& page = sharedPage();
    for (auto _ : state) {
        QList<Drawable> drawables = Compose::flatten(page.layers);
        benchmark::DoNotOptimize(drawables);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FlattenTenThousandLayers)->Unit(benchmark::kMillisecond);

void BM_FlattenWithLiveGesture(benchmark::State& state)
{
    const Page& page = sharedPage();
    QSet<QString> adjusting;
    for (int i = 0; i < 100; ++i)
        adjusting.insert(page.layers[i].id);
    const QTransform live = QTransform::fromTranslate(12, 7);
    for (auto _ : state) {
        QList<Drawable> drawables = Compose::flatten(page.layers, {}, adjusting, live);
        benchmark::DoNotOptimize(drawables);
    }
}
BENCHMARK(BM_FlattenWithLiveGesture)->Unit(benchmark::kMillisecond);

void BM_MarqueeHits(benchmark::State& state)
{
    const Page& page = sharedPage();
    for (auto _ : state) {
        QSet<QString> hits = page.marqueeHits(QRectF(1000, 1000, 3000, 2000));
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_MarqueeHits)->Unit(benchmark::kMillisecond);

// The box around everything shown, asked on every page change: one pass over the page.
void BM_ContentBounds(benchmark::State& state)
{
    const Page& page = sharedPage();
    for (auto _ : state) {
        QRectF bounds = page.contentBounds();
        benchmark::DoNotOptimize(bounds);
    }
}
BENCHMARK(BM_ContentBounds)->Unit(benchmark::kMillisecond);

void BM_ClosestSegmentFiveThousandPoints(benchmark::State& state)
{
    VectorPath path;
    for (int i = 0; i < 5000; ++i) {
        const double a = i * 2 * M_PI / 5000;
        const double r = 1000 + 80 * std::sin(a * 37);
        VectorPoint p = VectorPoint::corner(QPointF(r * std::cos(a), r * std::sin(a)));
        if (i % 2) {
            p.inHandle = p.anchor + QPointF(-3, 2);
            p.outHandle = p.anchor + QPointF(3, -2);
            p.hasIn = p.hasOut = true;
        }
        path.points.append(p);
    }
    path.closed = true;
    QRandomGenerator random(11);
    for (auto _ : state) {
        const QPointF probe(random.bounded(2400.0) - 1200, random.bounded(2400.0) - 1200);
        benchmark::DoNotOptimize(path.closestSegment(probe, 14));
    }
}
BENCHMARK(BM_ClosestSegmentFiveThousandPoints)->Unit(benchmark::kMicrosecond);

// A page of `count` filled paths side by side, each on its own.
Page flatPage(int count)
{
    std::vector<Layer> layers;
    layers.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        Layer layer = gridSquare(i, 300);
        layer.fills = {Fill{}};
        layers.push_back(std::move(layer));
    }
    Page page;
    page.layers = LayerList(std::move(layers));
    return page;
}

// Room for `layers` new layer nodes made ready, as a large selection has it kept in the
// window, so the timed copies do not wait for the system to clear memory.
void roomReadyFor(int layers)
{
    LayerList::keepRoomFor(layers);
    while (SlotPool::spareSlabs() < SlotPool::spareAim())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Group of every layer of a page (range 0 layers), the page alone: the copies of the
// members into the group and the page's list laid out again.
void BM_PageGroupAll(benchmark::State& state)
{
    const Page page = flatPage(int(state.range(0)));
    QSet<QString> ids;
    for (const Layer& layer : page.layers)
        ids.insert(layer.id);
    roomReadyFor(int(state.range(0)));
    for (auto _ : state) {
        Page grouped = page;
        benchmark::DoNotOptimize(grouped.group(ids, QStringLiteral("Group")));
        state.PauseTiming();
        grouped = Page();
        roomReadyFor(int(state.range(0)));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PageGroupAll)->Arg(60000)->Unit(benchmark::kMillisecond);

// Ungroup of one group holding every layer of a page (range 0 layers), the page alone.
void BM_PageUngroupAll(benchmark::State& state)
{
    Page page = flatPage(int(state.range(0)));
    QSet<QString> ids;
    for (const Layer& layer : page.layers)
        ids.insert(layer.id);
    const QString group = *page.group(ids, QStringLiteral("Group"));
    roomReadyFor(int(state.range(0)));
    for (auto _ : state) {
        Page freed = page;
        benchmark::DoNotOptimize(freed.ungroup(group));
        state.PauseTiming();
        freed = Page();
        roomReadyFor(int(state.range(0)));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PageUngroupAll)->Arg(60000)->Unit(benchmark::kMillisecond);

} // namespace
