/*
 * Checks whether a Vectorize answer that arrives late moves the canvas to the new board. A fake
 * HTTP server holds the vectorize reply while each test may change the view, then releases it. The
 * test waits until the chat's last message has ended, checks that the board landed beside the
 * picture, and then compares the canvas viewport and the store's zoom request serial. An untouched
 * or merely resized view should be brought to the board, while a wheel scroll or zoom in between
 * should leave both the view and the serial as the user left them.
 */
#include "tests/canvas/CanvasFixtures.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/SignedInService.h"

#include "ai/BoardBeside.h"
#include "chat/ChatSession.h"
#include "core/source/PictureKey.h"
#include "models/ModelHttp.h"

#include <QJsonObject>
#include <QPainter>
#include <QWheelEvent>

using canvasfixtures::Harness;
using tq::test::FakeHttpServer;

namespace {

// The route the held reply is registered on.
const QString kPath = QStringLiteral("/api/v1/vectorize");

// The picture sits at (0, 0), 200 x 100; its board beside lands at (240, 0).
const QRectF kBoardBeside(240, 0, 200, 100);

// A 100 x 50 PNG whose left half is red and right half blue.
QByteArray halves()
{
    QImage image(100, 50, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(QRect(50, 0, 50, 50), Qt::blue);
    return tq::test::encodedImage(image, "PNG");
}

// The harness showing one picture, selected, zoomed in on its left part so that the
// board beside it is out of view.
void openPicture(Harness& h)
{
    // The layer names the picture by the PictureKey of its bytes, and adopt is given the same key
    // with those bytes, so the store can find the image data.
    const QByteArray png = halves();
    Layer picture(LayerKind::makeImage(PictureKey::of(png)), QStringLiteral("pic"));
    picture.name = QStringLiteral("Photo");
    picture.frame = QRectF(0, 0, 200, 100);
    Document document;
    Page page(QStringLiteral("Only"));
    page.layers = {picture};
    document.pages.append(page);
    h.store.adopt(document, {{PictureKey::of(png), png}});
    h.canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.canvas));
    // Settling after showing and after selecting lets the canvas catch up before the viewport is
    // set.
    h.settle();
    h.store.setSelection({QStringLiteral("pic")});
    h.settle();
    // Origin (-50, -50) at scale 2 shows only the picture's left part; the check after it makes
    // sure the board is off-screen, so that bringing it into view can be observed.
    h.canvas.setViewport(QPointF(-50, -50), 2);
    QVERIFY(!h.canvas.visibleArea().contains(kBoardBeside));
}

// The run counts as over when the chat's last message is an activity that no longer runs; an empty
// chat counts as not ended.
bool ended(const DocumentStore& store)
{
    const QList<ChatMessage>& messages = store.chat().messages();
    return !messages.isEmpty() && messages.last().activity && !messages.last().running;
}

} // namespace

// A Vectorize answer can arrive minutes after the request: it brings its new board
// into view only when the user has not scrolled or zoomed since asking.
class TestVectorizeView : public QObject {
    Q_OBJECT
private:
    // Rebuilt in init, so each test gets its own signed-in server.
    std::unique_ptr<FakeHttpServer> server;

    // Sends the request and holds its answer until `meanwhile` has run.
    void vectorize(Harness& h, const std::function<void()>& meanwhile)
    {
        // Holding keeps the reply until release(0), so `meanwhile` runs while the request is still
        // in flight.
        server->setHolding(true);
        server->route("POST", kPath,
                      FakeHttpServer::Response::json({{QStringLiteral("svg"),
                                                       QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' "
                                                                      "width='100' height='50'><rect width='40' "
                                                                      "height='20'/></svg>")}}));
        h.store.vectorizeSelection(QStringLiteral("color"));
        // Waiting for the request to arrive makes sure `meanwhile` acts after asking, not before.
        QVERIFY(tq::test::waitUntil([&] { return server->requests().size() == 1; }));
        meanwhile();
        QVERIFY(server->release(0));
        QVERIFY(tq::test::waitUntil([&] { return ended(h.store); }));
        // The page then holds two layers, and the first of them is the new board, placed beside
        // the picture.
        QCOMPARE(h.store.page()->layers.size(), 2);
        QCOMPARE(h.store.page()->layers.first().frame, kBoardBeside);
        h.settle();
    }

private Q_SLOTS:
    void init()
    {
        server = tq::test::signedInService();
        // Resets the request timeout before each test.
        ModelHttp::setTimeoutOverride(std::nullopt);
    }

    void anUntouchedViewIsBroughtToTheBoard()
    {
        Harness h;
        openPicture(h);
        vectorize(h, [] {});
        // The view has moved once the canvas bridge has handled the store's latest zoom request,
        // matched by its serial.
        QVERIFY(tq::test::waitUntil([&] { return h.bridge->lastZoomSerial() == h.store.zoomRequest().serial; }));
        QVERIFY(h.canvas.visibleArea().contains(kBoardBeside));
        // The picture itself stays in view beside the board.
        QVERIFY(h.canvas.visibleArea().contains(QRectF(0, 0, 200, 100)));
    }

    // A resize (the chat panel opening beside the canvas) is no move of the view.
    void aResizedViewIsStillBroughtToTheBoard()
    {
        Harness h;
        openPicture(h);
        vectorize(h, [&] {
            // The canvas becomes 700 wide; at the harness's scale 2 the store's visible area is
            // 350 wide, and the answer is held until the store reports that.
            h.canvas.resize(700, 600);
            QVERIFY(tq::test::waitUntil([&] { return h.store.visibleArea().width() == 350; }));
        });
        QVERIFY(tq::test::waitUntil([&] { return h.bridge->lastZoomSerial() == h.store.zoomRequest().serial; }));
        // Even though the view's size changed, the board is still brought into view.
        QVERIFY(h.canvas.visibleArea().contains(kBoardBeside));
    }

    void aViewScrolledMeanwhileStaysWhereTheUserPutIt_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        // The same wheel turn scrolls without a modifier and zooms with Control.
        QTest::newRow("scrolled") << Qt::KeyboardModifiers(Qt::NoModifier);
        QTest::newRow("zoomed") << Qt::KeyboardModifiers(Qt::ControlModifier);
    }

    void aViewScrolledMeanwhileStaysWhereTheUserPutIt()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        Harness h;
        openPicture(h);
        QPointF origin;
        double scale = 0;
        int serial = 0;
        vectorize(h, [&] {
            const QPointF at(200, 200);
            // A wheel delta of -240 (two notches of 120) at (200, 200) on the canvas.
            QWheelEvent wheel(at, h.canvas.mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, modifiers,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&h.canvas, &wheel);
            origin = h.canvas.origin();
            scale = h.canvas.scale();
            // Makes sure the wheel really moved or zoomed the view; otherwise the later checks
            // would prove nothing.
            QVERIFY(origin != QPointF(-50, -50) || scale != 2.0);
            // The serial current after the user's move; any later zoom request would change it.
            serial = h.store.zoomRequest().serial;
        });
        // Lets any queued zoom handling run before the view is compared.
        QCoreApplication::processEvents();
        // No zoom request was issued for the board, and the viewport is exactly where the wheel
        // left it.
        QCOMPARE(h.store.zoomRequest().serial, serial);
        QCOMPARE(h.canvas.origin(), origin);
        QCOMPARE(h.canvas.scale(), scale);
        QVERIFY(!h.canvas.visibleArea().contains(kBoardBeside));
    }
};

TQ_TEST_MAIN(TestVectorizeView)
#include "tst_vectorizeview.moc"
