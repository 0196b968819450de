/*
 * Drives the selection tool on the canvas and checks how clicks, drags and keys choose layers and
 * move, resize, rotate, distort or skew them. Each test opens a page through the shared Harness,
 * usually shown with showOneToOne so page units and view points coincide, and acts with click,
 * drag, press, move and release, calling settle() between gestures. Results are read from the
 * store's selection, the layers' frames and rotation, and the undo stack's count and top text. A
 * few checks query the canvas directly through layerHit, rotateCornerUnder or the static shape
 * helpers.
 */
#include "tests/canvas/CanvasFixtures.h"

#include <QUndoStack>

#include <cmath>

using namespace canvasfixtures;

namespace {

// Text of the step undo would revert now, which names the last committed gesture.
QString undoName(const Harness& h) { return h.store.undoManager().undoText(); }

// Absolute tolerance of 0.01 per coordinate, because resize results are fractional and match only
// to rounding.
bool near(QPointF a, QPointF b, double tolerance = 0.01)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// Compares two rects by their top-left and bottom-right corners using the point check above.
bool near(const QRectF& a, const QRectF& b, double tolerance = 0.01)
{
    return near(a.topLeft(), b.topLeft(), tolerance) && near(a.bottomRight(), b.bottomRight(), tolerance);
}

// An image layer with the given key and frame. It is named Picture like the rectangle built in its
// place, so h.layer("Picture") finds either kind.
Layer picture(const QString& key, const QRectF& frame)
{
    Layer layer(LayerKind::makeImage(key));
    layer.name = QStringLiteral("Picture");
    layer.frame = frame;
    return layer;
}

} // namespace

