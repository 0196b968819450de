/*
 * Drives DocumentStore::removeRegion and beginRemove from end to end against a fake signed-in
 * service. The simple remove fills the box through RemoveHooks' healer, which tests replace to set
 * the scores, hold the fill back or make it fail. The model path posts to /api/v1/remove, and the
 * fake server's routes supply answers, failures, hangs or held requests. Each test reads the
 * outcome from the store: the last chat activity with its steps and offer, the status line, the
 * undo stack and the layer's image key. init gives every test a fresh server and clears any healer
 * an earlier test installed.
 */
#include "tests/support/TestSupport.h"

#include "ai/RemoveHooks.h"
#include "core/source/PictureKey.h"
#include "tests/ai/Meanwhile.h"
#include "tests/ai/RemoveFixtures.h"
#include "tests/support/FakeSecrets.h"
#include "tests/support/SignedInService.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QThread>
#include <QUndoStack>

#include <atomic>

using pixelfixtures::pictureStore;
using pixelfixtures::redPicture;
using namespace removefixtures;
using tq::test::FakeHttpServer;

namespace {

// Layer id passed to removeRegion; the tests expect it to name the fixture's picture, while any
// other id (the "unknown layer" row) is ignored.
const QString pic = QStringLiteral("pic");
// A picture of 200 x 100 pixels shown in a frame of 100 x 50 units: one unit is two pixels.
const QRectF frame(10, 20, 100, 50);
// Pixel rect of the blue square inside the 200 x 100 picture.
const QRect blueSquare(80, 30, 40, 40);
// The box around the blue square in the layer's space, and as fractions of the picture.
const QRectF box(35, 10, 30, 30);
// Worked numbers: box (35, 10, 30, 30) in units doubles to pixels (70, 20, 60, 60). Dividing by
// 200 and 100 gives 0.35, 0.2, 0.3 and 0.6, and 0.3 x 0.6 = 0.18 is the "18%" step.
const QRectF unitBox(0.35, 0.2, 0.3, 0.6);

// Closing text when both scores stay under their thresholds; busyText is the one used once they
// are reached.
const QString cleanText = QStringLiteral("Filled it in from what was around it. Nothing was sent anywhere.");
const QString busyText =
    QStringLiteral("Filled it in from what was around it, but it's busy here \u2014 look before you keep it.");

// Grainy stripes a few pixels wide: nothing around a box predicts what is inside it.
QImage busyPicture()
{
    // The red channel is seeded noise (seed 7, so every run builds the same image). Green flips
    // every 3 columns and blue every 2 rows.
    QImage image(200, 100, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(int(random.bounded(256)), ((x / 3) % 2) * 255, ((y / 2) % 2) * 255));
    return image;
}

} // namespace

// Remove: the simple local fill with its scores and paid offer, and the model run.
class TestRemove : public QObject {
    Q_OBJECT
private:
    // Fake service the model path talks to. It is replaced in init, so routes and recorded
    // requests never leak between tests.
    std::unique_ptr<FakeHttpServer> server;

private Q_SLOTS:
    void init()
    {
        server = tq::test::signedInService();
        // An empty healer undoes the replacements that tests install with setHealer.
        RemoveHooks::setHealer({});
    }

