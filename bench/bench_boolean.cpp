/*
 * Times three geometry jobs, each beside the nearest QPainterPath operation on the same input: a
 * union of two curved outlines, folding 200 stacked circles into one shape, and refitting a
 * 20,000-point traced loop. Every input is built once in a function-local static on first use, so
 * building it falls outside the timed loops and later benchmarks reuse it. Each result goes to
 * DoNotOptimize so the work cannot be dropped as unused.
 */
#include "core/boolean/PathBoolean.h"
#include "core/boolean/PunchOut.h"
#include "core/boolean/Simplify.h"
#include "core/model/Page.h"
#include "tests/boolean/ShapeSampling.h"

#include <benchmark/benchmark.h>

// Each operation runs twice on the same inputs: once through our curve-keeping
// booleans and once through QPainterPath's own (which turns curves into lines),
// so one run shows the ratio.

namespace {

struct CurvedPair {
    QPainterPath a;
    QPainterPath b;
};

const CurvedPair& curvedPair()
{
    static const CurvedPair pair = [] {
        return CurvedPair{shapes::wave({500, 500}, 400, 2000, 60, 0.08), shapes::wave({620, 540}, 380, 2000, 45, 0.1)};
    }();
    return pair;
}

} // namespace

static void BM_UnionCurved2000(benchmark::State& state)
{
    const CurvedPair& pair = curvedPair();
    for (auto _ : state)
        benchmark::DoNotOptimize(PathBoolean::combine(pair.a, pair.b, BooleanOp::Union));
}
BENCHMARK(BM_UnionCurved2000)->Unit(benchmark::kMillisecond);

static void BM_UnionCurved2000_QPainterPath(benchmark::State& state)
{
    const CurvedPair& pair = curvedPair();
    for (auto _ : state)
        benchmark::DoNotOptimize(pair.a.united(pair.b));
}
BENCHMARK(BM_UnionCurved2000_QPainterPath)->Unit(benchmark::kMillisecond);

namespace {

// 200 overlapping circles on a page, every third one light.
struct Stack {
    Page page;
    QStringList ids;
    QList<QPainterPath> outlines;
    QList<bool> dark;
};

const Stack& stack()
{
    static const Stack built = [] {
        Stack s;
        // A fixed seed gives the same 200 frames on every run, so timings from different runs
        // measure the same stack.
        QRandomGenerator random(200);
        LayerList layers;
        for (int i = 0; i < 200; ++i) {
            const QRectF frame(random.bounded(800.0), random.bounded(800.0), 60 + random.bounded(120.0),
                               60 + random.bounded(120.0));
            // The ellipse is drawn at the origin in the frame's size, and the layer's frame then
            // places it on the page.
            VectorPath path = VectorPath::fromPainterPath([&] {
                QPainterPath ellipse;
                ellipse.addEllipse(QRectF(QPointF(), frame.size()));
                return ellipse;
            }());
            Layer layer(LayerKind::makePath(path));
            layer.frame = frame;
            // For i = 0 and 1 this is dark and for i = 2 light, and the pattern repeats.
            const bool dark = i % 3 != 2;
            layer.fills = {Fill{Paint::solid(dark ? Color::black() : Color::white()), 1}};
            layers.append(layer);
            s.ids.append(layer.id);
            // The outline is moved by the frame's corner so the QPainterPath benchmark works in
            // the same page coordinates the layer holds.
            QPainterPath outline = path.toPainterPath().translated(frame.topLeft());
            s.outlines.append(outline);
            s.dark.append(dark);
        }
        s.page.layers = layers;
        return s;
    }();
    return built;
}

// A traced outline: 20,000 short straight steps round a wavy loop, with jitter.
const VectorPath& tracedPath()
{
    static const VectorPath path = [] {
        QRandomGenerator random(20000);
        VectorPath p;
        for (int i = 0; i < 20000; ++i) {
            // The angle steps evenly from 0 to just under a full turn, so the last point lies
            // beside the first and closing the path adds one more short step.
            const double angle = 2 * M_PI * i / 20000;
            // The radius swings 40 either side of 400 over seven lobes, plus jitter in [-0.5,
            // 0.5). At i = 5000 the angle is pi/2 and sin(7 pi/2) is -1, so r is 360 plus jitter.
            const double r = 400 * (1 + 0.1 * std::sin(7 * angle)) + (random.generateDouble() - 0.5);
            p.points.append(VectorPoint::corner(QPointF(500, 500) + r * QPointF(std::cos(angle), std::sin(angle))));
        }
        p.closed = true;
        return p;
    }();
    return path;
}

} // namespace

static void BM_PunchOut200(benchmark::State& state)
{
    const Stack& s = stack();
    for (auto _ : state) {
        // prepare runs inside the loop, so its cost is part of each timing. std::get throws if
        // prepare returned any alternative other than Prepared.
        auto job = PunchOut::prepare(s.page, s.ids);
        benchmark::DoNotOptimize(std::get<PunchOut::Prepared>(job).fold({}, {}));
    }
}
BENCHMARK(BM_PunchOut200)->Unit(benchmark::kMillisecond);

static void BM_PunchOut200_QPainterPath(benchmark::State& state)
{
    const Stack& s = stack();
    for (auto _ : state) {
        QPainterPath done;
        for (int i = 0; i < s.outlines.size(); ++i)
            done = s.dark[i] ? done.united(s.outlines[i]) : done.subtracted(s.outlines[i]);
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_PunchOut200_QPainterPath)->Unit(benchmark::kMillisecond);

static void BM_Simplify20000(benchmark::State& state)
{
    const VectorPath& path = tracedPath();
    // The tolerance is worked out once, outside the loop, so only the refit is timed.
    const double tolerance = Simplify::toleranceFor(0.5, path.bounds());
    for (auto _ : state)
        benchmark::DoNotOptimize(Simplify::path(path, tolerance));
}
BENCHMARK(BM_Simplify20000)->Unit(benchmark::kMillisecond);

// QPainterPath has no refit; its simplified() (merging overlaps into
// polygons) is the nearest operation it offers on the same input.
static void BM_Simplify20000_QPainterPath(benchmark::State& state)
{
    const QPainterPath path = tracedPath().toPainterPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(path.simplified());
}
BENCHMARK(BM_Simplify20000_QPainterPath)->Unit(benchmark::kMillisecond);
