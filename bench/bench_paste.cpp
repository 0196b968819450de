#include "bench/support/OffscreenWindow.h"
#include "bench/support/Photo.h"
#include "chat/ChatPanel.h"
#include "chat/ChatRequest.h"
#include "chat/ChatSession.h"
#include "chat/ModelChat.h"
#include "core/render/PictureCache.h"
#include "core/render/Renderer.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"
#include "files/TextFieldPaste.h"
#include "models/Credentials.h"
#include "platform/WebPage.h"
#include "tests/support/FakeSecrets.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <thread>

// What the main thread still did itself when the user pasted, copied pixels, got a long
// chat reply or opened the browser: each timed as the longest the main thread went
// without turning its event loop (`longest_stall_ms`, a 1 ms timer's largest gap) from
// the user's action until its result is there and 200 ms after; the most CPU time of the
// main thread one turn of its event loop took (`longest_turn_cpu_ms`, which a loaded
// machine disturbs far less), and its CPU time over the whole span (`main_cpu_ms`, the
// timer's turns included). Goal: no stall over 100 ms on 8 cores.

namespace {

using tq::bench::threadSeconds;

struct Stall {
    double longestMs = 0;
    double longestTurnCpuMs = 0;
    double cpuMs = 0;
    bool finished = false;
};

// Runs `act` from the event loop and turns the loop until `done` (and 200 ms after, so
// work that follows a result, a layout or a paint, counts too).
Stall watch(const std::function<void()>& act, const std::function<bool()>& done, int timeoutMs = 180000)
{
    QElapsedTimer clock;
    clock.start();
    tq::bench::StallMeter meter;
    bool acted = false;
    const double cpu = threadSeconds();
    QTimer::singleShot(0, [&] {
        meter.restart();
        act();
        acted = true;
    });
    Stall stall;
    qint64 doneAt = -1;
    while (clock.elapsed() < timeoutMs && (doneAt < 0 || clock.elapsed() < doneAt + 200)) {
        const double turn = threadSeconds();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        stall.longestTurnCpuMs = std::max(stall.longestTurnCpuMs, (threadSeconds() - turn) * 1e3);
        if (doneAt < 0 && acted && done())
            doneAt = clock.elapsed();
    }
    stall.finished = doneAt >= 0;
    stall.longestMs = meter.longestToNowMs();
    stall.cpuMs = (threadSeconds() - cpu) * 1e3;
    return stall;
}

void report(benchmark::State& state, const QList<Stall>& stalls)
{
    double longest = 0;
    double longestTurn = 0;
    double cpu = 0;
    for (const Stall& stall : stalls) {
        if (!stall.finished) {
            state.SkipWithError("the result did not come");
            return;
        }
        longest = std::max(longest, stall.longestMs);
        longestTurn = std::max(longestTurn, stall.longestTurnCpuMs);
        cpu += stall.cpuMs;
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_turn_cpu_ms"] = longestTurn;
    state.counters["main_cpu_ms"] = stalls.isEmpty() ? 0 : cpu / double(stalls.size());
}

Document emptyDocument()
{
    Document document;
    document.pages.append(Page(QStringLiteral("Page 1")));
    return document;
}

// Plain text of lines of words, `bytes` long.
QString linesOfText(qsizetype bytes)
{
    QString text;
    text.reserve(bytes);
    for (int i = 0; text.size() < bytes; ++i)
        text += QStringLiteral("Line %1 of the text the user copied somewhere else.\n").arg(i);
    return text;
}

void pressPaste(QWidget* field)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(field, &release);
}

// Ctrl+V into the chat composer with `range(0)` KB of text on the clipboard: Qt's own
// paste took it all and laid it out (20 MB: 1.7 s, with the transfer from another
// program); a text field now takes at most 256 KB and refuses more at once.
void BM_PasteTextIntoComposer(benchmark::State& state)
{
    DocumentStore store;
    store.adopt(emptyDocument(), {});
    ChatPanel panel(store);
    panel.resize(320, 700);
    panel.show();
    bool refused = false;
    TextFieldPaste::install([&refused](QWidget*, const QString&) { refused = true; });
    const qsizetype bytes = qsizetype(state.range(0)) << 10;
    // A first paste lays out the composer's fonts once.
    QGuiApplication::clipboard()->setText(QStringLiteral("warm"));
    panel.activateWindow();
    panel.composer()->setFocus();
    watch([&] { pressPaste(panel.composer()); }, [&] { return !panel.composer()->document()->isEmpty(); });
    QGuiApplication::clipboard()->setText(linesOfText(bytes));
    QList<Stall> stalls;
    for (auto _ : state) {
        panel.composer()->clear();
        panel.activateWindow();
        panel.composer()->setFocus();
        tq::bench::settleEvents();
        refused = false;
        stalls.append(watch([&] { pressPaste(panel.composer()); },
                            [&] { return refused || !panel.composer()->document()->isEmpty(); }));
    }
    TextFieldPaste::install({});
    report(state, stalls);
}

// A picture of 7028 x 7057 pixels like a photo: grain and shapes.
const QByteArray& largePhotoPng()
{
    static const QByteArray bytes = [] {
        const QImage scaled = bench::photo().scaled(7028, 7057, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        return Renderer::png(scaled).value_or(QByteArray());
    }();
    return bytes;
}

Document onePicturePage(const QString& key)
{
    Page page(QStringLiteral("Page 1"));
    Layer picture(LayerKind::makeImage(key), QStringLiteral("pic"));
    picture.frame = QRectF(0, 0, 702.8, 705.7);
    page.layers.append(picture);
    Document document;
    document.pages.append(page);
    return document;
}

// Copy of a box over the whole of a 7028 x 7057 picture in pixel-selection mode (1.6 s on
// the main thread: cut out, encoded, hinted), until its PNG is on the clipboard.
void BM_CopyPixelBox(benchmark::State& state)
{
    const QByteArray& bytes = largePhotoPng();
    const QString key = PictureKey::of(bytes);
    DocumentStore store;
    store.adopt(onePicturePage(key), {{key, bytes}});
    store.enterPixelSelect(QStringLiteral("pic"));
    store.setPixelSelectRect(QRectF(0, 0, 702.8, 705.7));
    QList<Stall> stalls;
    for (auto _ : state) {
        PictureCache::shared().clear();
        QGuiApplication::clipboard()->clear();
        stalls.append(watch([&] { store.copyPixelSelection(); }, [] {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            return data && data->formats().contains(QStringLiteral("image/png"))
                && !data->data(QStringLiteral("image/png")).isEmpty();
        }));
    }
    report(state, stalls);
}

// Paste of that picture's PNG over a box (0.9 s on the main thread), until it landed.
void BM_PastePixelsOverBox(benchmark::State& state)
{
    const QByteArray& bytes = largePhotoPng();
    DocumentStore store;
    const QByteArray small = Renderer::png(bench::photo().scaled(400, 300)).value_or(QByteArray());
    const QString key = PictureKey::of(small);
    store.adopt(onePicturePage(key), {{key, small}});
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), bytes);
    QGuiApplication::clipboard()->setMimeData(data);
    QList<Stall> stalls;
    for (auto _ : state) {
        PictureCache::shared().clear();
        store.enterPixelSelect(QStringLiteral("pic"));
        store.setPixelSelectRect(QRectF(100, 100, 300, 300));
        const qsizetype before = store.page()->layers.size();
        stalls.append(watch([&] { store.paste(); }, [&] { return store.page()->layers.size() > before; }));
    }
    report(state, stalls);
}

