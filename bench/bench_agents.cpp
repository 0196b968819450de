#include "agents/MCPJson.h"
#include "agents/MCPServer.h"
#include "app/AppDelegate.h"
#include "bench/support/OffscreenWindow.h"
#include "core/Workers.h"
#include "core/render/PictureCache.h"
#include "document/DocumentStore.h"
#include "inspector/LayerContent.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The agent server under loads that once held the window: a request body full of numbers
// no double holds, and a burst of agents placing large pictures at once while the window
// paints. For the burst, "max_stall_ms" is the longest the main thread went without
// turning its event loop (a timer asks every 2 ms), from the first request until the
// canvas has drawn what came, and "stall_on_core_ms", "stall_waiting_for_core_ms" and
// "stall_blocked_ms" how that stall was spent; "max_blocked_ms" the longest the main thread
// was blocked on other threads in any one gap, and "max_on_core_ms" the longest any one gap
// spent on a core (the main thread's own work between two turns), which the machine's other
// load does not lengthen; "max_placed_per_turn" the most pictures placed between two turns
// of the event loop; "placed" how many of the 32 were placed (the others were answered "busy").

namespace {

// {"jsonrpc":…,"params":{"name":"run_commands","arguments":{"commands":[1e400,…]}}}: about
// 1 MB, 170,000 numbers past a double.
const QByteArray& outOfRangeBody()
{
    static const QByteArray body = []() -> QByteArray {
        QByteArray text = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"run_commands",)"
                          R"("arguments":{"commands":[)";
        for (int i = 0; i < 170000; ++i)
            text += i ? ",1e400" : "1e400";
        return text + "]}}}";
    }();
    return body;
}

// Reading such a body: the main thread's share of one request.
void BM_ReadOutOfRangeNumbers(benchmark::State& state)
{
    const QByteArray& body = outOfRangeBody();
    for (auto _ : state) {
        const MCPJson::Reading reading = MCPJson::readRequest(body);
        if (reading.request || reading.unread != MCPJson::Unread::numberOutOfRange) {
            state.SkipWithError("the body was not refused for its numbers");
            return;
        }
    }
    state.counters["body_bytes"] = double(body.size());
}
BENCHMARK(BM_ReadOutOfRangeNumbers)->Unit(benchmark::kMillisecond);

constexpr int Pictures = 32;
constexpr int Side = 4000;

// `Pictures` different 4000 x 4000 PNGs (colour fields with a few shapes), written once
// into a folder kept for the program's run.
const QStringList& pictureFiles()
{
    static QTemporaryDir folder;
    static const QStringList paths = [] {
        QList<int> indexes;
        for (int i = 0; i < Pictures; ++i)
            indexes.append(i);
        const auto write = [](int index) {
            QImage picture(Side, Side, QImage::Format_RGB32);
            for (int y = 0; y < Side; ++y) {
                auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
                for (int x = 0; x < Side; ++x)
                    line[x] = qRgb((x / 16 + index * 7) & 255, (y / 16) & 255, ((x + y) / 32 + index) & 255);
            }
            QPainter painter(&picture);
            painter.setPen(Qt::NoPen);
            for (int k = 0; k < 40; ++k) {
                painter.setBrush(QColor::fromHsv((index * 11 + k * 37) % 360, 200, 220));
                painter.drawEllipse(QRect((k * 397 + index * 53) % 3600, (k * 211) % 3600, 300, 300));
            }
            painter.end();
            QImageWriter writer(folder.filePath(QStringLiteral("picture%1.png").arg(index)), "png");
            writer.setQuality(90); // fast compression
            writer.write(picture);
        };
        QtConcurrent::blockingMap(indexes, write);
        QStringList written;
        for (int i = 0; i < Pictures; ++i)
            written.append(folder.filePath(QStringLiteral("picture%1.png").arg(i)));
        return written;
    }();
    return paths;
}

