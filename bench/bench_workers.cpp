#include "canvas/PageCanvas.h"
#include "core/Workers.h"
#include "core/formats/svg/SVGReader.h"
#include "tests/support/CrossingStrokes.h"
#include "tests/support/HeavyGroups.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <memory>

// The main thread's waits on workers: a click on a page still being composed, a document
// closed while its drawings queue on a busy pool, and the application's quit while a
// heavy page is composed (from the termination request to the process's end).

namespace {

// Turns the event loop until the canvas has landed its composition and the input that
// waited for it.
void settle(PageCanvas& canvas)
{
    while (canvas.compositionPending() || canvas.heldInput())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

// The main thread's time of a click (press and release) or a right-click on a canvas
// whose page of `groups` groups (two texts and a rectangle each) has just arrived, its
// composition on its way.
void BM_ClickWhileComposing(benchmark::State& state)
{
    // Two pages, shown in turn, so each arrives with nothing composed of it.
    const Page pages[] = {tq::test::heavyGroupsDocument(int(state.range(0))).pages.first(),
                          tq::test::heavyGroupsDocument(int(state.range(0))).pages.first()};
    const bool menu = state.range(1) == 1;
    PageCanvas canvas;
    canvas.resize(1200, 800);
    canvas.show();
    const QPointF at(600, 400);
    int turn = 0;
    for (auto _ : state) {
        // As the bridge pushes another page: the page, then its token.
        canvas.setPage(pages[turn % 2]);
        canvas.setPageToken(++turn);
        if (!canvas.compositionPending()) {
            state.SkipWithError("the page was composed at once");
            return;
        }
        QElapsedTimer timer;
        timer.start();
        if (menu) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at.toPoint(), canvas.mapToGlobal(at.toPoint()));
            QCoreApplication::sendEvent(&canvas, &event);
        } else {
            QMouseEvent press(QEvent::MouseButtonPress, at, canvas.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
            QMouseEvent release(QEvent::MouseButtonRelease, at, canvas.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
            QCoreApplication::sendEvent(&canvas, &press);
            QCoreApplication::sendEvent(&canvas, &release);
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
        settle(canvas);
        for (QMenu* shown : canvas.findChildren<QMenu*>())
            shown->close();
    }
}
BENCHMARK(BM_ClickWhileComposing)
    ->ArgsProduct({{5000, 20000}, {0, 1}})
    ->ArgNames({"groups", "menu"})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The main thread's time of closing a canvas (a document's) whose backdrop drawing
// queues behind other work holding every thread of the shared pool for 300 ms (other
// documents' drawings).
void BM_CloseWhileDrawing(benchmark::State& state)
{
    const auto read = SVGReader().read(tq::test::crossingStrokesSvg(200));
    if (!read.ok() || read->document.pages.isEmpty()) {
        state.SkipWithError("no page");
        return;
    }
    const Page page = read->document.pages.first();
    const double cost = PageCanvas::backgroundCost();
    PageCanvas::setBackgroundCost(1);
    QThreadPool& shared = Workers::pool(Workers::Pool::shared);
    for (auto _ : state) {
        auto canvas = std::make_unique<PageCanvas>();
        // Small enough that no fill of its frame is shared out over the busy pool.
        canvas->resize(120, 90);
        canvas->setPage(page);
        canvas->setViewport(QPointF(-200, -100), 0.05);
        for (int i = 0; i < shared.maxThreadCount(); ++i)
            shared.start([] { QThread::msleep(300); });
        canvas->renderFrame();
        if (!canvas->drawingBackdrop()) {
            state.SkipWithError("no drawing under way");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        canvas.reset();
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
        shared.waitForDone();
        QCoreApplication::processEvents();
    }
    PageCanvas::setBackgroundCost(cost);
}
BENCHMARK(BM_CloseWhileDrawing)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The application's quit (SIGTERM) while it composes the page of `groups` groups it was
// opened with: from the request to the process's end. "bad_exits" counts the quits that
// did not end with status 0 (a crash, the watchdog).
void BM_QuitWhileComposing(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("groups.lq"));
    const QByteArray bytes = tq::test::heavyGroupsFile(int(state.range(0)));
    QFile file(path);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("cannot write the document");
        return;
    }
    file.close();
    const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/com.tavelquill.Tavelquill.json");
    int bad = 0;
    double longest = 0;
    for (auto _ : state) {
        // A launch that opens only the document: no session, the agent server off.
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tavelquill")).removeRecursively();
        QDir().mkpath(QFileInfo(settings).absolutePath());
        QFile written(settings);
        if (!written.open(QIODevice::WriteOnly | QIODevice::Truncate) || written.write(R"({"mcp.enabled": false})") < 0) {
            state.SkipWithError("cannot write the settings");
            return;
        }
        written.close();
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.tavelquill.Tavelquill.app.info=true"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TQ_EXECUTABLE), {path});
        QByteArray output;
        while (!output.contains("status: \"1 page\"") && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(50);
            output += process.readAll();
        }
        // Its layout and composition under way.
        QThread::msleep(200);
        QElapsedTimer timer;
        timer.start();
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        const bool ended = process.waitForFinished(30000);
        const double seconds = double(timer.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            ++bad;
        if (!ended)
            process.kill();
    }
    state.counters["bad_exits"] = bad;
    state.counters["longest_ms"] = longest * 1000;
}
BENCHMARK(BM_QuitWhileComposing)->Arg(5000)->Arg(20000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
