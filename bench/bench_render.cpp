/*
 * Draw benchmarks for one fixed page: scene() builds the 2,000 layers and 20 pictures once on
 * first use, and every benchmark shares them. The frame benchmarks flatten the layers with
 * Compose::flatten and hand the drawables to drawFrame, which paints one 1920 x 1080 frame. The
 * cold benchmark makes a new PictureCache on each iteration. The warm ones reuse a cache filled by
 * one untimed frame. The export, SVG and PNG benchmarks use the same page through
 * Renderer::render, SVGWriter/SVGReader and Renderer::png.
 */
#include "bench/support/ExternalProgram.h"
#include "bench/support/ProcessTime.h"
#include "core/formats/svg/SVGReader.h"
#include "core/formats/svg/SVGWriter.h"
#include "core/geometry/Compose.h"
#include "core/render/Renderer.h"

#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

// The seed sets both gradient hues and the random squares, so a seed always gives the same
// picture: seed 3 gives hues 51 and 159.
QByteArray picturePNG(int seed)
{
    QImage image(1200, 900, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1200, 900);
    gradient.setColorAt(0, QColor::fromHsv(seed * 17 % 360, 200, 230));
    gradient.setColorAt(1, QColor::fromHsv(seed * 53 % 360, 180, 90));
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random{quint32(seed)};
    for (int i = 0; i < 200; ++i)
        painter.fillRect(QRectF(random.bounded(1200), random.bounded(900), 30, 30),
                         QColor::fromRgb(random.generate() | 0xff000000u));
    painter.end();
    return *Renderer::png(image);
}

// The shape starts at the origin and is w by h, the size of the layer's frame it is made for.
VectorPath boxPath(double w, double h, bool ellipse)
{
    QPainterPath shape;
    if (ellipse)
        shape.addEllipse(0, 0, w, h);
    else
        shape.addRect(0, 0, w, h);
    VectorPath path = VectorPath::fromPainterPath(shape);
    path.closed = true;
    return path;
}

// A 1920 x 1080 page of 2,000 mixed layers (shapes with solid and gradient
// fills, borders of every position and dashes, shadows, translucency, text)
// and 20 pictures, some of it off the frame.
struct Scene {
    Page page{QStringLiteral("bench")};
    Renderer::Pictures pictures;

    Scene()
    {
        // The fixed seed makes every run build the same page.
        QRandomGenerator random(42);
        const auto colour = [&] { return Color{random.generateDouble(), random.generateDouble(), random.generateDouble(), 1}; };
        for (int i = 0; i < 2000; ++i) {
            // x runs from -100 to 2000 and y from -60 to 1140, so some layers fall partly or
            // wholly outside the 1920 x 1080 frame.
            const QRectF frame(random.bounded(2100.0) - 100, random.bounded(1200.0) - 60, 20 + random.bounded(160.0),
                               20 + random.bounded(120.0));
            Layer layer;
            // Every tenth layer (i ending in 9) is text, 200 in all. The rest are paths, ellipses
            // when i is a multiple of 3.
            if (i % 10 == 9) {
                TextRun run;
                run.string = QStringLiteral("Layer %1 text").arg(i);
                run.fontName = QStringLiteral("DejaVuSans");
                run.size = 12 + i % 20;
                layer = Layer(LayerKind::makeText(run));
                layer.fills.append(Fill{Paint::solid(colour()), 1});
            } else {
                layer = Layer(LayerKind::makePath(boxPath(frame.width(), frame.height(), i % 3 == 0)));
                // The index picks the styles. For i = 8 that is a rectangle with a gradient of
                // kind 2 and a dashed border 4 wide at position 2. For i = 12 it is an ellipse
                // with a gradient of kind 0 and a solid border 3 wide at position 0.
                if (i % 4 == 0) {
                    Gradient gradient;
                    gradient.kind = Gradient::Kind(i % 3);
                    gradient.start = QPointF(0, 0.5);
                    gradient.end = QPointF(1, 0.5);
                    gradient.stops = {{0, colour()}, {1, colour()}};
                    layer.fills.append(Fill{Paint::ofGradient(gradient), 1});
                } else {
                    layer.fills.append(Fill{Paint::solid(colour()), 1});
                }
                if (i % 2 == 0) {
                    QList<double> dash;
                    if (i % 8 == 0)
                        dash = {6, 4};
                    layer.borders.append(Border{colour(), double(1 + i % 5), BorderPosition(i % 3), dash});
                }
            }
            layer.frame = frame;
            // Every sixth layer is rotated, every 25th has a shadow and every seventh is at 0.6
            // opacity.
            layer.rotation = i % 6 == 0 ? random.bounded(360.0) : 0;
            if (i % 25 == 0)
                layer.shadows.append(Shadow{Color{0, 0, 0, 0.4}, 3, 5, 8, 0});
            if (i % 7 == 0)
                layer.opacity = 0.6;
            page.layers.append(layer);
        }
        for (int i = 0; i < 20; ++i) {
            const QString key = QStringLiteral("images/%1-1.png").arg(i);
            // The key in pictures matches the image layer's key, which is how the renderer finds
            // the bytes.
            pictures.insert(key, picturePNG(i));
            Layer layer(LayerKind::makeImage(key));
            layer.frame = QRectF(random.bounded(1700.0), random.bounded(900.0), 240, 180);
            if (i % 4 == 0)
                layer.brightness = 0.1;
            // The insert index is drawn from the list's current size, so the pictures land among
            // the shapes at random depths. Every fourth picture (5 of them) gets a brightness
            // change.
            page.layers.insert(int(random.bounded(page.layers.size())), layer);
        }
    }
};