// Paste of a PNG of one colour, 8000 x 8000 pixels in a few hundred KB (0.7 s decoded on
// the main thread, as its bytes were few), until it landed.
void BM_PasteManyPixelsFewBytes(benchmark::State& state)
{
    QImage plain(8000, 8000, QImage::Format_RGB32);
    plain.fill(QColor(40, 120, 200));
    const QByteArray bytes = Renderer::png(plain).value_or(QByteArray());
    state.counters["png_kb"] = double(bytes.size()) / 1024;
    DocumentStore store;
    store.adopt(emptyDocument(), {});
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), bytes);
    QGuiApplication::clipboard()->setMimeData(data);
    QList<Stall> stalls;
    for (auto _ : state) {
        PictureCache::shared().clear();
        const qsizetype before = store.page()->layers.size();
        stalls.append(watch([&] { store.paste(); }, [&] { return store.page()->layers.size() > before; }));
    }
    report(state, stalls);
}

// SVG markup of `paths` curved paths in groups, as another drawing program copies it.
QString drawingText(int paths)
{
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\">");
    for (int i = 0; i < paths; ++i) {
        if (i % 20 == 0)
            svg += QStringLiteral("<g transform=\"translate(%1 %2)\">").arg((i * 37) % 1800).arg((i * 53) % 1800);
        svg += QStringLiteral("<path fill=\"#%1\" stroke=\"#223344\" stroke-width=\"1.5\" d=\"M0 0 c%2 10 20 %3 30 30 "
                              "s10 20 -5 25 c-10 5 -20 -5 -25 -15z\"/>")
                   .arg((i * 2654435761u) % 0xffffff, 6, 16, QLatin1Char('0'))
                   .arg(i % 17)
                   .arg(i % 23);
        if (i % 20 == 19 || i == paths - 1)
            svg += QStringLiteral("</g>");
    }
    return svg + QStringLiteral("</svg>");
}

