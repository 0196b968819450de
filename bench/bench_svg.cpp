#include "tests/support/CrossingStrokes.h"
#include "bench/support/ExternalProgram.h"
#include "bench/support/ProcessTime.h"
#include "core/formats/svg/SVGReader.h"
#include "core/formats/svg/SVGWriter.h"
#include "core/render/PictureCache.h"
#include "core/render/Renderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kClasses = 300;

// A drawing of groups of curved, stroked, translucent paths, grown until it
// holds `paths` paths or reaches `bytes`. Half the paths are styled by a
// sheet of class rules, half by presentation attributes.
QByteArray generatedSvg(int paths, qsizetype bytes)
{
    QRandomGenerator random(7);
    const auto number = [&](int range) { return QByteArray::number(int(random.bounded(range)) - range / 2); };
    const auto colour = [&] { return QByteArray::number(random.bounded(0xffffff), 16).rightJustified(6, '0'); };
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\" viewBox=\"0 0 2000 2000\"><style>";
    for (int i = 0; i < kClasses; ++i)
        svg += ".c" + QByteArray::number(i) + " { fill: #" + colour() + "; stroke: #" + colour() + "; stroke-width: 2 }\n";
    svg += "</style>";
    int made = 0;
    while (made < paths && svg.size() < bytes) {
        svg += "<g transform=\"translate(" + QByteArray::number(random.bounded(1800)) + " "
            + QByteArray::number(random.bounded(1800)) + ")\">";
        for (int i = 0; i < 20 && made < paths; ++i, ++made) {
            if (i % 2 == 0)
                svg += "<path class=\"c" + QByteArray::number(random.bounded(kClasses)) + "\" d=\"M0 0";
            else
                svg += "<path fill=\"#" + colour() + "\" fill-opacity=\"0.6\" stroke=\"black\" stroke-width=\"1.5\" d=\"M0 0";
            for (int c = 0; c < 6; ++c)
                svg += " c" + number(60) + " " + number(60) + " " + number(60) + " " + number(60) + " " + number(80) + " "
                    + number(80);
            svg += "z\"/>";
        }
        svg += "</g>";
    }
    svg += "</svg>";
    return svg;
}

const QByteArray& largeSvg()
{
    static const QByteArray data = generatedSvg(std::numeric_limits<int>::max(), 5 * 1024 * 1024);
    return data;
}

QByteArray colourOf(QRandomGenerator& random)
{
    return "#" + QByteArray::number(random.bounded(0xffffff), 16).rightJustified(6, '0');
}

// A map-like 5 MB drawing: filled, thinly stroked outlines of 200 straight sides each,
// wandering about a random place, with coordinates of two decimals.
const QByteArray& mapSvg()
{
    static const QByteArray data = [] {
        QRandomGenerator random(11);
        QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\" viewBox=\"0 0 2000 2000\">\n";
        while (svg.size() < 5 * 1024 * 1024) {
            double x = 100 + random.bounded(1800.0), y = 100 + random.bounded(1800.0);
            svg += "<path fill=\"" + colourOf(random) + "\" stroke=\"#333\" stroke-width=\"0.5\" d=\"M"
                + QByteArray::number(x, 'f', 2) + " " + QByteArray::number(y, 'f', 2) + " L";
            for (int i = 0; i < 199; ++i) {
                x += random.bounded(16.0) - 8;
                y += random.bounded(16.0) - 8;
                svg += " " + QByteArray::number(x, 'f', 2) + " " + QByteArray::number(y, 'f', 2);
            }
            svg += " Z\"/>\n";
        }
        svg += "</svg>\n";
        return svg;
    }();
    return data;
}

// A text-heavy 5 MB drawing: short labels ("Lorem ipsum" and a number) at random
// places, sizes from 6 to 26 and colours, one text element each.
const QByteArray& textsSvg()
{
    static const QByteArray data = [] {
        QRandomGenerator random(13);
        QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\" viewBox=\"0 0 2000 2000\">\n";
        while (svg.size() < 5 * 1024 * 1024)
            svg += "<text x=\"" + QByteArray::number(random.bounded(2000)) + "\" y=\"" + QByteArray::number(random.bounded(2000))
                + "\" font-size=\"" + QByteArray::number(6 + random.bounded(21)) + "\" fill=\"" + colourOf(random)
                + "\">Lorem ipsum " + QByteArray::number(random.bounded(1000000)) + "</text>\n";
        svg += "</svg>\n";
        return svg;
    }();
    return data;
}

