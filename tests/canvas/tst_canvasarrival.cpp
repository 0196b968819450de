#include "tests/canvas/CanvasFixtures.h"

#include "core/Workers.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWheelEvent>

#include <atomic>
#include <chrono>
#include <thread>

using namespace canvasfixtures;

// A heavy page arriving in the canvas: its composition is worked out on the thread pool,
// the frames show the bare canvas meanwhile, never another page or an earlier state, and
// a click that comes first waits for it without holding the event loop, then answers for
// the page as it is.

namespace {

// `count` squares of 6 in rows of 60, 10 apart, in one colour, named with the prefix.
QList<Layer> squares(int count, const QColor& colour, const QString& prefix)
{
    QList<Layer> layers;
    for (int i = 0; i < count; ++i)
        layers << rectangle(QRectF(i % 60 * 10, i / 60 * 10, 6, 6), colour, prefix + QString::number(i));
    return layers;
}

constexpr int heavy = int(PageCanvas::composeAheadFrom) + 400;

// The centres of a few squares spread over the grid.
QList<QPointF> centres()
{
    QList<QPointF> points;
    for (const int i : {0, 17, 61, 12 * 60 + 15, heavy - 1})
        points << QPointF(i % 60 * 10 + 3, i / 60 * 10 + 3);
    return points;
}

int showing(const Harness& h, const QImage& frame, const QColor& colour)
{
    int count = 0;
    for (const QPointF& p : centres()) {
        if (near(frame.pixelColor(h.view(p)), colour, 40))
            ++count;
    }
    return count;
}

// The frame once the page's backdrop is drawn sharp.
QImage sharpFrame(Harness& h)
{
    h.settle();
    if (!tq::test::waitUntil([&] { return h.canvas.backdropSettled(); }, 60000))
        return {};
    return h.canvas.renderFrame();
}

// A document of two heavy pages: grey squares G…, then red squares R… in the same places.
Document twoHeavyPages()
{
    return windowfixtures::document({{QStringLiteral("Grey"), squares(heavy, Qt::gray, QStringLiteral("G"))},
                                     {QStringLiteral("Red"), squares(heavy, Qt::red, QStringLiteral("R"))}});
}

// Shows the canvas and hands it the two-page heavy document; true while its composition is out.
bool heavyPageArriving(Harness& h)
{
    h.canvas.show();
    if (!QTest::qWaitForWindowExposed(&h.canvas))
        return false;
    h.store.adopt(twoHeavyPages(), {});
    h.bridge->updateCanvas();
    return h.canvas.compositionPending();
}

// The ids of every layer of the store's page.
QStringList allIDs(const DocumentStore& store)
{
    QStringList ids;
    for (const Layer& layer : store.page()->layers)
        ids << layer.id;
    return ids;
}

// Moves every layer of the store's page by (dx, dy), as one step.
void moveAll(DocumentStore& store, double dx, double dy)
{
    store.edit(allIDs(store), QStringLiteral("Move"), std::nullopt,
               [dx, dy](Layer& layer) { layer.frame.translate(dx, dy); });
}

// Paints every layer of the store's page in `colour`, as one step.
void paintAll(DocumentStore& store, const QColor& colour)
{
    store.edit(allIDs(store), QStringLiteral("Fill"), std::nullopt,
               [colour](Layer& layer) { layer.fills = {Fill{Paint::solid(Color::fromQColor(colour)), 1}}; });
}

// The heavy grey page shown sharp in a canvas of its own; false when it could not be.
bool heavyPageShown(Harness& h)
{
    h.canvas.show();
    if (!QTest::qWaitForWindowExposed(&h.canvas))
        return false;
    h.store.adopt(windowfixtures::document({{QStringLiteral("Grey"), squares(heavy, Qt::gray, QStringLiteral("G"))}}), {});
    return showing(h, sharpFrame(h), Qt::gray) == int(centres().size());
}

QStringList composedIDs(const PageCanvas& canvas)
{
    QStringList ids;
    for (const Drawable& d : canvas.composed())
        ids << d.id();
    return ids;
}

} // namespace