// One place_image request over a plain socket, waiting for the whole answer.
QByteArray askToPlace(quint16 port, const QString& path, int index)
{
    const QByteArray body = R"({"jsonrpc":"2.0","id":)" + QByteArray::number(index) +
                            R"(,"method":"tools/call","params":{"name":"place_image","arguments":{"path":")" +
                            path.toUtf8() + R"(","x":)" + QByteArray::number(index * 50) + "}}}";
    const QByteArray request = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                               "\r\nContent-Type: application/json\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            answer.append(chunk, qsizetype(got));
        }
    }
    ::close(fd);
    return answer;
}

// Runs events until `done` holds; false after `timeoutMs` without. The thread sleeps
// between events (a tick makes sure it looks again).
template<typename Done>
bool waitFor(Done&& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The calling thread's time on a core and waiting for one, in nanoseconds, as the kernel
// counts them (zero where it does not).
struct SchedTimes {
    qint64 onCore = 0;
    qint64 waitingForCore = 0;
};

SchedTimes schedTimes()
{
    SchedTimes times;
    if (std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r")) {
        long long onCore = 0;
        long long waiting = 0;
        if (std::fscanf(file, "%lld %lld", &onCore, &waiting) == 2)
            times = {onCore, waiting};
        std::fclose(file);
    }
    return times;
}

// The longest gap between turns of the main thread's event loop while it runs, and how that
// gap was spent: on a core, waiting for a core (the machine's other load), or blocked
// (neither: waiting on other threads, or idle until the next tick, at most its 2 ms). Also
// the longest time any gap spent blocked: the main thread waiting on a pool, or on threads
// that wait for a core themselves.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const SchedTimes times = schedTimes();
            const qint64 gap = now - m_last;
            const qint64 onCore = times.onCore - m_times.onCore;
            const qint64 waiting = times.waitingForCore - m_times.waitingForCore;
            const qint64 blocked = std::max<qint64>(0, gap - onCore - waiting);
            if (gap > m_longest) {
                m_longest = gap;
                m_longestOnCore = onCore;
                m_longestWaiting = waiting;
                m_longestBlocked = blocked;
            }
            if (m_listStalls && gap > listedStall)
                std::fprintf(stderr, "stall of %.1f ms ending at %.6f s: on core %.1f, waiting for core %.1f\n",
                        double(gap) / 1e6, monotonicSeconds(), double(onCore) / 1e6, double(waiting) / 1e6);
            m_mostBlocked = std::max(m_mostBlocked, blocked);
            m_mostOnCore = std::max(m_mostOnCore, onCore);
            const int placed = m_placed ? m_placed() : 0;
            m_mostPlacedPerTurn = std::max(m_mostPlacedPerTurn, placed - m_placedBefore);
            m_placedBefore = placed;
            m_last = now;
            m_times = times;
        });
    }
    // How many pictures are placed so far, asked at every turn.
    void countPlaced(std::function<int()> placed) { m_placed = std::move(placed); }
    void start()
    {
        m_placedBefore = m_placed ? m_placed() : 0;
        m_mostPlacedPerTurn = 0;
        m_clock.start();
        m_times = schedTimes();
        m_last = 0;
        m_longest = m_longestOnCore = m_longestWaiting = m_longestBlocked = m_mostBlocked = m_mostOnCore = 0;
        m_tick.start(2);
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    double longestOnCoreMs() const { return double(m_longestOnCore) / 1e6; }
    double longestWaitingMs() const { return double(m_longestWaiting) / 1e6; }
    double longestBlockedMs() const { return double(m_longestBlocked) / 1e6; }
    double mostBlockedMs() const { return double(m_mostBlocked) / 1e6; }
    double mostOnCoreMs() const { return double(m_mostOnCore) / 1e6; }
    int mostPlacedPerTurn() const { return m_mostPlacedPerTurn; }

private:
    // With TQ_BENCH_STALLS set, every gap over 20 ms is listed on stderr, with the
    // monotonic clock's time at its end (perf record -k CLOCK_MONOTONIC stamps samples so).
    static constexpr qint64 listedStall = 20000000;
    static double monotonicSeconds()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
    const bool m_listStalls = qEnvironmentVariableIsSet("TQ_BENCH_STALLS");
    QTimer m_tick;
    QElapsedTimer m_clock;
    SchedTimes m_times;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_longestOnCore = 0;
    qint64 m_longestWaiting = 0;
    qint64 m_longestBlocked = 0;
    qint64 m_mostBlocked = 0;
    qint64 m_mostOnCore = 0;
    std::function<int()> m_placed;
    int m_placedBefore = 0;
    int m_mostPlacedPerTurn = 0;
};