// The largest file of the outside SVG suite (a picture and text embedded).
// The shared fixtures sit beside the repository; the benchmark runs from
// build/bench inside it.
const QByteArray& largestFixture()
{
    static const QByteArray data = [] {
        const QDir repository(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
        QFile file(repository.filePath(
            QStringLiteral("../shared/fixtures/svg-suite/tests/structure/image/embedded-svg.svg")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return data;
}

// Import and draw with our renderer at 2000 px, as the other programs do.
void importAndRender(const QByteArray& data)
{
    const auto result = SVGReader().read(data);
    const Renderer renderer(result->images, std::nullopt, false);
    benchmark::DoNotOptimize(renderer.render(result->document.pages.first(), 2000,
                                             QRectF(QPointF(), result->size.value_or(QSizeF(2000, 2000)))));
}

// Import of 1 and 5 MB: the time per byte should stay the same.
void BM_SvgImport(benchmark::State& state)
{
    const QByteArray data = state.range(0) == 5 ? largeSvg()
                                                : generatedSvg(std::numeric_limits<int>::max(), state.range(0) << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(SVGReader().read(data));
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}
BENCHMARK(BM_SvgImport)->Arg(1)->Arg(5)->ArgName("MB")->Unit(benchmark::kMillisecond);

void BM_SvgImportLargestFixture(benchmark::State& state)
{
    const QByteArray& data = largestFixture();
    if (data.isEmpty()) {
        state.SkipWithError("outside test files not here: ../shared/fixtures/svg-suite beside the repository");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SVGReader().read(data));
}
BENCHMARK(BM_SvgImportLargestFixture)->Unit(benchmark::kMicrosecond);

void BM_SvgImportAndRender5MB(benchmark::State& state)
{
    for (auto _ : state)
        importAndRender(largeSvg());
}
BENCHMARK(BM_SvgImportAndRender5MB)->Unit(benchmark::kMillisecond);

// Export of a page of 2,000 path layers (in 100 groups) as SVG.
void BM_SvgExport2000Layers(benchmark::State& state)
{
    const auto result = SVGReader().read(generatedSvg(2000, std::numeric_limits<qsizetype>::max()));
    const Page& page = result->document.pages.first();
    for (auto _ : state)
        benchmark::DoNotOptimize(SVGWriter().svg(page));
}
BENCHMARK(BM_SvgExport2000Layers)->Unit(benchmark::kMillisecond);

// The agent server's inline export: a page of 21 layers showing one large photograph
// (grain, 1500 x 1500), written within 200,000 bytes. Stored pictures are known too large
// before anything is written; erased ones (made anew) stop at the first.
void BM_SvgWithinLimit21Pictures(benchmark::State& state)
{
    static const QByteArray png = [] {
        QImage grain(1500, 1500, QImage::Format_RGB32);
        QRandomGenerator random(3);
        for (int y = 0; y < grain.height(); ++y)
            for (int x = 0; x < grain.width(); ++x)
                grain.setPixel(x, y, 0xff000000 | random.bounded(0x1000000));
        return Renderer::png(grain).value_or(QByteArray());
    }();
    const QString key = QStringLiteral("images/1-%1.png").arg(png.size());
    Page page(QStringLiteral("Page"));
    for (int i = 0; i < 21; ++i) {
        Layer picture(LayerKind::makeImage(key));
        picture.frame = QRectF(i * 10, 0, 1500, 1500);
        if (state.range(0))
            picture.eraseStrokes.append(EraseStroke::ofRect(QRectF(0, 0, 100, 100)));
        page.layers.append(picture);
    }
    const SVGWriter writer({{key, png}});
    for (auto _ : state) {
        // An empty cache each round, so the erased picture is made anew as on its first export.
        state.PauseTiming();
        PictureCache::shared().clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(writer.svgWithin(200000, page));
    }
}
BENCHMARK(BM_SvgWithinLimit21Pictures)->Arg(0)->Arg(1)->ArgName("erased")->Unit(benchmark::kMillisecond);

// Import, draw and PNG encoding, the whole of what a converter does.
void importRenderAndEncode(const QByteArray& data)
{
    const auto result = SVGReader().read(data);
    const Renderer renderer(result->images, std::nullopt, false);
    const std::optional<QImage> image = renderer.render(result->document.pages.first(), 2000,
                                                        QRectF(QPointF(), result->size.value_or(QSizeF(2000, 2000))));
    benchmark::DoNotOptimize(Renderer::png(*image));
}

void BM_SvgToPNG5MB(benchmark::State& state)
{
    for (auto _ : state)
        importRenderAndEncode(largeSvg());
}
BENCHMARK(BM_SvgToPNG5MB)->Unit(benchmark::kMillisecond);

// Other programs rendering the same 5 MB file to a 2000 px PNG; the counter
// gives our import, render and encoding over theirs.
void BM_RsvgConvertRender5MB(benchmark::State& state)
{
    tq::bench::runExternal(state, QStringLiteral("rsvg-convert"),
                           {QStringLiteral("-w"), QStringLiteral("2000"), QStringLiteral("-o"), QStringLiteral("%out"),
                            QStringLiteral("%in")},
                           largeSvg(), [] { importRenderAndEncode(largeSvg()); });
}
BENCHMARK(BM_RsvgConvertRender5MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// A page of large stroked curves that all cross it, read and drawn to a 1,600 px PNG
// (the counter "cpu_all_ms" gives the CPU time over all threads), and the same file
// drawn by rsvg-convert on its one thread: "ours_cpu_over_theirs" compares the two.
// 60,000 paths make the whole heavy drawing ("file_MB" gives its size); it takes
// minutes.
const QByteArray& crossingStrokes(int paths)
{
    static std::map<int, QByteArray> made;
    auto found = made.find(paths);
    if (found == made.end())
        found = made.emplace(paths, tq::test::crossingStrokesSvg(paths)).first;
    return found->second;
}

void crossingStrokesToPNG(const QByteArray& data)
{
    const auto result = SVGReader().read(data);
    const Renderer renderer(result->images, std::nullopt, true);
    const std::optional<QImage> image =
        renderer.render(result->document.pages.first(), 1600, QRectF(QPointF(), result->size.value_or(QSizeF())));
    benchmark::DoNotOptimize(Renderer::png(*image));
}

void BM_SvgCrossingStrokesToPNG(benchmark::State& state)
{
    const QByteArray& data = crossingStrokes(int(state.range(0)));
    const tq::bench::ProcessTime cpu(state);
    for (auto _ : state)
        crossingStrokesToPNG(data);
}
BENCHMARK(BM_SvgCrossingStrokesToPNG)->Arg(2000)->ArgName("paths")->Unit(benchmark::kMillisecond);

void BM_RsvgConvertCrossingStrokes(benchmark::State& state)
{
    const QByteArray& data = crossingStrokes(int(state.range(0)));
    tq::bench::runExternal(state, QStringLiteral("rsvg-convert"),
                           {QStringLiteral("-w"), QStringLiteral("1600"), QStringLiteral("-o"), QStringLiteral("%out"),
                            QStringLiteral("%in")},
                           data, [&] { crossingStrokesToPNG(data); });
    state.counters["file_MB"] = double(data.size()) / (1 << 20);
}
BENCHMARK(BM_RsvgConvertCrossingStrokes)->Arg(2000)->Arg(60000)->ArgName("paths")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_InkscapeRender5MB(benchmark::State& state)
{
    tq::bench::runExternal(state, QStringLiteral("inkscape"),
                           {QStringLiteral("--export-type=png"), QStringLiteral("--export-filename=%out"),
                            QStringLiteral("%in")},
                           largeSvg(), [] { importAndRender(largeSvg()); });
}
BENCHMARK(BM_InkscapeRender5MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// One run of a program in a process of its own, optionally kept to the first `cores`
// cores: its wall time, its CPU time over all threads and its peak resident memory, read
// from the finished process's own usage (a whole-run figure no sampling misses).
struct ProcessRun {
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0;
    double peakMiB = 0;
};

ProcessRun runAlone(const QString& program, QStringList arguments, int cores)
{
    if (cores > 0) {
        arguments.prepend(program);
        arguments.prepend(QStringLiteral("0-%1").arg(cores - 1));
        arguments.prepend(QStringLiteral("-c"));
    }
    const QString run = cores > 0 ? QStandardPaths::findExecutable(QStringLiteral("taskset")) : program;
    if (run.isEmpty())
        return {};
    std::vector<QByteArray> held{QFile::encodeName(run)};
    for (const QString& argument : arguments)
        held.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : held)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return {};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    ProcessRun result;
    result.ok = true;
    result.wallMs = double(timer.nsecsElapsed()) / 1e6;
    result.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    result.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return result;
}

// A drawing turned into a 2,000 px PNG by our reader, renderer and encoder in a
// process of their own (bench/support/SvgToPng.cpp) and by rsvg-convert, one after the
// other in each iteration, on every core (range 0: 0) or on the first two (range 0: 2).
// "ours_peak_MiB" and "theirs_peak_MiB" give each process's peak resident memory and
// "peak_ratio" ours over theirs; "ours_ms", "theirs_ms" their wall times and "time_ratio"
// ours over theirs; "ours_cpu_ms" and "theirs_cpu_ms" their CPU time over all threads.
void convertBesideRsvg(benchmark::State& state, const QByteArray& drawing)
{
    const int cores = int(state.range(0));
    const QString ours = QCoreApplication::applicationDirPath() + QStringLiteral("/tq_svg_to_png");
    const QString theirs = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    if (theirs.isEmpty() || !QFileInfo::exists(ours)) {
        state.SkipWithError("rsvg-convert or tq_svg_to_png is missing");
        return;
    }
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("input.svg"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(drawing) != drawing.size()) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    file.close();
    const QString output = dir.filePath(QStringLiteral("out.png"));
    ProcessRun sum[2];
    double peak[2] = {0, 0};
    for (auto _ : state) {
        const ProcessRun runs[2] = {
            runAlone(ours, {QStringLiteral("2000"), input, output}, cores),
            runAlone(theirs, {QStringLiteral("-w"), QStringLiteral("2000"), QStringLiteral("-o"), output, input}, cores)};
        for (int k = 0; k < 2; ++k) {
            if (!runs[k].ok) {
                state.SkipWithError("a conversion failed");
                return;
            }
            sum[k].wallMs += runs[k].wallMs;
            sum[k].cpuMs += runs[k].cpuMs;
            peak[k] = std::max(peak[k], runs[k].peakMiB);
        }
        state.SetIterationTime((runs[0].wallMs + runs[1].wallMs) / 1e3);
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ours_peak_MiB"] = peak[0];
    state.counters["theirs_peak_MiB"] = peak[1];
    state.counters["peak_ratio"] = peak[0] / std::max(1e-9, peak[1]);
    state.counters["ours_ms"] = sum[0].wallMs / n;
    state.counters["theirs_ms"] = sum[1].wallMs / n;
    state.counters["time_ratio"] = sum[0].wallMs / std::max(1e-9, sum[1].wallMs);
    state.counters["ours_cpu_ms"] = sum[0].cpuMs / n;
    state.counters["theirs_cpu_ms"] = sum[1].cpuMs / n;
}

// The generated 5 MB drawing of curved, stroked paths.
void BM_SvgToPNGBesideRsvg(benchmark::State& state)
{
    convertBesideRsvg(state, largeSvg());
}
BENCHMARK(BM_SvgToPNGBesideRsvg)->Arg(0)->Arg(2)->ArgName("cores")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same for the map-like drawing: outlines of many points each, where the points
// the document holds weigh most.
void BM_MapToPNGBesideRsvg(benchmark::State& state)
{
    convertBesideRsvg(state, mapSvg());
}
BENCHMARK(BM_MapToPNGBesideRsvg)->Arg(0)->Arg(2)->ArgName("cores")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same for the text-heavy drawing (some 67,000 texts; rsvg-convert takes half a
// minute, so one iteration).
void BM_TextsToPNGBesideRsvg(benchmark::State& state)
{
    convertBesideRsvg(state, textsSvg());
}
BENCHMARK(BM_TextsToPNGBesideRsvg)->Arg(0)->Arg(2)->ArgName("cores")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
