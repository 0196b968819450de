#include "tests/source/ModelSamples.h"

#include "core/source/DocumentSource.h"
#include "core/source/TavelquillFile.h"
#include "files/FilePreview.h"

#include <QFile>

#include <cstring>
#include <malloc.h>

#include <benchmark/benchmark.h>

// The model's hot paths: opening a native file shows its first page without reading the
// others, undo snapshots copy pages, apply signs pages, saves write whole documents.

namespace {

const QByteArray& fileOf(int pages)
{
    static QHash<int, QByteArray> files;
    if (!files.contains(pages))
        files.insert(pages, *TavelquillFile::write(samples::documentOf(pages, 1000), {}));
    return files[pages];
}

const Page& bigPage()
{
    static const Page page = samples::pageOf(10000, QStringLiteral("Big"));
    return page;
}

} // namespace

// Open a file of N pages of 1,000 layers and get its first page: within 2x for 2 and 200 pages.
static void BM_OpenFirstPage(benchmark::State& state)
{
    const QByteArray& bytes = fileOf(int(state.range(0)));
    for (auto _ : state) {
        auto source = DocumentSource::lqData(bytes);
        benchmark::DoNotOptimize((*source)->page(0));
    }
    state.counters["fileMB"] = double(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_OpenFirstPage)->Arg(2)->Arg(200)->Unit(benchmark::kMillisecond);

// Signing a 10,000-layer page nobody signed before (every list hashed).
static void BM_ContentSignatureCold(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Page page = samples::pageOf(10000, QStringLiteral("Cold"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(page.contentSignature());
    }
}
BENCHMARK(BM_ContentSignatureCold)->Unit(benchmark::kMillisecond);

// Signing after one layer changed: untouched groups keep their cached hashes.
static void BM_ContentSignatureAfterEdit(benchmark::State& state)
{
    Page page = bigPage();
    page.contentSignature();
    const QString id = page.layers.at(5000).id;
    for (auto _ : state) {
        page.updateLayer(id, [](Layer& layer) { layer.rotation += 1; });
        benchmark::DoNotOptimize(page.contentSignature());
    }
}
BENCHMARK(BM_ContentSignatureAfterEdit)->Unit(benchmark::kMillisecond);

// An undo snapshot of a 10,000-layer page, then one layer edited in the working copy.
static void BM_SnapshotAndEdit(benchmark::State& state)
{
    Page page = bigPage();
    const QString id = page.layers.at(9999).kind.children.at(0).id;
    for (auto _ : state) {
        const Page snapshot = page;
        page.updateLayer(id, [](Layer& layer) { layer.opacity = 0.5; });
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_SnapshotAndEdit)->Unit(benchmark::kMicrosecond);

// A full write of a one-page document of 10,000 layers.
static void BM_WriteDocument(benchmark::State& state)
{
    Document document;
    document.pages = {bigPage()};
    qint64 size = 0;
    for (auto _ : state) {
        const auto bytes = TavelquillFile::write(document, {});
        size = bytes->size();
    }
    state.counters["fileMB"] = double(size) / (1 << 20);
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

// The same with the preview every save draws of the cover page (1,024 pixels on its longer
// side): its cost over BM_WriteDocument is what the preview adds to a save.
static void BM_WriteDocumentWithPreview(benchmark::State& state)
{
    Document document;
    document.pages = {bigPage()};
    FilePreview::install();
    qint64 size = 0;
    for (auto _ : state) {
        const auto bytes = TavelquillFile::write(document, {}, TavelquillFile::Options{0, true, 1024, {}});
        size = bytes->size();
    }
    TavelquillFile::setPreviewRenderer({});
    state.counters["fileMB"] = double(size) / (1 << 20);
}
BENCHMARK(BM_WriteDocumentWithPreview)->Unit(benchmark::kMillisecond);

// Reading that document back, every page decoded.
static void BM_ReadDocument(benchmark::State& state)
{
    Document document;
    document.pages = {bigPage()};
    const QByteArray bytes = *TavelquillFile::write(document, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(TavelquillFile::read(bytes));
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

namespace {

// A figure of /proc/self/status in MB ("VmRSS", "VmHWM"), 0 where there is none.
double statusMB(const char* key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key)) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

} // namespace

// Reading a page of 200,000 rectangles (about 69 MB of text, more than a page could hold
// before pages were read layer by layer). `readMB`: how far the process's peak grew past
// what it held before the read (the read's transient memory and the page it returns).
static void BM_ReadLargePage(benchmark::State& state)
{
    Document document;
    document.pages = {samples::pageOf(200000, QStringLiteral("Large"))};
    const QByteArray bytes = *TavelquillFile::write(document, {});
    document = Document();
    double grown = 0;
    for (auto _ : state) {
        malloc_trim(0); // what earlier reads freed goes back, so the figure starts from what is held
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5"); // the peak starts again from what the process holds now
        reset.close();
        const double before = statusMB("VmRSS:");
        const auto contents = TavelquillFile::read(bytes);
        // The peak is brought up to date when memory is unmapped; the RSS covers the rest.
        grown = std::max(statusMB("VmHWM:"), statusMB("VmRSS:")) - before;
        benchmark::DoNotOptimize(contents);
    }
    state.counters["textMB"] = 69;
    state.counters["readMB"] = grown;
}
BENCHMARK(BM_ReadLargePage)->Unit(benchmark::kMillisecond)->Iterations(2);

// The refit and repair that every change runs through, on a page that needs neither.
static void BM_HugAndRepair(benchmark::State& state)
{
    const Page& page = bigPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(page.huggingGroups().repairingGeometry());
}
BENCHMARK(BM_HugAndRepair)->Unit(benchmark::kMillisecond);
