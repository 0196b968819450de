/*
 * Qt tests for Simplify, which thins a path's points while keeping it within a distance tolerance.
 * Small helpers build corner-only polylines and a jittered traced circle. farthest measures how
 * far the source strays from the result by dense sampling. The cases check the tolerance and point
 * caps, endpoints, corners on straight runs, paths with nothing to drop, the detail-to-tolerance
 * mapping, and per-point layer data after simplifying.
 */
#include "core/boolean/Simplify.h"
#include "tests/boolean/ShapeSampling.h"
#include "tests/support/TestSupport.h"

#include <QTest>

namespace {

VectorPath polyline(const std::vector<QPointF>& points, bool closed)
{
    VectorPath path;
    for (const QPointF& p : points)
        path.points.append(VectorPoint::corner(p));
    path.closed = closed;
    return path;
}

// A traced circle: many short straight steps with jitter below a quarter unit.
VectorPath tracedCircle(int points, double radius)
{
    // A fixed seed keeps the jitter, within a quarter unit either way of the radius, the same
    // every run.
    QRandomGenerator random(31);
    std::vector<QPointF> p;
    for (int i = 0; i < points; ++i) {
        const double angle = 2 * M_PI * i / points;
        const double r = radius + (random.generateDouble() - 0.5) * 0.5;
        p.push_back(QPointF(200, 200) + r * QPointF(std::cos(angle), std::sin(angle)));
    }
    return polyline(p, true);
}

// The farthest any point of `source` (sampled densely) lies from `result`.
double farthest(const VectorPath& source, const VectorPath& result)
{
    // The result is sampled more finely than the source, so flattening its curves adds little
    // error of its own.
    const auto outline = shapes::outline(result.toPainterPath(), 64);
    double worst = 0;
    for (const auto& ring : shapes::outline(source.toPainterPath(), 16)) {
        for (size_t i = 1; i < ring.size(); ++i) {
            // Checks four points along each source segment, starting at its first end; the next
            // segment's start covers the far end. The distance is one-sided, from the source to
            // the result.
            for (int k = 0; k < 4; ++k) {
                const QPointF p = ring[i - 1] + (ring[i] - ring[i - 1]) * (k / 4.0);
                worst = std::max(worst, shapes::distanceToOutline(p, outline));
            }
        }
    }
    return worst;
}

} // namespace

