/*
 * Times the page-wide work behind agent commands on large inputs: describing and querying a
 * 10,000-layer page, decoding and running a full batch of commands, and batches that duplicate and
 * then union one path. Inputs and decoded commands are built before each loop, so only the call
 * named by the benchmark is timed. Benchmarks that run commands copy the page inside the loop, so
 * each iteration starts from the same unedited page.
 */
#include "core/commands/CommandRun.h"
#include "core/commands/DocumentCommand.h"
#include "core/commands/LayerQuery.h"
#include "core/model/Page.h"

#include <benchmark/benchmark.h>

// The agent tools describe and search whole pages on every call, and a model
// reply may carry a long batch; all three must stay well under a frame.

namespace {

Layer shape(int i)
{
    VectorPath path;
    // The point count is 4 + i % 60, from 4 to 63. For example, i = 17 gives 21 points, with y
    // cycling through (p * 7) % 13.
    for (int p = 0; p < 4 + i % 60; ++p)
        path.points << VectorPoint::corner(QPointF(p, (p * 7) % 13));
    path.closed = true;
    Layer layer(LayerKind::makePath(path));
    layer.name = QStringLiteral("Shape %1").arg(i);
    // Frames lie in rows of 100, 12 apart, with widths from 10 to 16.
    layer.frame = QRectF(i % 100 * 12, i / 100 * 12, 10 + i % 7, 10);
    // Every third shape (i = 0, 3, 6, ...) is white and the rest are black.
    layer.fills = {Fill{Paint::solid(i % 3 ? Color::black() : Color::white()), 1}};
    return layer;
}

// 10,000 layers: 100 boards of 99 shapes each, plus their boards.
Page bigPage()
{
    Page page(QStringLiteral("Big"));
    // n keeps counting across boards, so shapes are numbered 0 to 9899 with no repeats. The 9,900
    // shapes and 100 boards make the 10,000 layers.
    int n = 0;
    for (int b = 0; b < 100; ++b) {
        std::vector<Layer> children;
        for (int i = 0; i < 99; ++i)
            children.push_back(shape(n++));
        Layer board(LayerKind::makeGroup(LayerList(std::move(children))));
        board.name = QStringLiteral("Board %1").arg(b);
        board.isArtboard = true;
        // Boards stand side by side, 1300 apart, which leaves a gap of 100 between each.
        board.frame = QRectF(b * 1300, 0, 1200, 1200);
        page.layers.append(board);
    }
    return page;
}

} // namespace

static void BM_DescribeBigPage(benchmark::State& state)
{
    const Page page = bigPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(page.describe(int(state.range(0))));
}
BENCHMARK(BM_DescribeBigPage)->Arg(200)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_FindBigPage(benchmark::State& state)
{
    const Page page = bigPage();
    // The query must parse, because its result is dereferenced without a check.
    const LayerQuery query = *LayerQuery::fromJson(R"({"in":"board 5","type":"path","fill":"#000000","minPoints":20})");
    for (auto _ : state)
        benchmark::DoNotOptimize(page.find(query, {}));
}
BENCHMARK(BM_FindBigPage)->Unit(benchmark::kMillisecond);

static void BM_RunThousandCommands(benchmark::State& state)
{
    QByteArray json = "[";
    // The maxCommands entries alternate: even i is a setFill and odd i a move. Every entry but the
    // first is preceded by a comma.
    for (int i = 0; i < DocumentCommand::maxCommands; ++i) {
        json += i ? "," : "";
        json += i % 2 ? QByteArray(R"({"op":"move","name":"shape 1","in":"board 1","dx":1})")
                      : QByteArray(R"({"op":"setFill","in":"board 2","fill":"#000000","color":"#000000"})");
    }
    json += "]";
    const QList<DocumentCommand> commands = DocumentCommand::decodeReport(json).commands;
    // The page is built once, so the loop pays only for the page copy and the run.
    const Page original = bigPage();
    for (auto _ : state) {
        Page page = original;
        benchmark::DoNotOptimize(page.run(commands, {}));
    }
}
BENCHMARK(BM_RunThousandCommands)->Unit(benchmark::kMillisecond);

static void BM_DecodeThousandCommands(benchmark::State& state)
{
    QByteArray json = "[";
    for (int i = 0; i < DocumentCommand::maxCommands; ++i)
        json += QByteArray(i ? "," : "") + R"({"op":"setOpacity","where":{"type":"path","minPoints":3},"value":50})";
    json += "]";
    for (auto _ : state)
        benchmark::DoNotOptimize(DocumentCommand::decodeReport(json));
}
BENCHMARK(BM_DecodeThousandCommands)->Unit(benchmark::kMillisecond);

// A batch that copies a small open zigzag path many times and flattens the
// union of all the copies into one path: the same place over and over
// (dx = dy = 0), stepping 10,10 (each copy overlaps its neighbours), and
// copies of copies (441 in the same place).
static void BM_UnionOfDuplicates(benchmark::State& state)
{
    static const char* const batches[] = {
        R"([{"op":"select","type":"path"},{"op":"duplicate","times":100,"dx":0,"dy":0},{"op":"union"},)"
        R"({"op":"combine","operation":"flatten"}])",
        R"([{"op":"select","type":"path"},{"op":"duplicate","times":100},{"op":"union"},)"
        R"({"op":"combine","operation":"flatten"}])",
        R"([{"op":"select","type":"path"},{"op":"duplicate","times":20,"dx":0,"dy":0},)"
        R"({"op":"duplicate","times":20,"dx":0,"dy":0},{"op":"union"},{"op":"combine","operation":"flatten"}])",
    };
    // state.range(0) picks the batch, and DenseRange(0, 2) below runs each of the three.
    const QList<DocumentCommand> commands = DocumentCommand::decodeReport(QByteArray(batches[state.range(0)])).commands;
    VectorPath zigzag;
    // Six corners at x = 0, 3, ..., 15, with y alternating between 0 and 5, make the zigzag.
    // Unlike in shape(), this path is never marked closed.
    for (int i = 0; i < 6; ++i)
        zigzag.points << VectorPoint::corner(QPointF(i * 3, i % 2 * 5));
    Layer layer(LayerKind::makePath(zigzag));
    layer.frame = QRectF(400, 0, 30, 30);
    layer.fills = {Fill{Paint::solid(Color::black()), 1}};
    Page original(QStringLiteral("Copies"));
    original.layers.append(layer);
    for (auto _ : state) {
        Page page = original;
        benchmark::DoNotOptimize(page.run(commands, {}));
    }
}
BENCHMARK(BM_UnionOfDuplicates)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
