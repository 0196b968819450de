/*
 * Tests DocumentStore::extendRegion (Extend Image) on a picture layer from the pictureStore
 * fixture, against a fake HTTP service signed in through signedInService. The local grow carries
 * the picture's edge outward to cover the box, replaces the image and frame under one "Extend
 * Image" undo step, and reports in the chat, sometimes with a paid offer. With the model flag set,
 * or when that offer is taken, the grown canvas is posted to /api/v1/remove and the answer merged
 * into the picture. The work finishes asynchronously, so tests wait for the chat's last activity
 * to end or for a status line. The meanwhile helpers change the picture mid-run to check that
 * stale results are dropped.
 */
#include "tests/ai/Meanwhile.h"
#include "tests/files/PixelFixtures.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeSecrets.h"
#include "tests/support/TestSupport.h"
#include "tests/support/SignedInService.h"

#include "app/Menus.h"
#include "chat/ChatSession.h"
#include "core/commands/DocumentCommand.h"
#include "core/geometry/Compose.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"

#include <QAction>
#include <QJsonArray>
#include <QLineF>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QUndoStack>

using namespace pixelfixtures;
using tq::test::FakeHttpServer;

namespace {

// A picture of 400 x 200 pixels shown in a frame of 200 x 100 units at (10, 20): two
// pixels per unit each way.
const QRectF kFrame(10, 20, 200, 100);

// The fixed seed 7 gives the same random picture on every run. It is busy enough that the local
// grow cannot predict its continuation and asks for a look.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
    return image;
}

// Fills an image of one colour. The fake service answers with this, and modelFailures uses it for
// a wrongly sized answer.
QImage solid(QSize size, const QColor& color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// The picture the layer points at now, decoded from the document's pictures.
QImage shown(const PictureStore& fixture)
{
    // Looks up the layer's current image key in the source's picture map and decodes it as PNG. A
    // missing key decodes to a null image.
    return QImage::fromData(fixture.store->source()->images().value(fixture.layer().kind.imageKey), "PNG");
}

// The caller must already have at least one chat message, since last() needs a non-empty list.
const ChatMessage& last(const PictureStore& fixture) { return fixture.store->chat().messages().last(); }

// Waits until the chat's last message is an activity that has ended.
bool activityEnded(const PictureStore& fixture)
{
    // A plain message without an activity does not count. The activity must have been marked as no
    // longer running, so this waits past any intermediate progress.
    return tq::test::waitUntil([&] {
        const QList<ChatMessage>& messages = fixture.store->chat().messages();
        return !messages.isEmpty() && messages.last().activity && !messages.last().running;
    });
}

// Service images travel as base64 PNG in JSON strings. This decodes both layers for both requests
// and replies.
QImage decodedBase64(const QJsonValue& value)
{
    return QImage::fromData(QByteArray::fromBase64(value.toString().toLatin1()), "PNG");
}

// When a change comes during an Extend: the local grow (simple, or before the model),
// the encoding of the canvas for the offer's model run, or the model's drawing.
enum class When { growing, growingForTheModel, beforeSending, modelDrawing };

} // namespace

// Registers When with the meta-type system so it can be a QTest data column in
// aPictureChangedMeanwhileIsLeftAlone_data.
Q_DECLARE_METATYPE(When)

// Extend Image on a store: the size limit, the local grow and its frame, the model's
// run against a service on 127.0.0.1, Stop, and the menu that starts it.
class TestExtendImage : public QObject {
    Q_OBJECT
private:
    // init() replaces this before each test, so routes set by one test never reach another.
    std::unique_ptr<FakeHttpServer> server;

    // A service that answers every extend with `answer` (scaled to the canvas it was sent).
    void answerWith(const QColor& color, std::optional<double> remaining = std::nullopt)
    {
        // The answer is sized to the decoded request image, so the merge sees a canvas of the
        // shape it sent. modelFailures shows that a different size is rejected. The
        // credits_remaining field is added only when a value is given; 12.5 is reported as "1250
        // credits left".
        server->route("POST", QStringLiteral("/api/v1/remove"), [color, remaining](const FakeHttpServer::Request& request) {
            const QImage sent = decodedBase64(request.json().value(QLatin1String("image")));
            QJsonObject reply{{QStringLiteral("image"),
                               QString::fromLatin1(png(solid(sent.size(), color)).toBase64())}};
            if (remaining)
                reply.insert(QStringLiteral("credits_remaining"), *remaining);
            return FakeHttpServer::Response::json(reply);
        });
    }

private Q_SLOTS:
    void init()
    {
        // Each test gets a new signed-in fake service with no routes or recorded requests.
        server = tq::test::signedInService();
    }

