/*
 * Checks the editing operations of VectorPath and VectorPoint against hand-computed geometry.
 * Small helpers build the fixtures: polyline makes paths of handle-free corner points, and curvy
 * makes a closed two-arch curve. samples and distanceTo compare two outlines by dense point
 * sampling. Each slot builds its own path, so no state is shared between tests, and data-driven
 * slots take their rows from the matching _data function.
 */
#include "core/model/VectorPath.h"
#include "tests/support/TestSupport.h"

#include <QLineF>

class TestPathEditing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nextAndPrevious();
    void evaluateFollowsHandles();
    void closestSegmentOnLinesAndCurves();
    void insertPointKeepsTheCurve_data();
    void insertPointKeepsTheCurve();
    void insertPointRefusesBadInput();
    void removePoint();
    void bendPassesThroughThePointer();
    void alignPoints_data();
    void alignPoints();
    void cutOpenAndClosed();
    void convertBetweenModes();
    void setHandleMirrorRules_data();
    void setHandleMirrorRules();
};

namespace {

// Builds a path of corner points only, so every segment has no handles and evaluates as a straight
// line; the closed flag decides whether the last point links back to the first.
VectorPath polyline(const QList<QPointF>& anchors, bool closed)
{
    VectorPath path;
    for (const QPointF& p : anchors)
        path.points.append(VectorPoint::corner(p));
    path.closed = closed;
    return path;
}

// A closed path of two arches.
VectorPath curvy()
{
    // Segment 0 is the upper arch, bulging toward negative y through handles (20, -60) and (80,
    // -60); segment 1 runs from (100, 0) back to (0, 0) through (80, 50) and (10, 40), bulging
    // toward positive y.
    VectorPath path = polyline({{0, 0}, {100, 0}}, true);
    path.points[0].outHandle = QPointF(20, -60);
    path.points[0].hasOut = true;
    path.points[1].inHandle = QPointF(80, -60);
    path.points[1].hasIn = true;
    path.points[1].outHandle = QPointF(80, 50);
    path.points[1].hasOut = true;
    path.points[0].inHandle = QPointF(10, 40);
    path.points[0].hasIn = true;
    return path;
}

// Points along every segment of a path.
QList<QPointF> samples(const VectorPath& path, int perSegment)
{
    QList<QPointF> result;
    // Each index with a segment contributes perSegment + 1 points, t = 0 to 1 inclusive, so shared
    // anchors appear twice; on an open path the last index has no segment and is skipped.
    for (int i = 0; i < path.pointCount(); ++i) {
        if (const auto ends = path.segment(i)) {
            for (int k = 0; k <= perSegment; ++k)
                result.append(VectorPath::evaluate(ends->first, ends->second, double(k) / perSegment));
        }
    }
    return result;
}

double distanceTo(const QList<QPointF>& outline, QPointF p)
{
    // Starts from a large value standing for no point, which is also what an empty outline
    // returns.
    double best = 1e9;
    for (const QPointF& q : outline)
        best = std::min(best, QLineF(q, p).length());
    return best;
}

} // namespace

void TestPathEditing::nextAndPrevious()
{
    const VectorPath open = polyline({{0, 0}, {1, 0}, {2, 0}}, false);
    // On an open path the last index has no next point and no outgoing segment, and the first has
    // no previous one.
    QCOMPARE(open.next(1), std::optional<int>(2));
    QVERIFY(!open.next(2));
    QVERIFY(!open.previous(0));
    QVERIFY(!open.segment(2));
    VectorPath closed = open;
    closed.closed = true;
    // Closing the path wraps the indices, so the last point's segment ends at point 0.
    QCOMPARE(closed.next(2), std::optional<int>(0));
    QCOMPARE(closed.previous(0), std::optional<int>(2));
    QCOMPARE(closed.segment(2)->second.anchor, QPointF(0, 0));
    // Indices outside 0 to pointCount - 1 give no neighbour even when the path wraps.
    QVERIFY(!closed.next(7) && !closed.previous(-1));
}

