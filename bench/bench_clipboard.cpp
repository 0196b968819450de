#include "bench/support/OffscreenWindow.h"
#include "core/model/Document.h"
#include "core/render/PictureCache.h"
#include "core/render/Renderer.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"
#include "files/CopiedLayers.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainterPath>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <sys/resource.h>

// Copy of a layer that holds a 7200 x 7200 picture (a PNG of about 200 MB), alone and
// with every layer of a page of 2000 shapes selected, then a paste of it into another
// document. Times the longest the main thread went without turning its event loop
// (`longest_stall_ms`: a 1 ms timer's largest gap, from the copy until every flavour for
// other programs is made; `longest_turn_user_ms`: the most user-mode CPU time of the main
// thread one turn of the event loop took, which a loaded machine disturbs far less: on a
// virtual machine the kernel's time for a thread's waits swings with the load), the copy
// call itself, the paste call, and how long the flavours take to be made off the main
// thread.

namespace {

using tq::bench::threadSeconds;

// User-mode CPU time of the calling thread, in seconds.
double userSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6;
}

// Opaque noise, which does not compress: the PNG is as large as such a photo gets.
const QByteArray& bigPng()
{
    static const QByteArray bytes = [] {
        QImage noise(7200, 7200, QImage::Format_ARGB32);
        quint32 seed = 5;
        for (int y = 0; y < noise.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = (seed = seed * 1664525u + 1013904223u) | 0xff000000u;
        }
        return Renderer::png(noise).value_or(QByteArray());
    }();
    return bytes;
}

Document pageWith(int shapes)
{
    Page page(QStringLiteral("Page 1"));
    Layer picture(LayerKind::makeImage(PictureKey::of(bigPng())), QStringLiteral("picture"));
    picture.frame = QRectF(0, 0, 720, 720);
    page.layers.append(picture);
    for (int i = 0; i < shapes; ++i) {
        QPainterPath outline;
        outline.addRect(QRectF(0, 0, 10, 10));
        Layer shape(LayerKind::makePath(VectorPath::fromPainterPath(outline)), QStringLiteral("s%1").arg(i));
        shape.fills.append(Fill{Paint::solid(Color{0.2, 0.4, 0.8, 1}), 1});
        shape.frame = QRectF(800 + (i % 50) * 12, (i / 50) * 12, 10, 10);
        page.layers.append(shape);
    }
    Document document;
    document.pages.append(page);
    return document;
}

bool copyComplete()
{
    const CopiedLayers* copy = CopiedLayers::of(QGuiApplication::clipboard()->mimeData());
    return copy && copy->isComplete();
}

void copyAndPaste(benchmark::State& state)
{
    const int shapes = int(state.range(0));
    if (bigPng().isEmpty()) {
        state.SkipWithError("the picture could not be made");
        return;
    }
    const QString key = PictureKey::of(bigPng());
    DocumentStore from;
    from.adopt(pageWith(shapes), {{key, bigPng()}});
    QSet<QString> all;
    for (const Layer& layer : from.page()->layers)
        all.insert(layer.id);
    double longest = 0, longestUser = 0, copyMs = 0, copyCpuMs = 0, pasteMs = 0, madeMs = 0;
    for (auto _ : state) {
        // As when the picture is first met: nothing decoded yet.
        PictureCache::shared().clear();
        from.setSelection(shapes > 0 ? all : QSet<QString>{QStringLiteral("picture")});
        DocumentStore to;
        Document empty;
        empty.pages.append(Page(QStringLiteral("Page 1")));
        to.adopt(empty, {});
        QElapsedTimer clock;
        clock.start();
        tq::bench::StallMeter meter;
        QTimer::singleShot(0, [&] {
            QElapsedTimer call;
            call.start();
            const double cpu = threadSeconds();
            from.copySelection();
            copyMs += double(call.nsecsElapsed()) / 1e6;
            copyCpuMs += (threadSeconds() - cpu) * 1e3;
            call.restart();
            to.paste();
            pasteMs += double(call.nsecsElapsed()) / 1e6;
        });
        while (!copyComplete() || clock.elapsed() < 10) {
            if (clock.elapsed() > 120000) {
                state.SkipWithError("the flavours were not made in 120 s");
                return;
            }
            const double user = userSeconds();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            longestUser = std::max(longestUser, (userSeconds() - user) * 1e3);
        }
        madeMs += double(clock.nsecsElapsed()) / 1e6;
        longest = std::max(longest, meter.longestMs());
        if (to.page()->layers.size() != (shapes > 0 ? shapes + 1 : 1)) {
            state.SkipWithError("the paste did not land");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_turn_user_ms"] = longestUser;
    state.counters["copy_ms"] = copyMs / n;
    state.counters["copy_cpu_ms"] = copyCpuMs / n;
    state.counters["paste_ms"] = pasteMs / n;
    state.counters["flavours_made_ms"] = madeMs / n;
}

} // namespace

// Argument: the shapes selected beside the picture (0: the picture alone).
BENCHMARK(copyAndPaste)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