    // The union of the picture and the box may reach twice the picture's size each way.
    void sizeLimit_data()
    {
        // The box is in layer units, relative to the frame's top-left; the frame is 200 by 100
        // units at two pixels per unit. In the first row the box's x runs from 150 to 400, so the
        // union is 0 to 400, exactly twice 200. Adding 0.5 unit adds one pixel and crosses the
        // limit. In the third row y runs from -100 to 50, so the union is -100 to 100, twice 100.
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exactly twice as wide") << QRectF(150, 10, 250, 50) << true;
        QTest::newRow("one pixel wider") << QRectF(150, 10, 250.5, 50) << false;
        QTest::newRow("exactly twice as tall") << QRectF(10, -100, 50, 150) << true;
        QTest::newRow("one pixel taller") << QRectF(10, -100.5, 50, 150) << false;
    }

    // On rejection nothing is grown. The status and an assistant message (not an error) explain
    // why, the layer keeps its picture key, and no undo step is pushed.
    void sizeLimit()
    {
        QFETCH(QRectF, box);
        QFETCH(bool, accepted);
        auto fixture = pictureStore(redPicture(400, 200), kFrame);
        const QString oldKey = fixture.key;
        // Passing false keeps the grow local, with no request to the service.
        fixture.store->extendRegion(QStringLiteral("pic"), box, false);
        QVERIFY(activityEnded(fixture));
        if (accepted) {
            // An accepted grow stores a new picture, so the layer's image key changes.
            QCOMPARE(last(fixture).text, QStringLiteral("Grew it from what was already at the edge. Nothing was sent anywhere."));
            QVERIFY(fixture.layer().kind.imageKey != oldKey);
            return;
        }
        QCOMPARE(fixture.store->status(), QStringLiteral("That box is far bigger than the picture"));
        QCOMPARE(last(fixture).text,
                 QStringLiteral("That box would more than double the picture. Drag one that hangs just off an edge."));
        QCOMPARE(last(fixture).role, ChatRole::assistant);
        QCOMPARE(fixture.layer().kind.imageKey, oldKey);
        QCOMPARE(fixture.store->undoManager().count(), 0);
    }

    // 200 pixels to the right of a 400-pixel picture shown 200 units wide.
    void growingRightWidensTheFrame()
    {
        auto fixture = pictureStore(redPicture(400, 200), kFrame);
        fixture.store->extendRegion(QStringLiteral("pic"), QRectF(150, 10, 150, 50), false);
        QVERIFY(activityEnded(fixture));
        // The box reaches x 300 in layer units, so the frame widens from 200 to 300 units while
        // its origin stays put. At two pixels per unit the picture becomes 600 pixels wide, 200 of
        // them new.
        QCOMPARE(fixture.layer().frame, QRectF(10, 20, 300, 100));
        QCOMPARE(shown(fixture).size(), QSize(600, 200));
        QVERIFY(last(fixture).steps.contains(QStringLiteral("Carried the edge outward by 200\u00d70 pixels")));
        // A solid red picture continues perfectly, so the measured error is 0 and the grow is
        // reported plainly rather than offered to the model.
        QVERIFY(last(fixture).steps.contains(
            QStringLiteral("Continuing a strip of the real picture the same size is off by 0 of 255")));
        QCOMPARE(fixture.store->status(), QStringLiteral("Extended"));
        QCOMPARE(fixture.store->undoManager().undoText(), QStringLiteral("Extend Image"));
    }

