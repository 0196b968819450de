/*
 * Tests Vectorize against a fake signed-in HTTP service that answers the vectorize endpoint with
 * SVG, holds requests, hangs, or fails. Each test opens a one-page document with the open helper,
 * selects a picture, calls vectorizeSelection with a style, and waits until the newest activity
 * message in the chat stops running. It then checks the request's image and style, the board and
 * group built from the SVG, the status line, the chat, and the undo steps. Other cases cover
 * refusals, a missing account, stopping, pictures changed while the request is under way, the
 * payload size limit, picture adjustments applied to what is sent, and the menu items.
 */
#include "tests/ai/MadeReady.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeSecrets.h"
#include "tests/support/TestSupport.h"
#include "tests/support/SignedInService.h"

#include "app/Menus.h"
#include "chat/ChatSession.h"
#include "core/model/EraseStroke.h"
#include "core/source/DocumentSource.h"
#include "core/source/ModelJson.h"
#include "core/source/PictureKey.h"
#include "core/source/TavelquillFile.h"
#include "core/source/ZipArchive.h"
#include "document/DocumentStore.h"
#include "models/ModelHttp.h"
#include "platform/Defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QUndoStack>

using tq::test::FakeHttpServer;

namespace {

// The endpoint every test routes on the fake server and reads the sent requests from.
const QString kPath = QStringLiteral("/api/v1/vectorize");

// A 100 x 50 picture: red on the left half, blue on the right.
QByteArray halves()
{
    // Red fills the left 50 columns and blue the right 50, so a crop or a pixel colour shows which
    // half reached the request.
    QImage image(100, 50, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(QRect(50, 0, 50, 50), Qt::blue);
    return tq::test::encodedImage(image, "PNG");
}

Layer picture(const QString& name, const QString& key, const QRectF& frame)
{
    // The id is always "pic" whatever the name, so tests can select it by that id.
    Layer layer(LayerKind::makeImage(key), QStringLiteral("pic"));
    layer.name = name;
    layer.frame = frame;
    return layer;
}

Layer board(const QString& id, const QRectF& frame, LayerList children)
{
    // The id serves as both the board's id and its name.
    Layer layer(LayerKind::makeGroup(std::move(children)), id);
    layer.name = id;
    layer.isArtboard = true;
    layer.frame = frame;
    return layer;
}

Layer textLayer(const QString& id)
{
    Layer layer(LayerKind::makeText(TextRun()), id);
    layer.frame = QRectF(0, 0, 50, 20);
    return layer;
}

// A document of one page holding the layers, the picture bytes under their key.
void open(DocumentStore& store, const LayerList& layers, const QByteArray& bytes)
{
    Document document;
    Page page(QStringLiteral("Only"));
    page.layers = layers;
    document.pages.append(page);
    QHash<QString, QByteArray> images;
    // With empty bytes the picture layer keeps its key but the store holds no image under it,
    // which the "no bytes" refusal relies on.
    if (!bytes.isEmpty())
        images.insert(PictureKey::of(bytes), bytes);
    store.adopt(document, images);
}

FakeHttpServer::Response svgReply(const QString& svg, std::optional<double> remaining = std::nullopt)
{
    QJsonObject body{{QStringLiteral("svg"), svg}};
    // credits_remaining is included only when asked for, so tests can check both a plain report
    // and one with credits.
    if (remaining)
        body.insert(QStringLiteral("credits_remaining"), *remaining);
    // The expected text "12 credits left" for a remaining value of 0.12, and "50" for 0.5, shows
    // the value is reported a hundredfold.
    return FakeHttpServer::Response::json(body);
}

// Two shapes inside the 400 x 200 drawing, one of them in a moved group: (40, 20)-(360, 180).
const QString kTwoShapes = QStringLiteral(
    "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='200'>"
    "<rect id='sky' x='40' y='20' width='100' height='60' fill='#00f'/>"
    "<g transform='translate(200 100)'><g><rect id='sea' x='60' y='20' width='100' height='60' fill='#0f0'/></g></g>"
    "</svg>");

const ChatMessage* activity(const DocumentStore& store)
{
    const QList<ChatMessage>& messages = store.chat().messages();
    // Scanning from the end finds the newest activity message, since a run may add messages and an
    // earlier run may still be there.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if (it->activity)
            return &*it;
    return nullptr;
}

bool ended(const DocumentStore& store)
{
    const ChatMessage* message = activity(store);
    // False when there is no activity message yet, so a wait keeps polling until a run has started
    // and finished.
    return message && !message->running;
}

QImage sentImage(const FakeHttpServer& server)
{
    // Decodes the base64 "image" field of the first vectorize request and converts it to ARGB32 so
    // pixel colours and alpha compare alike.
    const QByteArray png = QByteArray::fromBase64(server.requestsTo(kPath).value(0).json().value(QStringLiteral("image")).toString().toLatin1());
    return QImage::fromData(png).convertToFormat(QImage::Format_ARGB32);
}

QByteArray sentBytes(const FakeHttpServer& server)
{
    // The raw decoded bytes, for checking whether the picture was sent exactly as stored.
    return QByteArray::fromBase64(server.requestsTo(kPath).value(0).json().value(QStringLiteral("image")).toString().toLatin1());
}

// A PNG of 2000 x 2000 pixels of noise (about 12 MB) padded with a private chunk to
// exactly `size` bytes.
QByteArray pngOfSize(qint64 size)
{
    // Built once and shared by every row; the fixed seed 7 gives the same noise, and so the same
    // bytes, on each run.
    static const QByteArray plain = [] {
        QImage image(2000, 2000, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = random.generate() | 0xff000000u;
        }
        return tq::test::encodedImage(image, "PNG");
    }();
    // A PNG ends in a 12-byte IEND chunk, and the padding chunk has to go before it.
    const QByteArray end = plain.right(12); // the IEND chunk
    // A chunk adds 12 bytes of length, type and CRC to its data, so (plain - 12) + (12 + padding)
    // + 12 comes to exactly size.
    const qint64 padding = size - plain.size() - 12;
    return plain.left(plain.size() - 12) + tq::test::pngChunk("tqPd", QByteArray(padding, 'x')) + end;
}

} // namespace

class TestVectorize : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakeHttpServer> server;

private Q_SLOTS:
    void init()
    {
        // Every test starts with a fresh fake service, signed in, and the default request timeout.
        server = tq::test::signedInService();
        ModelHttp::setTimeoutOverride(std::nullopt);
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << QStringList() << true << "Vectorize works on a picture. Nothing is selected.";
        QTest::newRow("text") << QStringList{"words"} << true << "Vectorize works on a picture. You have some text selected.";
        QTest::newRow("two") << QStringList{"words", "pic"} << true << "Vectorize works on a picture. You have 2 layers selected.";
        // The picture layer is present but its bytes are not, and the refusal names what is
        // selected: a picture.
        QTest::newRow("no bytes") << QStringList{"pic"} << false << "Vectorize works on a picture. You have a picture selected.";
    }
    void refusals()
    {
        QFETCH(QStringList, selected);
        QFETCH(bool, bytes);
        QFETCH(QString, text);
        DocumentStore store;
        const QByteArray png = halves();
        Layer pic = picture(QStringLiteral("Photo"), PictureKey::of(png), QRectF(0, 0, 100, 50));
        open(store, {textLayer(QStringLiteral("words")), pic}, bytes ? png : QByteArray());
        store.setSelection(QSet<QString>(selected.begin(), selected.end()));
        store.vectorizeSelection(QStringLiteral("color"));
        QCOMPARE(store.status(), text);
        QCOMPARE(store.chat().messages().size(), 1);
        QCOMPARE(store.chat().messages().first().role, ChatRole::error);
        QCOMPARE(store.chat().messages().first().text, text);
        // Gives any request that might have been sent in the background time to arrive before
        // checking that none was.
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
        QCOMPARE(store.undoManager().count(), 0);
    }