const Scene& scene()
{
    // A function-local static: the scene is built on the first call only. Benchmarks call scene()
    // before their timed loops, so building it is not timed.
    static const Scene built;
    return built;
}

void drawFrame(const Renderer& renderer, const QList<Drawable>& drawables, QImage::Format format)
{
    // The frame is painted white first, so the drawn layers are measured against a blank page on
    // each call.
    QImage frame(1920, 1080, format);
    frame.fill(Qt::white);
    QPainter painter(&frame);
    renderer.draw(drawables, painter, QRectF(0, 0, 1920, 1080));
    painter.end();
    // DoNotOptimize on the pixels keeps the painting from being dropped as unused.
    benchmark::DoNotOptimize(frame.constBits());
}

// Frames drawn again and again once the pictures are in the cache.
void warmFrames(benchmark::State& state, const QList<Drawable>& drawables)
{
    PictureCache cache;
    const Renderer renderer(scene().pictures, std::nullopt, false, cache);
    // This untimed frame decodes the pictures into the cache, so the loop times only redraws.
    drawFrame(renderer, drawables, QImage::Format_ARGB32_Premultiplied);
    const tq::bench::ProcessTime cpu(state);
    for (auto _ : state)
        drawFrame(renderer, drawables, QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// A frame with no picture decoded yet: pictures are decoded, adjusted and scaled.
static void BM_RenderFrameCold(benchmark::State& state)
{
    const QList<Drawable> drawables = Compose::flatten(scene().page.layers);
    const tq::bench::ProcessTime cpu(state);
    for (auto _ : state) {
        // A fresh cache on each iteration makes every frame decode, adjust and scale all 20
        // pictures again.
        PictureCache cache;
        const Renderer renderer(scene().pictures, std::nullopt, false, cache);
        drawFrame(renderer, drawables, QImage::Format_ARGB32_Premultiplied);
    }
}
BENCHMARK(BM_RenderFrameCold)->Unit(benchmark::kMillisecond);

// Redrawing with the pictures held in the cache, as the canvas does.
static void BM_RenderFrameWarm(benchmark::State& state)
{
    warmFrames(state, Compose::flatten(scene().page.layers));
}
BENCHMARK(BM_RenderFrameWarm)->Unit(benchmark::kMillisecond);

// The warm frame with the page's layers in translucent groups of ten (opacity 0.8), each
// group composited as one piece: the cost of transparency layers.
static void BM_RenderFrameWarmTranslucentGroups(benchmark::State& state)
{
    LayerList grouped;
    const LayerList& layers = scene().page.layers;
    // The scene's 2,020 layers make 202 groups of exactly ten; min() only matters for a count that
    // is not a multiple of ten.
    for (int first = 0; first < layers.size(); first += 10) {
        std::vector<Layer> members;
        QRectF box;
        for (int i = first; i < std::min(first + 10, int(layers.size())); ++i) {
            members.push_back(layers[i]);
            box = box.united(layers[i].frame);
        }
        // Members are moved to coordinates relative to the group's box. A member at (500, 300) in
        // a box starting at (450, 280) ends up at (50, 20).
        for (Layer& member : members)
            member.frame.translate(-box.topLeft());
        Layer group(LayerKind::makeGroup(LayerList(std::move(members))));
        group.frame = box;
        group.opacity = 0.8;
        grouped.append(group);
    }
    warmFrames(state, Compose::flatten(grouped));
}
BENCHMARK(BM_RenderFrameWarmTranslucentGroups)->Unit(benchmark::kMillisecond);

// The same warm frame on one thread (a device the tiles cannot share), for the tiles' gain.
static void BM_RenderFrameWarmSingleThread(benchmark::State& state)
{
    const QList<Drawable> drawables = Compose::flatten(scene().page.layers);
    PictureCache cache;
    const Renderer renderer(scene().pictures, std::nullopt, false, cache);
    // This differs from warmFrames only in the non-premultiplied format and in having no
    // ProcessTime.
    drawFrame(renderer, drawables, QImage::Format_ARGB32);
    for (auto _ : state)
        drawFrame(renderer, drawables, QImage::Format_ARGB32);
}
BENCHMARK(BM_RenderFrameWarmSingleThread)->Unit(benchmark::kMillisecond);

// Export of the page at 2x as PNG (3840 x 2160), flattening included.
static void BM_ExportPNG2x(benchmark::State& state)
{
    PictureCache cache;
    const Renderer renderer(scene().pictures, std::nullopt, true, cache);
    for (auto _ : state) {
        // Asking for width 3840 of the 1920-wide page rect makes the 2x scale.
        const std::optional<QImage> image = renderer.render(scene().page, 3840, QRectF(0, 0, 1920, 1080));
        benchmark::DoNotOptimize(Renderer::png(*image));
    }
}
BENCHMARK(BM_ExportPNG2x)->Unit(benchmark::kMillisecond);

// The page written as SVG (pictures embedded) and drawn at 1920 x 1080 by
// rsvg-convert; the counter gives our read and render of the same file over
// its time.
static void BM_RsvgConvertRenderPageSvg(benchmark::State& state)
{
    // Static, so the SVG is written once and the reader and rsvg-convert get the same bytes on
    // every iteration.
    static const QByteArray svg =
        SVGWriter(scene().pictures).svg(scene().page, QRectF(0, 0, 1920, 1080)).toUtf8();
    const auto ours = [] {
        const auto read = SVGReader().read(svg);
        const Renderer renderer(read->images, std::nullopt, true);
        benchmark::DoNotOptimize(renderer.render(read->document.pages.first(), 1920, QRectF(0, 0, 1920, 1080)));
    };
    tq::bench::runExternal(state, QStringLiteral("rsvg-convert"),
                           {QStringLiteral("-w"), QStringLiteral("1920"), QStringLiteral("-h"), QStringLiteral("1080"),
                            QStringLiteral("-o"), QStringLiteral("%out"), QStringLiteral("%in")},
                           svg, ours);
}
BENCHMARK(BM_RsvgConvertRenderPageSvg)->Unit(benchmark::kMillisecond)->Iterations(3);

// PNG encoding of a drawn 2000 x 2000 picture, as exports and previews write it.
static void BM_EncodePNG2000(benchmark::State& state)
{
    PictureCache cache;
    const Renderer renderer(scene().pictures, std::nullopt, false, cache);
    const std::optional<QImage> image = renderer.render(scene().page, 2000, QRectF(0, 0, 1920, 1080));
    // scaled with two sizes ignores the aspect ratio, so the page is stretched to a 2000 x 2000
    // square.
    const QImage square = image->scaled(2000, 2000);
    const tq::bench::ProcessTime cpu(state);
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = Renderer::png(square)->size();
    // The size of the last encoding; every iteration encodes the same picture.
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodePNG2000)->Unit(benchmark::kMillisecond);