    // Growing left and up moves the origin back so the old pixels stay on the page.
    void growingLeftAndUpKeepsThePixelsInPlace()
    {
        // The extra rectangle colours that corner blue, marking where the old pixels were.
        auto fixture = pictureStore(redPicture(400, 200, QRect(0, 0, 20, 20)), kFrame);
        fixture.store->extendRegion(QStringLiteral("pic"), QRectF(-50, -25, 100, 50), false);
        QVERIFY(activityEnded(fixture));
        // The box starts 50 units left and 25 up, so the origin moves from (10, 20) to (-40, -5)
        // and the size grows to 250 by 125. In pixels the old image now starts at (100, 50) in a
        // 500 by 250 picture.
        QCOMPARE(fixture.layer().frame, QRectF(-40, -5, 250, 125));
        const QImage image = shown(fixture);
        QCOMPARE(image.size(), QSize(500, 250));
        // The blue corner was at page (10, 20) and its inside still is: pixel (100, 50) on.
        QCOMPARE(image.pixelColor(105, 55), QColor(0, 0, 255));
        // Just past the 20-pixel blue corner, which now spans 100 to 120, the old red is still
        // there.
        QCOMPARE(image.pixelColor(125, 75), QColor(255, 0, 0));
        QVERIFY(last(fixture).steps.contains(QStringLiteral("Carried the edge outward by 100\u00d750 pixels")));
    }

    // A turned picture grows without its old pixels moving on the page.
    void turnedPictureKeepsItsPixelsInPlace_data()
    {
        // The offset is where the old top-left ends up in the grown layer. It is zero when growing
        // only right, and (50, 25) when the box reaches 50 units left and 25 up.
        QTest::addColumn<double>("rotation");
        QTest::addColumn<bool>("flipped");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QPointF>("offset"); // where the old top-left lands, layer units
        QTest::newRow("quarter turn, right") << 90.0 << false << QRectF(150, 10, 100, 50) << QPointF(0, 0);
        QTest::newRow("turned, left and up") << 30.0 << false << QRectF(-50, -25, 100, 50) << QPointF(50, 25);
        QTest::newRow("flipped, right") << 0.0 << true << QRectF(150, 10, 100, 50) << QPointF(0, 0);
    }

    // Maps each old corner through the layer's page transform before the grow and the shifted
    // corner after it. The two must agree within 1e-6, so for rotated or flipped layers the
    // frame's origin has to be adjusted for the transform, not just the layer-space shift.
    void turnedPictureKeepsItsPixelsInPlace()
    {
        QFETCH(double, rotation);
        QFETCH(bool, flipped);
        QFETCH(QRectF, box);
        QFETCH(QPointF, offset);
        auto fixture = pictureStore(redPicture(400, 200), kFrame, [&](Layer& layer) {
            layer.rotation = rotation;
            layer.flippedHorizontally = flipped;
        });
        const QTransform before = Compose::transform(fixture.layer());
        fixture.store->extendRegion(QStringLiteral("pic"), box, false);
        QVERIFY(activityEnded(fixture));
        // Confirms something actually grew, so an unchanged layer cannot pass the corner check.
        QVERIFY(fixture.layer().frame.width() > kFrame.width() || fixture.layer().frame.height() > kFrame.height());
        const QTransform after = Compose::transform(fixture.layer());
        for (const QPointF corner : {QPointF(0, 0), QPointF(200, 0), QPointF(200, 100), QPointF(0, 100)}) {
            const QPointF was = before.map(corner);
            const QPointF now = after.map(corner + offset);
            QVERIFY2(QLineF(was, now).length() < 1e-6,
                     qPrintable(QStringLiteral("(%1, %2) moved to (%3, %4)").arg(was.x()).arg(was.y()).arg(now.x()).arg(now.y())));
        }
    }

    // The crop is part of the grown picture, so it is gone from the layer afterwards.
    void croppedPictureGrowsWhatIsShown()
    {
        // Only the right half of the 800-pixel picture is shown, and it is blue, so 400 pixels
        // fill the 200-unit frame. The box reaches x 250, so the result is 250 units, or 500
        // pixels. Blue at both ends shows that the grow started from the cropped part and dropped
        // the hidden red half.
        auto fixture = pictureStore(redPicture(800, 200, QRect(400, 0, 400, 200)), kFrame,
                                    [](Layer& layer) { layer.crop = QRectF(0.5, 0, 0.5, 1); });
        fixture.store->extendRegion(QStringLiteral("pic"), QRectF(150, 10, 100, 50), false);
        QVERIFY(activityEnded(fixture));
        QVERIFY(!fixture.layer().crop);
        QCOMPARE(fixture.layer().frame, QRectF(10, 20, 250, 100));
        const QImage image = shown(fixture);
        QCOMPARE(image.size(), QSize(500, 200));
        QCOMPARE(image.pixelColor(10, 100), QColor(0, 0, 255));
        QCOMPARE(image.pixelColor(450, 100), QColor(0, 0, 255));
    }