    void noTokenAsksForAnAccount()
    {
        // Clearing the token makes Vectorize ask for an account before anything is prepared or
        // sent.
        Credentials::set(Credentials::Slot::tavelquillToken, std::nullopt);
        DocumentStore store;
        const QByteArray png = halves();
        open(store, {picture(QStringLiteral("Photo"), PictureKey::of(png), QRectF(0, 0, 100, 50))}, png);
        store.setSelection({QStringLiteral("pic")});
        store.vectorizeSelection(QStringLiteral("color"));
        const QString text = QStringLiteral("Vectorize needs your Tavelquill account. Connect it in Settings.");
        QCOMPARE(store.status(), text);
        QCOMPARE(store.chat().messages().size(), 1);
        const ChatMessage& message = store.chat().messages().first();
        QCOMPARE(message.text, text);
        // This is a plain message with an offer to open Settings, not a run's activity message.
        QVERIFY(!message.activity);
        QVERIFY(message.offer);
        QCOMPARE(message.offer->label, QStringLiteral("Open Settings\u2026"));
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
    }

    // A picture on no board: a white board of its size to its right, the group in it.
    void vectorizesOntoABoardBeside()
    {
        server->route("POST", kPath, svgReply(kTwoShapes, 0.12));
        DocumentStore store;
        const QByteArray png = halves();
        open(store, {picture(QStringLiteral("Photo"), PictureKey::of(png), QRectF(100, 50, 200, 100))}, png);
        store.setSelection({QStringLiteral("pic")});
        store.vectorizeSelection(QStringLiteral("lineart_bold"));

        // The status and the running activity message with its steps are set before
        // vectorizeSelection returns.
        QCOMPARE(store.status(), QStringLiteral("Vectorizing\u2026 this takes a minute or two"));
        const ChatMessage* running = activity(store);
        QVERIFY(running && running->running);
        QCOMPARE(running->text, QStringLiteral("Vectorize"));
        QCOMPARE(running->steps, QStringList({"Tracing Photo \u2014 a minute or two", "Black and white"}));
        QVERIFY(tq::test::waitUntil([&] { return ended(store); }));

        const FakeHttpServer::Request request = server->requestsTo(kPath).value(0);
        QCOMPARE(request.json().value(QStringLiteral("style")).toString(), QStringLiteral("lineart_bold"));
        // A picture with no crop, erases or other changes is sent byte for byte as stored.
        QCOMPARE(sentBytes(*server), png);

        const ChatMessage* done = activity(store);
        // The 0.12 credits in the reply show as 12.
        QCOMPARE(done->text, QStringLiteral("Traced 2 paths \u00b7 12 credits left"));
        // The names listed come from the SVG shapes' ids.
        QCOMPARE(done->applied, QStringList({"sky", "sea"}));
        QCOMPARE(done->appliedNoun, QStringLiteral("paths"));
        QCOMPARE(done->role, ChatRole::assistant);
        QCOMPARE(store.status(), QStringLiteral("Vectorized \u00b7 12 credits left"));

        const Page& page = *store.page();
        QCOMPARE(page.layers.size(), 2);
        const Layer& made = page.layers.first();
        QVERIFY(made.isArtboard);
        QCOMPARE(made.name, QStringLiteral("Photo vector"));
        // The new board takes the picture's frame size and sits 40 to the right of its right edge:
        // 100 + 200 + 40 = 340.
        QCOMPARE(made.frame, QRectF(340, 50, 200, 100));
        QCOMPARE(made.artboardColor, std::optional(Color::white()));
        QCOMPARE(made.children().size(), 1);
        const Layer& group = made.children().first();
        QCOMPARE(group.name, QStringLiteral("Photo vector"));
        QCOMPARE(store.selection(), QSet<QString>{group.id});
        // The shapes span (40, 20)-(360, 180) of 400 x 200, fitted into 200 x 100.
        QCOMPARE(group.frame, QRectF(20, 10, 160, 80));
        QCOMPARE(group.children().size(), 2);
        // Child frames are relative to the group's corner at (40, 20) in the drawing: sky (0, 0)
        // and sea ((260 - 40) / 2, (120 - 20) / 2) = (110, 50).
        QCOMPARE(group.children().at(0).frame, QRectF(0, 0, 50, 30));
        QCOMPARE(group.children().at(1).frame, QRectF(110, 50, 50, 30));

        // Two steps are made: the board first ("Artboard"), then the shapes ("Vectorize").
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Vectorize"));
        store.undo();
        QCOMPARE(store.page()->layers.size(), 2);
        // Undoing the shapes leaves the empty board; undoing again removes the board too.
        QVERIFY(store.page()->layers.first().children().isEmpty());
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Artboard"));
        store.undo();
        QCOMPARE(store.page()->layers.size(), 1);
        QCOMPARE(store.page()->layers.first().id, QStringLiteral("pic"));
    }

