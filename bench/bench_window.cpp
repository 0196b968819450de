#include "app/LayerOutline.h"
#include "app/LayerOutlineModel.h"
#include "bench/support/ExternalProgram.h"
#include "bench/support/OffscreenWindow.h"
#include "bench/support/PerfControl.h"
#include "core/model/Page.h"
#include "core/render/PictureCache.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"
#include "files/FileChooser.h"
#include "inspector/PropertiesPanel.h"
#include "platform/MemoryRelease.h"
#include "tests/support/CrossingStrokes.h"
#include "tests/support/ScatteredPaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QUndoStack>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <malloc.h>
#include <memory>

// A large flat drawing opened in a real document window (offscreen) and used as a
// designer would: select all, deselect, drag, zoom with the wheel. Each figure is
// measured end to end: the event, the store, every view that follows it (canvas,
// layer outline, inspector, toolbar, status) and the canvas frame painted.
// Besides the wall time, "cpu_ms" gives the main thread's CPU time, which a loaded
// machine disturbs far less.

namespace {

// `paths` curved, filled and stroked paths straight on one page (no groups), spread
// over a 2000 x 2000 drawing.
QByteArray flatSvg(int paths) { return tq::test::scatteredPathsSvg(paths); }

using tq::bench::PerfControl;
using tq::bench::threadFaults;
using tq::bench::threadSeconds;
using tq::bench::StallMeter;

// Resident memory of the process in MB.
double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Counts the frames the canvas paints.
class FrameCounter : public QObject {
public:
    int frames = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++frames;
        return false;
    }
};

// A document window shown offscreen with the drawing of `paths` paths opened in it.
struct OpenedWindow {
    QTemporaryDir dir;
    QString path;
    FrameCounter counter;
    std::unique_ptr<tq::bench::OffscreenWindow> offscreen;
    DocumentWindow* window = nullptr;
    PageCanvas* canvas = nullptr;
    // The window's views that work off the main thread, found once: the window makes them
    // with itself and keeps them. Looking them up at each wake of a wait walked the widgets
    // of every open window, main-thread time that counted with the step measured.
    QList<CanvasArea*> areas;
    QList<PropertiesPanel*> panels;
    QList<LayerOutline*> outlines;
    int count = 0;
    // Milliseconds from the open to the first frame showing the page, and to the page
    // drawn whole and sharp.
    double firstFrameMs = 0;
    double wholeMs = 0;
    QElapsedTimer sinceOpen;

