#include "core/model/Document.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFuture>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <ctime>

#include <benchmark/benchmark.h>

namespace {

// About 50 MB as a native file: 50 MB of pictures and a page of 100,000 paths.
DocumentStore& bigDirtyStore()
{
    static DocumentStore* store = [] {
        QByteArray picture(50 << 20, Qt::Uninitialized);
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32*>(picture.data()), picture.size() / 4);
        const QString key = PictureKey::of(picture);

        QPainterPath outline;
        outline.addEllipse(0, 0, 10, 10);
        const VectorPath path = VectorPath::fromPainterPath(outline);
        std::vector<Layer> items;
        for (int i = 0; i < 100000; ++i) {
            Layer layer(LayerKind::makePath(path), QStringLiteral("L%1").arg(i));
            layer.frame = QRectF(i % 300 * 12, i / 300 * 12, 10, 10);
            items.push_back(layer);
        }
        Layer image(LayerKind::makeImage(key), QStringLiteral("picture"));
        image.frame = QRectF(0, 0, 400, 300);
        items.push_back(image);
        Page page(QStringLiteral("Page 1"));
        page.layers = LayerList(std::move(items));
        Document document;
        document.pages.append(page);

        auto* made = new DocumentStore;
        made->adopt(document, {{key, picture}});
        made->setIsDirty(true);
        return made;
    }();
    return *store;
}

QTemporaryDir& recoveryFolder()
{
    static QTemporaryDir folder;
    DocumentStore::setRecoveryDirOverride(folder.path());
    return folder;
}

} // namespace

// What the main thread spends when an autosave fires: capturing values and queueing.
static void BM_AutosaveMainThread(benchmark::State& state)
{
    recoveryFolder();
    DocumentStore& store = bigDirtyStore();
    for (auto _ : state) {
        QFuture<bool> written = store.autosaveNow();
        state.PauseTiming();
        DocumentStore::drainRecoveryQueue();
        if (!written.result())
            state.SkipWithError("the snapshot was not written");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AutosaveMainThread)->Unit(benchmark::kMicrosecond)->Iterations(5);

// The worker's part: encoding the document and writing snapshot and sidecar.
static void BM_AutosaveWorkerWrite(benchmark::State& state)
{
    recoveryFolder();
    DocumentStore& store = bigDirtyStore();
    for (auto _ : state) {
        QFuture<bool> written = store.autosaveNow();
        DocumentStore::drainRecoveryQueue();
        benchmark::DoNotOptimize(written.result());
    }
    const QString snapshot = QDir(recoveryFolder().path()).filePath(store.autosaveID() + QStringLiteral(".lq"));
    state.counters["MB"] = double(QFileInfo(snapshot).size()) / (1 << 20);
}
BENCHMARK(BM_AutosaveWorkerWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// An 18 MB native file as a large illustration makes it: 4 pages of 60,000 paths each.
const QString& largeDocumentFile()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        // Paths of six corners each at scattered places, so the file compresses as a
        // drawing's would rather than as one shape repeated.
        quint32 seed = 12345;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return double(seed >> 8) / double(1 << 24);
        };
        Document document;
        for (int p = 0; p < 4; ++p) {
            std::vector<Layer> items;
            for (int i = 0; i < 60000; ++i) {
                VectorPath shape;
                for (int k = 0; k < 6; ++k)
                    shape.points.append(VectorPoint::corner(QPointF(std::round(next() * 400) / 10, std::round(next() * 400) / 10)));
                shape.closed = true;
                Layer layer(LayerKind::makePath(shape), QStringLiteral("Shape %1").arg(i));
                layer.frame = QRectF(i % 250 * 12 + p, i / 250 * 12, 40, 40);
                layer.fills.append(Fill{Paint::solid(Color{next(), next(), next(), 1}), 1});
                items.push_back(layer);
            }
            Page page(QStringLiteral("Page %1").arg(p + 1));
            page.layers = LayerList(std::move(items));
            document.pages.append(page);
        }
        const QString file = folder.filePath(QStringLiteral("large.lq"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(TavelquillFile::write(document, {}).value()) < 0)
            qFatal("cannot write the large document");
        return file;
    }();
    return path;
}

// A store that has just opened the large file and shows its first page.
std::unique_ptr<DocumentStore> openLargeDocument()
{
    auto store = std::make_unique<DocumentStore>();
    store->setSource(DocumentSource::lq(largeDocumentFile()).value());
    store->setUrl(QUrl::fromLocalFile(largeDocumentFile()));
    store->setPageIndex(0);
    while (!store->page()) {
        if (!store->source()->pageProblem(0).isEmpty())
            qFatal("the large document's first page cannot be read: %s", qPrintable(store->source()->pageProblem(0)));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return store;
}

// Moves one layer of the shown page, as a drag would.
void editOneLayer(DocumentStore& store, int serial)
{
    const QString id = store.page()->layers.at(1000 + serial % 50000).id;
    store.edit({id}, QStringLiteral("Move"), std::nullopt, [serial](Layer& layer) { layer.frame.moveLeft(serial); });
}

bool snapshotNow(DocumentStore& store)
{
    QFuture<bool> written = store.autosaveNow();
    DocumentStore::drainRecoveryQueue();
    return written.result();
}

} // namespace