    // A picture on a board: a board of that board's size and colour, the group at the
    // picture's place within it.
    void pictureOnABoard()
    {
        server->route("POST", kPath, svgReply(QStringLiteral(
            "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'><rect x='0' y='0' width='100' height='50'/></svg>")));
        DocumentStore store;
        const QByteArray png = halves();
        Layer home = board(QStringLiteral("Poster"), QRectF(0, 0, 500, 400),
                           {picture(QStringLiteral("Photo"), PictureKey::of(png), QRectF(30, 40, 100, 50))});
        home.artboardColor = Color::fromHex(QStringLiteral("#336699"));
        open(store, {home}, png);
        store.setSelection({QStringLiteral("pic")});
        store.vectorizeSelection(QStringLiteral("color"));
        QVERIFY(tq::test::waitUntil([&] { return ended(store); }));

        QCOMPARE(activity(store)->text, QStringLiteral("Traced 1 path"));
        QCOMPARE(activity(store)->appliedNoun, QStringLiteral("path"));
        // A shape with no id is listed as "(unnamed)".
        QCOMPARE(activity(store)->applied, QStringList{"(unnamed)"});
        QCOMPARE(store.status(), QStringLiteral("Vectorized"));
        const Layer& made = store.page()->layers.first();
        QCOMPARE(made.name, QStringLiteral("Poster vector"));
        // The board keeps its source board's size and colour and sits 40 past its right edge: 0 +
        // 500 + 40 = 540.
        QCOMPARE(made.frame, QRectF(540, 0, 500, 400));
        QCOMPARE(made.artboardColor->hex(), QStringLiteral("#336699"));
        QCOMPARE(made.children().first().frame, QRectF(30, 40, 100, 50));
    }

