#include "core/formats/svg/SVGReader.h"
#include "core/formats/svg/SVGWriter.h"
#include "core/geometry/Compose.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// About 5 MB of SVG: many curved, stroked, translucent paths in groups.
const QByteArray& largeSvg()
{
    static const QByteArray data = [] {
        QRandomGenerator random(7);
        QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\" viewBox=\"0 0 2000 2000\">";
        while (svg.size() < 5 * 1024 * 1024) {
            svg += "<g transform=\"translate(" + QByteArray::number(random.bounded(1800)) + " "
                + QByteArray::number(random.bounded(1800)) + ")\">";
            for (int i = 0; i < 20; ++i) {
                svg += "<path fill=\"#" + QByteArray::number(random.bounded(0xffffff), 16).rightJustified(6, '0')
                    + "\" fill-opacity=\"0.6\" stroke=\"black\" stroke-width=\"1.5\" d=\"M0 0";
                for (int c = 0; c < 6; ++c)
                    svg += " c" + QByteArray::number(random.bounded(60) - 30) + " " + QByteArray::number(random.bounded(60) - 30)
                        + " " + QByteArray::number(random.bounded(60) - 30) + " " + QByteArray::number(random.bounded(60) - 30)
                        + " " + QByteArray::number(random.bounded(80) - 40) + " " + QByteArray::number(random.bounded(80) - 40);
                svg += "z\"/>";
            }
            svg += "</g>";
        }
        return svg + "</svg>";
    }();
    return data;
}

// A plain single-threaded draw of the imported page: fills and strokes of
// every shape, which is what the other programs' renders are set against.
void drawPage(const Page& page, QImage& image)
{
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(image.width() / 2000.0, image.height() / 2000.0);
    for (const Drawable& drawable : Compose::flatten(page.layers)) {
        if (!drawable.outline)
            continue;
        for (const Fill& fill : drawable.layer.fills)
            painter.fillPath(*drawable.outline, fill.paint.color.withAlpha(fill.paint.color.alpha * fill.opacity).toQColor());
        for (const Border& border : drawable.layer.borders)
            painter.strokePath(*drawable.outline, QPen(border.color.toQColor(), border.thickness));
    }
}

void BM_SvgImport(benchmark::State& state)
{
    const QByteArray& data = largeSvg();
    for (auto _ : state)
        benchmark::DoNotOptimize(SVGReader().read(data));
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}
BENCHMARK(BM_SvgImport)->Unit(benchmark::kMillisecond);

void BM_SvgImportAndDraw(benchmark::State& state)
{
    const QByteArray& data = largeSvg();
    QImage image(2000, 2000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const auto result = SVGReader().read(data);
        drawPage(result->document.pages.first(), image);
    }
}
BENCHMARK(BM_SvgImportAndDraw)->Unit(benchmark::kMillisecond);

void BM_SvgWrite(benchmark::State& state)
{
    const auto result = SVGReader().read(largeSvg());
    const Page& page = result->document.pages.first();
    for (auto _ : state)
        benchmark::DoNotOptimize(SVGWriter().svg(page));
}
BENCHMARK(BM_SvgWrite)->Unit(benchmark::kMillisecond);

// Another program rendering the same file to a 2000 px PNG, timed per run.
void runExternal(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError("not installed");
        return;
    }
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("large.svg"));
    QFile file(input);
    file.open(QIODevice::WriteOnly);
    file.write(largeSvg());
    file.close();
    QStringList args = arguments;
    args.replaceInStrings(QStringLiteral("%in"), input);
    args.replaceInStrings(QStringLiteral("%out"), dir.filePath(QStringLiteral("out.png")));
    for (auto _ : state) {
        QProcess process;
        process.start(program, args);
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            state.SkipWithError("the program failed");
            return;
        }
    }
}

void BM_RsvgConvertRender(benchmark::State& state)
{
    runExternal(state, QStringLiteral("rsvg-convert"),
                {QStringLiteral("-w"), QStringLiteral("2000"), QStringLiteral("-o"), QStringLiteral("%out"), QStringLiteral("%in")});
}
BENCHMARK(BM_RsvgConvertRender)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InkscapeRender(benchmark::State& state)
{
    runExternal(state, QStringLiteral("inkscape"),
                {QStringLiteral("--export-type=png"), QStringLiteral("--export-filename=%out"), QStringLiteral("%in")});
}
BENCHMARK(BM_InkscapeRender)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