class TestSimplify : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void staysWithinTolerance_data()
    {
        QTest::addColumn<VectorPath>("source");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<int>("atMost");
        std::vector<QPointF> wave;
        for (int i = 0; i <= 400; ++i)
            wave.push_back(QPointF(i, 40 * std::sin(i / 30.0)));
        std::vector<QPointF> stairs;
        // 50 steps of 4 points give 200 points. Each step has two real corners, so 50 × 2 corners
        // plus the final point give the cap of 101.
        for (int i = 0; i < 50; ++i)
            stairs.insert(stairs.end(), {QPointF(i * 10, i * 10), QPointF(i * 10 + 5, i * 10), QPointF(i * 10 + 10, i * 10),
                                         QPointF(i * 10 + 10, i * 10 + 5)});
        QTest::newRow("traced circle") << tracedCircle(2000, 150) << 1.0 << 40;
        QTest::newRow("traced circle, strong") << tracedCircle(2000, 150) << 8.0 << 12;
        QTest::newRow("open wave") << polyline(wave, false) << 0.5 << 60;
        QTest::newRow("stairs keep their corners") << polyline(stairs, false) << 1.0 << 101;
    }

    void staysWithinTolerance()
    {
        QFETCH(VectorPath, source);
        QFETCH(double, tolerance);
        QFETCH(int, atMost);
        const std::optional<VectorPath> result = Simplify::path(source, tolerance);
        QVERIFY(result.has_value());
        // The result must drop at least one point, stay under the row's cap and keep the open or
        // closed state.
        QVERIFY(result->pointCount() < source.pointCount());
        QCOMPARE_LE(result->pointCount(), atMost);
        QCOMPARE(result->closed, source.closed);
        QCOMPARE_LE(farthest(source, *result), tolerance);
        // An open path keeps its exact first and last anchors.
        if (!source.closed) {
            QCOMPARE(result->points.first().anchor, source.points.first().anchor);
            QCOMPARE(result->points.last().anchor, source.points.last().anchor);
        }
    }

    void collinearPointsLeaveTheCorners()
    {
        std::vector<QPointF> square;
        for (int i = 0; i < 25; ++i)
            square.push_back(QPointF(i * 4, 0));
        for (int i = 0; i < 25; ++i)
            square.push_back(QPointF(100, i * 4));
        for (int i = 0; i < 25; ++i)
            square.push_back(QPointF(100 - i * 4, 100));
        for (int i = 0; i < 25; ++i)
            square.push_back(QPointF(0, 100 - i * 4));
        // 100 points spaced 4 apart around a 100 square, all in straight runs between the corners.
        const std::optional<VectorPath> result = Simplify::path(polyline(square, true), 0.5);
        QVERIFY(result.has_value());
        QCOMPARE(result->pointCount(), 4);
        for (const VectorPoint& p : result->points) {
            // Straight runs need no curve handles, and each kept anchor is one of the original
            // points, not an invented one.
            QVERIFY(!p.hasIn && !p.hasOut);
            QVERIFY(square.end() != std::find(square.begin(), square.end(), p.anchor));
        }
    }

    void nothingToDrop()
    {
        const VectorPath triangle = polyline({{0, 0}, {100, 0}, {50, 80}}, true);
        // A triangle has nothing to drop, and a tolerance of 0 allows nothing to be dropped, so
        // both return nullopt.
        QVERIFY(!Simplify::path(triangle, 1).has_value());
        QVERIFY(!Simplify::path(tracedCircle(100, 50), 0).has_value());
    }

    void detailMapsToTolerance_data()
    {
        QTest::addColumn<double>("detail");
        QTest::addColumn<double>("tolerance");
        // Bounds 300 × 400 have a diagonal of 500.
        QTest::newRow("light") << 0.8 << 0.8;
        QTest::newRow("medium") << 0.5 << 5.0;
        QTest::newRow("strong") << 0.25 << 11.25;
        // At a diagonal of 500, medium gives 5.0, which is 1%, and strong gives 11.25, which is
        // 2.25%. Detail 1.0 and the out-of-range 7.0 both give the floor of 0.1.
        QTest::newRow("all detail") << 1.0 << 0.1;
        QTest::newRow("out of range") << 7.0 << 0.1;
    }

    void detailMapsToTolerance()
    {
        QFETCH(double, detail);
        QFETCH(double, tolerance);
        QCOMPARE_LE(std::abs(Simplify::toleranceFor(detail, QRectF(0, 0, 300, 400)) - tolerance), 1e-9);
    }

    void layerFollowsItsPoints()
    {
        Layer layer(LayerKind::makePath(tracedCircle(800, 100)));
        // One point gets radius 4 while the rest hold -1, so the layer has per-point radius data
        // that the simplification must deal with.
        layer.pointRadii = QList<double>(800, -1);
        layer.pointRadii[3] = 4;
        const std::optional<Simplify::Change> change = Simplify::layer(layer, std::nullopt, 0.5);
        QVERIFY(change.has_value());
        QCOMPARE(change->pointsBefore, 800);
        QCOMPARE(change->pointsAfter, layer.kind.path.pointCount());
        // Per-point modes are resized to the new point count, and the radius list is cleared
        // instead of being left unmatched.
        QCOMPARE(layer.pointModes.size(), layer.kind.path.pointCount());
        QVERIFY(layer.pointRadii.isEmpty());
        Layer text(LayerKind::makeText(TextRun{}));
        // A text layer has no points to simplify, so nothing changes.
        QVERIFY(!Simplify::layer(text, 1.0).has_value());
    }
};

TQ_TEST_CORE_MAIN(TestSimplify)
#include "tst_simplify.moc"