void TestPathEditing::evaluateFollowsHandles()
{
    const VectorPath path = curvy();
    QCOMPARE(VectorPath::evaluate(path.points[0], path.points[1], 0), QPointF(0, 0));
    QCOMPARE(VectorPath::evaluate(path.points[0], path.points[1], 1), QPointF(100, 0));
    // A cubic at t = 0.5 is (P0 + 3 P1 + 3 P2 + P3) / 8: x = (0 + 60 + 240 + 100) / 8 = 50 and y =
    // (0 - 180 - 180 + 0) / 8 = -45.
    QCOMPARE(VectorPath::evaluate(path.points[0], path.points[1], 0.5), QPointF(50, -45));
    const VectorPath line = polyline({{0, 0}, {10, 20}}, false);
    // Without handles the segment is linear, so a quarter of the way to (10, 20) is (2.5, 5).
    QCOMPARE(VectorPath::evaluate(line.points[0], line.points[1], 0.25), QPointF(2.5, 5));
}

void TestPathEditing::closestSegmentOnLinesAndCurves()
{
    const VectorPath square = polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true);
    // (104, 30) lies 4 units right of the edge from (100, 0) to (100, 100), 30 percent of the way
    // down, within the tolerance of 10.
    const auto hit = square.closestSegment(QPointF(104, 30), 10);
    QVERIFY(hit);
    QCOMPARE(hit->index, 1);
    QVERIFY(qAbs(hit->distance - 4) < 1e-9);
    QVERIFY(qAbs(hit->t - 0.3) < 1e-9);
    QCOMPARE(square.closestSegment(QPointF(-3, 50), 10)->index, 3); // the closing segment
    // The centre is 50 units from every edge, beyond the tolerance, so no segment is hit.
    QVERIFY(!square.closestSegment(QPointF(50, 50), 10));

    const VectorPath path = curvy();
    // The arch's midpoint is (50, -45), so (50, -50) is 5 units from it at t = 0.5.
    const auto curveHit = path.closestSegment(QPointF(50, -50), 14);
    QVERIFY(curveHit);
    QCOMPARE(curveHit->index, 0);
    QVERIFY(qAbs(curveHit->t - 0.5) < 1e-3);
    QVERIFY(qAbs(curveHit->distance - 5) < 1e-3);
}

void TestPathEditing::insertPointKeepsTheCurve_data()
{
    QTest::addColumn<int>("segment");
    QTest::addColumn<double>("t");
    QTest::newRow("upper arch, middle") << 0 << 0.5;
    QTest::newRow("upper arch, near start") << 0 << 0.1;
    QTest::newRow("closing arch") << 1 << 0.7;
}

void TestPathEditing::insertPointKeepsTheCurve()
{
    QFETCH(int, segment);
    QFETCH(double, t);
    VectorPath path = curvy();
    const VectorPath original = path;
    // The expected anchor is evaluated on the unmodified segment before insertPoint changes the
    // point list.
    const QPointF at = VectorPath::evaluate(*path.next(segment) == 0 ? path.points[1] : path.points[segment],
                                            path.points[*path.next(segment)], t);
    const auto index = path.insertPoint(segment, t);
    QVERIFY(index);
    QCOMPARE(path.pointCount(), 3);
    QVERIFY(QLineF(path.points[*index].anchor, at).length() < 1e-9);
    // Points sampled along the old outline lie on the new one and back.
    const QList<QPointF> before = samples(original, 2000);
    const QList<QPointF> after = samples(path, 2000);
    // Samples from each path must lie within 0.1 of the other path's dense outline, in both
    // directions, so the split may not change the drawn shape.
    for (const QPointF& p : samples(original, 20))
        QVERIFY(distanceTo(after, p) < 0.1);
    for (const QPointF& p : samples(path, 20))
        QVERIFY(distanceTo(before, p) < 0.1);
}

void TestPathEditing::insertPointRefusesBadInput()
{
    VectorPath path = polyline({{0, 0}, {10, 0}}, false);
    // An open two-point path has only segment 0, t = 0 would land on an existing anchor, and NaN
    // is no position, so none of these three calls inserts a point.
    QVERIFY(!path.insertPoint(1, 0.5));
    QVERIFY(!path.insertPoint(0, 0));
    QVERIFY(!path.insertPoint(0, std::nan("")));
    QCOMPARE(path.insertPoint(0, 0.5), std::optional<int>(1));
    QCOMPARE(path.points[1].anchor, QPointF(5, 0));
    // The split segment had no handles, so the new point is straight.
    QCOMPARE(path.points[1].mode, CurveMode::Straight);
}

