#include "core/formats/fig/FigArchive.h"
#include "core/formats/fig/FigReader.h"
#include "tests/formats/FigFileWriter.h"
#include "tests/formats/FigSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

// Opening a Figma file decodes the whole message and maps every node before
// the window shows anything, so decode and mapping time per node matters.

namespace {

// The outside Figma files sit in ../shared beside the repository; the benchmark runs from
// build/bench inside it. Empty when they are not there.
QString fixturePath(const char* name)
{
    const QDir repository(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
    return QDir::cleanPath(repository.filePath(QStringLiteral("../shared/fixtures/fig/") + QLatin1String(name)));
}

QByteArray fixture(const char* name)
{
    QFile file(fixturePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file with the schema written in tests/formats/FigSchema.h: `boards` artboards of 99
// rectangles each, or of 99 text layers in a few fonts (installed or not) with `text`.
QByteArray syntheticFile(int boards, int* nodes, bool text = false)
{
    const Result<KiwiSchema> schema = KiwiSchema::decode(tq::test::figSchemaBytes());
    if (!schema)
        qFatal("the benchmark's own Figma schema does not decode: %s", qPrintable(schema.error().message));
    tq::test::FigFileWriter writer(*schema);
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
    return tq::test::figArchive(tq::test::figSchemaBytes(), writer.message());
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
    if (bytes.isEmpty()) {
        const QString line = QStringLiteral("outside test files not here: %1").arg(fixturePath("stacks_wrap.fig"));
        state.SkipWithError(qPrintable(line));
        return;
    }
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