// Paste of SVG text of `range(0)` paths (0.6-1.05 s read on the main thread), until the
// drawing landed.
void BM_PasteSvgText(benchmark::State& state)
{
    const QString svg = drawingText(int(state.range(0)));
    state.counters["svg_kb"] = double(svg.size()) / 1024;
    DocumentStore store;
    store.adopt(emptyDocument(), {});
    QGuiApplication::clipboard()->setText(svg);
    QList<Stall> stalls;
    for (auto _ : state) {
        const qsizetype before = store.page()->layers.size();
        stalls.append(watch([&] { store.paste(); }, [&] { return store.page()->layers.size() > before; }));
    }
    report(state, stalls);
}

// A model that answers every request with the same words, from the event loop.
class CannedModel : public ChatModel {
public:
    explicit CannedModel(QString say) : m_say(std::move(say)) {}
    void converse(Request, QObject* context, Done done) override
    {
        QTimer::singleShot(0, context, [say = m_say, done = std::move(done)] {
            ModelTurn turn;
            turn.say = say;
            done(Reply{turn, say});
        });
    }

private:
    QString m_say;
};

// A chat reply of `range(0)` MB shown in the transcript of a chat panel (a 28 MB reply
// took the main thread 1.5 s), until its row is shown.
void BM_LongChatReplyShown(benchmark::State& state)
{
    DocumentStore store;
    store.adopt(emptyDocument(), {});
    ChatPanel panel(store);
    panel.resize(320, 700);
    panel.show();
    tq::bench::settleEvents();
    QString reply;
    reply.reserve(state.range(0) << 20);
    for (int i = 0; reply.size() < (state.range(0) << 20); ++i)
        reply += QStringLiteral("word%1 ").arg(i) + (i % 12 == 11 ? QStringLiteral("\n") : QString());
    auto model = std::make_shared<CannedModel>(reply);
    QList<Stall> stalls;
    for (auto _ : state) {
        store.chat().setMessages({});
        tq::bench::settleEvents();
        stalls.append(watch([&] { store.chat().send(QStringLiteral("Describe the page."), store, model); },
                            [&] { return panel.transcript()->model()->rowCount() == 2; }));
    }
    report(state, stalls);
}

// The model service on 127.0.0.1 in a thread of its own, answering every request with
// one body, so its sending never counts against the main thread.
class CannedService {
public:
    explicit CannedService(QByteArray body) : m_body(std::move(body))
    {
        m_thread = std::thread([this] { serve(); });
        while (m_port.load() == 0)
            std::this_thread::yield();
    }
    ~CannedService()
    {
        m_stop = true;
        m_thread.join();
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port.load()); }

private:
    void serve()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        m_port = server.serverPort();
        while (!m_stop) {
            if (!server.waitForNewConnection(50))
                continue;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            QByteArray request;
            // Headers, then as many bytes as they announce.
            while (socket->waitForReadyRead(5000)) {
                request += socket->readAll();
                const qsizetype end = request.indexOf("\r\n\r\n");
                const qsizetype length = request.indexOf("Content-Length:");
                if (end >= 0
                    && (length < 0 || request.size() - end - 4 >= request.mid(length + 15, end - length).split('\r').first().trimmed().toLongLong()))
                    break;
            }
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
            while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(5000)) {
            }
            socket->disconnectFromHost();
        }
    }

    QByteArray m_body;
    std::atomic<quint16> m_port = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// A chat reply of `range(0)` MB from the model service, from the request until its row is