    void unnamedPicture()
    {
        server->route("POST", kPath, svgReply(kTwoShapes));
        DocumentStore store;
        const QByteArray png = halves();
        open(store, {picture(QString(), PictureKey::of(png), QRectF(0, 0, 200, 100))}, png);
        store.setSelection({QStringLiteral("pic")});
        store.vectorizeSelection(QStringLiteral("color_direct"));
        // An unnamed picture is called "the picture" in the first step, and color_direct's label
        // is the second.
        QCOMPARE(activity(store)->steps, QStringList({"Tracing the picture \u2014 a minute or two", "Full color (test)"}));
        QVERIFY(tq::test::waitUntil([&] { return ended(store); }));
        // Without a picture name, the board is named "Vector" and the group "Vectorized".
        QCOMPARE(store.page()->layers.first().name, QStringLiteral("Vector"));
        QCOMPARE(store.page()->layers.first().children().first().name, QStringLiteral("Vectorized"));
    }

    // The picture went away during the request: no board, the group at the top level.
    void pictureDeletedMeanwhile()
    {
        server->route("POST", kPath, svgReply(kTwoShapes));
        DocumentStore store;
        const QByteArray png = halves();
        Layer other(LayerKind::makeText(TextRun()), QStringLiteral("words"));
        other.frame = QRectF(0, 300, 50, 20);
        open(store, {other, picture(QStringLiteral("Photo"), PictureKey::of(png), QRectF(100, 50, 200, 100))}, png);
        store.setSelection({QStringLiteral("pic")});
        // Holding makes the server keep the request unanswered until released, so the picture can
        // be deleted while it waits.
        server->setHolding(true);
        store.vectorizeSelection(QStringLiteral("color"));
        QVERIFY(tq::test::waitUntil([&] { return server->heldCount() == 1; }));
        store.deleteSelection();
        server->setHolding(false);
        QVERIFY(server->release(0));
        QVERIFY(tq::test::waitUntil([&] { return ended(store); }));
        const Page& page = *store.page();
        QCOMPARE(page.layers.size(), 2);
        QCOMPARE(page.layers.at(0).id, QStringLiteral("words"));
        QCOMPARE(page.layers.at(1).name, QStringLiteral("Photo vector"));
        QVERIFY(!page.layers.at(1).isArtboard);
        // With no board, the group is placed at the picture's old frame origin plus the fitted
        // offset: (100 + 20, 50 + 10), at the same 160 x 80.
        QCOMPARE(page.layers.at(1).frame, QRectF(120, 60, 160, 80));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Vectorize"));
    }