    // Opens the drawing and waits until it is drawn sharp, or with `untilShown` only until
    // the window first shows the page. `beforeOpen` runs once the window is up, just before
    // the open.
    explicit OpenedWindow(int paths, const QByteArray& svg, bool untilShown = false,
                          const std::function<void()>& beforeOpen = {})
        : count(paths)
    {
        path = dir.filePath(QStringLiteral("flat.svg"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(svg);
        file.close();
        offscreen = std::make_unique<tq::bench::OffscreenWindow>(&counter);
        window = offscreen->window;
        canvas = offscreen->canvas;
        areas = window->findChildren<CanvasArea*>();
        panels = window->findChildren<PropertiesPanel*>();
        outlines = window->findChildren<LayerOutline*>();
        if (beforeOpen)
            beforeOpen();
        open();
        if (!untilShown)
            waitSharp();
    }

    DocumentStore& store() const { return window->store(); }

    // The page is shown once the store holds it, the layers panel has its rows and the
    // canvas its composition (both made on the pool for a heavy page).
    bool shown() const
    {
        if (!store().page() || store().page()->layers.size() != count || canvas->compositionPending())
            return false;
        const auto* outline = window->findChild<LayerOutline*>();
        return !outline || !outline->outlineModel().rowsPending();
    }

    // Runs what is queued (the bridge's update, the repaint) until nothing is left, and
    // waits for what the panels work out off the main thread to land.
    static void settle();

    void open()
    {
        sinceOpen.start();
        const int before = counter.frames;
        store().open(QUrl::fromLocalFile(path));
        while (!(shown() && canvas->pageToken() == store().pageToken() && counter.frames > before)
               && sinceOpen.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        firstFrameMs = double(sinceOpen.nsecsElapsed()) / 1e6;
    }

    // Until the backdrop is drawn sharp at the shown scale, nothing left pending or drawing.
    void waitSharp(qint64 patienceMs = 120000)
    {
        while (!canvas->backdropSettled() && sinceOpen.elapsed() < patienceMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        settle();
        wholeMs = double(sinceOpen.nsecsElapsed()) / 1e6;
    }

    QPointF viewOf(const QString& id) const
    {
        const std::optional<QRectF> frame = canvas->frameOf(id, store().page()->layers, QTransform());
        return canvas->pageToView().map(frame ? frame->center() : QPointF());
    }
};

// Windows open as tabs of one host; only the current tab paints.
void bringForward(QWidget* window)
{
    for (QWidget* page = window; page && page->parentWidget(); page = page->parentWidget()) {
        for (QWidget* up = page->parentWidget(); up; up = up->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(up); tabs && tabs->indexOf(page) >= 0) {
                tabs->setCurrentWidget(page);
                return;
            }
        }
    }
}

// One window per drawing size for the whole run, brought forward when asked for.
std::map<int, std::unique_ptr<OpenedWindow>>& openWindows()
{
    static std::map<int, std::unique_ptr<OpenedWindow>> windows;
    return windows;
}

// Closes the kept windows while the application still runs.
void closeOpenWindows() { openWindows().clear(); }

OpenedWindow& windowWith(int paths)
{
    auto& windows = openWindows();
    if (windows.empty())
        qAddPostRoutine(closeOpenWindows);
    auto& slot = windows[paths];
    if (!slot)
        slot = std::make_unique<OpenedWindow>(paths, flatSvg(paths));
    bringForward(slot->window);
    OpenedWindow::settle();
    return *slot;
}

// The canvas still drawing off the main thread what a step changed: its backdrop, the
// outlines of a large selection, or what lies below and above a gesture's layers. The
// window paints again when each lands, and that frame counts with the step, as it does
// in the real window.
bool canvasDrawing(const OpenedWindow& opened)
{
    const PageCanvas& canvas = *opened.canvas;
    return canvas.drawingBackdrop() || canvas.drawingOutlines() || canvas.drawingLiveLayers();
}

// The panels of a window still working out what they show off the main thread, or its
// canvas the composition of an edit: the landing's main-thread time counts with the step.
bool panelsPending(const OpenedWindow& opened)
{
    if (opened.canvas->compositionPending() || canvasDrawing(opened))
        return true;
    for (const CanvasArea* area : opened.areas) {
        if (area->sizePending())
            return true;
    }
    for (const PropertiesPanel* panel : opened.panels) {
        if (panel->valuesPending())
            return true;
    }
    for (const LayerOutline* outline : opened.outlines) {
        if (outline->outlineModel().changesPending())
            return true;
    }
    return false;
}

void OpenedWindow::settle()
{
    tq::bench::settleEvents();
    // Waiting sleeps until an event comes (the landing posts one, the timer bounds the
    // wait), so the main thread's CPU time counts the landing and no spinning.
    QElapsedTimer patience;
    patience.start();
    QTimer wake;
    wake.start(50);
    // What lands is painted, and a frame may start drawing something more (the sharp
    // backdrop after a coarse one): settled when nothing is pending after the frames.
    const auto pending = [] {
        for (const auto& [paths, opened] : openWindows()) {
            if (opened && panelsPending(*opened))
                return true;
        }
        return false;
    };
    do {
        while (pending() && patience.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        tq::bench::settleEvents();
    } while (pending() && patience.elapsed() < 20000);
}

// Runs events until `done` holds; false after `patienceMs` without.
template<typename Done>
bool waitFor(Done&& done, qint64 patienceMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > patienceMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    }
    return true;
}

// Settles the windows, then waits for a release of memory under way to end: one that ran
// beside the next step held the allocator with its trim (the longer the more memory the
// other open windows kept). A release still counted down to is left to its countdown, as
// for a designer going from one action to the next; TQ_BENCH_RESTED=1 starts it at once and
// waits for it instead, so each step meets the heap a rest leaves (memory handed back,
// taken in again page by page: see the faults counters).
void settleBeforeStep()
{
    OpenedWindow::settle();
    static const bool rested = qEnvironmentVariableIntValue("TQ_BENCH_RESTED") != 0;
    if (rested)
        MemoryRelease::hurry();
    waitFor([] { return !MemoryRelease::running() && !(rested && MemoryRelease::pending()); });
}

void sendKey(QWidget* target, int key, Qt::KeyboardModifiers mods = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(target, &release);
}

void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Times `step` plus the views following it, frame included, per iteration; reports
// the wall time as the iteration time and the main thread's CPU time as "cpu_ms".
// `after` runs untimed once the step has settled.
template<typename Before, typename Step, typename After = decltype([] {})>
void timedSteps(benchmark::State& state, Before&& before, Step&& step, After&& after = {})
{
    double cpu = 0;
    long faults = 0;
    for (auto _ : state) {
        if (!qApp->activeWindow() && QApplication::topLevelWidgets().isEmpty()) {
            state.SkipWithError("the window is gone");
            return;
        }
        before();
        settleBeforeStep();
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadSeconds();
        const long faultsStart = threadFaults();
        PerfControl::shared().enable(PerfControl::Step::action, state);
        step();
        OpenedWindow::settle();
        PerfControl::shared().disable(PerfControl::Step::action, state);
        cpu += threadSeconds() - cpuStart;
        faults += threadFaults() - faultsStart;
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
        after();
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["cpu_ms"] = cpu * 1e3 / n;
    state.counters["faults"] = double(faults) / n;
}

void selectAll(OpenedWindow& opened) { opened.store().selectAll(); }

// Escape on the canvas, as a designer presses it to drop a selection. Only with something
// selected: an Escape the canvas does not take goes on to the window.
void escape(OpenedWindow& opened)
{
    if (opened.store().selection().isEmpty())
        return;
    opened.canvas->setFocus();
    sendKey(opened.canvas, Qt::Key_Escape);
}

// Edit ▸ Select All (the operation its menu item and Ctrl+A call), end to end.
void BM_WindowSelectAll(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(int(state.range(0)));
    timedSteps(state, [&] { escape(opened); }, [&] { selectAll(opened); });
    state.counters["frames"] = opened.counter.frames;
    if (opened.store().selection().size() != opened.count)
        state.SkipWithError("not everything was selected");
}
BENCHMARK(BM_WindowSelectAll)->Arg(1000)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Select All right after an edit of one layer: a new revision, so the canvas works every
// layer's frame out afresh rather than from what it kept for the page.
void BM_WindowSelectAllAfterEdit(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(int(state.range(0)));
    const QString first = opened.store().page()->layers.first().id;
    double step = 0;
    timedSteps(
        state,
        [&] {
            escape(opened);
            step = step == 0 ? 1 : -step;
            opened.store().edit({first}, QStringLiteral("Nudge"), std::nullopt,
                                [step](Layer& layer) { layer.frame.translate(step, 0); });
        },
        [&] { selectAll(opened); });
    if (opened.store().selection().size() != opened.count)
        state.SkipWithError("not everything was selected");
    escape(opened);
    OpenedWindow::settle();
}
BENCHMARK(BM_WindowSelectAllAfterEdit)->Arg(1000)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Escape on the canvas with everything selected, end to end.
void BM_WindowDeselect(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(int(state.range(0)));
    timedSteps(state, [&] { selectAll(opened); }, [&] { escape(opened); });
    if (!opened.store().selection().isEmpty())
        state.SkipWithError("the selection stayed");
}
BENCHMARK(BM_WindowDeselect)->Arg(1000)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

// One pointer step of dragging one layer (range 0) or all of them (range 1), frame
// included; "press_ms" and "press_cpu_ms" the press that starts the drag until the window
// is idle, "first_ms" and "first_cpu_ms" the first step after the press, "release_ms",
// "release_cpu_ms" and "release_event_ms" the drop until the page is drawn afresh (the
// last the release event alone: the store's change).
void BM_WindowDragStep(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(5000);
    const bool all = state.range(0) == 1;
    const QString grabbed = opened.store().page()->layers[opened.count / 2].id;
    if (all)
        selectAll(opened);
    else
        opened.store().setSelection({grabbed});
    OpenedWindow::settle();
    const QPointF start = opened.viewOf(grabbed);
    QElapsedTimer pressTimer;
    pressTimer.start();
    const double pressCpu = threadSeconds();
    sendMouse(opened.canvas, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // The first step lays out what the drag keeps for its later steps: timed on its own.
    OpenedWindow::settle();
    state.counters["press_cpu_ms"] = (threadSeconds() - pressCpu) * 1e3;
    state.counters["press_ms"] = double(pressTimer.nsecsElapsed()) / 1e6;
    QElapsedTimer firstTimer;
    firstTimer.start();
    const double firstCpu = threadSeconds();
    sendMouse(opened.canvas, QEvent::MouseMove, start + QPointF(5, 5), Qt::NoButton, Qt::LeftButton);
    OpenedWindow::settle();
    state.counters["first_cpu_ms"] = (threadSeconds() - firstCpu) * 1e3;
    state.counters["first_ms"] = double(firstTimer.nsecsElapsed()) / 1e6;
    const int framesBefore = opened.counter.frames;
    int step = 0;
    timedSteps(state, [] {}, [&] {
        ++step;
        sendMouse(opened.canvas, QEvent::MouseMove, start + QPointF(10 + step % 40, 10 + step % 30), Qt::NoButton,
                  Qt::LeftButton);
    });
    const int frames = opened.counter.frames - framesBefore;
    const Page before = *opened.store().page();
    const QPointF end = start + QPointF(20, 0);
    sendMouse(opened.canvas, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    OpenedWindow::settle();
    const int buildsBefore = opened.canvas->backdropBuilds();
    QElapsedTimer releaseTimer;
    releaseTimer.start();
    const double releaseCpu = threadSeconds();
    sendMouse(opened.canvas, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    state.counters["release_event_ms"] = double(releaseTimer.nsecsElapsed()) / 1e6;
    OpenedWindow::settle();
    state.counters["release_cpu_ms"] = (threadSeconds() - releaseCpu) * 1e3;
    state.counters["release_ms"] = double(releaseTimer.nsecsElapsed()) / 1e6;
    state.counters["release_builds"] = opened.canvas->backdropBuilds() - buildsBefore;
    state.counters["frames_per_step"] = double(frames) / double(std::max(1, step));
    const QSet<QString> moved = opened.store().selection();
    if (moved.size() != (all ? opened.count : 1) || opened.store().page()->find(*moved.begin())->frame == before.find(*moved.begin())->frame)
        state.SkipWithError("the drag moved nothing");
    opened.store().undo();
    OpenedWindow::settle();
    escape(opened);
    OpenedWindow::settle();
}
BENCHMARK(BM_WindowDragStep)->Arg(0)->Arg(1)->ArgName("all")->UseManualTime()->Unit(benchmark::kMillisecond);

// The Right arrow on the canvas with every layer selected (range 0 layers), end to end:
// the store's edit, every view that follows it and the frame. "undo_ms" and
// "undo_cpu_ms" give the undo of that nudge alike.
// The wall and main-thread CPU time of each undo a benchmark makes, reported per step.
struct UndoTimes {
    explicit UndoTimes(const benchmark::State& state) : m_state(&state) {}
    const benchmark::State* m_state;
    double wall = 0;
    double cpu = 0;
    long faults = 0;
    void run(OpenedWindow& opened, void (DocumentStore::*step)() = &DocumentStore::undo)
    {
        settleBeforeStep();
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadSeconds();
        const long faultsStart = threadFaults();
        PerfControl::shared().enable(PerfControl::Step::undo, *m_state);
        (opened.store().*step)();
        OpenedWindow::settle();
        PerfControl::shared().disable(PerfControl::Step::undo, *m_state);
        cpu += threadSeconds() - cpuStart;
        faults += threadFaults() - faultsStart;
        wall += double(timer.nsecsElapsed()) / 1e6;
    }
    void report(benchmark::State& state, const char* name = "undo") const
    {
        const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters[std::string(name) + "_ms"] = wall / n;
        state.counters[std::string(name) + "_cpu_ms"] = cpu * 1e3 / n;
        state.counters[std::string(name) + "_faults"] = double(faults) / n;
    }
};

void BM_WindowNudgeAll(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(int(state.range(0)));
    selectAll(opened);
    OpenedWindow::settle();
    UndoTimes undos{state};
    timedSteps(
        state, [] {},
        [&] {
            opened.canvas->setFocus();
            sendKey(opened.canvas, Qt::Key_Right);
        },
        [&] { undos.run(opened); });
    undos.report(state);
    if (opened.store().selection().size() != opened.count || opened.store().undoManager().canUndo())
        state.SkipWithError("the nudges were not each undone");
    escape(opened);
    OpenedWindow::settle();
}
BENCHMARK(BM_WindowNudgeAll)->Arg(5000)->Arg(20000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The recovery snapshot after the Right arrow with every layer selected (range 0 layers):
// the iteration time runs from the key to the snapshot written, the store's 3-second
// delay included; "after_delay_ms" is what it took past that delay.
void BM_WindowNudgeSnapshot(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(int(state.range(0)));
    QTemporaryDir recovery;
    DocumentStore::setRecoveryDirOverride(recovery.path());
    DocumentStore::installAutosave();
    selectAll(opened);
    OpenedWindow::settle();
    const QString snapshot =
        QDir(recovery.path()).filePath(opened.store().autosaveID() + QLatin1Char('.') + TavelquillFile::suffix());
    double past = 0;
    for (auto _ : state) {
        DocumentStore::drainRecoveryQueue();
        QFile::remove(snapshot);
        QElapsedTimer timer;
        timer.start();
        opened.canvas->setFocus();
        sendKey(opened.canvas, Qt::Key_Right);
        const bool written = waitFor([&] { return QFileInfo::exists(snapshot); });
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!written) {
            state.SkipWithError("no snapshot was written");
            break;
        }
        past += ms - double(DocumentStore::autosaveDelay().count());
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["after_delay_ms"] = past / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    DocumentStore::setRecoveryHooks(nullptr);
    DocumentStore::drainRecoveryQueue();
    DocumentStore::setRecoveryDirOverride(std::nullopt);
    while (opened.store().undoManager().canUndo())
        opened.store().undo();
    escape(opened);
    OpenedWindow::settle();
}
BENCHMARK(BM_WindowNudgeSnapshot)->Arg(60000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The inspector's field `label` of the several-layers view, the one shown.
QLineEdit* shownField(OpenedWindow& opened, const QString& label)
{
    for (QLineEdit* field : opened.window->findChildren<QLineEdit*>(QStringLiteral("field-") + label)) {
        if (field->isVisibleTo(opened.window))
            return field;
    }
    return nullptr;
}

// A value typed into an inspector field (range 0: Opacity, 1: the border's Width) and
// Return, with 1,000 of the 5,000 layers selected, end to end; "undo_ms" and
// "undo_cpu_ms" give the undo of that change alike, "frames" the canvas frames an edit paints.
void BM_WindowEditSelected(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(5000);
    QSet<QString> chosen;
    for (int i = 0; i < 1000; ++i)
        chosen.insert(opened.store().page()->layers.at(i * 5).id);
    opened.store().setSelection(chosen);
    OpenedWindow::settle();
    const QString label = state.range(0) == 0 ? QStringLiteral("Opacity") : QStringLiteral("Width");
    QLineEdit* field = shownField(opened, label);
    if (!field) {
        state.SkipWithError("no such field shown");
        return;
    }
    UndoTimes undos{state};
    int value = 0;
    int framesAtEdit = 0;
    int editFrames = 0;
    timedSteps(
        state, [] {},
        [&] {
            framesAtEdit = opened.counter.frames;
            field->setFocus();
            field->setText(QString::number(state.range(0) == 0 ? 40 + value % 20 : 2 + value % 5));
            ++value;
            sendKey(field, Qt::Key_Return);
        },
        [&] {
            editFrames += opened.counter.frames - framesAtEdit;
            undos.run(opened);
        });
    undos.report(state);
    state.counters["frames"] = double(editFrames) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (opened.store().undoManager().canUndo() || !opened.store().undoManager().canRedo())
        state.SkipWithError("the field changed nothing");
    opened.canvas->setFocus();
    escape(opened);
    OpenedWindow::settle();
}
BENCHMARK(BM_WindowEditSelected)->Arg(0)->Arg(1)->ArgName("border")->UseManualTime()->Unit(benchmark::kMillisecond);

double fitScale(OpenedWindow& opened)
{
    PageCanvas& canvas = *opened.canvas;
    return std::min(canvas.width() / 2000.0, canvas.height() / 2000.0);
}

void sendZoomOutNotch(PageCanvas& canvas)
{
    const QPointF centre(canvas.width() / 2.0, canvas.height() / 2.0);
    QWheelEvent wheel(centre, canvas.mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &wheel);
}

// A Ctrl+wheel zoom-out notch at 800 % (range 0) and the last notch down to the
// fitted page (range 1): "first_ms" until the first frame (the stretched backdrop),
// the iteration time until the sharp frame (settle delay included), "sharp_cpu_ms" the
// main thread's CPU time over both.
void BM_WindowZoomOutNotch(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(5000);
    PageCanvas& canvas = *opened.canvas;
    const double from = state.range(0) == 0 ? 8.0 : fitScale(opened) * 1.06;
    double first = 0;
    double cpu = 0;
    for (auto _ : state) {
        canvas.zoom(from, QPointF(1000, 1000));
        canvas.settleBackdrop();
        OpenedWindow::settle();
        const int builds = canvas.backdropBuilds();
        const int frames = opened.counter.frames;
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadSeconds();
        sendZoomOutNotch(canvas);
        if (!waitFor([&] { return opened.counter.frames != frames; })) {
            state.SkipWithError("no frame after the notch");
            return;
        }
        first += double(timer.nsecsElapsed()) / 1e6;
        if (!waitFor([&] { return canvas.backdropBuilds() != builds && !canvas.settlePending(); })) {
            state.SkipWithError("no sharp frame after the notch");
            return;
        }
        OpenedWindow::settle();
        cpu += threadSeconds() - cpuStart;
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["first_ms"] = first / n;
    state.counters["sharp_cpu_ms"] = cpu * 1e3 / n;
}
BENCHMARK(BM_WindowZoomOutNotch)->Arg(0)->Arg(1)->ArgName("atFit")->UseManualTime()->Unit(benchmark::kMillisecond);

// Resident memory after 20 rounds of select all, deselect and a zoom notch out and
// back, over the memory right after opening (counter "growth"), both taken once the
// window has been idle long enough for freed memory to go back to the system, as a
// designer looking at it would find it; "busy_MB" is taken straight after the last
// round. "heap_MB" gives the heap in use, "cache_MB" the picture cache's images.
void BM_WindowMemoryAfterRounds(benchmark::State& state)
{
    const auto heapMB = [] {
        const struct mallinfo2 heap = mallinfo2();
        return double(heap.uordblks + heap.hblkhd) / (1 << 20);
    };
    const auto cacheMB = [] {
        return double(PictureCache::shared().used() + PictureCache::shared().drawnUsed()) / (1 << 20);
    };
    // As after a rest: the release counted down to starts at once.
    const auto idle = [] {
        MemoryRelease::hurry();
        return waitFor([] { return !MemoryRelease::pending(); });
    };
    for (auto _ : state) {
        OpenedWindow opened(5000, flatSvg(5000));
        idle();
        const double afterOpening = residentMB();
        state.counters["opened_heap_MB"] = heapMB();
        state.counters["opened_cache_MB"] = cacheMB();
        for (int round = 0; round < 20; ++round) {
            selectAll(opened);
            OpenedWindow::settle();
            escape(opened);
            OpenedWindow::settle();
            // Each view drawn sharp, as a designer who looks at it sees it.
            const auto sharp = [&] { return waitFor([&] { return opened.canvas->backdropSettled(); }); };
            opened.canvas->zoom(8.0, QPointF(1000, 1000));
            opened.canvas->settleBackdrop();
            OpenedWindow::settle();
            sharp();
            sendZoomOutNotch(*opened.canvas);
            OpenedWindow::settle();
            opened.canvas->settleBackdrop();
            OpenedWindow::settle();
            sharp();
        }
        state.counters["busy_MB"] = residentMB();
        if (!idle()) {
            state.SkipWithError("the window never went idle");
            return;
        }
        const double after = residentMB();
        state.counters["heap_MB"] = heapMB();
        state.counters["cache_MB"] = cacheMB();
        state.counters["opened_MB"] = afterOpening;
        state.counters["after_MB"] = after;
        state.counters["growth"] = after / afterOpening;
    }
}
BENCHMARK(BM_WindowMemoryAfterRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

// Opening the drawing of 5,000 paths in a fresh window: the iteration time until the
// page is drawn whole and sharp, "first_frame_ms" until the window first shows it.
void BM_WindowOpen(benchmark::State& state)
{
    const QByteArray svg = flatSvg(5000);
    double first = 0;
    for (auto _ : state) {
        OpenedWindow opened(5000, svg);
        first += opened.firstFrameMs;
        state.SetIterationTime(opened.wholeMs / 1e3);
    }
    state.counters["first_frame_ms"] = first / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_WindowOpen)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Answers a Save As with a file in a folder of the benchmark's, without a dialog.
class ChosenFile : public FileChooser {
public:
    explicit ChosenFile(QString path) : m_path(std::move(path)) {}
    std::optional<QString> chooseSaveFile(const SaveRequest&, QWidget*) override { return m_path; }
    std::optional<QString> chooseFolder(const FolderRequest&, QWidget*) override { return std::nullopt; }

private:
    QString m_path;
};

// The heavy drawing of `paths` stroked curves that each cross the page
// (tests/support/CrossingStrokes.h; 60,000 of them make a file of about 21 MB) opened in
// a window and used while the canvas draws it: Select All and Escape, a wheel zoom notch
// in and out, a scroll, and a Save As; then, drawn, everything nudged. The iteration time runs
// from the open until the page shows sharp; "shown_ms" until the window first shows the page (status, layers,
// the canvas's first frame, the layers' rows and the canvas's composition landed), "stand_in_ms" until the canvas shows a coarse stand-in;
// "longest_stall_ms" is the longest the main thread went without running its event loop
// from the page shown until it is sharp and saved ("longest_busy_ms" the longest it
// worked at one stretch, in its CPU time), "select_all_ms", "zoom_ms" and "nudge_ms" the
// main thread's time for those steps (views included), "save_ms" from the Save As until
// the file is written; "arrival_busy_ms" is the longest the main thread worked at one
// stretch from the open until the page showed, "arrival_stall_ms" the longest it went without
// running its event loop then (reading the file runs on a thread; the page's arrival in the
// views does not). TQ_BENCH_STALLS=1 lists every stall over 20 ms and what was under way.
void BM_WindowHeavyStrokes(benchmark::State& state)
{
    const int paths = int(state.range(0));
    const QByteArray svg = tq::test::crossingStrokesSvg(paths);
    QTemporaryDir saves;
    ChosenFile chooser(saves.filePath(QStringLiteral("heavy.lq")));
    FileChooser::setCurrent(&chooser);
    double shown = 0, standIn = 0, stall = 0, busy = 0, arrival = 0, arrivalStall = 0, selecting = 0, nudging = 0, zooming = 0,
           saving = 0;
    for (auto _ : state) {
        StallMeter meter;
        // The arrival is measured from the open: making the window is not part of it.
        OpenedWindow opened(paths, svg, true, [&meter] { meter.restart(); });
        shown += opened.firstFrameMs;
        arrival = std::max(arrival, meter.longestBusyMs());
        arrivalStall = std::max(arrivalStall, meter.longestMs());
        meter.restart();
        PageCanvas& canvas = *opened.canvas;
        const auto timed = [](auto&& step) {
            const double start = threadSeconds();
            step();
            OpenedWindow::settle();
            return (threadSeconds() - start) * 1e3;
        };
        meter.phase = "selecting all";
        selecting += timed([&] { selectAll(opened); });
        meter.phase = "deselecting";
        timed([&] { escape(opened); });
        meter.phase = "zooming";
        const QPointF centre(canvas.width() / 2.0, canvas.height() / 2.0);
        const auto wheel = [&](QPoint delta, Qt::KeyboardModifiers mods) {
            QWheelEvent event(centre, canvas.mapToGlobal(centre), QPoint(), delta, Qt::NoButton, mods,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(&canvas, &event);
        };
        zooming += timed([&] { wheel(QPoint(0, 120), Qt::ControlModifier); });
        zooming += timed([&] { wheel(QPoint(0, -120), Qt::ControlModifier); });
        timed([&] { wheel(QPoint(0, -120), Qt::NoModifier); });
        meter.phase = "saving and drawing";
        QElapsedTimer saveTimer;
        saveTimer.start();
        std::optional<double> saved;
        opened.store().saveAs([&](bool ok) { saved = ok ? double(saveTimer.nsecsElapsed()) / 1e6 : -1; });
        const qint64 patience = 600000;
        if (!waitFor([&] { return canvas.standInBuilds() > 0 || canvas.backdropBuilds() > 0; }, patience)) {
            state.SkipWithError("no stand-in");
            return;
        }
        standIn += double(opened.sinceOpen.nsecsElapsed()) / 1e6;
        opened.waitSharp(patience);
        state.SetIterationTime(opened.wholeMs / 1e3);
        if (!canvas.backdropSettled() || !waitFor([&] { return saved.has_value(); }, patience) || *saved < 0) {
            state.SkipWithError("the page was not drawn sharp or the save failed");
            return;
        }
        saving += *saved;
        stall = std::max(stall, meter.longestMs());
        busy = std::max(busy, meter.longestBusyMs());
        // An edit of every layer, once the page is drawn: the store's and the views' work.
        selectAll(opened);
        OpenedWindow::settle();
        nudging += timed([&] { opened.store().nudge(1, 0); });
    }
    FileChooser::setCurrent(nullptr);
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["shown_ms"] = shown / n;
    state.counters["stand_in_ms"] = standIn / n;
    state.counters["longest_stall_ms"] = stall;
    state.counters["longest_busy_ms"] = busy;
    state.counters["arrival_busy_ms"] = arrival;
    state.counters["arrival_stall_ms"] = arrivalStall;
    state.counters["select_all_ms"] = selecting / n;
    state.counters["nudge_ms"] = nudging / n;
    state.counters["zoom_ms"] = zooming / n;
    state.counters["save_ms"] = saving / n;
}
BENCHMARK(BM_WindowHeavyStrokes)->Arg(5000)->Arg(20000)->Arg(60000)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Edit ▸ Select All, then Delete on the canvas (range 0 layers), end to end: the iteration
// time is the delete until every view has followed and the frame is drawn, "cpu_ms" its
// main-thread time; "undo_ms" and "undo_cpu_ms" give its undo alike.
void BM_WindowDeleteAll(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(int(state.range(0)));
    UndoTimes undos{state};
    timedSteps(
        state, [&] { selectAll(opened); },
        [&] {
            opened.canvas->setFocus();
            sendKey(opened.canvas, Qt::Key_Delete);
        },
        [&] { undos.run(opened); });
    undos.report(state);
    if (opened.store().page()->layers.size() != opened.count || opened.store().undoManager().canUndo())
        state.SkipWithError("the deletions were not each undone");
    escape(opened);
    OpenedWindow::settle();
}
BENCHMARK(BM_WindowDeleteAll)->Arg(5000)->Arg(20000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Arrange ▸ Group with every layer selected (range 0 layers; the operation its menu item and
// Ctrl+G call), end to end; "undo_ms" and "undo_cpu_ms" give its undo alike, "redo_ms" and
// "redo_cpu_ms" the redo after that undo.
void BM_WindowGroupAll(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(int(state.range(0)));
    UndoTimes undos{state};
    UndoTimes redos{state};
    timedSteps(
        state, [&] { selectAll(opened); }, [&] { opened.store().groupSelection(); },
        [&] {
            undos.run(opened);
            redos.run(opened, &DocumentStore::redo);
            opened.store().undo();
        });
    undos.report(state);
    redos.report(state, "redo");
    if (opened.store().page()->layers.size() != opened.count || opened.store().undoManager().canUndo())
        state.SkipWithError("the groups were not each undone");
    escape(opened);
    OpenedWindow::settle();
}
BENCHMARK(BM_WindowGroupAll)->Arg(5000)->Arg(20000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Arrange ▸ Ungroup of one group holding every layer (range 0 layers), end to end;
// "undo_ms" and "undo_cpu_ms" give its undo alike, "redo_ms" and "redo_cpu_ms" the redo
// after that undo. The group is made (and undone) untimed.
void BM_WindowUngroupAll(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(int(state.range(0)));
    UndoTimes undos{state};
    UndoTimes redos{state};
    quint64 measured = 0; // the selection frames the ungroups, their undos and redos measured
    timedSteps(
        state,
        [&] {
            selectAll(opened);
            OpenedWindow::settle();
            opened.store().groupSelection();
            OpenedWindow::settle();
            measured -= opened.canvas->framesMeasured();
        },
        [&] { opened.store().ungroupSelection(); },
        [&] {
            undos.run(opened);
            redos.run(opened, &DocumentStore::redo);
            measured += opened.canvas->framesMeasured();
            opened.store().undo();
            opened.store().undo();
        });
    undos.report(state);
    redos.report(state, "redo");
    state.counters["frames_measured"] = double(measured) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (opened.store().page()->layers.size() != opened.count || opened.store().undoManager().canUndo())
        state.SkipWithError("the ungroups were not each undone");
    escape(opened);
    OpenedWindow::settle();
}
BENCHMARK(BM_WindowUngroupAll)->Arg(5000)->Arg(20000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMillisecond);

// File ▸ Export Page as SVG… of the page of range 0 paths, the file chosen at once: the
// iteration time runs until the file is written, "cpu_ms" is the main thread's time over
// it, "longest_busy_ms" the longest the main thread worked at one stretch meanwhile.
void BM_WindowExportPage(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(int(state.range(0)));
    QTemporaryDir exports;
    const QString path = exports.filePath(QStringLiteral("page.svg"));
    ChosenFile chooser(path);
    FileChooser::setCurrent(&chooser);
    double cpu = 0;
    double busy = 0;
    for (auto _ : state) {
        QFile::remove(path);
        opened.store().setStatus(QString());
        OpenedWindow::settle();
        StallMeter meter;
        meter.phase = "exporting";
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadSeconds();
        opened.store().exportCurrentPage();
        const bool written = waitFor([&] { return opened.store().status().startsWith(QStringLiteral("Export")) &&
                                                  !opened.store().status().startsWith(QStringLiteral("Exporting")); },
                                     120000);
        OpenedWindow::settle();
        cpu += threadSeconds() - cpuStart;
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
        busy = std::max(busy, meter.longestBusyMs());
        if (!written || !QFileInfo::exists(path)) {
            state.SkipWithError("no file was written");
            break;
        }
    }
    FileChooser::setCurrent(nullptr);
    state.counters["cpu_ms"] = cpu * 1e3 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["longest_busy_ms"] = busy;
}
BENCHMARK(BM_WindowExportPage)->Arg(60000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A held Right arrow on the canvas with every layer selected (range 0 layers): 20 presses
// 60 ms apart, sent from another thread as a keyboard sends them, whether the window is
// busy or not. The iteration time runs from the first press until the last one's nudge is
// drawn; "longest_stall_ms" is the longest the main thread went without running its event
// loop meanwhile, "steps" the undo steps the presses made, "behind_ms" how long after the
// last press its nudge was drawn. Then each step is undone: "undo_ms" and "undo_cpu_ms" per
// step, "undo_wait_ms" the part of it the main thread spent not running (waiting).
void BM_WindowHeldArrow(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(int(state.range(0)));
    constexpr int presses = 20;
    constexpr int apartMs = 60;
    double stall = 0, behind = 0, steps = 0, undoWall = 0, undoCpu = 0;
    int undone = 0;
    for (auto _ : state) {
        selectAll(opened);
        settleBeforeStep();
        opened.canvas->setFocus();
        const QString first = opened.store().page()->layers.at(0).id;
        const double x = opened.store().page()->layers.at(0).frame.x();
        // The index, not the count: steps an earlier benchmark undid are still counted there.
        const int before = opened.store().undoManager().index();
        // Only over the presses: its timer, waking the main thread every millisecond, cost
        // the undo steps after them a good part of the main-thread time they measured.
        auto meter = std::make_unique<StallMeter>();
        meter->phase = "holding the arrow";
        QElapsedTimer timer;
        timer.start();
        std::atomic<qint64> lastPress{0};
        QThread* keyboard = QThread::create([&] {
            for (int i = 0; i < presses; ++i) {
                if (i > 0)
                    QThread::msleep(apartMs);
                lastPress = timer.nsecsElapsed();
                QCoreApplication::postEvent(opened.canvas, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier,
                                                                         QString(), i > 0));
            }
        });
        PerfControl::shared().enable(PerfControl::Step::action, state);
        keyboard->start();
        const bool done = waitFor([&] {
            return keyboard->isFinished() && opened.store().page()->layers.at(0).frame.x() == x + presses;
        }, 120000);
        OpenedWindow::settle();
        PerfControl::shared().disable(PerfControl::Step::action, state);
        const qint64 end = timer.nsecsElapsed();
        keyboard->wait();
        delete keyboard;
        state.SetIterationTime(double(end) * 1e-9);
        stall = std::max(stall, meter->longestMs());
        meter.reset();
        behind += double(end - lastPress) / 1e6;
        steps += opened.store().undoManager().index() - before;
        if (!done || opened.store().page()->layers.at(0).id != first) {
            state.SkipWithError("the presses did not all move the layers");
            return;
        }
        const int made = opened.store().undoManager().index() - before;
        for (int i = 0; i < made; ++i) {
            settleBeforeStep();
            QElapsedTimer undoTimer;
            undoTimer.start();
            const double cpuStart = threadSeconds();
            PerfControl::shared().enable(PerfControl::Step::undo, state);
            opened.store().undo();
            OpenedWindow::settle();
            PerfControl::shared().disable(PerfControl::Step::undo, state);
            undoCpu += (threadSeconds() - cpuStart) * 1e3;
            undoWall += double(undoTimer.nsecsElapsed()) / 1e6;
            ++undone;
        }
        if (opened.store().page()->layers.at(0).frame.x() != x)
            state.SkipWithError("the steps did not undo the presses");
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["longest_stall_ms"] = stall;
    state.counters["behind_ms"] = behind / n;
    state.counters["steps"] = steps / n;
    state.counters["undo_ms"] = undoWall / std::max(1, undone);
    state.counters["undo_cpu_ms"] = undoCpu / std::max(1, undone);
    state.counters["undo_wait_ms"] = (undoWall - undoCpu) / std::max(1, undone);
    escape(opened);
    OpenedWindow::settle();
}
BENCHMARK(BM_WindowHeldArrow)->Arg(60000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// rsvg-convert drawing the same file to a PNG; "ours_over_theirs" gives our open in a
// window (until drawn whole) over its time.
void BM_WindowRsvgConvert(benchmark::State& state)
{
    const QByteArray svg = flatSvg(5000);
    tq::bench::runExternal(
        state, QStringLiteral("rsvg-convert"), {QStringLiteral("-o"), QStringLiteral("%out"), QStringLiteral("%in")}, svg,
        [&svg] { OpenedWindow opened(5000, svg); });
}
BENCHMARK(BM_WindowRsvgConvert)->Iterations(3)->Unit(benchmark::kMillisecond);

// --- Gestures on large selections: the marquee, a resize and a rotation by their handles

// The main thread's CPU time (ms) of `step` and of every view that follows it, frame
// included, and its wall time (ms).
struct StepTime {
    double cpu = 0;
    double wall = 0;
};

template<typename Step>
StepTime timedStep(Step&& step)
{
    settleBeforeStep();
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadSeconds();
    step();
    OpenedWindow::settle();
    return {(threadSeconds() - cpuStart) * 1e3, double(timer.nsecsElapsed()) / 1e6};
}

// A marquee dragged with the select tool from the view's top-left corner (outside the
// drawing) over the left half of the page of range 0 layers, end to end: the iteration
// time and "cpu_ms" are the release's (the selection made, every view following it and
// the frame), "caught" the layers it selected.
void BM_WindowMarquee(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(int(state.range(0)));
    PageCanvas& canvas = *opened.canvas;
    const QPointF from(3, 3);
    const QPointF to(canvas.width() / 2.0, canvas.height() - 3.0);
    double cpu = 0;
    qsizetype caught = 0;
    for (auto _ : state) {
        escape(opened);
        OpenedWindow::settle();
        sendMouse(&canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        sendMouse(&canvas, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        sendMouse(&canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        const StepTime release =
            timedStep([&] { sendMouse(&canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton); });
        cpu += release.cpu;
        state.SetIterationTime(release.wall / 1e3);
        caught = opened.store().selection().size();
    }
    state.counters["cpu_ms"] = cpu / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["caught"] = double(caught);
    if (caught < opened.count / 4 || caught > opened.count * 3 / 4)
        state.SkipWithError("the marquee did not catch about half the layers");
    escape(opened);
    OpenedWindow::settle();
}
BENCHMARK(BM_WindowMarquee)->Arg(5000)->Arg(20000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMillisecond);

// A resize by the bottom-right handle (range 1: 0) or a rotation from just outside that
// corner (range 1: 1) with every layer of a page of range 0 layers selected, end to end:
// "press_cpu_ms", "step_cpu_ms" (a pointer step, the mean of 5) and "release_cpu_ms" give
// the main thread's CPU time of each, "press_ms", "step_ms", "release_ms" their wall
// time ("first_step_cpu_ms" and "first_step_ms" the first step, which lays out what the
// later ones keep); the iteration time is the three walls together. The change is undone
// untimed.
void BM_WindowTransformHandle(benchmark::State& state)
{
    OpenedWindow& opened = windowWith(int(state.range(0)));
    const bool rotate = state.range(1) == 1;
    PageCanvas& canvas = *opened.canvas;
    selectAll(opened);
    OpenedWindow::settle();
    const std::optional<QRectF> bounds = canvas.selectionBounds();
    if (!bounds) {
        state.SkipWithError("no selection box");
        return;
    }
    const QPointF corner = canvas.pageToView().map(bounds->bottomRight());
    const QPointF start = rotate ? corner + QPointF(10, 10) : corner;
    constexpr int steps = 5;
    StepTime press, first, step, release;
    const QString firstID = opened.store().page()->layers.first().id;
    const Layer before = *opened.store().page()->find(firstID);
    bool changed = true;
    for (auto _ : state) {
        const StepTime down =
            timedStep([&] { sendMouse(&canvas, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton); });
        StepTime moves;
        QPointF at = start;
        for (int i = 0; i <= steps; ++i) {
            // Inwards along the diagonal for a resize, round the centre for a rotation.
            at = rotate ? start + QPointF(-6.0 * (i + 1), 4.0 * (i + 1)) : start - QPointF(4.0 * (i + 1), 4.0 * (i + 1));
            const StepTime moved = timedStep([&] { sendMouse(&canvas, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); });
            if (i == 0) {
                first.cpu += moved.cpu, first.wall += moved.wall;
                continue;
            }
            moves.cpu += moved.cpu / steps;
            moves.wall += moved.wall / steps;
        }
        const StepTime up =
            timedStep([&] { sendMouse(&canvas, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); });
        press.cpu += down.cpu, press.wall += down.wall;
        step.cpu += moves.cpu, step.wall += moves.wall;
        release.cpu += up.cpu, release.wall += up.wall;
        state.SetIterationTime((down.wall + moves.wall + up.wall) / 1e3);
        const Layer* after = opened.store().page()->find(firstID);
        changed = changed && after && (rotate ? after->rotation != before.rotation : after->frame != before.frame);
        opened.store().undo();
        OpenedWindow::settle();
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["press_cpu_ms"] = press.cpu / n;
    state.counters["first_step_cpu_ms"] = first.cpu / n;
    state.counters["step_cpu_ms"] = step.cpu / n;
    state.counters["release_cpu_ms"] = release.cpu / n;
    state.counters["press_ms"] = press.wall / n;
    state.counters["first_step_ms"] = first.wall / n;
    state.counters["step_ms"] = step.wall / n;
    state.counters["release_ms"] = release.wall / n;
    if (!changed || *opened.store().page()->find(firstID) != before)
        state.SkipWithError("the gesture changed nothing or its undo did not restore the layer");
    escape(opened);
    OpenedWindow::settle();
}
BENCHMARK(BM_WindowTransformHandle)
    ->ArgsProduct({{5000, 20000, 60000}, {0, 1}})
    ->ArgNames({"", "rotate"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