// shown: taken from the network, read as JSON and as a turn, then laid out (a 28 MB reply
// held the main thread seconds, read at once when it ended).
void BM_LongChatReplyFromService(benchmark::State& state)
{
    QString say;
    say.reserve(state.range(0) << 20);
    for (int i = 0; say.size() < (state.range(0) << 20); ++i)
        say += QStringLiteral("word%1 ").arg(i) + (i % 12 == 11 ? QStringLiteral("\n") : QString());
    const QString content = QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("say"), say}}).toJson(QJsonDocument::Compact));
    const QJsonObject message{{QStringLiteral("content"), content}};
    CannedService service(QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}})
                              .toJson(QJsonDocument::Compact));
    tq::test::MemorySecretStore::install();
    Credentials::set(Credentials::Slot::tavelquillToken, QStringLiteral("token"));
    ModelConnector::Settings settings;
    settings.tavelquillHost = service.address();
    auto model = std::make_shared<ModelChat>(settings);
    QList<Stall> stalls;
    for (auto _ : state) {
        // A conversation of its own each time: a later request carries the reply before.
        DocumentStore store;
        store.adopt(emptyDocument(), {});
        ChatPanel panel(store);
        panel.resize(320, 700);
        panel.show();
        tq::bench::settleEvents();
        stalls.append(watch([&] { store.chat().send(QStringLiteral("Describe the page."), store, model); },
                            [&] { return panel.transcript()->model()->rowCount() == 2 && !store.chat().busy(); }));
        if (store.chat().messages().size() != 2 || store.chat().messages().last().role != ChatRole::assistant) {
            state.SkipWithError("the reply did not come");
            return;
        }
    }
    report(state, stalls);
}

// Memory touched by the process, as a large document's pictures and pages take it:
// starting a program copies its page tables.
struct Ballast {
    explicit Ballast(qsizetype bytes) : memory(bytes, '\1') {}
    QByteArray memory;
};

// The desktop's opener started for Sign in or Buy credits, with `range(0)` GB of memory
// in use: on the main thread as Qt's own opener does it (0.13-0.28 s in the real
// application), and through WebPage off the main thread. A stand-in opener that does
// nothing takes the place of xdg-open.
void openBrowser(benchmark::State& state, bool onMainThread)
{
    QTemporaryDir folder;
    const QString opener = folder.filePath(QStringLiteral("xdg-open"));
    {
        QFile file(opener);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the stand-in opener");
            return;
        }
        file.write("#!/bin/sh\nexit 0\n");
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(folder.path()) + ':' + path);
    const Ballast ballast(qsizetype(state.range(0)) << 30);
    QList<Stall> stalls;
    QObject context;
    for (auto _ : state) {
        bool opened = false;
        stalls.append(watch(
            [&] {
                if (onMainThread)
                    opened = QProcess::startDetached(opener, {QStringLiteral("https://example.com/credits")});
                else
                    WebPage::open(QUrl(QStringLiteral("https://example.com/credits")), &context,
                                  [&opened](bool started) { opened = started; });
            },
            [&] { return opened; }));
    }
    qputenv("PATH", path);
    report(state, stalls);
}

void BM_OpenBrowserOnTheMainThread(benchmark::State& state) { openBrowser(state, true); }
void BM_OpenBrowserThroughWebPage(benchmark::State& state) { openBrowser(state, false); }

} // namespace

BENCHMARK(BM_PasteTextIntoComposer)->Arg(250)->Arg(20 << 10)->ArgName("KB")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CopyPixelBox)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PastePixelsOverBox)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PasteManyPixelsFewBytes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PasteSvgText)->Arg(10000)->ArgName("paths")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LongChatReplyShown)->Arg(1)->Arg(28)->ArgName("MB")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LongChatReplyFromService)->Arg(28)->ArgName("MB")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenBrowserOnTheMainThread)->Arg(0)->Arg(2)->ArgName("GB")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_OpenBrowserThroughWebPage)->Arg(0)->Arg(2)->ArgName("GB")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
