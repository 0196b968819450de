#include "core/geometry/Compose.h"
#include "core/model/Page.h"
#include "core/render/Renderer.h"
#include "core/render/text/TextOutline.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

// Words of a pasted article, `bytes` long, in one paragraph.
QString article(qsizetype bytes)
{
    static const QStringList words = QStringLiteral(
        "the quick brown fox jumps over a lazy dog while seven wizards quietly hex every jovial "
        "boxer in an unusual kingdom of amber meadows and distant silver rivers")
                                         .split(QLatin1Char(' '));
    QString text;
    text.reserve(bytes + 16);
    for (int i = 0; text.size() < bytes; ++i) {
        text += words[(i * 7 + i / 3) % words.size()];
        text += QLatin1Char(' ');
    }
    text.truncate(bytes);
    return text;
}

TextRun runOf(qsizetype bytes)
{
    TextRun run;
    run.string = article(bytes);
    run.fontName = QStringLiteral("DejaVuSans");
    run.size = 12;
    return run;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

// Laying out one paragraph of words wrapped at 400 units: the cost should grow with the
// length of the text and no faster (compare the sizes).
static void BM_LayoutLongParagraph(benchmark::State& state)
{
    const TextRun run = runOf(state.range(0));
    for (auto _ : state) {
        const TextLayout laidOut = TextOutline::layout(run, 400);
        benchmark::DoNotOptimize(laidOut.pieces.size());
    }
    state.SetComplexityN(state.range(0));
    state.counters["peakMB"] = peakMegabytes();
}
BENCHMARK(BM_LayoutLongParagraph)
    ->Arg(100'000)
    ->Arg(300'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);

// A window-sized frame over the top of a text layer of 108,000 letters, drawn in tiles on
// every core: each tile draws only the lines it shows.
static void BM_DrawLongTextTiled(benchmark::State& state)
{
    Layer layer(LayerKind::makeText(runOf(108'000)), QStringLiteral("article"));
    layer.frame = QRectF(0, 0, 400, 60000);
    Page page(QStringLiteral("text"));
    page.layers.append(layer);
    const QList<Drawable> drawables = Compose::flatten(page.layers);
    const Renderer renderer({}, std::nullopt, false);
    QImage target(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::white);
        renderer.drawInto(drawables, target, QTransform::fromScale(2, 2), QRectF(0, 0, 800, 500));
        benchmark::DoNotOptimize(target.bits());
    }
    state.counters["peakMB"] = peakMegabytes();
}
BENCHMARK(BM_DrawLongTextTiled)->Unit(benchmark::kMillisecond)->Iterations(3);
