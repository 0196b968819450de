// Remove and Remove Background as the user runs them: from the store call until the
// picture is swapped (each iteration undoes the swap again, outside the timing).
#include "chat/ChatSession.h"
#include "core/render/Renderer.h"
#include "document/DocumentStore.h"
#include "models/Credentials.h"
#include "bench/support/Photo.h"
#include "bench/support/PictureStore.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// A store with the photo as layer "pic", one unit per pixel, selected.
std::unique_ptr<DocumentStore> photoStore()
{
    Credentials::setStore(std::make_shared<tq::bench::NoSecrets>());
    Credentials::set(Credentials::Slot::tavelquillToken, QStringLiteral("bench-token"));
    const QByteArray bytes = Renderer::png(bench::photo()).value_or(QByteArray());
    return tq::bench::pictureStore(bytes, QRectF(0, 0, 4000, 3000));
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