void TestPathEditing::removePoint()
{
    VectorPath path = polyline({{0, 0}, {10, 0}, {10, 10}}, true);
    QVERIFY(path.removePoint(1));
    QCOMPARE(path.pointCount(), 2);
    // Removing index 1 shifts the later point down, so (10, 10) becomes index 1.
    QCOMPARE(path.points[1].anchor, QPointF(10, 10));
    QVERIFY(!path.removePoint(5));
}

void TestPathEditing::bendPassesThroughThePointer()
{
    VectorPath path = polyline({{0, 0}, {100, 0}, {100, 100}}, false);
    const QPointF pointer(40, -30);
    // Bending segment 0 must give both of its ends handles and leave the anchors in place, while
    // the new curve passes within 1e-3 of the pointer.
    path.bend(0, pointer);
    QVERIFY(path.points[0].hasOut && path.points[1].hasIn);
    QCOMPARE(path.points[0].anchor, QPointF(0, 0));
    QCOMPARE(path.points[1].anchor, QPointF(100, 0));
    const auto hit = path.closestSegment(pointer, 1);
    QVERIFY(hit && hit->index == 0 && hit->distance < 1e-3);
}

void TestPathEditing::alignPoints_data()
{
    QTest::addColumn<int>("edge");
    QTest::addColumn<QList<QPointF>>("expected");
    // Selected x values are 0, 30 and 10 and y values are 0, 40 and 10: Left uses the smallest x,
    // 0; HorizontalCenter uses the middle of the x range, (0 + 30) / 2 = 15; Bottom uses the
    // largest y, 40.
    QTest::newRow("left") << int(AlignEdge::Left) << QList<QPointF>{{0, 0}, {0, 40}, {0, 10}};
    QTest::newRow("centre") << int(AlignEdge::HorizontalCenter) << QList<QPointF>{{15, 0}, {15, 40}, {15, 10}};
    QTest::newRow("bottom") << int(AlignEdge::Bottom) << QList<QPointF>{{0, 40}, {30, 40}, {10, 40}};
}

void TestPathEditing::alignPoints()
{
    QFETCH(int, edge);
    QFETCH(QList<QPointF>, expected);
    VectorPath path = polyline({{0, 0}, {30, 40}, {10, 10}, {99, 99}}, false);
    path.points[1].outHandle = QPointF(35, 40);
    path.points[1].hasOut = true;
    // Point 1's out handle sits 5 units right of its anchor, so moving the anchor must carry the
    // handle with it.
    QVERIFY(path.align({0, 1, 2}, AlignEdge(edge)));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(path.points[i].anchor, expected[i]);
    QCOMPARE(path.points[1].outHandle - path.points[1].anchor, QPointF(5, 0)); // the handle came along
    QCOMPARE(path.points[3].anchor, QPointF(99, 99));
    QVERIFY(!path.align({0, 1, 2}, AlignEdge(edge))); // already aligned: nothing moves
    // With only point 0 selected, align also reports that nothing changed.
    QVERIFY(!path.align({0}, AlignEdge(edge)));
}