    // Random pixels make the continuation uncertain. The result asks for a look and offers the
    // paid model run, but nothing is sent to the service until that offer is taken.
    void busyPictureAsksForALook()
    {
        auto fixture = pictureStore(noise(400, 200), kFrame);
        fixture.store->extendRegion(QStringLiteral("pic"), QRectF(150, 10, 100, 50), false);
        QVERIFY(activityEnded(fixture));
        QCOMPARE(last(fixture).text,
                 QStringLiteral("Grew it, but the picture was going somewhere \u2014 look before you keep it."));
        QCOMPARE(fixture.store->status(), QStringLiteral("Extended \u2014 check it"));
        QVERIFY(last(fixture).offer);
        QCOMPARE(last(fixture).offer->label, QStringLiteral("Use the model"));
        QCOMPARE(last(fixture).offer->note,
                 QStringLiteral("The picture was going somewhere I can't follow. The model can redraw the new part for 40 credits."));
        QVERIFY(server->requests().isEmpty());
    }

    // The box lies within 0 to 200 by 0 to 100 in layer units, so there is nothing to grow. The
    // frame stays as it was and no undo step is pushed.
    void boxInsideThePictureGrowsNothing()
    {
        auto fixture = pictureStore(redPicture(400, 200), kFrame);
        fixture.store->extendRegion(QStringLiteral("pic"), QRectF(20, 20, 50, 50), false);
        QVERIFY(activityEnded(fixture));
        QCOMPARE(last(fixture).text,
                 QStringLiteral("That box is already inside the picture \u2014 drag one that hangs off an edge."));
        QCOMPARE(fixture.store->status(), QStringLiteral("Drag a box past the edge of the picture"));
        QCOMPARE(fixture.layer().frame, kFrame);
        QCOMPARE(fixture.store->undoManager().count(), 0);
    }

    // The swap bakes the strokes and adjustments in, so they go back to rest; undo puts
    // the layer back as it was.
    void erasingAndAdjustmentsAreBakedIn()
    {
        // Erasing a 10-unit strip at the left and setting brightness to -1 change how the picture
        // is shown. After the grow, those changes must be in the new pixels rather than left as
        // layer settings.
        auto fixture = pictureStore(redPicture(400, 200), kFrame, [](Layer& layer) {
            layer.eraseStrokes.append(EraseStroke::ofRect(QRectF(0, 0, 10, 100)));
            layer.brightness = -1;
        });
        const Layer before = fixture.layer();
        fixture.store->extendRegion(QStringLiteral("pic"), QRectF(150, 10, 100, 50), false);
        QVERIFY(activityEnded(fixture));
        QVERIFY(last(fixture).steps.contains(
            QStringLiteral("Your erasing is part of the picture now \u2014 Restore Erased won't bring it back")));
        QVERIFY(fixture.layer().eraseStrokes.isEmpty());
        QCOMPARE(fixture.layer().brightness, 0.0);
        const QImage image = shown(fixture);
        // Pixel 5 lies inside the erased strip, so the grown picture keeps it transparent.
        QCOMPARE(image.pixelColor(5, 100).alpha(), 0);      // erased
        QVERIFY(image.pixelColor(200, 100).red() < 40);     // darkened as it was shown
        // Undo restores the whole layer, strokes and brightness included, so it compares equal to
        // the saved copy.
        fixture.store->undo();
        QCOMPARE(fixture.layer(), before);
    }

