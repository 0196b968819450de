#include "core/imaging/Compare.h"
#include "core/commands/CommandRun.h"
#include "core/commands/DocumentCommand.h"
#include "core/imaging/ImageStats.h"
#include "core/imaging/Refine.h"
#include "core/model/Page.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

constexpr int side = 1024;

// A flat drawing of 1024 x 1024 pixels: coloured blocks and dark outlines on white.
QImage source()
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(3);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 160, 220));
        painter.setPen(QPen(Qt::black, 6));
        painter.drawEllipse(QRectF(random.bounded(900), random.bounded(900), 40 + random.bounded(200), 40 + random.bounded(200)));
    }
    return image;
}

// A model's reply drawn: 120 filled and outlined shapes.
Page drawing()
{
    Page page(QStringLiteral("trace"));
    QRandomGenerator random(5);
    for (int i = 0; i < 120; ++i) {
        const QRectF frame(random.bounded(900), random.bounded(900), 30 + random.bounded(200), 30 + random.bounded(200));
        QPainterPath oval;
        oval.addEllipse(0, 0, frame.width(), frame.height());
        VectorPath path = VectorPath::fromPainterPath(oval);
        path.closed = true;
        Layer layer(LayerKind::makePath(path));
        layer.frame = frame;
        layer.fills.append(Fill{Paint::solid(Color{(i % 7) / 6.0, (i % 3) / 2.0, 0.6, 1}), 1});
        Border border;
        border.thickness = 6;
        layer.borders.append(border);
        page.layers.append(layer);
    }
    return page;
}

// One scored pass of the tracer: the reply's page rendered to match the picture, then scored.
void BM_ScorePass(benchmark::State& state)
{
    const QImage picture = source();
    const Page page = drawing();
    for (auto _ : state) {
        const std::optional<QImage> render = Compare::render(page, QRectF(0, 0, side, side), picture, {});
        benchmark::DoNotOptimize(Compare::inkAgreement(*render, picture, 240));
    }
}
BENCHMARK(BM_ScorePass)->Unit(benchmark::kMillisecond);

// What a kept pass adds before the next request: the overlay and the report.
void BM_OverlayAndReport(benchmark::State& state)
{
    const QImage picture = source();
    const std::optional<QImage> render = Compare::render(drawing(), QRectF(0, 0, side, side), picture, {});
    for (auto _ : state) {
        benchmark::DoNotOptimize(Compare::overlay(*render, picture, 512));
        benchmark::DoNotOptimize(Compare::report(*render, picture, QRectF(0, 0, side, side), 12));
    }
}
BENCHMARK(BM_OverlayAndReport)->Unit(benchmark::kMillisecond);

// A reply as the opening scores it: 120 "add" commands of path data run on an empty page,
// then the page rendered and scored.
void BM_ScoreReply(benchmark::State& state)
{
    const QImage picture = source();
    QRandomGenerator random(9);
    QByteArray json = "[";
    for (int i = 0; i < 120; ++i) {
        const int x = int(random.bounded(900)), y = int(random.bounded(900)), w = 30 + int(random.bounded(200));
        json += QStringLiteral(R"(%1{"op":"add","kind":"path","fill":"#3a7bd5","stroke":"#000000","strokeWidth":6,)"
                               R"("d":"M%2 %3 C%4 %3 %4 %5 %2 %5 Z"})")
                    .arg(i ? "," : "").arg(x).arg(y).arg(x + w).arg(y + w).toUtf8();
    }
    json += "]";
    const QList<DocumentCommand> commands = DocumentCommand::decodeReport(json).commands;
    for (auto _ : state) {
        Page page(QStringLiteral("trace"));
        page.run(commands, {});
        if (page.layers.size() != 120)
            return state.SkipWithError("the reply did not draw its 120 shapes");
        const std::optional<QImage> render = Compare::render(page, QRectF(0, 0, side, side), picture, {});
        benchmark::DoNotOptimize(Compare::inkAgreement(*render, picture, 240));
    }
}
BENCHMARK(BM_ScoreReply)->Unit(benchmark::kMillisecond);

// The tidy-up with the tracer's budget of 30 tries on a 120-shape drawing.
void BM_TidyUp(benchmark::State& state)
{
    const QImage picture = source();
    const Page page = drawing();
    for (auto _ : state)
        benchmark::DoNotOptimize(Refine::polish(page, QRectF(0, 0, side, side), picture, 30, {}));
}
BENCHMARK(BM_TidyUp)->Unit(benchmark::kMillisecond);

void BM_MeasurePicture(benchmark::State& state)
{
    const QImage picture = source();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageStats::measure(picture, 144));
}
BENCHMARK(BM_MeasurePicture)->Unit(benchmark::kMillisecond);

} // namespace