class TestCanvasSelect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Board, Outer and Inner are nested groups. A single click on the shape selects Outer, the
    // group directly inside Board, rather than the shape. A double-click enters Outer and selects
    // Inner, one level down. The click at (300, 250) is inside Board but outside Outer's span of
    // 20 to 220, and it leaves the entered group.
    void clickSelectsTheGroupAndDoubleClickEntersIt()
    {
        Harness h;
        Layer shape = rectangle(QRectF(10, 10, 50, 50), Qt::red, QStringLiteral("Shape"));
        Layer inner = framedGroup(QStringLiteral("Inner"), QRectF(10, 10, 100, 100), {shape});
        Layer outer = framedGroup(QStringLiteral("Outer"), QRectF(20, 20, 200, 200), {inner});
        Layer board = framedGroup(QStringLiteral("Board"), QRectF(0, 0, 400, 300), {outer}, true);
        h.open({board});
        showOneToOne(h);
        // The shape sits at page (0 + 20 + 10 + 10 ...) = (40, 40) to (90, 90).
        h.click(QPointF(60, 60));
        QCOMPARE(h.store.selection(), QSet<QString>{h.id(QStringLiteral("Outer"))});
        h.settle();
        h.doubleClick(QPointF(60, 60));
        QCOMPARE(h.canvas.enteredGroup(), std::optional<QString>(h.id(QStringLiteral("Outer"))));
        QCOMPARE(h.store.selection(), QSet<QString>{h.id(QStringLiteral("Inner"))});
        h.settle();
        // A click outside the entered group leaves it.
        h.click(QPointF(300, 250));
        QVERIFY(!h.canvas.enteredGroup());
    }

    // Shift on a press over B adds B to the selection, and the drag after it leaves B at (100, 0);
    // Shift-clicking A then removes A.
    void shiftClickTogglesWithoutMoving()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("A")),
                rectangle(QRectF(100, 0, 50, 50), Qt::blue, QStringLiteral("B"))});
        showOneToOne(h);
        h.click(QPointF(25, 25));
        h.settle();
        h.drag(QPointF(125, 25), QPointF(160, 60), Qt::ShiftModifier);
        QCOMPARE(h.store.selection(), (QSet<QString>{h.id(QStringLiteral("A")), h.id(QStringLiteral("B"))}));
        QCOMPARE(h.layer(QStringLiteral("B"))->frame.topLeft(), QPointF(100, 0));
        h.settle();
        h.click(QPointF(25, 25), Qt::ShiftModifier);
        QCOMPARE(h.store.selection(), QSet<QString>{h.id(QStringLiteral("B"))});
    }

    // Ctrl keeps the move free of snapping, so both selected layers shift by exactly the drag's
    // (20, 10) in one Move step.
    void plainClickOnASelectedLayerMovesTheWholeSelection()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("A")),
                rectangle(QRectF(300, 300, 50, 50), Qt::blue, QStringLiteral("B"))});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("A")), h.id(QStringLiteral("B"))});
        h.settle();
        h.drag(QPointF(25, 25), QPointF(45, 35), Qt::ControlModifier);
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.topLeft(), QPointF(20, 10));
        QCOMPARE(h.layer(QStringLiteral("B"))->frame.topLeft(), QPointF(320, 310));
        QCOMPARE(undoName(h), QStringLiteral("Move"));
    }

    // All three rectangles cover (50, 50). Each Ctrl+Shift click selects the next layer down from
    // the top, and after Bottom it wraps back to Top.
    void ctrlShiftClickCyclesThroughStackedShapes()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 100, 100), Qt::red, QStringLiteral("Bottom")),
                rectangle(QRectF(10, 10, 100, 100), Qt::green, QStringLiteral("Middle")),
                rectangle(QRectF(20, 20, 100, 100), Qt::blue, QStringLiteral("Top"))});
        showOneToOne(h);
        const Qt::KeyboardModifiers cycle = Qt::ControlModifier | Qt::ShiftModifier;
        const QStringList expected{QStringLiteral("Top"), QStringLiteral("Middle"), QStringLiteral("Bottom"),
                                   QStringLiteral("Top")};
        for (const QString& name : expected) {
            h.click(QPointF(50, 50), cycle);
            QCOMPARE(h.store.selection(), QSet<QString>{h.id(name)});
            h.settle();
        }
        // The cycling press moves nothing when released in place.
        QCOMPARE(h.layer(QStringLiteral("Top"))->frame.topLeft(), QPointF(20, 20));
    }

    void moveSnapsUnlessCtrlIsHeld_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<double>("left");
        QTest::newRow("snaps to the neighbour's left edge") << int(Qt::NoModifier) << 200.0;
        QTest::newRow("Ctrl moves freely") << int(Qt::ControlModifier) << 197.0;
    }

    // The drag moves by (197, 303), so Moved's corner would land at (197, 303). Without Ctrl the
    // left edge snaps to 200; the y stays 303 in both rows, and no snap guides remain after the
    // release.
    void moveSnapsUnlessCtrlIsHeld()
    {
        QFETCH(int, modifiers);
        QFETCH(double, left);
        Harness h;
        h.open({rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("Moved")),
                rectangle(QRectF(200, 120, 60, 60), Qt::blue, QStringLiteral("Neighbour"))});
        showOneToOne(h);
        // 197 is 3 units (3 view points) from the neighbour's left edge at 200; the y
        // position stays far from any edge.
        h.drag(QPointF(25, 25), QPointF(222, 328), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(h.layer(QStringLiteral("Moved"))->frame.topLeft(), QPointF(left, 303));
        QCOMPARE(undoName(h), QStringLiteral("Move"));
        QVERIFY(h.canvas.snapGuides().isEmpty());
    }

    void marqueeNeedsMoreThanTwoUnitsEachWay_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("selects");
        QTest::newRow("2 x 10") << QSizeF(2, 10) << false;
        QTest::newRow("10 x 2") << QSizeF(10, 2) << false;
        QTest::newRow("3 x 3") << QSizeF(3, 3) << true;
    }

    // From (51.5, 51.5), dragging back by the row's size always reaches into A's 0 to 50 square;
    // for example, 2 x 10 spans x 49.5 to 51.5. So only the size decides: a side of 2 units
    // selects nothing, while 3 x 3 selects A.
    void marqueeNeedsMoreThanTwoUnitsEachWay()
    {
        QFETCH(QSizeF, size);
        QFETCH(bool, selects);
        Harness h;
        h.open({rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("A"))});
        // At scale 4 the hit slop is 1 unit: a press 1.5 units off the corner hits nothing.
        h.canvas.setViewport(QPointF(0, 0), 4);
        const QPointF start(51.5, 51.5);
        h.drag(start, start - QPointF(size.width(), size.height()));
        QCOMPARE(h.store.selection().contains(h.id(QStringLiteral("A"))), selects);
    }

    // A click selects A first, and the drag then starts on the east handle at (100, 25). Moving 50
    // right widens A to 150, the 10-unit move down is ignored, and the left edge stays at 0.
    void eastHandleScalesOneAxisAnchoredLeft()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 100, 50), Qt::red, QStringLiteral("A"))});
        showOneToOne(h);
        h.click(QPointF(50, 25));
        h.settle();
        h.drag(QPointF(100, 25), QPointF(150, 35));
        QVERIFY(near(h.layer(QStringLiteral("A"))->frame, QRectF(0, 0, 150, 50)));
        QCOMPARE(undoName(h), QStringLiteral("Resize"));
    }

    void cornerResizeFollowsTheRatioLock_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QSizeF>("size");
        // Shift flips the ratio lock: locked rows keep 2 : 1 only without Shift, free rows only
        // with it.
        QTest::newRow("ratio locked") << true << int(Qt::NoModifier) << QSizeF(200, 100);
        QTest::newRow("ratio locked with Shift") << true << int(Qt::ShiftModifier) << QSizeF(200, 75);
        QTest::newRow("free") << false << int(Qt::NoModifier) << QSizeF(200, 75);
        QTest::newRow("free with Shift") << false << int(Qt::ShiftModifier) << QSizeF(200, 100);
    }

    // The south-east corner goes from (100, 50) to (200, 75). When the ratio is kept, the height
    // follows the width's factor of 2 to 100; when free, it follows the pointer to 75.
    void cornerResizeFollowsTheRatioLock()
    {
        QFETCH(bool, locked);
        QFETCH(int, modifiers);
        QFETCH(QSizeF, size);
        Harness h;
        Layer layer = rectangle(QRectF(0, 0, 100, 50), Qt::red, QStringLiteral("A"));
        layer.lockRatio = locked;
        h.open({layer});
        showOneToOne(h);
        h.click(QPointF(50, 25));
        h.settle();
        // Twice as wide, 1.5 times as tall.
        h.drag(QPointF(100, 50), QPointF(200, 75), Qt::KeyboardModifiers(modifiers));
        QVERIFY(near(h.layer(QStringLiteral("A"))->frame, QRectF(QPointF(0, 0), size)));
    }

    // Pressing the north-west handle and moving to (150, 20) would scale x by (100 - 150) / 100 =
    // -0.5, which stops at 0.01, and y by (50 - 20) / 50 = 0.6. With the south-east corner (100,
    // 50) held, the frame becomes 1 wide from x 99 and 30 tall from y 20.
    void northWestPastTheAnchorStopsAtOnePercent()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 100, 50), Qt::red, QStringLiteral("A"))});
        showOneToOne(h);
        h.click(QPointF(50, 25));
        h.settle();
        h.press(QPointF(0, 0));
        h.move(QPointF(150, 20));
        QVERIFY(near(QPointF(h.canvas.resizeScale().width(), h.canvas.resizeScale().height()), QPointF(0.01, 0.6)));
        h.release(QPointF(150, 20));
        QVERIFY(near(h.layer(QStringLiteral("A"))->frame, QRectF(99, 20, 1, 30)));
    }

    void rotationWithShiftSnapsTo15Degrees_data()
    {
        QTest::addColumn<double>("turn");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<QPointF>("zone");
        // 14 view points off the south-east, north-west and south-west corners.
        const QPointF se(110, 60), nw(-10, -10), sw(-10, 60);
        // With Shift the angle rounds to the nearest multiple of 15: 22 gives 15, 23 gives 30, and
        // 50 gives 45.
        QTest::newRow("22 with Shift") << 22.0 << int(Qt::ShiftModifier) << 15.0 << se;
        QTest::newRow("23 with Shift") << 23.0 << int(Qt::ShiftModifier) << 30.0 << se;
        QTest::newRow("23 free") << 23.0 << int(Qt::NoModifier) << 23.0 << se;
        // Turns that carry the pointer across the left of the centre, both ways.
        QTest::newRow("40 across the left") << 40.0 << int(Qt::NoModifier) << 40.0 << nw;
        QTest::newRow("-40 across the left") << -40.0 << int(Qt::NoModifier) << -40.0 << sw;
        QTest::newRow("50 across the left with Shift") << 50.0 << int(Qt::ShiftModifier) << 45.0 << nw;
    }

    // The pointer starts in a rotate zone and turns about A's centre (50, 25), first by half the
    // turn and then by the whole turn. A 40-degree turn is thus followed in two steps rather than
    // one jump, and the release commits one Rotate step.
    void rotationWithShiftSnapsTo15Degrees()
    {
        QFETCH(double, turn);
        QFETCH(int, modifiers);
        QFETCH(double, rotation);
        QFETCH(QPointF, zone);
        Harness h;
        h.open({rectangle(QRectF(0, 0, 100, 50), Qt::red, QStringLiteral("A"))});
        showOneToOne(h);
        h.click(QPointF(50, 25));
        h.settle();
        const QPointF centre(50, 25);
        // Confirms the start point is in a rotate zone first, so a failure here is not taken for a
        // wrong angle.
        QVERIFY(h.canvas.rotateCornerUnder(zone));
        h.press(zone);
        h.move(turned(zone, centre, turn / 2), Qt::KeyboardModifiers(modifiers));
        h.move(turned(zone, centre, turn), Qt::KeyboardModifiers(modifiers));
        h.release(turned(zone, centre, turn), Qt::KeyboardModifiers(modifiers));
        // Pointer positions are whole view points: a free angle is near, a snapped one exact.
        QVERIFY(std::abs(h.layer(QStringLiteral("A"))->rotation - rotation) < (modifiers ? 0.01 : 0.6));
        QCOMPARE(undoName(h), QStringLiteral("Rotate"));
    }

    // A click in the south-east rotate zone with no move adds no undo step and leaves rotation at
    // 0.
    void rotationWithoutMovementRegistersNothing()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 100, 50), Qt::red, QStringLiteral("A"))});
        showOneToOne(h);
        h.click(QPointF(50, 25));
        h.settle();
        const int steps = h.store.undoManager().count();
        h.click(QPointF(110, 60));
        QCOMPARE(h.store.undoManager().count(), steps);
        QCOMPARE(h.layer(QStringLiteral("A"))->rotation, 0.0);
    }

    void rotateZoneBoundsAreInViewPoints_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("distance"); // page units right of the south-east corner
        QTest::addColumn<bool>("inZone");
        // Distances run right of the south-east corner (100, 50). At scale 1, 7 units falls short
        // of the zone, 21 is inside and 21.5 is past it. At scale 0.5 the same 21 and 21.5 view
        // points are 42 and 43 units, so the bounds follow the view, not the page.
        QTest::newRow("7 view points: not yet") << 1.0 << 7.0 << false;
        QTest::newRow("21 view points") << 1.0 << 21.0 << true;
        QTest::newRow("21.5 view points: past it") << 1.0 << 21.5 << false;
        QTest::newRow("scale 0.5: 42 units") << 0.5 << 42.0 << true;
        QTest::newRow("scale 0.5: 43 units") << 0.5 << 43.0 << false;
    }

    void rotateZoneBoundsAreInViewPoints()
    {
        QFETCH(double, scale);
        QFETCH(double, distance);
        QFETCH(bool, inZone);
        Harness h;
        h.open({rectangle(QRectF(0, 0, 100, 50), Qt::red, QStringLiteral("A"))});
        h.canvas.setViewport(QPointF(-100, -100), scale);
        // Selects A through the store and asks rotateCornerUnder directly, so no gesture is
        // involved.
        h.store.select(h.id(QStringLiteral("A")), false);
        h.settle();
        QCOMPARE(bool(h.canvas.rotateCornerUnder(QPointF(100 + distance, 50))), inZone);
    }

    void ctrlDragDistortsPerspectivesOrSkews_data()
    {
        QTest::addColumn<bool>("isPicture");
        QTest::addColumn<QPointF>("handle");
        QTest::addColumn<QString>("step");
        // Ctrl on a handle picks the step by layer kind and handle: a picture's corner distorts
        // while its side still resizes, and a path's corner sets perspective while its side skews.
        QTest::newRow("picture corner distorts") << true << QPointF(100, 50) << QStringLiteral("Distort");
        QTest::newRow("path corner: perspective") << false << QPointF(100, 50) << QStringLiteral("Perspective");
        QTest::newRow("path side skews") << false << QPointF(100, 25) << QStringLiteral("Skew");
        QTest::newRow("picture side resizes") << true << QPointF(100, 25) << QStringLiteral("Resize");
    }

    void ctrlDragDistortsPerspectivesOrSkews()
    {
        QFETCH(bool, isPicture);
        QFETCH(QPointF, handle);
        QFETCH(QString, step);
        Harness h;
        // A 20 x 10 green PNG shown in a 100 x 50 frame, adopted under a key built from its byte
        // size.
        const QByteArray png = tq::test::solidPng(20, 10, Qt::green);
        const QString key = QStringLiteral("images/1-%1.png").arg(png.size());
        h.store.adopt(windowfixtures::document({{QStringLiteral("Page 1"),
                                                 {isPicture ? picture(key, QRectF(0, 0, 100, 50))
                                                            : rectangle(QRectF(0, 0, 100, 50), Qt::red,
                                                                        QStringLiteral("Picture"))}}}),
                      {{key, png}});
        h.canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.canvas));
        h.settle();
        showOneToOne(h);
        h.click(QPointF(50, 25));
        h.settle();
        const int steps = h.store.undoManager().count();
        h.drag(handle, handle + QPointF(20, 10), Qt::ControlModifier, 5);
        // The drag's events fold into one step, which the release closes.
        QCOMPARE(h.store.undoManager().count(), steps + 1);
        QCOMPARE(undoName(h), step);
        const Layer* layer = h.layer(QStringLiteral("Picture"));
        // Index 2 is the south-east corner, stored in fractions of the frame: (100 + 20) / 100 =
        // 1.2 and (50 + 10) / 50 = 1.2.
        if (step == QStringLiteral("Distort"))
            QVERIFY(near(layer->distortion.value(2), QPointF(1.2, 1.2)));
        if (step == QStringLiteral("Skew"))
            QVERIFY(layer->skewY != 0);
        h.settle();
        if (step == QStringLiteral("Distort")) {
            // The picture's frame stays: the same corner starts a second, separate step.
            h.drag(handle, handle + QPointF(30, 20), Qt::ControlModifier, 2);
            QCOMPARE(h.store.undoManager().count(), steps + 2);
        }
    }

    // With two layers selected, Ctrl on their shared south-east corner (100, 50) gives a plain
    // Resize rather than a distortion.
    void ctrlCornerDragWithTwoSelectedResizes()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("A")),
                rectangle(QRectF(50, 0, 50, 50), Qt::blue, QStringLiteral("B"))});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("A")), h.id(QStringLiteral("B"))});
        h.settle();
        h.drag(QPointF(100, 50), QPointF(200, 100), Qt::ControlModifier);
        QCOMPARE(undoName(h), QStringLiteral("Resize"));
    }

    // A Ctrl drag on Free moves it down 100 with no snap, while Locked stays at the origin even
    // though it is selected.
    void lockedLayersAreNeverTransformed()
    {
        Harness h;
        Layer locked = rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("Locked"));
        locked.locked = true;
        h.open({locked, rectangle(QRectF(100, 0, 50, 50), Qt::blue, QStringLiteral("Free"))});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("Locked")), h.id(QStringLiteral("Free"))});
        h.settle();
        h.drag(QPointF(125, 25), QPointF(125, 125), Qt::ControlModifier);
        QCOMPARE(h.layer(QStringLiteral("Free"))->frame.topLeft(), QPointF(100, 100));
        QCOMPARE(h.layer(QStringLiteral("Locked"))->frame.topLeft(), QPointF(0, 0));

        // All locked: no handles, no rotate zones; a press there is no resize.
        h.store.setSelection({h.id(QStringLiteral("Locked"))});
        h.settle();
        const int steps = h.store.undoManager().count();
        // (50, 50) is Locked's south-east handle and (60, 60) lies 10 units off it each way, where
        // a rotate zone would be; neither drag changes the frame or adds a step.
        h.drag(QPointF(50, 50), QPointF(90, 90));
        h.drag(QPointF(60, 60), QPointF(60, 90));
        QCOMPARE(h.layer(QStringLiteral("Locked"))->frame, QRectF(0, 0, 50, 50));
        QCOMPARE(h.store.undoManager().count(), steps);
    }

    // The locked group lies above Under and covers the same square, yet the hit at (50, 50) passes
    // through it to Under. Once Under is hidden through a Hide edit, nothing is hit there.
    void hiddenAndLockedGroupsAreNotHit()
    {
        Harness h;
        Layer under = rectangle(QRectF(0, 0, 100, 100), Qt::red, QStringLiteral("Under"));
        Layer inLocked = rectangle(QRectF(0, 0, 100, 100), Qt::blue, QStringLiteral("InLocked"));
        Layer lockedGroup = framedGroup(QStringLiteral("LockedGroup"), QRectF(0, 0, 100, 100), {inLocked});
        lockedGroup.locked = true;
        h.open({under, lockedGroup});
        QCOMPARE(h.canvas.layerHit(QPointF(50, 50))->name, QStringLiteral("Under"));
        h.store.edit({h.id(QStringLiteral("Under"))}, QStringLiteral("Hide"), std::nullopt,
                     [](Layer& layer) { layer.visible = false; });
        h.settle();
        QVERIFY(!h.canvas.layerHit(QPointF(50, 50)));
    }

    // Clipped fills the group but shows only inside the 50 x 50 mask. At (25, 25) it is hit; at
    // (150, 150) the hit passes it and lands on Under.
    void clipOutsideAMaskMissesTheClippedLayers()
    {
        Harness h;
        Layer under = rectangle(QRectF(0, 0, 200, 200), Qt::red, QStringLiteral("Under"));
        Layer mask = rectangle(QRectF(0, 0, 50, 50), Qt::white, QStringLiteral("Mask"));
        mask.isMask = true;
        Layer clipped = rectangle(QRectF(0, 0, 200, 200), Qt::blue, QStringLiteral("Clipped"));
        h.open({under, framedGroup(QStringLiteral("G"), QRectF(0, 0, 200, 200), {mask, clipped})});
        QCOMPARE(h.canvas.layerHit(QPointF(25, 25))->name, QStringLiteral("Clipped"));
        QCOMPARE(h.canvas.layerHit(QPointF(150, 150))->name, QStringLiteral("Under"));
    }

    // Escape during a drag zeroes the drag offset; the release after it must neither move A nor
    // add an undo step.
    void escapeCancelsAMove()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("A"))});
        showOneToOne(h);
        const int steps = h.store.undoManager().count();
        h.press(QPointF(25, 25));
        h.move(QPointF(80, 80));
        QVERIFY(!h.canvas.dragOffset().isNull());
        QTest::keyClick(&h.canvas, Qt::Key_Escape);
        QVERIFY(h.canvas.dragOffset().isNull());
        h.release(QPointF(80, 80));
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.topLeft(), QPointF(0, 0));
        QCOMPARE(h.store.undoManager().count(), steps);
    }

    void shapeDraftReportsTheShiftSquare()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("A"))});
        // shapeRect from (10, 10) to (40, 0) with the square flag gives a 30 x 30 square that
        // keeps the pointer's upward direction, so its top is 10 - 30 = -20. A press with no
        // movement gives an empty rect at the press point.
        QCOMPARE(PageCanvas::shapeRect(QPointF(10, 10), QPointF(40, 0), true), QRectF(10, -20, 30, 30));
        QCOMPARE(PageCanvas::shapeRect(QPointF(10, 10), QPointF(10, 10), false), QRectF(10, 10, 0, 0));
        // constrained puts (10, 9), taken from the origin, onto the diagonal at their mean (9.5,
        // 9.5), and leaves (-3, 0) on the horizontal.
        QCOMPARE(PageCanvas::constrained(QPointF(10, 9), QPointF(0, 0)), QPointF(9.5, 9.5));
        QCOMPARE(PageCanvas::constrained(QPointF(-3, 0), QPointF(0, 0)), QPointF(-3, 0));
    }
};

TQ_TEST_MAIN(TestCanvasSelect)
#include "tst_canvasselect.moc"