    // Taking the paid offer sends the grown canvas and merges the model's band into the
    // locally grown picture under a second "Extend Image" step; the frame stays.
    void paidOfferRunsTheModel()
    {
        // The service answers with green and 12.5 credits left, which shows up as 1250 in the
        // status and text.
        answerWith(QColor(0, 128, 0), 12.5);
        auto fixture = pictureStore(redPicture(400, 200), kFrame);
        fixture.store->extendRegion(QStringLiteral("pic"), QRectF(150, 10, 100, 50), false);
        QVERIFY(activityEnded(fixture));
        // A plainly grown picture still gets an offer, with this wording instead of the busy
        // picture's.
        QCOMPARE(last(fixture).offer->note, QStringLiteral("Not quite right? The model can redraw the new part for 40 credits."));
        const QRectF grownFrame = fixture.layer().frame;
        QCOMPARE(grownFrame, QRectF(10, 20, 250, 100));

        last(fixture).offer->run();
        QVERIFY(tq::test::waitUntil([&] { return fixture.store->status() == QStringLiteral("Extended \u00b7 1250 credits left"); }));
        QCOMPARE(last(fixture).text, QStringLiteral("Finished the new part \u00b7 1250 credits left"));
        QCOMPARE(fixture.layer().frame, grownFrame);
        // There are two undo steps, the local grow and the model's merge, both named "Extend
        // Image".
        QCOMPARE(fixture.store->undoManager().count(), 2);
        QCOMPARE(fixture.store->undoManager().undoText(), QStringLiteral("Extend Image"));

        QCOMPARE(server->requests().size(), 1);
        const QJsonObject body = server->requests().first().json();
        QCOMPARE(body.value(QLatin1String("mode")).toString(), QStringLiteral("extend"));
        const QJsonObject rect = body.value(QLatin1String("rect")).toObject();
        // The canvas is 250 units, or 500 pixels, wide. The new part starts at pixel 400, giving x
        // = 400 / 500 = 0.8 and w = 100 / 500 = 0.2 in normalised coordinates, over the full
        // height.
        QCOMPARE(rect.value(QLatin1String("x")).toDouble(), 0.8);
        QCOMPARE(rect.value(QLatin1String("y")).toDouble(), 0.0);
        QCOMPARE(rect.value(QLatin1String("w")).toDouble(), 0.2);
        QCOMPARE(rect.value(QLatin1String("h")).toDouble(), 1.0);
        // The canvas: the picture as it was at the left, the new part left clear.
        const QImage sent = decodedBase64(body.value(QLatin1String("image")));
        QCOMPARE(sent.size(), QSize(500, 200));
        QCOMPARE(sent.pixelColor(399, 100), QColor(255, 0, 0));
        // The sent canvas leaves the new part transparent instead of sending the locally grown
        // pixels.
        QCOMPARE(sent.pixelColor(400, 100).alpha(), 0);

        const QImage image = shown(fixture);
        QCOMPARE(image.size(), QSize(500, 200));
        QCOMPARE(image.pixelColor(399, 100), QColor(255, 0, 0));
        // Pixel 400 onward now holds the model's green and the old picture stays red to its left,
        // so the answer was merged only into the band.
        QCOMPARE(image.pixelColor(400, 100), QColor(0, 128, 0));
        QCOMPARE(image.pixelColor(499, 0), QColor(0, 128, 0));
    }

    // With the model, nothing changes before the answer; grown right and below, only the
    // band below is asked for, and the answer lands with the new frame in one step.
    void withTheModelOnlyTheBandBelowIsDrawn()
    {
        // The service answers with this colour and reports no credits, so no credit suffix is
        // expected.
        answerWith(QColor(0, 0, 200));
        auto fixture = pictureStore(redPicture(400, 200), kFrame);
        fixture.store->extendRegion(QStringLiteral("pic"), QRectF(150, 50, 100, 80), true);
        QVERIFY(tq::test::waitUntil([&] { return fixture.store->status() == QStringLiteral("Extended"); }));
        const QList<ChatMessage> messages = fixture.store->chat().messages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.first().text, QStringLiteral("Made room for the new part."));
        QCOMPARE(messages.last().text, QStringLiteral("Finished the new part"));
        QVERIFY(messages.last().steps.contains(QStringLiteral("Asking the model to finish the new part \u2014 a minute or two")));
        // The box spans x 150 to 250 and y 50 to 130 in layer units. The union is 250 by 130
        // units, or 500 by 260 pixels.
        QCOMPARE(fixture.layer().frame, QRectF(10, 20, 250, 130));
        QCOMPARE(fixture.store->undoManager().count(), 1);

