// Remove and Remove Background as the user runs them: from the store call until the
// picture is swapped (each iteration undoes the swap again, outside the timing).
#include "chat/ChatSession.h"
#include "core/model/Document.h"
#include "core/render/Renderer.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"
#include "models/Credentials.h"
#include "bench/support/Photo.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// Keeps nothing: the token then lasts for this run, in memory.
class NoSecrets : public Credentials::Store {
public:
    std::optional<QByteArray> read(const QString&, const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&, const QByteArray&) override { return false; }
    Status remove(const QString&, const QString&) override { return Done{}; }
};

// A store with the photo as layer "pic", one unit per pixel, selected.
std::unique_ptr<DocumentStore> photoStore()
{
    Credentials::setStore(std::make_shared<NoSecrets>());
    Credentials::set(Credentials::Slot::tavelquillToken, QStringLiteral("bench-token"));
    const QByteArray bytes = Renderer::png(bench::photo()).value_or(QByteArray());
    const QString key = PictureKey::of(bytes);
    Layer picture(LayerKind::makeImage(key), QStringLiteral("pic"));
    picture.frame = QRectF(0, 0, 4000, 3000);
    Page page(QStringLiteral("Page 1"));
    page.layers.append(picture);
    Document document;
    document.pages.append(page);
    auto store = std::make_unique<DocumentStore>();
    store->adopt(document, {{key, bytes}});
    store->setSelection({QStringLiteral("pic")});
    return store;
}

void waitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void removeBackgroundOf12Megapixels(benchmark::State& state)
{
    const std::unique_ptr<DocumentStore> store = photoStore();
    for (auto _ : state) {
        store->removeBackground();
        waitFor([&] { return store->status() == QStringLiteral("Background removed"); });
        state.PauseTiming();
        store->undo();
        store->setStatus(QString());
        state.ResumeTiming();
    }
}
BENCHMARK(removeBackgroundOf12Megapixels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void healBox200In12Megapixels(benchmark::State& state)
{
    const std::unique_ptr<DocumentStore> store = photoStore();
    for (auto _ : state) {
        const qsizetype before = store->chat().messages().size();
        store->removeRegion(QStringLiteral("pic"), QRectF(1900, 1400, 200, 200), false);
        waitFor([&] {
            const QList<ChatMessage>& messages = store->chat().messages();
            return messages.size() > before && !messages.at(before).running;
        });
        state.PauseTiming();
        store->undo();
        state.ResumeTiming();
    }
}
BENCHMARK(healBox200In12Megapixels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