class TestCanvasArrival : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The page's arrival leaves the flattening to the pool: the frame shows the bare
    // canvas, then the page once it lands, drawn whole.
    void aHeavyPageIsComposedOnThePool()
    {
        Harness h;
        QVERIFY(heavyPageArriving(h));
        QVERIFY(!h.canvas.backdropSettled());
        QCOMPARE(showing(h, h.canvas.renderFrame(), Qt::gray), 0);
        const QImage frame = sharpFrame(h);
        QVERIFY(!h.canvas.compositionPending());
        QCOMPARE(showing(h, frame, Qt::gray), int(centres().size()));
        QCOMPARE(h.canvas.composed().size(), qsizetype(heavy));
        // Fitted to the content once it was measured.
        QVERIFY(h.canvas.visibleArea().contains(QRectF(0, 0, 596, (heavy - 1) / 60 * 10 + 6)));

        // A light page is composed at once.
        Harness light;
        light.store.adopt(windowfixtures::document({{QStringLiteral("Light"), squares(100, Qt::gray, QStringLiteral("L"))}}), {});
        light.bridge->updateCanvas();
        QVERIFY(!light.canvas.compositionPending());
        QCOMPARE(light.canvas.composed().size(), qsizetype(100));
    }

    // A view the user scrolls or zooms while the page arrives stays where they put it: the
    // fit to the content, put off until the content is measured, no longer applies.
    void aViewMovedWhileComposingIsKept_data()
    {
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<bool>("zoom");
        QTest::newRow("scrolled") << QPoint(-240, -360) << false;
        QTest::newRow("zoomed") << QPoint(0, 240) << true;
    }

    void aViewMovedWhileComposingIsKept()
    {
        QFETCH(QPoint, angle);
        QFETCH(bool, zoom);
        Harness h;
        QVERIFY(heavyPageArriving(h));
        const QPointF at(h.canvas.width() / 2.0, h.canvas.height() / 2.0);
        QWheelEvent wheel(at, h.canvas.mapToGlobal(at), QPoint(), angle, Qt::NoButton,
                          zoom ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&h.canvas, &wheel);
        const QPointF origin = h.canvas.origin();
        const double scale = h.canvas.scale();
        QVERIFY(h.canvas.compositionPending());
        QVERIFY(!sharpFrame(h).isNull());
        QVERIFY(!h.canvas.compositionPending());
        QCOMPARE(h.canvas.origin(), origin);
        QCOMPARE(h.canvas.scale(), scale);
    }

    // What changes while the composition is out is what lands: another page, an edit of
    // the page, or no page at all. No frame meanwhile shows the page before.
    void whatChangesWhileComposingIsWhatLands_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("switch to the other page") << QStringLiteral("switch");
        QTest::newRow("edit while the page arrives") << QStringLiteral("edit");
        QTest::newRow("switch and back") << QStringLiteral("back");
    }
    void whatChangesWhileComposingIsWhatLands()
    {
        QFETCH(QString, change);
        Harness h;
        h.canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.canvas));
        h.store.adopt(twoHeavyPages(), {});
        QCOMPARE(showing(h, sharpFrame(h), Qt::gray), int(centres().size()));

        if (change == QStringLiteral("edit")) {
            h.store.setPageIndex(1);
            h.bridge->updateCanvas();
            QVERIFY(h.canvas.compositionPending());
            h.store.setSelection({h.id(QStringLiteral("R0"))});
            h.store.nudge(0, 100);
            h.bridge->updateCanvas();
        } else {
            h.store.setPageIndex(1);
            h.bridge->updateCanvas();
            QVERIFY(h.canvas.compositionPending());
            // The grey page's backdrop is held, but it is not shown over the red page.
            QCOMPARE(showing(h, h.canvas.renderFrame(), Qt::gray), 0);
            if (change == QStringLiteral("back")) {
                h.store.setPageIndex(0);
                h.bridge->updateCanvas();
            }
        }
        QVERIFY(h.canvas.compositionPending());
        QCOMPARE(showing(h, h.canvas.renderFrame(), Qt::gray), 0);
        // Every turn of the loop until it lands shows the bare canvas or the page as it is.
        const QString prefix = change == QStringLiteral("back") ? QStringLiteral("G") : QStringLiteral("R");
        const QColor colour = change == QStringLiteral("back") ? QColor(Qt::gray) : QColor(Qt::red);
        const QColor other = change == QStringLiteral("back") ? QColor(Qt::red) : QColor(Qt::gray);
        QVERIFY(tq::test::waitUntil(
            [&] {
                QTest::qWait(0);
                [&] { QCOMPARE(showing(h, h.canvas.renderFrame(), other), 0); }();
                return !h.canvas.compositionPending();
            },
            60000));
        QVERIFY(!QTest::currentTestFailed());
        const QStringList ids = composedIDs(h.canvas);
        QCOMPARE(ids.size(), heavy);
        QVERIFY(std::all_of(ids.begin(), ids.end(), [&](const QString& id) {
            const Layer* layer = h.store.page()->find(id);
            return layer && layer->name.startsWith(prefix);
        }));
        const QImage frame = sharpFrame(h);
        QCOMPARE(showing(h, frame, other), 0);
        if (change == QStringLiteral("edit")) {
            // R0 moved down out of the first square's place; the rest stay.
            QVERIFY(!near(frame.pixelColor(h.view(QPointF(3, 3))), colour, 40));
            QCOMPARE(showing(h, frame, colour), int(centres().size()) - 1);
            const Drawable& first = h.canvas.composed().first();
            QCOMPARE(first.bounds.top(), 100.0);
        } else {
            QCOMPARE(showing(h, frame, colour), int(centres().size()));
        }
    }

    // A click while the page's composition is out waits for it, while the event loop
    // turns, then acts on the page's layers as they are.
    void aClickWhileComposingSelectsTheLayerUnderIt()
    {
        Harness h;
        h.canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.canvas));
        h.store.adopt(twoHeavyPages(), {});
        sharpFrame(h);
        h.store.setPageIndex(1);
        h.bridge->updateCanvas();
        QVERIFY(h.canvas.compositionPending());
        h.click(QPointF(17 * 10 + 3, 3));
        // The click did not wait for the composition: it waits beside it.
        QVERIFY(h.canvas.compositionPending());
        QVERIFY(h.canvas.heldInput());
        QCOMPARE(h.canvas.cursor().shape(), Qt::BusyCursor);
        QVERIFY(h.store.selection().isEmpty());
        QVERIFY(tq::test::waitUntil([&] { return !h.canvas.heldInput(); }, 60000));
        QVERIFY(!h.canvas.compositionPending());
        QCOMPARE(h.store.selection(), QSet<QString>{h.id(QStringLiteral("R17"))});
        QVERIFY(h.canvas.cursor().shape() != Qt::BusyCursor);
    }

    // A right-click, a drag and keys after a click, while the page's composition is out:
    // each waits, in its order, and acts once the page is composed.
    void inputWhileComposingActsOnceItLands_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("right-click") << QStringLiteral("menu");
        QTest::newRow("drag") << QStringLiteral("drag");
        QTest::newRow("click then arrow key") << QStringLiteral("nudge");
    }
    void inputWhileComposingActsOnceItLands()
    {
        QFETCH(QString, input);
        Harness h;
        h.canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.canvas));
        h.store.adopt(twoHeavyPages(), {});
        sharpFrame(h);
        h.store.setPageIndex(1);
        h.bridge->updateCanvas();
        QVERIFY(h.canvas.compositionPending());
        const QPointF at(17 * 10 + 3, 3);
        if (input == QStringLiteral("menu")) {
            // As the window system gives a right-click: the press, the menu, the release.
            const QPointF view = h.view(at);
            const QPointF global = h.canvas.mapToGlobal(view);
            QMouseEvent press(QEvent::MouseButtonPress, view, global, Qt::RightButton, Qt::RightButton, {});
            QCoreApplication::sendEvent(&h.canvas, &press);
            QContextMenuEvent menu(QContextMenuEvent::Mouse, view.toPoint(), global.toPoint());
            QCoreApplication::sendEvent(&h.canvas, &menu);
            QMouseEvent release(QEvent::MouseButtonRelease, view, global, Qt::RightButton, Qt::NoButton, {});
            QCoreApplication::sendEvent(&h.canvas, &release);
        } else if (input == QStringLiteral("drag")) {
            h.drag(at, at + QPointF(0, 103));
        } else {
            h.click(at);
            QTest::keyClick(&h.canvas, Qt::Key_Down);
        }
        QVERIFY(h.canvas.compositionPending());
        QVERIFY(h.canvas.heldInput());
        QVERIFY(h.store.selection().isEmpty());
        QCOMPARE(h.layer(QStringLiteral("R17"))->frame.top(), 0.0);
        QVERIFY(tq::test::waitUntil([&] { return !h.canvas.heldInput(); }, 60000));
        if (input == QStringLiteral("menu")) {
            const auto* shown = h.canvas.findChild<QMenu*>(QStringLiteral("canvasMenu"));
            QVERIFY(shown && shown->isVisible());
        } else {
            QCOMPARE(h.store.selection(), QSet<QString>{h.id(QStringLiteral("R17"))});
            QVERIFY(h.layer(QStringLiteral("R17"))->frame.top() > 0);
        }
    }

    // Asking for the content's box while the page's composition is out does not wait for
    // it: a fit asked for meanwhile is made once it lands, with the page's box.
    void aFitWhileComposingWaitsForTheContent()
    {
        Harness h;
        h.canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.canvas));
        h.store.adopt(twoHeavyPages(), {});
        sharpFrame(h);
        h.canvas.setViewport(QPointF(-500, -500), 3);
        h.store.setPageIndex(1);
        h.bridge->updateCanvas();
        QVERIFY(h.canvas.compositionPending());
        QCOMPARE(h.canvas.contentBounds(), QRectF());
        ZoomRequest fit;
        fit.intent = ZoomRequest::ZoomIntent::fit;
        h.bridge->apply(fit);
        QVERIFY(h.canvas.compositionPending());
        QCOMPARE(h.canvas.scale(), 3.0);
        QVERIFY(tq::test::waitUntil([&] { return !h.canvas.compositionPending(); }, 60000));
        QVERIFY(h.canvas.visibleArea().contains(QRectF(0, 0, 596, (heavy - 1) / 60 * 10 + 6)));
    }

    // An edit of most of a heavy page's layers is flattened again on the pool, and its
    // content measured there: until it lands the frames show the drawing from before the
    // edit (never the bare canvas) and the minimap the content as it was. Fewer layers
    // changed are flattened again at once.
    void anEditOfManyLayersIsComposedOnThePool()
    {
        Harness h;
        QVERIFY(heavyPageShown(h));
        // Zoomed in on the first rows, so the minimap shows.
        h.canvas.setViewport(QPointF(0, 0), 4);
        QVERIFY(!sharpFrame(h).isNull());
        const std::optional<QRectF> minimap = h.canvas.minimapBox();
        QVERIFY(minimap.has_value());
        const QRectF content = h.canvas.contentBounds();
        const int gen = h.canvas.composedGen();
        {
            tq::test::PoolHold hold(PageCanvas::compositionPool());
            moveAll(h.store, 0, 100);
            h.bridge->updateCanvas();
            QVERIFY(h.canvas.compositionPending());
            QVERIFY(h.canvas.composingEdit());
            QCOMPARE(h.canvas.composedGen(), gen);
            // The squares of the first rows left; the frame still shows them, and the
            // minimap the box from before.
            const QImage frame = h.canvas.renderFrame();
            QVERIFY(near(frame.pixelColor(h.view(QPointF(3, 3))), Qt::gray, 40));
            QVERIFY(near(frame.pixelColor(h.view(QPointF(173, 13))), Qt::gray, 40));
            QCOMPARE(h.canvas.minimapBox(), minimap);
            QVERIFY(h.canvas.compositionPending());
        }
        QVERIFY(tq::test::waitUntil([&] { return !h.canvas.compositionPending(); }, 60000));
        QCOMPARE(h.canvas.composedGen(), gen + 1);
        QCOMPARE(h.canvas.contentBounds(), content.translated(0, 100));
        QCOMPARE(h.canvas.composed().first().bounds.top(), 100.0);
        const QImage frame = sharpFrame(h);
        QVERIFY(!near(frame.pixelColor(h.view(QPointF(3, 3))), Qt::gray, 40));
        QVERIFY(!near(frame.pixelColor(h.view(QPointF(173, 13))), Qt::gray, 40));
        QVERIFY(near(frame.pixelColor(h.view(QPointF(3, 103))), Qt::gray, 40));

        // An edit of a few layers is flattened again at once.
        h.store.edit({h.id(QStringLiteral("G0"))}, QStringLiteral("Move"), std::nullopt,
                     [](Layer& layer) { layer.frame.translate(0, -100); });
        h.bridge->updateCanvas();
        QVERIFY(!h.canvas.compositionPending());
        QCOMPARE(h.canvas.composedGen(), gen + 2);
        QCOMPARE(h.canvas.composed().first().bounds.top(), 0.0);
    }

    // A second edit before the first one's composition lands: only the page as it now is
    // lands, and no frame shows the page between the two.
    void anEditBeforeTheLandingLeavesOnlyTheLast_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("another edit of them all") << QStringLiteral("paint");
        QTest::newRow("undo") << QStringLiteral("undo");
    }
    void anEditBeforeTheLandingLeavesOnlyTheLast()
    {
        QFETCH(QString, second);
        Harness h;
        QVERIFY(heavyPageShown(h));
        const int gen = h.canvas.composedGen();
        {
            tq::test::PoolHold hold(PageCanvas::compositionPool());
            moveAll(h.store, 0, 100);
            h.bridge->updateCanvas();
            QVERIFY(h.canvas.composingEdit());
            if (second == QStringLiteral("undo"))
                h.store.undo();
            else
                paintAll(h.store, Qt::red);
            h.bridge->updateCanvas();
            QVERIFY(h.canvas.composingEdit());
            // The first rows still show as before both edits.
            QVERIFY(near(h.canvas.renderFrame().pixelColor(h.view(QPointF(3, 3))), Qt::gray, 40));
        }
        QVERIFY(tq::test::waitUntil(
            [&] {
                QTest::qWait(0);
                // Every frame shows the page from before both edits, or as it now is.
                [&] {
                    const QImage frame = h.canvas.renderFrame();
                    const bool before = near(frame.pixelColor(h.view(QPointF(3, 3))), Qt::gray, 40);
                    const bool between = second == QStringLiteral("paint") && !before
                        && near(frame.pixelColor(h.view(QPointF(3, 103))), Qt::gray, 40);
                    QVERIFY(!between);
                }();
                return !h.canvas.compositionPending();
            },
            60000));
        QVERIFY(!QTest::currentTestFailed());
        // One composition landed, made for the page as it is.
        QCOMPARE(h.canvas.composedGen(), gen + 1);
        const QList<Drawable>& composed = h.canvas.composed();
        QCOMPARE(composed.size(), qsizetype(heavy));
        const double top = second == QStringLiteral("undo") ? 0 : 100;
        QCOMPARE(composed.first().bounds.top(), top);
        QCOMPARE(composed.first().layer().frame, h.store.page()->layers.first().frame);
        QCOMPARE(composed.last().layer().fills, h.store.page()->layers.last().fills);
        const QImage frame = sharpFrame(h);
        const QColor colour = second == QStringLiteral("undo") ? QColor(Qt::gray) : QColor(Qt::red);
        QVERIFY(near(frame.pixelColor(h.view(QPointF(3, top + 3))), colour, 40));
        QCOMPARE(h.canvas.contentBounds().top(), top);
    }

    // Two quick edits of a heavy page, the first one's work back before the second's: its
    // landing is dropped. It neither lands (the frames keep the page from before both
    // edits) nor waits on the main thread for the second one's work, which lands alone,
    // made for the page as it now is.
    void aDroppedCompositionNeverLands()
    {
        Harness h;
        QVERIFY(heavyPageShown(h));
        const int gen = h.canvas.composedGen();
        moveAll(h.store, 0, 100);
        h.bridge->updateCanvas();
        QVERIFY(h.canvas.composingEdit());
        // The first edit's work is done; its landing waits in the event queue.
        PageCanvas::compositionPool().waitForDone();
        auto held = std::make_unique<tq::test::PoolHold>(PageCanvas::compositionPool());
        paintAll(h.store, Qt::red);
        h.bridge->updateCanvas();
        QVERIFY(h.canvas.composingEdit());
        // Only against a hang: lets the second edit's work go after a while when the main
        // thread waits for it.
        std::atomic<bool> turned = false;
        std::atomic<bool> letGo = false;
        std::thread watch([&] {
            for (int i = 0; i < 200 && !turned.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!turned.load()) {
                letGo = true;
                held->release();
            }
        });
        QCoreApplication::sendPostedEvents(&h.canvas, QEvent::MetaCall);
        turned = true;
        watch.join();
        QVERIFY2(!letGo.load(), "the first edit's landing waited for the second's work");
        QVERIFY(h.canvas.compositionPending());
        QCOMPARE(h.canvas.composedGen(), gen);
        QVERIFY(near(h.canvas.renderFrame().pixelColor(h.view(QPointF(3, 3))), Qt::gray, 40));
        held.reset();
        QVERIFY(tq::test::waitUntil([&] { return !h.canvas.compositionPending(); }, 60000));
        QCOMPARE(h.canvas.composedGen(), gen + 1);
        QCOMPARE(h.canvas.composed().first().bounds.top(), 100.0);
        QCOMPARE(h.canvas.composed().last().layer().fills, h.store.page()->layers.last().fills);
    }

    // A page made light while an edit's composition is out is composed at once, and the
    // work for it as it was never lands.
    void aPageMadeLightWhileComposingIsComposedAtOnce()
    {
        Harness h;
        QVERIFY(heavyPageShown(h));
        const int kept = 100;
        {
            tq::test::PoolHold hold(PageCanvas::compositionPool());
            moveAll(h.store, 0, 100);
            h.bridge->updateCanvas();
            QVERIFY(h.canvas.composingEdit());
            h.store.mutatePage(QStringLiteral("Delete"), [kept](Page& page) {
                while (page.layers.size() > kept)
                    page.layers.removeAt(page.layers.size() - 1);
            });
            h.bridge->updateCanvas();
            QVERIFY(!h.canvas.compositionPending());
            QCOMPARE(h.canvas.composed().size(), qsizetype(kept));
        }
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(h.canvas.composed().size(), qsizetype(kept));
        QCOMPARE(h.canvas.composed().first().bounds.top(), 100.0);
        QCOMPARE(h.canvas.contentBounds().top(), 100.0);
    }

    // A click while an edit's composition is out acts on the page as edited: a square
    // moved away is no longer under the point it left, and is under the one it reached.
    void aClickWhileAnEditIsComposedActsOnTheEditedPage_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QString>("selects");
        QTest::newRow("where a square was") << QPointF(3, 3) << QString();
        QTest::newRow("where it went") << QPointF(3, 103) << QStringLiteral("G0");
        QTest::newRow("where another went") << QPointF(173, 103) << QStringLiteral("G17");
    }
    void aClickWhileAnEditIsComposedActsOnTheEditedPage()
    {
        QFETCH(QPointF, at);
        QFETCH(QString, selects);
        Harness h;
        QVERIFY(heavyPageShown(h));
        moveAll(h.store, 0, 100);
        h.bridge->updateCanvas();
        QVERIFY(h.canvas.composingEdit());
        h.click(at);
        QVERIFY(h.canvas.heldInput());
        QVERIFY(tq::test::waitUntil([&] { return !h.canvas.heldInput(); }, 60000));
        QVERIFY(!h.canvas.compositionPending());
        const QSet<QString> expected = selects.isEmpty() ? QSet<QString>() : QSet<QString>{h.id(selects)};
        QCOMPARE(h.store.selection(), expected);
    }

    // An edit that leaves few top-level layers but flattens many again (a group made of
    // every layer, its ungrouping, the deletion of every layer, the undo of each, a move of
    // the group holding them) is composed on the pool too, the frames showing the drawing
    // from before meanwhile; what lands is what flattening the page afresh gives.
    void manyLayersRegroupedOrDeletedAreComposedOnThePool_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("masked");
        for (const bool masked : {false, true}) {
            const QByteArray tail = masked ? ", the first square a mask" : "";
            QTest::newRow(QByteArray("group every layer" + tail).constData()) << QStringLiteral("group") << masked;
            QTest::newRow(QByteArray("ungroup them" + tail).constData()) << QStringLiteral("ungroup") << masked;
            QTest::newRow(QByteArray("undo the group" + tail).constData()) << QStringLiteral("undo group") << masked;
            QTest::newRow(QByteArray("undo the ungroup" + tail).constData()) << QStringLiteral("undo ungroup") << masked;
            QTest::newRow(QByteArray("move the group" + tail).constData()) << QStringLiteral("move group") << masked;
            QTest::newRow(QByteArray("delete every layer" + tail).constData()) << QStringLiteral("delete") << masked;
        }
    }
    void manyLayersRegroupedOrDeletedAreComposedOnThePool()
    {
        QFETCH(QString, edit);
        QFETCH(bool, masked);
        Harness h;
        h.canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.canvas));
        QList<Layer> layers = squares(heavy, Qt::gray, QStringLiteral("G"));
        if (masked)
            layers.first().isMask = true;
        h.store.adopt(windowfixtures::document({{QStringLiteral("Grey"), layers}}), {});
        QVERIFY(!sharpFrame(h).isNull());
        // The steps before the one looked at.
        const auto step = [&](const std::function<void()>& change) {
            change();
            h.settle();
        };
        const auto group = [&] {
            h.store.selectAll();
            h.store.groupSelection();
        };
        if (edit == QStringLiteral("ungroup") || edit == QStringLiteral("undo ungroup")
            || edit == QStringLiteral("undo group") || edit == QStringLiteral("move group"))
            step(group);
        if (edit == QStringLiteral("undo ungroup"))
            step([&] { h.store.ungroupSelection(); });
        if (edit == QStringLiteral("group")) {
            group();
        } else if (edit == QStringLiteral("ungroup")) {
            h.store.ungroupSelection();
        } else if (edit.startsWith(QStringLiteral("undo"))) {
            h.store.undo();
        } else if (edit == QStringLiteral("move group")) {
            h.store.nudge(0, 100);
        } else {
            h.store.selectAll();
            h.store.deleteSelection();
        }
        h.bridge->updateCanvas();
        QVERIFY(h.canvas.compositionPending());
        QVERIFY(h.canvas.composingEdit());
        h.settle();
        const LayerList& page = h.store.page()->layers;
        const QList<Drawable> expected = Compose::flatten(page);
        const QList<Drawable>& composed = h.canvas.composed();
        QCOMPARE(composed.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(&composed[i].layer(), &expected[i].layer());
            QCOMPARE(composed[i].transform, expected[i].transform);
            QCOMPARE(composed[i].bounds, expected[i].bounds);
            QCOMPARE(composed[i].opacity, expected[i].opacity);
            QCOMPARE(composed[i].clip.value_or(QPainterPath()), expected[i].clip.value_or(QPainterPath()));
        }
        // Without the selection's handles over the squares.
        h.store.setSelection({});
        h.settle();
        if (!masked && edit != QStringLiteral("move group"))
            QCOMPARE(showing(h, sharpFrame(h), Qt::gray), edit == QStringLiteral("delete") ? 0 : int(centres().size()));
    }

    // A canvas closed while its page's composition is out lets it go.
    void aCanvasClosedWhileComposingLetsItGo()
    {
        DocumentStore store;
        {
            auto canvas = std::make_unique<PageCanvas>();
            canvas->resize(400, 300);
            auto* bridge = new CanvasRepresentable(store, *canvas);
            store.adopt(twoHeavyPages(), {});
            bridge->updateCanvas();
            QVERIFY(canvas->compositionPending());
        }
        // The work lands with no canvas to take it.
        Workers::pool(Workers::Pool::compositions).waitForDone();
        tq::test::waitForDrawings();
        QTest::qWait(0);
        QVERIFY(store.page().has_value());
    }
};

TQ_TEST_MAIN(TestCanvasArrival)
#include "tst_canvasarrival.moc"
