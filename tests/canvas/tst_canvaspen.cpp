/*
 * Checks the canvas's path tools: drawing with the pen (closing, Escape, Shift snapping), editing
 * the points of a selected path after Return (marquee deletion, inserting or bending on a segment,
 * point types, align requests, hit tolerance, dragging and nudging) and the scissors that cut a
 * path. Local helpers build a path layer from page points, open the page 1:1 with page (0, 0) at
 * view (100, 100), and read anchors back in page units, so every expectation is written in page
 * coordinates. Results are read from the store's layers, selection and point selection, and from
 * the undo stack's count and top text, which names the last command.
 */
#include "tests/canvas/CanvasFixtures.h"

#include <QUndoStack>

#include <cmath>

using namespace canvasfixtures;

namespace {

// A path layer through the points (page units, its frame at the points' box).
Layer polyline(const QString& name, const QList<QPointF>& points, bool closed)
{
    QRectF box;
    for (const QPointF& p : points)
        box = box.isNull() ? QRectF(p, QSizeF(0, 0)) : box.united(QRectF(p, QSizeF(0, 0)));
    VectorPath path;
    for (const QPointF& p : points)
        path.points.append(VectorPoint::corner(p - box.topLeft()));
    path.closed = closed;
    Layer layer(LayerKind::makePath(path));
    layer.name = name;
    layer.frame = box;
    layer.borders = {Border{Color::black(), 1, BorderPosition::Center, {}}};
    return layer;
}

// Corners in page units; at 1:1 with origin (-100, -100) they sit at view (100, 100) to (200,
// 200). Index 2 is the corner (100, 100).
const QList<QPointF> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};

// Opens the layers 1:1 (page (0, 0) at view (100, 100)), selects the named path
// and enters point editing with Return.
void editing(Harness& h, const QList<Layer>& layers, const QString& name)
{
    h.open(layers);
    h.canvas.setViewport(QPointF(-100, -100), 1);
    h.store.select(h.id(name), false);
    h.settle();
    // Return on a selected path enters point editing; a non-null editPath() proves it did.
    QTest::keyClick(&h.canvas, Qt::Key_Return);
    QVERIFY(h.canvas.editPath());
}

// An empty page shown 1:1 with the pen chosen.
void penOnAnEmptyPage(Harness& h)
{
    h.open({});
    h.canvas.setViewport(QPointF(-100, -100), 1);
    h.store.setTool(DocumentStore::Tool::pen);
    h.settle();
}

// The text of the top undo step, i.e. the name of the last command pushed.
QString undoName(const Harness& h) { return h.store.undoManager().undoText(); }

QList<QPointF> pagePoints(const Layer& layer)
{
    QList<QPointF> points;
    for (const VectorPoint& p : layer.kind.path.points)
        points.append(p.anchor + layer.frame.topLeft());
    return points;
}

// The tolerance applies to each axis on its own, not to the distance between the points.
bool near(QPointF a, QPointF b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

} // namespace