void TestPathEditing::cutOpenAndClosed()
{
    VectorPath open = polyline({{0, 0}, {10, 0}, {20, 0}, {30, 0}}, false);
    // With four points canCut accepts index 1 only; cutting there keeps points 0 and 1 in this
    // path and returns (20, 0) and (30, 0) as a second path.
    QVERIFY(!open.canCut(0) && !open.canCut(2) && open.canCut(1));
    const auto second = open.cut(1);
    QVERIFY(second);
    QCOMPARE(open.pointCount(), 2);
    QCOMPARE(second->pointCount(), 2);
    QCOMPARE(second->points.first().anchor, QPointF(20, 0));

    VectorPath closed = curvy();
    closed.points.append(VectorPoint::corner(QPointF(50, 80)));
    QVERIFY(closed.canCut(1));
    // Cutting a closed path returns no second path and opens this one instead, dropping segment 1
    // from (100, 0) to (50, 80) and reordering the points to run (50, 80), (0, 0), (100, 0).
    QVERIFY(!closed.cut(1));
    QVERIFY(!closed.closed);
    QCOMPARE(closed.pointCount(), 3);
    QCOMPARE(closed.points.first().anchor, QPointF(50, 80));
    QCOMPARE(closed.points.last().anchor, QPointF(100, 0));
    // (100, 0) now ends the open path, so its out handle, which shaped the dropped segment, is
    // cleared.
    QVERIFY(!closed.points.last().hasOut);
    // The uncut arch still draws as before.
    QVERIFY(qAbs(VectorPath::evaluate(closed.points[1], closed.points[2], 0.5).y() + 45) < 1e-9);
}

void TestPathEditing::convertBetweenModes()
{
    VectorPoint p = VectorPoint::corner(QPointF(50, 0));
    // The neighbours at (0, 0) and (110, 0) put both handles on the x axis; the out handle is
    // expected 55 / 3 ≈ 18.333 right of the anchor, and the in handle the same distance to the
    // left.
    p.convert(CurveMode::Mirrored, QPointF(0, 0), QPointF(110, 0));
    QVERIFY(p.hasIn && p.hasOut);
    QCOMPARE(p.mode, CurveMode::Mirrored);
    QCOMPARE(p.outHandle - p.anchor, -(p.inHandle - p.anchor));
    QCOMPARE(p.outHandle, QPointF(68.333333333333333, 0));

    p.outHandle = QPointF(60, 10);
    // With no neighbours given, the test only requires the existing handles to become collinear
    // (zero cross product) and opposite (negative dot product).
    p.convert(CurveMode::Aligned, std::nullopt, std::nullopt);
    const QPointF out = p.outHandle - p.anchor;
    const QPointF in = p.inHandle - p.anchor;
    QVERIFY(qAbs(out.x() * in.y() - out.y() * in.x()) < 1e-9); // on one line
    QVERIFY(QPointF::dotProduct(out, in) < 0);

    p.convert(CurveMode::Straight, std::nullopt, std::nullopt);
    // Straight drops both handles and collapses the out handle onto the anchor.
    QVERIFY(!p.hasIn && !p.hasOut);
    QCOMPARE(p.outHandle, p.anchor);
}

void TestPathEditing::setHandleMirrorRules_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPointF>("expectedIn");
    // The out handle moves to (20, 0): Mirrored copies its length 20 to the opposite side, Aligned
    // keeps the in handle's length 5 but points it opposite, and Free leaves the in handle at (0,
    // 5).
    QTest::newRow("mirrored") << int(CurveMode::Mirrored) << QPointF(-20, 0);
    QTest::newRow("aligned keeps its length") << int(CurveMode::Aligned) << QPointF(-5, 0);
    QTest::newRow("free stays") << int(CurveMode::Free) << QPointF(0, 5);
}

void TestPathEditing::setHandleMirrorRules()
{
    QFETCH(int, mode);
    QFETCH(QPointF, expectedIn);
    VectorPoint p = VectorPoint::corner(QPointF(0, 0));
    p.inHandle = QPointF(0, 5);
    p.outHandle = QPointF(0, -5);
    p.hasIn = p.hasOut = true;
    p.mode = CurveMode(mode);
    // The argument true selects the out handle, as the following compare shows.
    p.setHandle(true, QPointF(20, 0));
    QCOMPARE(p.outHandle, QPointF(20, 0));
    QVERIFY(QLineF(p.inHandle, expectedIn).length() < 1e-9);

    VectorPoint straight = VectorPoint::corner(QPointF(0, 0));
    // Giving a handle-free point an in handle switches it to Free and adds only that handle.
    straight.setHandle(false, QPointF(-3, 0));
    QCOMPARE(straight.mode, CurveMode::Free);
    QVERIFY(straight.hasIn && !straight.hasOut);
}

TQ_TEST_MAIN(TestPathEditing)
#include "tst_pathediting.moc"
