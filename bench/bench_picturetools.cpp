// Vectorize and AI Draw started on a 6000 x 4000 picture, as the user starts them from the
// menu: how long the main thread goes without turning its event loop from the call until
// the run has ended. The model service is a closed port on 127.0.0.1, so every request
// fails at once and what is timed is the picture's preparation and the start of the
// requests; a run ends with its failure. Counters: "longest_stall_ms", the largest gap of
// a 1 ms timer (wall time; a loaded machine stretches it), "longest_busy_ms", the most CPU
// time the main thread spent in one such gap (the work itself), and "call_ms", the menu
// call alone. Arguments: the picture (0 a photo-like one, 1 noise, 2 line art).
#include "bench/support/Photo.h"
#include "bench/support/PictureStore.h"
#include "bench/support/ProcessTime.h"
#include "bench/support/StallMeter.h"
#include "chat/ChatSession.h"
#include "core/render/PictureCache.h"
#include "core/render/Renderer.h"
#include "document/DocumentStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include <benchmark/benchmark.h>


namespace {

const QSize kSize(6000, 4000);

QImage noise()
{
    QImage image(kSize, QImage::Format_ARGB32);
    quint32 seed = 5;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = (seed = seed * 1664525u + 1013904223u) | 0xff000000u;
    }
    return image;
}

// Black squares on white: a drawing the tracer takes on.
QImage lineArt()
{
    QImage image(kSize, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int i = 0; i < 24; ++i)
        painter.fillRect(QRect(200 + 950 * (i % 6), 300 + 900 * (i / 6), 500, 500), Qt::black);
    return image;
}

// The PNG of each picture, made once.
const QByteArray& picturePng(int which)
{
    static QByteArray made[3];
    if (made[which].isEmpty()) {
        const QImage image = which == 0 ? bench::photo(kSize) : which == 1 ? noise() : lineArt();
        made[which] = Renderer::png(image).value_or(QByteArray());
    }
    return made[which];
}

// The address of a port on 127.0.0.1 that nothing listens on.
QString closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

bool runEnded(const DocumentStore& store)
{
    const QList<ChatMessage>& messages = store.chat().messages();
    for (const ChatMessage& message : messages) {
        if (message.activity && !message.running)
            return true;
    }
    return false;
}

void startOnPicture(benchmark::State& state, const std::function<void(DocumentStore&)>& start)
{
    const QByteArray& bytes = picturePng(int(state.range(0)));
    if (bytes.isEmpty()) {
        state.SkipWithError("the picture could not be made");
        return;
    }
    Credentials::setStore(std::make_shared<tq::bench::NoSecrets>());
    Credentials::set(Credentials::Slot::tavelquillToken, QStringLiteral("bench-token"));
    qputenv("TAVELQUILL_SERVICE_URL", closedPort().toUtf8());
    double stall = 0, busy = 0, call = 0;
    tq::bench::ProcessTime processTime(state);
    for (auto _ : state) {
        PictureCache::shared().clear();
        const std::unique_ptr<DocumentStore> store = tq::bench::pictureStore(bytes, QRectF(0, 0, 600, 400));
        QElapsedTimer clock;
        clock.start();
        tq::bench::StallMeter meter;
        QTimer::singleShot(0, [&] {
            QElapsedTimer timed;
            timed.start();
            start(*store);
            call += double(timed.nsecsElapsed()) / 1e6;
        });
        while (!runEnded(*store) || clock.elapsed() < 10) {
            if (clock.elapsed() > 120000) {
                state.SkipWithError("the run did not end in 120 s");
                return;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        stall = std::max(stall, meter.longestMs());
        busy = std::max(busy, meter.longestBusyMs());
    }
    state.counters["longest_stall_ms"] = stall;
    state.counters["longest_busy_ms"] = busy;
    state.counters["call_ms"] = call / double(state.iterations());
}

void vectorizeLargePicture(benchmark::State& state)
{
    startOnPicture(state, [](DocumentStore& store) { store.vectorizeSelection(QStringLiteral("color")); });
}
BENCHMARK(vectorizeLargePicture)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void aiDrawLargePicture(benchmark::State& state)
{
    startOnPicture(state, [](DocumentStore& store) { store.aiDrawSelection(); });
}
BENCHMARK(aiDrawLargePicture)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
