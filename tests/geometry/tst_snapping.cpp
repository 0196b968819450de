/*
 * Checks Snapping::snap, which shifts a moving rectangle so that one of its edge or centre lines
 * meets a target's within a tolerance and reports guide lines for the match. It also checks the
 * Minimap helpers that decide whether a minimap is needed and that map content and view into it.
 * Each test calls these static functions directly with fixed rectangles and expected numbers.
 */
#include "core/geometry/Minimap.h"
#include "core/geometry/Snapping.h"
#include "tests/support/TestSupport.h"

class TestSnapping : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void snapsToNearestEdge_data();
    void snapsToNearestEdge();
    void guidesSpanRectAndTarget();
    void guidesOnBothAxesSpanTheMovedBox();
    void nothingWithinTolerance();
    void minimapNeeded_data();
    void minimapNeeded();
    void minimapFitsBothRectangles();
};

void TestSnapping::snapsToNearestEdge_data()
{
    QTest::addColumn<QRectF>("moving");
    QTest::addColumn<QPointF>("offset");
    // Target (100, 100, 50, 50): edges x 100, 125, 150 and y 100, 125, 150.
    QTest::newRow("left to left") << QRectF(103, 0, 10, 10) << QPointF(-3, 0);
    QTest::newRow("right to left") << QRectF(75, 0, 20, 20) << QPointF(5, 0);
    // The centre 124 is 1 from the target centre 125, closer than any other pairing.
    QTest::newRow("centre to centre") << QRectF(114, 300, 20, 20) << QPointF(1, 0);
    QTest::newRow("nearest wins") << QRectF(146, 97, 10, 10) << QPointF(-1, -2);
    // A gap of exactly the tolerance, 157 to 150, still snaps.
    QTest::newRow("exactly at tolerance") << QRectF(157, 0, 10, 10) << QPointF(-7, 0);
}

void TestSnapping::snapsToNearestEdge()
{
    QFETCH(QRectF, moving);
    QFETCH(QPointF, offset);
    const Snapping::Result result = Snapping::snap(moving, {QRectF(100, 100, 50, 50)}, 7);
    QCOMPARE(result.offset, offset);
}

void TestSnapping::guidesSpanRectAndTarget()
{
    // The left edge 102 snaps to 100, and the vertical guide at x = 100 spans from the target's
    // top, 100, to the moving box's bottom, 320.
    const Snapping::Result result = Snapping::snap(QRectF(102, 300, 20, 20), {QRectF(100, 100, 50, 50)}, 7);
    QCOMPARE(result.offset, QPointF(-2, 0));
    QCOMPARE(result.guides.size(), 1);
    const Snapping::Guide guide = result.guides.first();
    QVERIFY(guide.vertical);
    QCOMPARE(guide.position, 100.0);
    QCOMPARE(guide.start, 100.0);
    QCOMPARE(guide.end, 320.0);
}

// Snapped on both axes: each guide spans the box where it lands after both corrections.
void TestSnapping::guidesOnBothAxesSpanTheMovedBox()
{
    const Snapping::Result result = Snapping::snap(QRectF(152, 147, 20, 20), {QRectF(100, 100, 50, 50)}, 7);
    // x 152 snaps to 150 and y 147 snaps to 150, so the box lands at (150, 150, 20, 20) and each
    // guide runs from the target's near edge, 100, to the moved box's far edge, 170.
    QCOMPARE(result.offset, QPointF(-2, 3));
    QCOMPARE(result.guides.size(), 2);
    // The guides may come in either order, so each one is picked out by its vertical flag.
    const bool verticalFirst = result.guides.first().vertical;
    const Snapping::Guide vertical = result.guides.at(verticalFirst ? 0 : 1);
    const Snapping::Guide horizontal = result.guides.at(verticalFirst ? 1 : 0);
    QVERIFY(vertical.vertical);
    QVERIFY(!horizontal.vertical);
    QCOMPARE(vertical, (Snapping::Guide{true, 150, 100, 170}));
    QCOMPARE(horizontal, (Snapping::Guide{false, 150, 100, 170}));
}

void TestSnapping::nothingWithinTolerance()
{
    const Snapping::Result result = Snapping::snap(QRectF(0, 0, 10, 10), {QRectF(100, 100, 50, 50)}, 7);
    QCOMPARE(result.offset, QPointF(0, 0));
    QVERIFY(result.guides.isEmpty());
    // With no targets there is nothing to snap to and no guide.
    QVERIFY(Snapping::snap(QRectF(0, 0, 10, 10), {}, 7).guides.isEmpty());
}

void TestSnapping::minimapNeeded_data()
{
    QTest::addColumn<QRectF>("content");
    QTest::addColumn<QRectF>("visible");
    QTest::addColumn<bool>("needed");
    QTest::newRow("all in view") << QRectF(10, 10, 50, 50) << QRectF(0, 0, 100, 100) << false;
    QTest::newRow("partly outside") << QRectF(10, 10, 200, 50) << QRectF(0, 0, 100, 100) << true;
    // A null content rectangle never needs a minimap.
    QTest::newRow("no content") << QRectF() << QRectF(0, 0, 100, 100) << false;
}

void TestSnapping::minimapNeeded()
{
    QFETCH(QRectF, content);
    QFETCH(QRectF, visible);
    QFETCH(bool, needed);
    QCOMPARE(Minimap::isNeeded(content, visible), needed);
}

void TestSnapping::minimapFitsBothRectangles()
{
    const QRectF content(0, 0, 1000, 500);
    const QRectF visible(800, 100, 400, 300);
    // The union of content and view is (0, 0, 1200, 500); a 160 x 120 map less a 10 margin on each
    // side leaves 140 x 100, and 140 / 1200 is the smaller scale, so the width fills 140 and the
    // 58.3 tall result is centred at y = 60.
    const QTransform t = Minimap::transform(content, visible, QSizeF(160, 120), 10);
    QVERIFY(t.isInvertible());
    const QRectF whole = t.mapRect(content.united(visible));
    QVERIFY(whole.left() >= 10 - 1e-9 && whole.right() <= 150 + 1e-9);
    QVERIFY(whole.top() >= 10 - 1e-9 && whole.bottom() <= 110 + 1e-9);
    QVERIFY(qAbs(whole.width() - 140) < 1e-9); // the wider side fills the room
    QVERIFY(qAbs(whole.center().y() - 60) < 1e-9);
    // Empty content with a zero-size view must still give an invertible transform.
    QVERIFY(Minimap::transform(QRectF(), QRectF(5, 5, 0, 0), QSizeF(160, 120), 10).isInvertible());
}

TQ_TEST_MAIN(TestSnapping)
#include "tst_snapping.moc"