// The loss window's working part after an edit of the large document: the first snapshot
// since it was opened (the untouched pages are copied from the file, the edited page is
// encoded on every core), from the edit until snapshot and sidecar are on disk.
static void BM_FirstSnapshotOfLargeDocument(benchmark::State& state)
{
    recoveryFolder();
    int serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<DocumentStore> store = openLargeDocument();
        state.ResumeTiming();
        editOneLayer(*store, ++serial);
        if (!snapshotNow(*store))
            state.SkipWithError("the snapshot was not written");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["fileMB"] = double(QFileInfo(largeDocumentFile()).size()) / (1 << 20);
}
BENCHMARK(BM_FirstSnapshotOfLargeDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same once a snapshot exists: only the run of layers holding the edited one is
// encoded again; everything else is reused.
static void BM_SnapshotAfterOneLayerEdit(benchmark::State& state)
{
    recoveryFolder();
    std::unique_ptr<DocumentStore> store = openLargeDocument();
    editOneLayer(*store, 0);
    snapshotNow(*store);
    int serial = 0;
    for (auto _ : state) {
        editOneLayer(*store, ++serial);
        if (!snapshotNow(*store))
            state.SkipWithError("the snapshot was not written");
    }
    const QString snapshot = QDir(recoveryFolder().path()).filePath(store->autosaveID() + QStringLiteral(".lq"));
    state.counters["snapshotMB"] = double(QFileInfo(snapshot).size()) / (1 << 20);
}
BENCHMARK(BM_SnapshotAfterOneLayerEdit)->Unit(benchmark::kMillisecond)->Iterations(10);

namespace {

// A recovery snapshot of 200,000 layers (groups of five paths) in the recovery folder.
DocumentStore::Recovery largeSnapshot()
{
    static const DocumentStore::Recovery recovery = [] {
        QPainterPath outline;
        outline.addEllipse(0, 0, 10, 10);
        const VectorPath path = VectorPath::fromPainterPath(outline);
        std::vector<Layer> groups;
        for (int g = 0; g < 40000; ++g) {
            std::vector<Layer> members;
            for (int i = 0; i < 4; ++i) {
                Layer layer(LayerKind::makePath(path), QStringLiteral("L%1-%2").arg(g).arg(i));
                layer.frame = QRectF(i * 12, 0, 10, 10);
                members.push_back(layer);
            }
            Layer group(LayerKind::makeGroup(LayerList(std::move(members))), QStringLiteral("G%1").arg(g));
            group.frame = QRectF(g % 200 * 60, g / 200 * 12, 46, 10);
            groups.push_back(group);
        }
        Page page(QStringLiteral("Page 1"));
        page.layers = LayerList(std::move(groups));
        Document document;
        document.pages.append(page);
        const QString snapshot = QDir(recoveryFolder().path()).filePath(QStringLiteral("large-restore.lq"));
        QFile out(snapshot);
        if (!out.open(QIODevice::WriteOnly) || out.write(TavelquillFile::write(document, {}).value()) < 0)
            qFatal("cannot write the large snapshot");
        return DocumentStore::Recovery{snapshot, QDir(recoveryFolder().path()).filePath(QStringLiteral("large-restore.json")),
            std::nullopt};
    }();
    return recovery;
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

// Restoring a 200,000-layer recovery snapshot at launch: the main thread's CPU time and its
// longest stretch without turning the event loop (a 5 ms heartbeat), from the call until
// the restored document is installed. The snapshot is restored from a copy each time (a
// restore moves its files away).
static void BM_RestoreLargeSnapshotMainThread(benchmark::State& state)
{
    const DocumentStore::Recovery original = largeSnapshot();
    const QString copy = QDir(recoveryFolder().path()).filePath(QStringLiteral("copy.lq"));
    double mainSeconds = 0;
    qint64 longestStall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(copy);
        QFile::copy(original.snapshot, copy);
        auto store = std::make_unique<DocumentStore>();
        store->newDocument();
        state.ResumeTiming();
        QElapsedTimer beat;
        beat.start();
        const double before = threadSeconds();
        QFuture<bool> restored = store->restoreFromRecovery({copy, copy + QStringLiteral(".json"), std::nullopt});
        QTimer heartbeat;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] { longestStall = std::max(longestStall, beat.restart()); });
        heartbeat.start(5);
        while (!restored.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longestStall = std::max(longestStall, beat.elapsed());
        mainSeconds += threadSeconds() - before;
        if (!restored.result())
            state.SkipWithError("the snapshot was not restored");
        state.PauseTiming();
        DocumentStore::drainRecoveryQueue();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["mainThreadMs"] = mainSeconds * 1e3 / double(state.iterations());
    state.counters["longestStallMs"] = double(longestStall);
}
BENCHMARK(BM_RestoreLargeSnapshotMainThread)->Unit(benchmark::kMillisecond)->Iterations(3);