        const QJsonObject rect = server->requests().first().json().value(QLatin1String("rect")).toObject();
        QCOMPARE(rect.value(QLatin1String("x")).toDouble(), 0.0);
        // The band below starts at pixel row 200 of 260 and is 60 rows tall, as fractions of the
        // canvas, across its full width.
        QCOMPARE(rect.value(QLatin1String("y")).toDouble(), 200.0 / 260.0);
        QCOMPARE(rect.value(QLatin1String("w")).toDouble(), 1.0);
        QCOMPARE(rect.value(QLatin1String("h")).toDouble(), 60.0 / 260.0);
        const QImage image = shown(fixture);
        QCOMPARE(image.size(), QSize(500, 260));
        QCOMPARE(image.pixelColor(450, 100), QColor(255, 0, 0)); // grown locally to the right
        QCOMPARE(image.pixelColor(100, 230), QColor(0, 0, 200)); // the model's band
    }

    void stopLeavesNothing()
    {
        // A hanging response never answers, so the run stays busy until it is stopped.
        FakeHttpServer::Response hang;
        hang.hang = true;
        server->route("POST", QStringLiteral("/api/v1/remove"), hang);
        auto fixture = pictureStore(redPicture(400, 200), kFrame);
        const Layer before = fixture.layer();
        fixture.store->extendRegion(QStringLiteral("pic"), QRectF(150, 10, 100, 50), true);
        QVERIFY(tq::test::waitUntil([&] { return !server->requests().isEmpty(); }));
        QVERIFY(last(fixture).running);
        const std::function<void()> stop = fixture.store->chat().stopHandler();
        QVERIFY(stop);
        // The chat's stop handler is the Stop control; it must exist while the model run is in
        // flight.
        stop();
        QVERIFY(activityEnded(fixture));
        QCOMPARE(last(fixture).text, QStringLiteral("Stopped."));
        QCOMPARE(last(fixture).role, ChatRole::assistant);
        QCOMPARE(fixture.store->status(), QStringLiteral("Extend stopped"));
        QCOMPARE(fixture.layer(), before);
        QCOMPARE(fixture.store->undoManager().count(), 0);
        // With the model flag, nothing is stored before the answer. After Stop the layer is
        // unchanged, no undo step exists, and the source still holds only the original picture.
        QCOMPARE(fixture.store->source()->images().size(), 1);
    }

    // The picture deleted (by an agent), its page left, its picture replaced or erased
    // while the local grow runs (for itself or for the model), while the canvas for the
    // offer's model run is encoded, or while the model draws: the result changes nothing
    // and says so, rather than report a new part that is nowhere. Before the canvas is
    // sent nothing is sent at all. A moved picture is grown where it is now.
    void aPictureChangedMeanwhileIsLeftAlone_data()
    {
        // Builds one row for each change from meanwhile::changes() at each of the four timings.
        QTest::addColumn<When>("when");
        QTest::addColumn<meanwhile::Change>("change");
        for (const auto& [change, name] : meanwhile::changes()) {
            QTest::addRow("growing, %s", name) << When::growing << change;
            QTest::addRow("growing for the model, %s", name) << When::growingForTheModel << change;
            QTest::addRow("before sending, %s", name) << When::beforeSending << change;
            QTest::addRow("model drawing, %s", name) << When::modelDrawing << change;
        }
    }

    // Sets up each timing and then lets the change happen during it. When the timing is
    // modelDrawing, the server holds the request so the change lands while the model is drawing.
    void aPictureChangedMeanwhileIsLeftAlone()
    {
        QFETCH(When, when);
        QFETCH(meanwhile::Change, change);
        answerWith(QColor(0, 128, 0), 12.5);
        server->setHolding(when == When::modelDrawing);
        auto fixture = pictureStore(redPicture(400, 200), kFrame);
        DocumentStore& store = *fixture.store;
        const QRectF box(150, 10, 100, 50);
        // The offer's run needs a finished local grow first. The change then happens right after
        // run(), during the encoding of the canvas.
        if (when == When::beforeSending) {
            store.extendRegion(QStringLiteral("pic"), box, false);
            QVERIFY(activityEnded(fixture));
            QVERIFY(last(fixture).offer);
            last(fixture).offer->run();
        } else {
            store.extendRegion(QStringLiteral("pic"), box, when != When::growing);
        }
        if (when == When::modelDrawing)
            QVERIFY(tq::test::waitUntil([&] { return server->heldCount() == 1; }));
        const int before = store.undoManager().count();
        // The helper makes the change through the store, which pushes its own undo steps. If the
        // helper's own checks failed, the test stops here.
        meanwhile::happen(store, change);
        if (QTest::currentTestFailed())
            return;
        const int steps = store.undoManager().count();
        QVERIFY(steps > before);
        const std::optional<Layer> changed =
            store.page()->contains(QStringLiteral("pic")) ? std::optional(fixture.layer()) : std::nullopt;
        if (when == When::modelDrawing)
            QVERIFY(server->release(0));
        const QString unchanged = meanwhile::unchangedText(change);
        // An empty unchanged text means the change should not stop the extend, which happens for a
        // moved picture. The model then runs at every timing except the plain local grow.
        const bool modelRuns = when != When::growing && unchanged.isEmpty();
        QVERIFY(activityEnded(fixture));
        QCOMPARE(last(fixture).role, ChatRole::assistant);
        // In modelDrawing the request was already answered, so its credits are reported even when
        // the result is dropped. For example, a deleted picture gives its unchanged text plus " ·
        // 1250 credits left".
        const QString credits = when == When::modelDrawing || modelRuns ? QStringLiteral(" \u00b7 1250 credits left")
                                                                         : QString();
        if (unchanged.isEmpty()) {
            QCOMPARE(last(fixture).text, (modelRuns ? QStringLiteral("Finished the new part")
                                                    : QStringLiteral("Grew it from what was already at the edge. "
                                                                     "Nothing was sent anywhere.")) + credits);
            // The finished extend adds exactly one step on top of the change's steps. The box
            // reaches 250 units, so the picture is 500 pixels wide.
            QCOMPARE(store.undoManager().count(), steps + 1);
            QCOMPARE(shown(fixture).size(), QSize(500, 200));
            // The moved picture keeps the frame it was moved to, grown.
            QCOMPARE(fixture.layer().frame.topLeft(), changed->frame.topLeft());
            return;
        }
        QCOMPARE(last(fixture).text, unchanged + credits);
        QCOMPARE(store.status(), unchanged);
        // A dropped result pushes no step and leaves no offer. A request was sent only if the
        // model was already drawing, and the layer is exactly as the change left it.
        QCOMPARE(store.undoManager().count(), steps);
        QVERIFY(!last(fixture).offer);
        QCOMPARE(server->requests().size(), when == When::modelDrawing ? 1 : 0);
        if (changed)
            QCOMPARE(fixture.layer(), *changed);
        else
            QVERIFY(!store.page()->contains(QStringLiteral("pic")));
    }

    // The offer of the model's redraw works on the grow it follows: taken once the
    // picture has gone or been edited, it says so and sends nothing.
    void anOfferTakenAfterAChangeSendsNothing_data()
    {
        // The moved change is left out because a moved picture is still grown.
        QTest::addColumn<meanwhile::Change>("change");
        for (const auto& [change, name] : meanwhile::changes()) {
            if (change != meanwhile::Change::moved)
                QTest::addRow("%s", name) << change;
        }
    }

    // The offer is copied before the change, and running it afterwards must notice the change. It
    // adds exactly one error message and sets the status to the unchanged text, with no new undo
    // step.
    void anOfferTakenAfterAChangeSendsNothing()
    {
        QFETCH(meanwhile::Change, change);
        answerWith(QColor(0, 128, 0), 12.5);
        auto fixture = pictureStore(redPicture(400, 200), kFrame);
        DocumentStore& store = *fixture.store;
        store.extendRegion(QStringLiteral("pic"), QRectF(150, 10, 100, 50), false);
        QVERIFY(activityEnded(fixture));
        const std::optional<Offer> offer = last(fixture).offer;
        QVERIFY(offer);
        meanwhile::happen(store, change);
        if (QTest::currentTestFailed())
            return;
        const int steps = store.undoManager().count();
        const int messages = int(store.chat().messages().size());
        offer->run();
        const QString unchanged = meanwhile::unchangedText(change);
        QCOMPARE(store.chat().messages().size(), messages + 1);
        QCOMPARE(last(fixture).text, unchanged);
        QCOMPARE(last(fixture).role, ChatRole::error);
        QCOMPARE(store.status(), unchanged);
        QCOMPARE(store.undoManager().count(), steps);
    }

    void modelFailures_data()
    {
        // There are three bad answers: a string that does not decode to a picture, a valid 50 by
        // 50 PNG that does not match the 500 by 200 canvas, and a 402 error carrying a message.
        // Only the 402 case offers "Buy credits".
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<QString>("offer");
        const QByteArray square = png(solid(QSize(50, 50), Qt::green)).toBase64();
        QTest::newRow("not a picture") << 200 << QByteArray(R"({"image":"PGh0bWw+"})")
                                       << "Extend failed: unreadable image" << "Extend failed: unreadable image" << "";
        QTest::newRow("another shape") << 200 << QByteArray(R"({"image":")" + square + R"("})")
                                       << "Extend failed: unreadable image" << "Extend failed: unreadable image" << "";
        QTest::newRow("out of credits") << 402 << QByteArray(R"({"error":{"message":"No credits left."}})")
                                        << "No credits left." << "Extend failed: No credits left." << "Buy credits";
    }

    // With the model flag set nothing grows locally first, so every failure leaves the layer
    // exactly as before. Each failure is reported as an error message, with the expected status
    // line.
    void modelFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, ending);
        QFETCH(QString, statusLine);
        FakeHttpServer::Response response;
        response.status = status;
        response.body = body;
        server->route("POST", QStringLiteral("/api/v1/remove"), response);
        auto fixture = pictureStore(redPicture(400, 200), kFrame);
        const Layer before = fixture.layer();
        fixture.store->extendRegion(QStringLiteral("pic"), QRectF(150, 10, 100, 50), true);
        QVERIFY(tq::test::waitUntil([&] { return fixture.store->status() == statusLine; }));
        QVERIFY(last(fixture).text.contains(ending));
        QCOMPARE(last(fixture).role, ChatRole::error);
        QFETCH(QString, offer);
        QCOMPARE(last(fixture).offer ? last(fixture).offer->label : QString(), offer);
        QCOMPARE(fixture.layer(), before);
    }

    // Clears the stored account token, so the model run stops before any request. It asks for the
    // account, offers a way on, and leaves the frame alone.
    void modelNeedsTheAccount()
    {
        Credentials::set(Credentials::Slot::tavelquillToken, QString());
        auto fixture = pictureStore(redPicture(400, 200), kFrame);
        fixture.store->extendRegion(QStringLiteral("pic"), QRectF(150, 10, 100, 50), true);
        const QString text = QStringLiteral("Extend needs your Tavelquill account. Connect it in Settings.");
        QVERIFY(tq::test::waitUntil([&] { return fixture.store->status() == text; }));
        QCOMPARE(last(fixture).text, text);
        QVERIFY(last(fixture).offer);
        QVERIFY(server->requests().isEmpty());
        QCOMPARE(fixture.layer().frame, kFrame);
    }

    // The menu arms the tool with its mode; a box drawn in pixel-selection mode is
    // extended at once.
    void menuItems_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("model");
        QTest::addColumn<QString>("hint");
        QTest::newRow("simple") << "extendSimple" << false << "Drag a box past the edge of the picture";
        QTest::newRow("with AI") << "extendWithAI" << true
                                 << "Drag a box past the edge \u2014 the model will draw the new part";
    }

    // Menus is built with a getter for the store. Triggering the named action arms the Extend tool
    // and records whether the box will use the model, with a matching hint in the status.
    void menuItems()
    {
        QFETCH(QString, item);
        QFETCH(bool, model);
        QFETCH(QString, hint);
        auto fixture = pictureStore(redPicture(400, 200), kFrame);
        QMenuBar bar;
        Menus menus(bar, [&] { return fixture.store.get(); }, {});
        menus.action(item)->trigger();
        QCOMPARE(fixture.store->tool(), DocumentStore::Tool::extend);
        QCOMPARE(fixture.store->pendingUsesModel(), model);
        QCOMPARE(fixture.store->status(), hint);
    }

    // When a pixel selection rectangle is already set, beginExtend uses it at once instead of
    // arming the tool, so the tool stays select. The box reaches x 300, so the frame widens to 300
    // units as in growingRightWidensTheFrame, and the selection is cleared.
    void boxInPixelSelectionExtendsAtOnce()
    {
        auto fixture = pictureStore(redPicture(400, 200), kFrame);
        fixture.store->enterPixelSelect(QStringLiteral("pic"));
        fixture.store->setPixelSelectRect(QRectF(150, 10, 150, 50));
        fixture.store->beginExtend(false);
        QCOMPARE(fixture.store->tool(), DocumentStore::Tool::select);
        QVERIFY(activityEnded(fixture));
        QCOMPARE(fixture.layer().frame, QRectF(10, 20, 300, 100));
        QVERIFY(!fixture.store->pixelSelectRect());
    }
};

TQ_TEST_MAIN(TestExtendImage)
#include "tst_extendimage.moc"