    // The picture changed while it was made ready to send: gone or edited, nothing is
    // sent and nothing changes; moved, it is sent as it was taken.
    void pictureChangedWhileMadeReady_data() { madeReadyRows(); }
    void pictureChangedWhileMadeReady()
    {
        QFETCH(QString, change);
        QFETCH(QString, text);
        server->route("POST", kPath, svgReply(kTwoShapes));
        DocumentStore store;
        const QByteArray png = halves();
        open(store, {picture(QStringLiteral("Photo"), PictureKey::of(png), QRectF(100, 50, 200, 100))}, png);
        const QString pic = QStringLiteral("pic");
        store.setSelection({pic});
        store.vectorizeSelection(QStringLiteral("color"));
        // Each change is made right after vectorizeSelection returns, while the picture is still
        // being made ready and before anything is sent.
        if (change == QLatin1String("deleted"))
            store.deleteSelection();
        else if (change == QLatin1String("page left"))
            store.addPage();
        else if (change == QLatin1String("erased"))
            store.eraseRect(pic, QRectF(0, 0, 20, 20));
        else
            store.edit({pic}, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.translate(0, 40); });
        // Counted after the change so that the change's own undo step is not counted as part of
        // the run's outcome.
        const int steps = store.undoManager().count();
        QVERIFY(tq::test::waitUntil([&] { return ended(store); }));
        // An empty expected text marks the move row: the run goes on and sends the bytes as they
        // were taken.
        if (text.isEmpty()) {
            QCOMPARE(activity(store)->text, QStringLiteral("Traced 2 paths"));
            QCOMPARE(sentBytes(*server), png);
            return;
        }
        QCOMPARE(activity(store)->text, text);
        QCOMPARE(activity(store)->role, ChatRole::assistant);
        QCOMPARE(store.status(), text);
        QCOMPARE(store.undoManager().count(), steps);
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
    }

    // Stop while the picture is made ready: nothing is sent.
    void stopWhileMadeReady()
    {
        server->route("POST", kPath, svgReply(kTwoShapes));
        DocumentStore store;
        const QByteArray png = halves();
        open(store, {picture(QStringLiteral("Photo"), PictureKey::of(png), QRectF(0, 0, 100, 50))}, png);
        store.setSelection({QStringLiteral("pic")});
        store.vectorizeSelection(QStringLiteral("color"));
        // Stop is called at once, before the picture has been made ready.
        store.chat().stopHandler()();
        QVERIFY(tq::test::waitUntil([&] { return ended(store); }));
        QCOMPARE(activity(store)->text, QStringLiteral("Stopped."));
        QCOMPARE(store.status(), QStringLiteral("Vectorize stopped"));
        QCOMPARE(store.undoManager().count(), 0);
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
    }

    // Two runs at once: the first one's Stop stops it alone, and the second is traced.
    void twoRunsAtOnceEachStop()
    {
        server->route("POST", kPath, svgReply(kTwoShapes));
        server->setHolding(true);
        DocumentStore store;
        const QByteArray png = halves();
        open(store, {picture(QStringLiteral("Photo"), PictureKey::of(png), QRectF(0, 0, 100, 50))}, png);
        store.setSelection({QStringLiteral("pic")});
        store.vectorizeSelection(QStringLiteral("color"));
        // The first run's activity message id lets its Stop be aimed at it alone.
        const QUuid first = store.chat().messages().last().id;
        store.vectorizeSelection(QStringLiteral("lineart_bold"));
        // Both requests are held before either is answered, so the two runs truly overlap.
        QVERIFY(tq::test::waitUntil([&] { return server->heldCount() == 2; }));
        store.chat().stop(first);
        server->setHolding(false);
        // In the order they came; the stopped run's request went with its Stop.
        server->release(0);
        server->release(1);
        QVERIFY(tq::test::waitUntil([&] {
            const QList<ChatMessage>& messages = store.chat().messages();
            return !messages.first().running && !messages.last().running;
        }));
        QCOMPARE(store.chat().messages().first().text, QStringLiteral("Stopped."));
        QCOMPARE(store.chat().messages().last().text, QStringLiteral("Traced 2 paths"));
        // The traced run makes its own two steps, board and shapes, and the stopped run none.
        QCOMPARE(store.undoManager().count(), 2);
    }

    // A page that cannot be read is shown when the answer comes: there is no page to put
    // the shapes on, and the run says so rather than report them traced.
    void noPageToPutTheShapesOn()
    {
        server->route("POST", kPath, svgReply(kTwoShapes, 0.5));
        server->setHolding(true);
        const QByteArray png = halves();
        Page first(QStringLiteral("Photos"), QStringLiteral("P1"));
        first.layers.append(picture(QStringLiteral("Photo"), PictureKey::of(png), QRectF(100, 50, 200, 100)));
        // The document lists two pages, P1 and P2, each said to hold one layer.
        const QJsonArray pages{QJsonObject{{"id", "P1"}, {"name", "Photos"}, {"layerCount", 1}},
                               QJsonObject{{"id", "P2"}, {"name", "Damaged"}, {"layerCount", 1}}};
        ZipWriter zip;
        zip.add(TavelquillFile::documentEntryName(), TavelquillFile::documentText(pages, 0), true);
        zip.add(TavelquillFile::pageEntryName(QStringLiteral("P1")), ModelJson::pageText(first), true);
        // P2's layers are given as an object rather than a list, so that page cannot be read.
        zip.add(TavelquillFile::pageEntryName(QStringLiteral("P2")), QByteArray(R"({"id":"P2","layers":{"a":1}})"), true);
        zip.add(PictureKey::of(png), png, false);
        const Result<QByteArray> bytes = zip.finish();
        QVERIFY(bytes);
        const Result<std::shared_ptr<DocumentSource>> source = DocumentSource::lqData(*bytes);
        QVERIFY(source);

        DocumentStore store;
        store.setSource(*source);
        store.setPageIndex(0);
        // Pages load in the background, so the test waits until the picture is really on the page.
        QVERIFY(tq::test::waitUntil([&] { return store.page() && store.page()->contains(QStringLiteral("pic")); }));
        store.setSelection({QStringLiteral("pic")});
        store.vectorizeSelection(QStringLiteral("color"));
        QVERIFY(tq::test::waitUntil([&] { return server->heldCount() == 1; }));
        // The test switches to the damaged page while the request is held, so the answer arrives
        // with no page showing.
        store.setPageIndex(1);
        QVERIFY(tq::test::waitUntil([&] { return !store.isPageLoading(); }));
        // Once loading ends, the unreadable page leaves page() null.
        QVERIFY(!store.page());
        QVERIFY(server->release(0));
        QVERIFY(tq::test::waitUntil([&] { return ended(store); }));

        const QString text = QStringLiteral("There is no page to put the shapes on, so nothing was changed");
        // The credits, 0.5 shown as 50, are added to the chat text but not to the status line.
        QCOMPARE(activity(store)->text, text + QStringLiteral(" \u00b7 50 credits left"));
        QCOMPARE(activity(store)->role, ChatRole::assistant);
        QCOMPARE(store.status(), text);
        QCOMPARE(store.undoManager().count(), 0);
        // The first page is not given the shapes either: it still holds only the picture.
        QCOMPARE(store.source()->page(0)->layers.size(), 1);
    }

    void payloadLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("asStored");
        // 12,582,912 is 12 x 1024 x 1024; a picture of exactly that size is sent as stored.
        QTest::newRow("12,582,912 bytes") << qint64(12582912) << true;
        // One byte more and the picture is sent in another encoding, no larger than the limit.
        QTest::newRow("12,582,913 bytes") << qint64(12582913) << false;
    }
    void payloadLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, asStored);
        server->route("POST", kPath, svgReply(kTwoShapes));
        const QByteArray png = pngOfSize(size);
        // Checks the padding worked out, so the row really tests the size it names.
        QCOMPARE(png.size(), size);
        DocumentStore store;
        open(store, {picture(QStringLiteral("Big"), PictureKey::of(png), QRectF(0, 0, 2000, 2000))}, png);
        store.setSelection({QStringLiteral("pic")});
        // A spy's wait runs the event loop without the pauses of a polling wait, which
        // would trickle 16 MB of request through the loopback.
        QSignalSpy received(server.get(), &FakeHttpServer::requestReceived);
        store.vectorizeSelection(QStringLiteral("color"));
        QVERIFY(received.wait(20000));
        QVERIFY(tq::test::waitUntil([&] { return ended(store); }));
        const QByteArray sent = sentBytes(*server);
        QCOMPARE(sent == png, asStored);
        QVERIFY(sent.size() <= 12582912);
        // Either way the service sees the same pixels.
        QCOMPARE(QImage::fromData(sent).convertToFormat(QImage::Format_RGB32),
                 QImage::fromData(png).convertToFormat(QImage::Format_RGB32));
    }

    // Whatever changes how the picture shows is applied to what is sent.
    void sentAsShown_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("color");
        // The crop (0.5, 0, 0.5, 1) keeps the right half, so the sent picture is 50 x 50 and blue.
        QTest::newRow("crop") << "crop" << QSize(50, 50) << QPoint(5, 5) << QColor(Qt::blue);
        // The erased 20 x 20 square in the top left is sent transparent.
        QTest::newRow("erase") << "erase" << QSize(100, 50) << QPoint(10, 10) << QColor(Qt::transparent);
        // The bottom-left corner is moved to the middle of the bottom edge, so a pixel near that
        // corner falls outside the distorted shape.
        QTest::newRow("distortion") << "distortion" << QSize(100, 50) << QPoint(2, 48) << QColor(Qt::transparent);
        // Full brightness is expected to turn a pixel of the blue half white.
        QTest::newRow("brightness") << "brightness" << QSize(100, 50) << QPoint(75, 25) << QColor(Qt::white);
    }
    void sentAsShown()
    {
        QFETCH(QString, change);
        QFETCH(QSize, size);
        QFETCH(QPoint, at);
        QFETCH(QColor, color);
        server->route("POST", kPath, svgReply(kTwoShapes));
        const QByteArray png = halves();
        Layer pic = picture(QStringLiteral("Photo"), PictureKey::of(png), QRectF(0, 0, 100, 50));
        if (change == QLatin1String("crop")) {
            pic.crop = QRectF(0.5, 0, 0.5, 1);
            pic.frame = QRectF(0, 0, 50, 50);
        } else if (change == QLatin1String("erase")) {
            pic.eraseStrokes = {EraseStroke::ofRect(QRectF(0, 0, 20, 20))};
        } else if (change == QLatin1String("distortion")) {
            pic.distortion = {{0, 0}, {1, 0}, {1, 1}, {0.5, 1}};
        } else {
            pic.brightness = 1;
        }
        DocumentStore store;
        open(store, {pic}, png);
        store.setSelection({QStringLiteral("pic")});
        store.vectorizeSelection(QStringLiteral("color"));
        QVERIFY(tq::test::waitUntil([&] { return ended(store); }));
        const QImage sent = sentImage(*server);
        QCOMPARE(sent.size(), size);
        const QColor seen = sent.pixelColor(at);
        // A tolerance of 8 per channel allows for resampling and re-encoding of the sent picture.
        QVERIFY2(std::abs(seen.red() - color.red()) < 8 && std::abs(seen.green() - color.green()) < 8
                     && std::abs(seen.blue() - color.blue()) < 8 && std::abs(seen.alpha() - color.alpha()) < 8,
                 qPrintable(seen.name(QColor::HexArgb)));
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("line");
        const QString noSVG = QStringLiteral("The model's reply couldn't be read: no SVG in the reply");
        QTest::newRow("HTML 200") << 200 << QByteArray("<html><body>Welcome</body></html>") << QByteArray("text/html")
                                  << noSVG << "Vectorize failed: " + noSVG;
        // The JSON escape is half of a surrogate pair with no other half, so the SVG text cannot
        // be decoded.
        QTest::newRow("lone surrogate") << 200 << QByteArray(R"({"svg":"<svg>\ud800</svg>"})") << QByteArray("application/json")
                                        << "Vectorize failed: unreadable SVG" << "Vectorize failed: unreadable SVG";
        // A well-formed SVG with nothing drawn is reported as no shapes, not as a read failure.
        QTest::newRow("no shapes") << 200 << QByteArray(R"({"svg":"<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"})")
                                   << QByteArray("application/json") << "Vectorize produced no shapes"
                                   << "Vectorize produced no shapes";
        const QString entities = QStringLiteral("This SVG declares XML entities, which are not read");
        // An SVG declaring an entity is refused rather than read.
        QTest::newRow("entity") << 200
                                << QByteArray(R"({"svg":"<!DOCTYPE svg [<!ENTITY a 'aaaa'>]><svg xmlns='http://www.w3.org/2000/svg'><text>&a;</text></svg>"})")
                                << QByteArray("application/json") << entities << "Vectorize failed: " + entities;
        // A 402 status reports the user out of credits and offers to buy some.
        QTest::newRow("out of credits") << 402 << QByteArray() << QByteArray("application/json")
                                        << "You're out of credits." << "Vectorize failed: You're out of credits.";
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(QString, chat);
        QFETCH(QString, line);
        server->route("POST", kPath, FakeHttpServer::Response::text(body, status, type));
        DocumentStore store;
        const QByteArray png = halves();
        open(store, {picture(QStringLiteral("Photo"), PictureKey::of(png), QRectF(0, 0, 100, 50))}, png);
        store.setSelection({QStringLiteral("pic")});
        store.vectorizeSelection(QStringLiteral("color"));
        QVERIFY(tq::test::waitUntil([&] { return ended(store); }));
        QCOMPARE(store.status(), line);
        const ChatMessage* failed = activity(store);
        QCOMPARE(failed->text, chat);
        QCOMPARE(failed->role, ChatRole::error);
        QVERIFY(failed->applied.isEmpty());
        // Only the 402 failure carries an offer.
        QCOMPARE(failed->offer.has_value(), status == 402);
        if (status == 402)
            QCOMPARE(failed->offer->label, QStringLiteral("Buy credits"));
        // No failure leaves any trace in the document: the picture alone, no undo step.
        QCOMPARE(store.page()->layers.size(), 1);
        QCOMPARE(store.undoManager().count(), 0);
    }

    void stopDuringTheRequest()
    {
        FakeHttpServer::Response hang;
        hang.hang = true;
        server->route("POST", kPath, hang);
        DocumentStore store;
        const QByteArray png = halves();
        open(store, {picture(QStringLiteral("Photo"), PictureKey::of(png), QRectF(0, 0, 100, 50))}, png);
        store.setSelection({QStringLiteral("pic")});
        store.vectorizeSelection(QStringLiteral("color"));
        // Waits until the request has reached the server so that Stop interrupts it under way.
        QVERIFY(tq::test::waitUntil([&] { return !server->requestsTo(kPath).isEmpty(); }));
        const std::function<void()> stop = store.chat().stopHandler();
        QVERIFY(stop);
        stop();
        QVERIFY(tq::test::waitUntil([&] { return ended(store); }));
        QCOMPARE(activity(store)->text, QStringLiteral("Stopped."));
        QCOMPARE(activity(store)->role, ChatRole::assistant);
        QCOMPARE(store.status(), QStringLiteral("Vectorize stopped"));
        QCOMPARE(store.page()->layers.size(), 1);
        QCOMPARE(store.undoManager().count(), 0);
        // A stopped run leaves the document unmodified.
        QVERIFY(!store.isDirty());
    }

    // The Tools menu's three styles reach the service as they are named.
    void menuItemsPassTheirStyles()
    {
        // The labs default is switched on before the menus are built.
        Defaults::standard().set(QString::fromLatin1(Menus::labsKey), true);
        server->route("POST", kPath, svgReply(kTwoShapes));
        DocumentStore store;
        const QByteArray png = halves();
        open(store, {picture(QStringLiteral("Photo"), PictureKey::of(png), QRectF(0, 0, 100, 50))}, png);
        QMainWindow window;
        Menus menus(*window.menuBar(), [&store] { return &store; });
        const QStringList ids{"vectorizeBlackAndWhite", "vectorizeFullColor", "vectorizeFullColorTest"};
        for (const QString& id : ids) {
            // A successful run selects the new group, so the picture is selected again before each
            // item.
            store.setSelection({QStringLiteral("pic")});
            const qsizetype before = server->requestsTo(kPath).size();
            menus.action(id)->trigger();
            // Waiting for this item's request before triggering the next keeps the requests in
            // menu order.
            QVERIFY(tq::test::waitUntil([&] { return ended(store) && server->requestsTo(kPath).size() == before + 1; }));
        }
        QStringList styles;
        for (const FakeHttpServer::Request& request : server->requestsTo(kPath))
            styles.append(request.json().value(QStringLiteral("style")).toString());
        // The three items map in order to lineart_bold, color and color_direct.
        QCOMPARE(styles, QStringList({"lineart_bold", "color", "color_direct"}));
    }
};

TQ_TEST_MAIN(TestVectorize)
#include "tst_vectorize.moc"
