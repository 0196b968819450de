#include "core/formats/fig/FigArchive.h"
#include "core/formats/fig/FigReader.h"
#include "tests/formats/FigFileWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

// Opening a Figma file decodes the whole message and maps every node before
// the window shows anything, so decode and mapping time per node matters.

namespace {

// The shared fixtures sit beside the repository; the benchmark runs from
// build/bench inside it.
QByteArray fixture(const char* name)
{
    const QDir repository(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
    QFile file(repository.filePath(QStringLiteral("../shared/fixtures/fig/") + QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// A file with the schema of a real one: `boards` artboards of 99 rectangles
// each, or of 99 text layers in a few fonts (installed or not) with `text`.
QByteArray syntheticFile(int boards, int* nodes, bool text = false)
{
    const Result<FigArchive::Contents> contents = FigArchive().read(fixture("structure.fig"));
    const KiwiSchema schema = KiwiSchema::decode(contents->schema).value();
    tq::test::FigFileWriter writer(schema);
    writer.add({1, QStringLiteral("CANVAS"), QStringLiteral("Page"), 0});
    uint32_t id = 2;
    for (int b = 0; b < boards; ++b) {
        tq::test::FigNode board{id++, QStringLiteral("FRAME"), QStringLiteral("Board %1").arg(b), 1};
        board.size = QSizeF(1000, 1000);
        board.transform = QTransform::fromTranslate(b * 1100, 0);
        board.fill = QColor(Qt::white);
        const uint32_t boardId = board.id;
        writer.add(board);
        for (int r = 0; r < 99; ++r) {
            tq::test::FigNode rect{id++, QStringLiteral("ROUNDED_RECTANGLE"), QStringLiteral("Rect %1").arg(r), boardId};
            if (text) {
                static const char* const families[] = {"DejaVu Sans", "Liberation Serif", "Inter", "Roboto Mono"};
                static const char* const styles[] = {"Regular", "Bold", "Italic"};
                rect.type = QStringLiteral("TEXT");
                rect.characters = QStringLiteral("Label %1").arg(r);
                rect.fontFamily = QLatin1String(families[r % 4]);
                rect.fontStyle = QLatin1String(styles[r % 3]);
            }
            rect.position = QStringLiteral("!%1").arg(r, 3, 10, QLatin1Char('0'));
            rect.transform = QTransform().translate(r * 10, r * 7).rotate(r * 3);
            rect.fill = QColor::fromHsv(r * 3, 200, 200);
            writer.add(rect);
        }
    }
    *nodes = int(id);
    return tq::test::figArchive(contents->schema, writer.message());
}

void reportPerThousandNodes(benchmark::State& state, int nodes)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * nodes);
    // Seconds per 1,000 nodes.
    state.counters["per_1000_nodes"] =
        benchmark::Counter(nodes / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

static void BM_FigReadLargestFixture(benchmark::State& state)
{
    const QByteArray bytes = fixture("stacks_wrap.fig");
    const int nodes = 57;
    for (auto _ : state) {
        FigReader reader;
        benchmark::DoNotOptimize(reader.read(bytes));
    }
    reportPerThousandNodes(state, nodes);
}
BENCHMARK(BM_FigReadLargestFixture)->Unit(benchmark::kMicrosecond);

static void BM_FigReadTenThousandNodes(benchmark::State& state)
{
    int nodes = 0;
    const QByteArray bytes = syntheticFile(100, &nodes);
    for (auto _ : state) {
        FigReader reader;
        benchmark::DoNotOptimize(reader.read(bytes));
    }
    reportPerThousandNodes(state, nodes);
}
BENCHMARK(BM_FigReadTenThousandNodes)->Unit(benchmark::kMillisecond);

// 3,000 text layers in four families (two not installed) and three styles:
// each font is resolved once, however many layers use it.
static void BM_FigReadThreeThousandTextLayers(benchmark::State& state)
{
    int nodes = 0;
    const QByteArray bytes = syntheticFile(30, &nodes, true);
    for (auto _ : state) {
        FigReader reader;
        benchmark::DoNotOptimize(reader.read(bytes));
    }
    reportPerThousandNodes(state, nodes);
}
BENCHMARK(BM_FigReadThreeThousandTextLayers)->Unit(benchmark::kMillisecond);
