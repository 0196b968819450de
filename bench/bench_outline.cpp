/*
 * Builds a page of artboards of path layers and times LayerNode::of over it, reporting throughput
 * per requested layer.
 */
#include "core/model/Layer.h"
#include "document/LayerNode.h"

#include <QPainterPath>

#include <benchmark/benchmark.h>

namespace {

// Artboards of ten paths each, one combined shape of two paths per artboard.
LayerList outlinePage(int layers)
{
    QPainterPath outline;
    outline.addRect(0, 0, 10, 10);
    // One 10 x 10 square is converted once and shared by every path layer.
    const VectorPath path = VectorPath::fromPainterPath(outline);
    const auto pathLayer = [&path](int i) {
        Layer layer(LayerKind::makePath(path), QStringLiteral("L%1").arg(i));
        // Ten columns 12 apart, each 10 wide: i = 23 gives x = 36.
        layer.frame = QRectF(i % 10 * 12, 0, 10, 10);
        return layer;
    };
    LayerList top;
    // Each artboard takes 12 layers (ten paths plus two in the shape group), so 120 gives 10
    // artboards; a count that is not a multiple of 12 rounds up, 13 giving 2 boards of 24.
    for (int board = 0; board * 12 < layers; ++board) {
        LayerList children;
        for (int i = 0; i < 10; ++i)
            children.append(pathLayer(board * 12 + i));
        children.append(Layer(LayerKind::makeShapeGroup({pathLayer(board * 12 + 10), pathLayer(board * 12 + 11)})));
        Layer artboard(LayerKind::makeGroup(children));
        artboard.isArtboard = true;
        top.append(artboard);
    }
    return top;
}

} // namespace

// The outline rebuilds its nodes on every redraw of the window.
static void BM_OutlineNodes(benchmark::State& state)
{
    const LayerList layers = outlinePage(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(LayerNode::of(layers));
    // Counts the requested number, not the groups or artboards LayerNode::of also walks.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OutlineNodes)->Arg(120)->Arg(1200)->Unit(benchmark::kMicrosecond);