    void flatSurroundHealsCleanly()
    {
        // Brightness and an erase stroke are set so the test can show both are folded into the new
        // pixels and removed from the layer.
        auto fixture = pictureStore(redPicture(200, 100, blueSquare), frame, [](Layer& layer) {
            layer.brightness = 0.3;
            layer.eraseStrokes << EraseStroke::ofRect(QRectF(0, 0, 5, 5));
        });
        DocumentStore& store = *fixture.store;
        store.setPixelSelectRect(box);
        store.removeRegion(pic, box, false);
        // The fill finishes asynchronously (removeRegion returns before a blocked healer does), so
        // results are read only once the activity has ended.
        QVERIFY(activityEnded(store));

        const ChatMessage activity = lastActivity(store);
        QCOMPARE(activity.text, cleanText);
        // The surround is flat red, so continuing it inward is off by 0.
        QCOMPARE(activity.steps, QStringList({QStringLiteral("Everything around the box is one color"),
                                              QStringLiteral("Continuing it inward is off by 0 of 255 where I could check")}));
        QCOMPARE(store.status(), QStringLiteral("Removed"));
        QCOMPARE(store.pixelSelectRect(), std::nullopt);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Remove"));
        // The simple remove never contacts the service.
        QVERIFY(server->requests().isEmpty());

        // The square is gone; the new pixels show the old erase, so the strokes and the
        // adjustments go with the swap.
        // The brightness is baked into the new pixels before it goes back to rest.
        const QImage healed = pictureOf(store);
        QCOMPARE(healed.size(), QSize(200, 100));
        // Left of the square the color is no longer pure red because the 0.3 brightness went into
        // the pixels. The square's center now matches that surround.
        QVERIFY(QColor(healed.pixel(10, 50)) != QColor(255, 0, 0));
        QCOMPARE(QColor(healed.pixel(100, 50)), QColor(healed.pixel(10, 50)));
        // Pixel (2, 2) lies under the old erase stroke and is now transparent in the image itself.
        QCOMPARE(qAlpha(healed.pixel(2, 2)), 0);
        const Layer& layer = fixture.layer();
        QVERIFY(layer.eraseStrokes.isEmpty());
        QCOMPARE(layer.brightness, 0.0);
        // The new key agrees with the bytes the source holds under it.
        QVERIFY(PictureKey::matches(layer.kind.imageKey, store.source()->images().value(layer.kind.imageKey)));

        // The paid retry sits on the activity.
        QVERIFY(store.chat().messages().last().offer);
        QCOMPARE(store.chat().messages().last().offer->label, QStringLiteral("Use the model (40 credits)"));

        // The old erase is part of the pixels now: Restore Erased has nothing to take off.
        store.setSelection({pic});
        // Nothing is left for clearErasing to remove, so it adds no undo step and the count stays
        // at 1.
        store.clearErasing();
        QCOMPARE(store.undoManager().count(), 1);

        // A single undo brings back the original key, the stroke and the 0.3 brightness together.
        store.undo();
        QCOMPARE(fixture.layer().kind.imageKey, fixture.key);
        QCOMPARE(fixture.layer().eraseStrokes.size(), 1);
        QCOMPARE(fixture.layer().brightness, 0.3);
    }

    // The picture key comes from the bytes alone: the same fill twice gives the same key.
    void sameResultSameKey()
    {
        auto fixture = pictureStore(redPicture(200, 100, blueSquare), frame);
        DocumentStore& store = *fixture.store;
        store.removeRegion(pic, box, false);
        QVERIFY(activityEnded(store));
        const QString first = fixture.layer().kind.imageKey;
        // The fill has to change the key before the second run can be compared with it.
        QVERIFY(first != fixture.key);
        store.undo();
        store.removeRegion(pic, box, false);
        QVERIFY(activityEnded(store));
        // Undo and a second identical fill give the same key, so the key depends only on the
        // resulting bytes.
        QCOMPARE(fixture.layer().kind.imageKey, first);
    }

    // Stop during a local fill drops its result.
    void stopDuringALocalFill()
    {
        std::atomic<bool> release = false;
        // The healer spins until release is set, so it runs off the main thread; removeRegion
        // returns while it is still blocked.
        RemoveHooks::setHealer([&](const QImage& picture, const QRectF&) {
            while (!release)
                QThread::msleep(1);
            return std::optional<Heal::Result>(Heal::Result{picture, 0, 0});
        });
        auto fixture = pictureStore(redPicture(200, 100, blueSquare), frame);
        DocumentStore& store = *fixture.store;
        store.removeRegion(pic, box, false);
        const std::function<void()> stop = store.chat().stopHandler();
        QVERIFY(stop);
        // Stop is pressed before the healer is let go, so its result arrives after the stop and
        // has to be dropped.
        stop();
        release = true;
        QVERIFY(activityEnded(store));
        QCOMPARE(lastActivity(store).text, QStringLiteral("Stopped."));
        QCOMPARE(store.status(), QStringLiteral("Remove stopped"));
        // No undo step and the original key: the dropped result never reached the layer.
        QCOMPARE(store.undoManager().count(), 0);
        QCOMPARE(fixture.layer().kind.imageKey, fixture.key);
    }

