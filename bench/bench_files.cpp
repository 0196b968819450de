#include "core/model/Document.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTemporaryDir>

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