class TestCanvasPen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void penClosesOnTheFirstPointOnlyWithTwoOrMore()
    {
        Harness h;
        penOnAnEmptyPage(h);
        h.click(QPointF(0, 0));
        h.click(QPointF(3, 3)); // near the first point, but only one is placed
        // The two points are (0, 0) and (3, 3); a click near the first point closes the path only
        // once at least two points exist.
        QCOMPARE(h.canvas.penPoints().size(), 2);
        h.click(QPointF(80, 60));
        h.click(QPointF(2, -2)); // closes
        h.settle();
        // Closing the path also hands back the select tool.
        QCOMPARE(h.store.tool(), DocumentStore::Tool::select);
        QCOMPARE(h.store.page()->layers.size(), 1);
        const Layer& drawn = h.store.page()->layers.first();
        QVERIFY(drawn.kind.path.closed);
        // The closing click adds no point: the path keeps (0, 0), (3, 3) and (80, 60).
        QCOMPARE(drawn.kind.path.pointCount(), 3);
        QCOMPARE(undoName(h), QStringLiteral("Draw Path"));
    }

    void penEscapeDiscardsOneAndKeepsThree_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("layers");
        // A single point is dropped on Escape, while three points stay as an open path.
        QTest::newRow("one point") << 1 << 0;
        QTest::newRow("three points") << 3 << 1;
    }

    void penEscapeDiscardsOneAndKeepsThree()
    {
        QFETCH(int, count);
        QFETCH(int, layers);
        Harness h;
        penOnAnEmptyPage(h);
        for (int i = 0; i < count; ++i)
            h.click(QPointF(40 * i, 30 * (i % 2)));
        QTest::keyClick(&h.canvas, Qt::Key_Escape);
        h.settle();
        QCOMPARE(h.store.page()->layers.size(), layers);
        QCOMPARE(h.store.tool(), DocumentStore::Tool::select);
        QVERIFY(h.canvas.penPoints().isEmpty());
        if (layers) {
            QVERIFY(!h.store.page()->layers.first().kind.path.closed);
            QCOMPARE(h.store.page()->layers.first().kind.path.pointCount(), 3);
        }
    }

    void penShiftKeeps45Degrees()
    {
        Harness h;
        penOnAnEmptyPage(h);
        h.click(QPointF(0, 0));
        h.click(QPointF(10, 9), Qt::ShiftModifier);
        // Shift snaps the second point onto the 45-degree line through the first: (10, 9)
        // projected onto the diagonal gives ((10 + 9) / 2, (10 + 9) / 2) = (9.5, 9.5).
        QVERIFY(near(h.canvas.penPoints().last().anchor, QPointF(9.5, 9.5)));
    }

    void deleteKeepsTwoPointsThenFallsThrough()
    {
        Harness h;
        editing(h, {polyline(QStringLiteral("Square"), square, true)}, QStringLiteral("Square"));
        // A point marquee around all four points.
        h.drag(QPointF(-30, -30), QPointF(130, 130));
        QCOMPARE(h.canvas.selectedPoints().size(), 4);
        // The canvas and the store agree on which indices are selected.
        QCOMPARE(h.store.selectedPoints(), (QSet<int>{0, 1, 2, 3}));
        QTest::keyClick(&h.canvas, Qt::Key_Backspace);
        h.settle();
        QCOMPARE(undoName(h), QStringLiteral("Delete Points"));
        // Deleting all four selected points leaves two: a path is not cut below two points.
        QCOMPARE(h.layer(QStringLiteral("Square"))->kind.path.pointCount(), 2);

        // Two points left: none can go, so Delete removes the layer.
        h.drag(QPointF(-30, -30), QPointF(130, 130));
        QCOMPARE(h.canvas.selectedPoints().size(), 2);
        QTest::keyClick(&h.canvas, Qt::Key_Delete);
        h.settle();
        // With no point removable, the key deletes the whole layer instead.
        QVERIFY(!h.layer(QStringLiteral("Square")));
    }

    void segmentPressInsertsOrBends_data()
    {
        QTest::addColumn<double>("dragBy");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("points");
        // The drag distance decides: 3 view points still count as a press and insert a point,
        // while 4 bend the segment and keep the four points.
        QTest::newRow("3 view points inserts") << 3.0 << QStringLiteral("Add Point") << 5;
        QTest::newRow("4 view points bends") << 4.0 << QStringLiteral("Bend Curve") << 4;
    }

    void segmentPressInsertsOrBends()
    {
        QFETCH(double, dragBy);
        QFETCH(QString, step);
        QFETCH(int, points);
        Harness h;
        editing(h, {polyline(QStringLiteral("Square"), square, true)}, QStringLiteral("Square"));
        // Presses page (30, 0) on the top segment and drags straight up by dragBy, which at scale
        // 1 is also the view distance.
        h.drag(QPointF(30, 0), QPointF(30, -dragBy), {}, 1);
        h.settle();
        QCOMPARE(undoName(h), step);
        QCOMPARE(h.layer(QStringLiteral("Square"))->kind.path.pointCount(), points);
    }

    void shiftPressInsertsInTheMiddle()
    {
        Harness h;
        editing(h, {polyline(QStringLiteral("Square"), square, true)}, QStringLiteral("Square"));
        h.click(QPointF(20, 1), Qt::ShiftModifier);
        h.settle();
        QCOMPARE(undoName(h), QStringLiteral("Add Point"));
        const QList<QPointF> points = pagePoints(*h.layer(QStringLiteral("Square")));
        QCOMPARE(points.size(), 5);
        // The new point lands at (50, 0), the midpoint of the segment from (0, 0) to (100, 0), not
        // at the pressed (20, 1).
        QVERIFY(std::any_of(points.begin(), points.end(), [](QPointF p) { return near(p, QPointF(50, 0)); }));
    }

    void doubleClickAndKeysChangeThePointType()
    {
        Harness h;
        editing(h, {polyline(QStringLiteral("Square"), square, true)}, QStringLiteral("Square"));
        // Double-clicking the corner at (100, 100), point 2, makes it Mirrored and makes it the
        // touched point that the digit keys act on.
        h.doubleClick(QPointF(100, 100));
        h.settle();
        QCOMPARE(undoName(h), QStringLiteral("Change Point Type"));
        QCOMPARE(h.layer(QStringLiteral("Square"))->pointModes.value(2), CurveMode::Mirrored);
        QCOMPARE(h.store.editingPoint(), std::optional(DocumentStore::EditingPoint{2, CurveMode::Mirrored}));

        QTest::keyClick(&h.canvas, Qt::Key_3);
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("Square"))->pointModes.value(2), CurveMode::Aligned);
        QTest::keyClick(&h.canvas, Qt::Key_1);
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("Square"))->pointModes.value(2), CurveMode::Straight);

        // Without a touched point the digits are not the canvas's.
        QTest::keyClick(&h.canvas, Qt::Key_Escape);
        const int steps = h.store.undoManager().count();
        QTest::keyClick(&h.canvas, Qt::Key_2);
        QCOMPARE(h.store.undoManager().count(), steps);
    }

    void alignRequestsNeedTwoPointsThatMove()
    {
        Harness h;
        editing(h, {polyline(QStringLiteral("Square"), square, true)}, QStringLiteral("Square"));
        const int steps = h.store.undoManager().count();
        h.click(QPointF(0, 0));
        // Only one point is selected, so the request is ignored; qWait gives any late handling
        // time to show up before the count is checked.
        h.store.setAlignPointsRequest(DocumentStore::AlignPointsRequest{1, AlignEdge::Right});
        h.settle();
        QTest::qWait(10);
        QCOMPARE(h.store.undoManager().count(), steps);

        // (0, 0) and (0, 100) already share their left edge.
        h.click(QPointF(0, 100), Qt::ShiftModifier);
        QCOMPARE(h.canvas.selectedPoints().size(), 2);
        // Two points, but aligning them changes nothing, so no step is pushed.
        h.store.setAlignPointsRequest(DocumentStore::AlignPointsRequest{2, AlignEdge::Left});
        h.settle();
        QTest::qWait(10);
        QCOMPARE(h.store.undoManager().count(), steps);

        // A fresh request for Top does move them, since (0, 0) and (0, 100) differ in y; the step
        // arrives later, hence the wait.
        h.store.setAlignPointsRequest(DocumentStore::AlignPointsRequest{3, AlignEdge::Top});
        QVERIFY(tq::test::waitUntil([&] { return h.store.undoManager().count() == steps + 1; }));
        QCOMPARE(undoName(h), QStringLiteral("Align Points"));
    }

    void toleranceAtTheSmallestScale()
    {
        Harness h;
        editing(h, {polyline(QStringLiteral("Square"), square, true)}, QStringLiteral("Square"));
        h.canvas.setViewport(QPointF(-5000, -5000), 0.001);
        // The requested 0.001 is raised to the smallest scale, 0.01.
        QCOMPARE(h.canvas.scale(), 0.01);
        // (-690, 0) is 690 page units, 6.9 view points, from the corner at (0, 0) and still counts
        // as a hit; (-710, -710) is further away on both axes and does not.
        QVERIFY(h.canvas.isOnPointOrHandle(QPointF(-690, 0)));
        QVERIFY(!h.canvas.isOnPointOrHandle(QPointF(-710, -710)));
    }

    void localisingUnderARotatedGroupRoundTrips()
    {
        Harness h;
        Layer path = polyline(QStringLiteral("Tri"), {{10, 10}, {90, 20}, {40, 80}}, false);
        // The group's frame is at (200, 100) and turned by 30 degrees, so the path's page-space
        // copy differs from its own local points.
        Layer held = framedGroup(QStringLiteral("G"), QRectF(200, 100, 120, 120), {path});
        held.rotation = 30;
        h.open({held});
        h.store.select(h.id(QStringLiteral("Tri")), false);
        h.settle();
        QTest::keyClick(&h.canvas, Qt::Key_Return);
        QVERIFY(h.canvas.editPath());
        // Editing a path inside a group enters that group.
        QCOMPARE(h.canvas.enteredGroup(), std::optional<QString>(h.id(QStringLiteral("G"))));
        // localised maps the page-space edit path back into the layer's own space; each anchor
        // must match the stored one to within 1e-9.
        const VectorPath local = h.canvas.localised(*h.canvas.editPath());
        const VectorPath& own = h.layer(QStringLiteral("Tri"))->kind.path;
        QCOMPARE(local.pointCount(), own.pointCount());
        for (int i = 0; i < own.pointCount(); ++i)
            QVERIFY(near(local.points[i].anchor, own.points[i].anchor, 1e-9));
        // The page-space copy really is turned.
        QVERIFY(!near(h.canvas.editPath()->points[1].anchor - h.canvas.editPath()->points[0].anchor,
                      own.points[1].anchor - own.points[0].anchor, 1));
    }

    void scissorsCutOneContourIntoTwoPaths()
    {
        Harness h;
        // An open path of three segments: (0, 0) to (100, 0), down to (100, 100), across to (200,
        // 100).
        h.open({polyline(QStringLiteral("Zig"), {{0, 0}, {100, 0}, {100, 100}, {200, 100}}, false)});
        h.canvas.setViewport(QPointF(-100, -100), 1);
        h.store.select(h.id(QStringLiteral("Zig")), false);
        h.store.armScissors();
        h.settle();
        // The edit path appears only after the store's armScissors is handled, so the test waits
        // for it.
        QVERIFY(tq::test::waitUntil([&] { return bool(h.canvas.editPath()); }));
        const int steps = h.store.undoManager().count();
        // Page (101, 50) lies on the middle segment, from (100, 0) to (100, 100), so the cut
        // splits the path in two.
        h.click(QPointF(101, 50));
        h.settle();
        QCOMPARE(h.store.undoManager().count(), steps + 1);
        QCOMPARE(undoName(h), QStringLiteral("Cut Path"));
        QCOMPARE(h.store.page()->layers.size(), 2);
        // The two parts together hold the original four points: the cut adds and removes none.
        QCOMPARE(h.store.page()->layers[0].kind.path.pointCount() + h.store.page()->layers[1].kind.path.pointCount(), 4);

        // A press that misses every segment does nothing at all.
        const QSet<QString> selection = h.store.selection();
        h.click(QPointF(300, 300));
        // Neither the selection nor the undo stack changes on a miss.
        QCOMPARE(h.store.selection(), selection);
        QCOMPARE(h.store.undoManager().count(), steps + 1);
    }

    // The scissors on an end segment of an open path cut it away with its outer point:
    // the path gets shorter, in one layer. A line of one segment cannot get shorter: the
    // status line says why, and nothing changes.
    void scissorsOnAnEndSegment_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<QList<QPointF>>("left");
        const QList<QPointF> zig{{0, 0}, {100, 0}, {100, 100}, {200, 100}};
        // Cutting the first segment drops (0, 0); cutting the last drops (200, 100); a single
        // segment cannot lose a point and leaves `left` empty.
        QTest::newRow("first segment") << zig << QPointF(50, 1) << QList<QPointF>{{100, 0}, {100, 100}, {200, 100}};
        QTest::newRow("last segment") << zig << QPointF(150, 101) << QList<QPointF>{{0, 0}, {100, 0}, {100, 100}};
        QTest::newRow("a line of one segment") << QList<QPointF>{{0, 0}, {100, 0}} << QPointF(50, 1) << QList<QPointF>{};
    }
    void scissorsOnAnEndSegment()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(QPointF, press);
        QFETCH(QList<QPointF>, left);
        Harness h;
        h.open({polyline(QStringLiteral("Zig"), points, false)});
        h.canvas.setViewport(QPointF(-100, -100), 1);
        h.store.select(h.id(QStringLiteral("Zig")), false);
        h.store.armScissors();
        h.settle();
        QVERIFY(tq::test::waitUntil([&] { return bool(h.canvas.editPath()); }));
        const int steps = h.store.undoManager().count();
        // Cleared first, so the status checked below can only come from this press.
        h.store.setStatus(QString());
        h.click(press);
        h.settle();
        QCOMPARE(h.store.page()->layers.size(), 1);
        if (left.isEmpty()) {
            QCOMPARE(h.store.undoManager().count(), steps);
            // The refused cut leaves the points exactly as they were.
            QCOMPARE(pagePoints(*h.layer(QStringLiteral("Zig"))), points);
            QCOMPARE(h.store.status(),
                     QStringLiteral("A line of one segment can't be cut: it would leave a single point. Delete the line instead."));
            return;
        }
        QCOMPARE(h.store.undoManager().count(), steps + 1);
        QCOMPARE(undoName(h), QStringLiteral("Cut Segment"));
        const QList<QPointF> shown = pagePoints(*h.layer(QStringLiteral("Zig")));
        QCOMPARE(shown.size(), left.size());
        for (int i = 0; i < left.size(); ++i)
            QVERIFY2(near(shown[i], left[i], 1e-6), qPrintable(QStringLiteral("point %1").arg(i)));
        // The edit path is rebuilt from the shortened layer, so it holds the same number of
        // points.
        QCOMPARE(h.canvas.editPath()->pointCount(), left.size());
    }

    void pointDragMovesAndNudges()
    {
        Harness h;
        editing(h, {polyline(QStringLiteral("Square"), square, true)}, QStringLiteral("Square"));
        // Dragging the corner at (100, 100) moves that one point to (120, 130).
        h.drag(QPointF(100, 100), QPointF(120, 130));
        h.settle();
        QCOMPARE(undoName(h), QStringLiteral("Move Point"));
        QVERIFY(pagePoints(*h.layer(QStringLiteral("Square"))).contains(QPointF(120, 130)));
        // Shift+Left nudges the moved point by 10 page units, from x 120 to 110.
        QTest::keyClick(&h.canvas, Qt::Key_Left, Qt::ShiftModifier);
        h.settle();
        QCOMPARE(undoName(h), QStringLiteral("Nudge Point"));
        QVERIFY(pagePoints(*h.layer(QStringLiteral("Square"))).contains(QPointF(110, 130)));
    }
};

TQ_TEST_MAIN(TestCanvasPen)
#include "tst_canvaspen.moc"