// 32 agents place a 4000 x 4000 PNG each, all at once, into the document of a window
// (offscreen) that repaints its canvas 60 times a second meanwhile.
void BM_PlaceImageBurst(benchmark::State& state)
{
    const QStringList& files = pictureFiles();
    AppDelegate delegate{QStringList()};
    DocumentWindow::setHooks({[&](DocumentStore& store) { delegate.registerStore(store); },
                              [&](DocumentStore& store) { delegate.unregisterStore(store); },
                              {}});
    QObject noFilter;
    tq::bench::OffscreenWindow shown(&noFilter);
    MCPServer server;
    server.start(0, 0);
    if (!waitFor([&] { return server.running(); }, 5000) || delegate.active() != &shown.window->store()) {
        state.SkipWithError("the server or the window did not come up");
        return;
    }
    // The burst comes to a window that has idled, as in use: the inspector's view made ahead
    // (300 ms after the window shows) is made before it, not in the middle of the first one.
    waitFor([&] { return !shown.window->window()->findChildren<LayerContent*>().isEmpty(); }, 3000);
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, shown.canvas, [&] { shown.canvas->update(); });
    double longest = 0;
    double longestOnCore = 0;
    double longestWaiting = 0;
    double longestBlocked = 0;
    double mostBlocked = 0;
    double mostOnCore = 0;
    int mostPlacedPerTurn = 0;
    int placed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shown.window->store().newDocument();
        tq::bench::settleEvents();
        Workers::pool(Workers::Pool::shared).waitForDone();
        PictureCache::shared().clear();
        state.ResumeTiming();

        StallMeter meter;
        DocumentStore& store = shown.window->store();
        meter.countPlaced([&store] { return store.page() ? int(store.page()->layers.size()) : 0; });
        meter.start();
        repaint.start(16);
        std::atomic<int> answered = 0;
        std::atomic<int> done = 0;
        std::vector<std::thread> agents;
        for (int i = 0; i < Pictures; ++i) {
            agents.emplace_back([&, i] {
                if (askToPlace(server.port(), files[i], i).contains("Placed"))
                    ++answered;
                ++done;
            });
        }
        // Until every answer is in and the canvas has drawn what came (a few seconds
        // at most: 32 such pictures are more than the picture cache holds at once).
        waitFor([&] { return done == Pictures; }, 120000);
        waitFor([&] { return !shown.canvas->drawsStandIns() && !shown.canvas->settlePending(); }, 3000);
        repaint.stop();
        tq::bench::settleEvents();
        for (std::thread& agent : agents)
            agent.join();
        if (meter.longestMs() > longest) {
            longest = meter.longestMs();
            longestOnCore = meter.longestOnCoreMs();
            longestWaiting = meter.longestWaitingMs();
            longestBlocked = meter.longestBlockedMs();
        }
        mostBlocked = std::max(mostBlocked, meter.mostBlockedMs());
        mostOnCore = std::max(mostOnCore, meter.mostOnCoreMs());
        mostPlacedPerTurn = std::max(mostPlacedPerTurn, meter.mostPlacedPerTurn());
        placed += answered;
    }
    // Nothing is left running on the pools when the window goes.
    shown.window->store().newDocument();
    tq::bench::settleEvents();
    Workers::pool(Workers::Pool::pictureLevels).waitForDone();
    Workers::pool(Workers::Pool::shared).waitForDone();
    DocumentWindow::setHooks({});
    state.counters["max_stall_ms"] = longest;
    state.counters["stall_on_core_ms"] = longestOnCore;
    state.counters["stall_waiting_for_core_ms"] = longestWaiting;
    state.counters["stall_blocked_ms"] = longestBlocked;
    state.counters["max_blocked_ms"] = mostBlocked;
    state.counters["max_on_core_ms"] = mostOnCore;
    state.counters["max_placed_per_turn"] = mostPlacedPerTurn;
    state.counters["placed"] = double(placed) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_PlaceImageBurst)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