    void lockedOrHiddenPicturesAreLeftAlone_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("locked") << true;
        QTest::newRow("hidden") << false;
    }

    void lockedOrHiddenPicturesAreLeftAlone()
    {
        QFETCH(bool, locked);
        auto fixture = pictureStore(redPicture(200, 100, blueSquare), frame, [&](Layer& layer) {
            // The locked row gives a locked but visible picture and the hidden row an unlocked but
            // invisible one, so each row tests one condition alone.
            layer.locked = locked;
            layer.visible = locked;
        });
        // Both the simple and the model path are refused without any message or undo step.
        fixture.store->removeRegion(pic, box, false);
        fixture.store->removeRegion(pic, box, true);
        QVERIFY(fixture.store->chat().messages().isEmpty());
        QCOMPARE(fixture.store->undoManager().count(), 0);
    }

    void busyAreaWarns()
    {
        auto fixture = pictureStore(busyPicture(), frame);
        fixture.store->removeRegion(pic, box, false);
        QVERIFY(activityEnded(*fixture.store));
        const ChatMessage activity = lastActivity(*fixture.store);
        QCOMPARE(activity.text, busyText);
        // The busy picture makes the first step report movement. value(0) yields an empty string
        // if there are no steps, and QVERIFY2 prints the step that did come.
        QVERIFY2(activity.steps.value(0).startsWith(QStringLiteral("The color around the box moves by ")),
                 qPrintable(activity.steps.value(0)));
        QCOMPARE(fixture.store->status(), QStringLiteral("Removed"));
    }

    void scoreThresholds_data()
    {
        QTest::addColumn<double>("colorChange");
        QTest::addColumn<double>("inwardError");
        QTest::addColumn<QString>("colorNote");
        QTest::addColumn<QString>("inwardNote");
        QTest::addColumn<QString>("result");
        // The notes round the scores: 9.9 shows as 10 yet the run stays clean, so the thresholds
        // of 6 and 10 are checked on unrounded values. Likewise 48.4 shows as 48 and 73.6 as 74.
        QTest::newRow("just under both") << 5.9 << 9.9 << "Everything around the box is one color"
                                         << "Continuing it inward is off by 10 of 255 where I could check" << cleanText;
        QTest::newRow("exactly at both") << 6.0 << 10.0 << "The color around the box moves by 6 of 255"
                                         << "Continuing it inward is off by 10 of 255 where I could check" << busyText;
        QTest::newRow("far over") << 48.4 << 73.6 << "The color around the box moves by 48 of 255"
                                  << "Continuing it inward is off by 74 of 255 where I could check" << busyText;
    }

    void scoreThresholds()
    {
        QFETCH(double, colorChange);
        QFETCH(double, inwardError);
        QFETCH(QString, colorNote);
        QFETCH(QString, inwardNote);
        QFETCH(QString, result);
        QRectF asked;
        // The healer hands back the picture unchanged with the row's scores, so only the texts
        // depend on the row.
        RemoveHooks::setHealer([&](const QImage& picture, const QRectF& pixels) {
            asked = pixels;
            return Heal::Result{picture, colorChange, inwardError};
        });
        auto fixture = pictureStore(redPicture(200, 100, blueSquare), frame);
        fixture.store->removeRegion(pic, box, false);
        QVERIFY(activityEnded(*fixture.store));
        const ChatMessage activity = lastActivity(*fixture.store);
        QCOMPARE(activity.steps, QStringList({colorNote, inwardNote}));
        QCOMPARE(activity.text, result);
        // The healer gets the box in pixels: (35, 10, 30, 30) units at two pixels per unit is (70,
        // 20, 60, 60).
        QCOMPARE(asked, QRectF(70, 20, 60, 60));
    }

    void nothingToFillFrom()
    {
        // No result from the healer is how a fill with nothing to draw from is reported.
        RemoveHooks::setHealer([](const QImage&, const QRectF&) { return std::optional<Heal::Result>(); });
        auto fixture = pictureStore(redPicture(200, 100), frame);
        DocumentStore& store = *fixture.store;
        store.setPixelSelectRect(box);
        store.removeRegion(pic, box, false);
        QVERIFY(activityEnded(store));
        QCOMPARE(lastActivity(store).text, QStringLiteral("The box leaves nothing to fill from."));
        QCOMPARE(store.status(), QStringLiteral("Box a smaller part of it"));
        // The selection stays, so the user can shrink it and try again, and the paid offer is
        // still shown.
        QCOMPARE(store.pixelSelectRect(), std::optional<QRectF>(box));
        QCOMPARE(store.undoManager().count(), 0);
        QVERIFY(store.chat().messages().last().offer);
    }

    void nothingHappensFor_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QRectF>("rect");
        // Rows: a box one unit thin in either direction, a box starting at x = 200 beyond the
        // 100-unit frame, and an id with no layer.
        QTest::newRow("1 x 30") << pic << QRectF(10, 10, 1, 30);
        QTest::newRow("30 x 1") << pic << QRectF(10, 10, 30, 1);
        QTest::newRow("entirely outside") << pic << QRectF(200, 10, 30, 30);
        QTest::newRow("unknown layer") << QStringLiteral("nope") << box;
    }

    void nothingHappensFor()
    {
        QFETCH(QString, id);
        QFETCH(QRectF, rect);
        auto fixture = pictureStore(redPicture(200, 100, blueSquare), frame);
        const QString status = fixture.store->status();
        fixture.store->removeRegion(id, rect, false);
        fixture.store->removeRegion(id, rect, true);
        QVERIFY(fixture.store->chat().messages().isEmpty());
        // Even the status line stays as it was, so these cases are silent.
        QCOMPARE(fixture.store->status(), status);
        QCOMPARE(fixture.store->undoManager().count(), 0);
    }

    void partlyOutsideIsClipped()
    {
        QRectF asked;
        RemoveHooks::setHealer([&](const QImage& picture, const QRectF& pixels) {
            asked = pixels;
            return Heal::Result{picture, 0, 0};
        });
        auto fixture = pictureStore(redPicture(200, 100), frame);
        // The rect (80, -10, 40, 30) in units is (160, -20, 80, 60) in pixels; clipped to 200 x
        // 100 it becomes (160, 0, 40, 40).
        fixture.store->removeRegion(pic, QRectF(80, -10, 40, 30), false);
        QVERIFY(activityEnded(*fixture.store));
        QCOMPARE(asked, QRectF(160, 0, 40, 40));
    }

    void withoutAccountAsksForIt_data()
    {
        QTest::addColumn<bool>("usingModel");
        QTest::newRow("simple") << false;
        QTest::newRow("model") << true;
    }

    void withoutAccountAsksForIt()
    {
        QFETCH(bool, usingModel);
        // Clearing the stored token leaves the store without an account.
        Credentials::set(Credentials::Slot::tavelquillToken, std::nullopt);
        auto fixture = pictureStore(redPicture(200, 100, blueSquare), frame);
        fixture.store->removeRegion(pic, box, usingModel);
        const QString text = QStringLiteral("Remove needs your Tavelquill account. Connect it in Settings.");
        QCOMPARE(fixture.store->status(), text);
        QCOMPARE(fixture.store->chat().messages().size(), 1);
        QCOMPARE(fixture.store->chat().messages().first().text, text);
        QCOMPARE(fixture.store->undoManager().count(), 0);
        // Not even the model path sends a request without the token.
        QVERIFY(server->requests().isEmpty());
    }

    void beginRemove_data()
    {
        QTest::addColumn<QRectF>("selected");
        QTest::addColumn<bool>("runs");
        // Boxes one unit thin do not run: the remove tool stays armed with a prompt and nothing is
        // written to the chat.
        QTest::newRow("1 x 1 arms") << QRectF(10, 10, 1, 1) << false;
        QTest::newRow("20 x 1 arms") << QRectF(10, 10, 20, 1) << false;
        QTest::newRow("box runs") << box << true;
    }

    void beginRemove()
    {
        QFETCH(QRectF, selected);
        QFETCH(bool, runs);
        auto fixture = pictureStore(redPicture(200, 100, blueSquare), frame);
        DocumentStore& store = *fixture.store;
        store.enterPixelSelect(pic);
        store.setPixelSelectRect(selected);
        store.beginRemove(false);
        if (runs) {
            QVERIFY(activityEnded(store));
            QCOMPARE(store.status(), QStringLiteral("Removed"));
            QCOMPARE(store.undoManager().undoText(), QStringLiteral("Remove"));
        } else {
            QCOMPARE(store.tool(), DocumentStore::Tool::remove);
            QCOMPARE(store.status(), QStringLiteral("Box the thing that should go"));
            QVERIFY(store.chat().messages().isEmpty());
        }
    }

    // The offer runs the model on the same box of the picture as it is now: filled.
    void paidOfferRunsTheModelOnTheSameBox()
    {
        // redPicture with a square covering the whole image gives a picture that is all blue.
        const QImage answer = redPicture(200, 100, QRect(0, 0, 200, 100)); // all blue
        server->route("POST", QStringLiteral("/api/v1/remove"), answerWith(answer, 12));
        auto fixture = pictureStore(redPicture(200, 100, blueSquare), frame);
        DocumentStore& store = *fixture.store;
        store.removeRegion(pic, box, false);
        QVERIFY(activityEnded(store));
        const std::optional<Offer> offer = store.chat().messages().last().offer;
        QVERIFY(offer);
        // The offer from the finished local fill starts the model run.
        offer->run();

        QVERIFY(activityEnded(store));
        QCOMPARE(server->requests().size(), 1);
        const QJsonObject rect = server->requests().first().json().value(QStringLiteral("rect")).toObject();
        QCOMPARE(rect.value(QStringLiteral("x")).toDouble(), unitBox.x());
        QCOMPARE(rect.value(QStringLiteral("y")).toDouble(), unitBox.y());
        QCOMPARE(rect.value(QStringLiteral("w")).toDouble(), unitBox.width());
        QCOMPARE(rect.value(QStringLiteral("h")).toDouble(), unitBox.height());
        QCOMPARE(server->requests().first().json().value(QStringLiteral("mode")).toString(), QStringLiteral("remove"));
        // The sent picture's center is red: the square was already filled from the red surround,
        // so the model gets the picture as it is now.
        QCOMPARE(QColor(sentPicture(server->requests().first()).pixel(100, 50)), QColor(255, 0, 0));

        const ChatMessage activity = lastActivity(store);
        QCOMPARE(activity.text, QStringLiteral("Removed it \u00b7 1200 credits left"));
        QCOMPARE(activity.steps, QStringList({QStringLiteral("Taking a piece out of Picture \u2014 a minute or two"),
                                              QStringLiteral("The box covers 18% of it"),
                                              QStringLiteral("Filled in. Putting it back on the canvas\u2026")}));
        QCOMPARE(store.status(), QStringLiteral("Removed \u00b7 1200 credits left"));
        // Same size: the answer replaces the whole picture, its bytes as they came.
        QCOMPARE(fixture.layer().kind.imageKey, PictureKey::of(pixelfixtures::png(answer)));
        // Two undo steps: one for the local fill, one for the model's result.
        QCOMPARE(store.undoManager().count(), 2);
    }

    void smallerAnswerIsMergedIntoTheBox()
    {
        // A half-size answer, 100 x 50 and all blue, for a 200 x 100 red picture.
        server->route("POST", QStringLiteral("/api/v1/remove"), answerWith(QImage(redPicture(100, 50, QRect(0, 0, 100, 50))), 3));
        auto fixture = pictureStore(redPicture(200, 100), frame);
        DocumentStore& store = *fixture.store;
        store.removeRegion(pic, box, true);
        QVERIFY(activityEnded(store));
        QCOMPARE(lastActivity(store).text, QStringLiteral("Removed it \u00b7 300 credits left"));
        const QImage merged = pictureOf(store);
        QCOMPARE(merged.size(), QSize(200, 100));
        // Inside the pixel box (70, 20, 60, 60) the result is blue. Points (60, 50), (140, 50) and
        // (100, 10) lie just left, right and above it and stay red.
        QCOMPARE(QColor(merged.pixel(100, 50)), QColor(0, 0, 255));
        QCOMPARE(QColor(merged.pixel(75, 25)), QColor(0, 0, 255));
        QCOMPARE(QColor(merged.pixel(60, 50)), QColor(255, 0, 0));
        QCOMPARE(QColor(merged.pixel(140, 50)), QColor(255, 0, 0));
        QCOMPARE(QColor(merged.pixel(100, 10)), QColor(255, 0, 0));
    }

    void unreadableAnswers_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::newRow("not a picture") << QByteArray("not a picture at all");
        // Against the 200 x 100 that was sent: 200 x 20 is a 10:1 shape instead of 2:1, 800 x 400
        // is four times the size and 10 x 5 a twentieth.
        QTest::newRow("wrong proportions") << pixelfixtures::png(redPicture(200, 20));
        QTest::newRow("far too large") << pixelfixtures::png(redPicture(800, 400));
        QTest::newRow("far too small") << pixelfixtures::png(redPicture(10, 5));
        QTest::newRow("claims a huge picture") << tq::test::declaredPng(QSize(100000, 50000));
    }

    void unreadableAnswers()
    {
        QFETCH(QByteArray, png);
        server->route("POST", QStringLiteral("/api/v1/remove"),
                      FakeHttpServer::Response::json({{QStringLiteral("image"), QString::fromLatin1(png.toBase64())}}));
        auto fixture = pictureStore(redPicture(200, 100), frame);
        DocumentStore& store = *fixture.store;
        store.removeRegion(pic, box, true);
        QVERIFY(activityEnded(store));
        QCOMPARE(lastActivity(store).text, QStringLiteral("Remove failed: unreadable image"));
        // An unreadable answer ends as an error, unlike a stop, which ends as an assistant
        // message.
        QCOMPARE(store.chat().messages().last().role, ChatRole::error);
        QCOMPARE(store.status(), QStringLiteral("Remove failed: unreadable image"));
        QCOMPARE(fixture.layer().kind.imageKey, fixture.key);
        QCOMPARE(store.undoManager().count(), 0);
    }

    void serviceFailure()
    {
        // A 402 reply becomes the out-of-credits text with a buy offer instead of a retry.
        server->route("POST", QStringLiteral("/api/v1/remove"), FakeHttpServer::Response::text("", 402));
        auto fixture = pictureStore(redPicture(200, 100), frame);
        DocumentStore& store = *fixture.store;
        store.removeRegion(pic, box, true);
        QVERIFY(activityEnded(store));
        QCOMPARE(lastActivity(store).text, QStringLiteral("You're out of credits."));
        QCOMPARE(store.status(), QStringLiteral("Remove failed: You're out of credits."));
        QVERIFY(store.chat().messages().last().offer);
        QCOMPARE(store.chat().messages().last().offer->label, QStringLiteral("Buy credits"));
        QCOMPARE(store.undoManager().count(), 0);
    }

    void stopDuringTheRequestLeavesNothing()
    {
        FakeHttpServer::Response hang;
        // A hanging route never answers, so only stop can end the run.
        hang.hang = true;
        server->route("POST", QStringLiteral("/api/v1/remove"), hang);
        auto fixture = pictureStore(redPicture(200, 100), frame);
        DocumentStore& store = *fixture.store;
        store.removeRegion(pic, box, true);
        // Waiting until the request has reached the server makes the stop hit the request phase
        // and not an earlier one.
        QVERIFY(tq::test::waitUntil([&] { return !server->requests().isEmpty(); }));
        QVERIFY(store.removeTask());
        const std::function<void()> stop = store.chat().stopHandler();
        QVERIFY(stop);
        stop();
        QVERIFY(activityEnded(store));
        QCOMPARE(lastActivity(store).text, QStringLiteral("Stopped."));
        QCOMPARE(lastActivity(store).role, ChatRole::assistant);
        QCOMPARE(store.status(), QStringLiteral("Remove stopped"));
        QCOMPARE(fixture.layer().kind.imageKey, fixture.key);
        QCOMPARE(store.undoManager().count(), 0);
    }

    // Stop pressed once the answer has come, while it is being put back: nothing changes.
    void stopAfterTheAnswerLeavesNothing()
    {
        server->route("POST", QStringLiteral("/api/v1/remove"), answerWith(redPicture(200, 100, QRect(0, 0, 200, 100)), 7));
        auto fixture = pictureStore(redPicture(200, 100), frame);
        DocumentStore& store = *fixture.store;
        bool pressed = false;
        // The note that the answer came is written just before it is put back.
        QObject::connect(&store.chat(), &ChatSession::messagesChanged, &store, [&] {
            const QList<ChatMessage> messages = store.chat().messages();
            if (pressed || messages.isEmpty() || !messages.last().running)
                return;
            if (!messages.last().steps.contains(QStringLiteral("Filled in. Putting it back on the canvas\u2026")))
                return;
            pressed = true;
            store.chat().stopHandler()();
        });
        store.removeRegion(pic, box, true);
        QVERIFY(activityEnded(store));
        QVERIFY(pressed);
        QCOMPARE(lastActivity(store).text, QStringLiteral("Stopped."));
        QCOMPARE(lastActivity(store).role, ChatRole::assistant);
        QCOMPARE(store.status(), QStringLiteral("Remove stopped"));
        QCOMPARE(fixture.layer().kind.imageKey, fixture.key);
        QCOMPARE(store.undoManager().count(), 0);
    }

    // The picture deleted, its page left, its picture replaced or erased while the fill
    // or the model works (before the picture is sent, or while the model draws): the
    // result goes nowhere, and the run says so instead of "Removed". A move is no reason
    // to drop it.
    void aPictureChangedMeanwhileIsLeftAlone_data()
    {
        QTest::addColumn<bool>("usingModel");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<meanwhile::Change>("change");
        // Every change is tried in three phases: during a local fill, in a model run before
        // sending, and while a sent request is held.
        for (const auto& [change, name] : meanwhile::changes()) {
            QTest::addRow("filling, %s", name) << false << false << change;
            QTest::addRow("before sending, %s", name) << true << false << change;
            QTest::addRow("model drawing, %s", name) << true << true << change;
        }
    }

    void aPictureChangedMeanwhileIsLeftAlone()
    {
        QFETCH(bool, usingModel);
        QFETCH(bool, sent);
        QFETCH(meanwhile::Change, change);
        QImage green(200, 100, QImage::Format_ARGB32);
        green.fill(Qt::green);
        server->route("POST", QStringLiteral("/api/v1/remove"), answerWith(green, 12));
        // Holding keeps the sent request at the server until release(0), so the change lands while
        // the model is drawing.
        server->setHolding(sent);
        // For a local fill release starts false, so the healer waits until the change has
        // happened. Model runs start with it true.
        std::atomic<bool> release = usingModel;
        RemoveHooks::setHealer([&](const QImage& picture, const QRectF&) {
            while (!release)
                QThread::msleep(1);
            QImage filled = picture;
            filled.fill(Qt::green);
            return std::optional<Heal::Result>(Heal::Result{filled, 0, 0});
        });
        auto fixture = pictureStore(redPicture(200, 100, blueSquare), frame);
        DocumentStore& store = *fixture.store;
        store.removeRegion(pic, box, usingModel);
        if (sent)
            QVERIFY(tq::test::waitUntil([&] { return server->heldCount() == 1; }));
        meanwhile::happen(store, change);
        // happen can fail a check on its own; returning at once keeps the rest from running on a
        // broken setup.
        if (QTest::currentTestFailed())
            return;
        // The undo count and key are taken after the change, since the change itself may add steps
        // or replace the key.
        const int steps = store.undoManager().count();
        const std::optional<QString> keyNow =
            store.page()->contains(pic) ? std::optional(fixture.layer().kind.imageKey) : std::nullopt;
        release = true;
        if (sent)
            QVERIFY(server->release(0));
        QVERIFY(activityEnded(store));

        const ChatMessage ended = lastActivity(store);
        QCOMPARE(ended.role, ChatRole::assistant);
        // The credits suffix appears when the model was used and either the request had gone out
        // or the change was a move.
        const QString credits = usingModel && (sent || change == meanwhile::Change::moved)
            ? QStringLiteral(" \u00b7 1200 credits left")
            : QString();
        const QString unchanged = meanwhile::unchangedText(change);
        // An empty unchangedText marks a change the run does not stop for: the result lands as one
        // more undo step and the box's center turns green.
        if (unchanged.isEmpty()) {
            QCOMPARE(ended.text, (usingModel ? QStringLiteral("Removed it") : cleanText) + credits);
            QCOMPARE(store.undoManager().count(), steps + 1);
            QCOMPARE(QColor(pictureOf(store).pixel(100, 50)), QColor(Qt::green));
            return;
        }
        QCOMPARE(ended.text, unchanged + credits);
        QCOMPARE(store.status(), unchanged);
        // Otherwise the run adds no step and no offer, and the key stays as the change left it.
        QCOMPARE(store.undoManager().count(), steps);
        QVERIFY(!store.chat().messages().last().offer);
        QCOMPARE(store.page()->contains(pic) ? std::optional(fixture.layer().kind.imageKey) : std::nullopt, keyNow);
        // Gone before it was sent, the picture is never sent: nothing is spent on it.
        QCOMPARE(server->requests().size(), sent ? 1 : 0);
    }

    // A picture too large for the payload goes out smaller, and only the box changes.
    void largePictureIsSentSmaller()
    {
        QImage noisy(2400, 1800, QImage::Format_ARGB32);
        QRandomGenerator random(3);
        for (int y = 0; y < noisy.height(); ++y) {
            // Each pixel is a random color written straight through the scanline; OR-ing in
            // 0xff000000 makes it opaque.
            auto* line = reinterpret_cast<quint32*>(noisy.scanLine(y));
            for (int x = 0; x < noisy.width(); ++x)
                line[x] = random.generate() | 0xff000000u;
        }
        QSize sent;
        // The route answers in green at whatever size arrived, so the answer always matches what
        // was sent.
        server->route("POST", QStringLiteral("/api/v1/remove"), [&](const FakeHttpServer::Request& request) {
            const QImage picture = sentPicture(request);
            sent = picture.size();
            QImage answer(picture.size(), QImage::Format_ARGB32);
            answer.fill(QColor(0, 255, 0));
            return answerWith(answer, 1);
        });
        // A 240 x 180 frame for 2400 x 1800 pixels gives ten pixels per unit, so the box (100,
        // 100, 20, 20) covers pixels (1000, 1000, 200, 200).
        auto fixture = pictureStore(noisy, QRectF(0, 0, 240, 180));
        DocumentStore& store = *fixture.store;
        store.removeRegion(pic, QRectF(100, 100, 20, 20), true);
        QVERIFY(activityEnded(store));
        QCOMPARE(lastActivity(store).text, QStringLiteral("Removed it \u00b7 100 credits left"));
        QVERIFY(sent.width() < 2400);
        QVERIFY(lastActivity(store).steps.value(1).startsWith(QStringLiteral("Sent at ")));
        QVERIFY(lastActivity(store).steps.value(1).endsWith(
            QStringLiteral("% size so it fits; only the box changes, the rest keeps its pixels")));
        const QImage merged = pictureOf(store);
        QCOMPARE(merged.size(), QSize(2400, 1800));
        // (1100, 1100) is the box's center and turns green, while (500, 500) lies outside and
        // keeps its exact noise pixel.
        QCOMPARE(QColor(merged.pixel(1100, 1100)), QColor(0, 255, 0));
        QCOMPARE(merged.pixel(500, 500), noisy.pixel(500, 500));
    }
};

TQ_TEST_MAIN(TestRemove)
#include "tst_remove.moc"
