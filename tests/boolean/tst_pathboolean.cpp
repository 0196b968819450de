/*
 * Qt tests for PathBoolean: combine with its four operations and None, fold over a list,
 * normalized and area. The main test samples random points and checks each one against the truth
 * table of the operation. A message handler counts warnings that mention polygons, so a result
 * reached by flattening fails even when its points test right. Other cases check exact areas, kept
 * curves, collapse of duplicate outlines and the error for an empty result.
 */
#include "core/boolean/PathBoolean.h"
#include "tests/boolean/ShapeSampling.h"
#include "tests/support/TestSupport.h"

#include <QTest>

Q_DECLARE_METATYPE(BooleanOp)

namespace {

// Inside-or-out rule for each operation, worked from whether a point lies in a and in b.
// Difference is exclusive or. None never appears in the sampled rows, so it simply gives false.
bool expectedInside(BooleanOp op, bool inA, bool inB)
{
    switch (op) {
    case BooleanOp::Union:
        return inA || inB;
    case BooleanOp::Subtract:
        return inA && !inB;
    case BooleanOp::Intersect:
        return inA && inB;
    case BooleanOp::Difference:
        return inA != inB;
    case BooleanOp::None:
        break;
    }
    return false;
}

QPainterPath ring(QPointF centre, double outer, double inner)
{
    QPainterPath path = shapes::circle(centre, outer);
    // The inner circle is reversed, so its winding cancels the outer one and leaves a hole even
    // under nonzero fill.
    path.addPath(shapes::circle(centre, inner).toReversed());
    return path;
}

QPainterPath nestedSameDirection(QPointF centre)
{
    QPainterPath path = shapes::circle(centre, 50);
    // Both circles run the same way, so the inner one winds twice. Under nonzero fill it stays
    // filled instead of forming a hole.
    path.addPath(shapes::circle(centre, 20));
    return path;
}

QPainterPath polygon(const QPolygonF& points, Qt::FillRule rule = Qt::WindingFill)
{
    QPainterPath path;
    path.setFillRule(rule);
    path.addPolygon(points);
    // Closing makes the last point join the first, so the polygon bounds an area under either fill
    // rule.
    path.closeSubpath();
    return path;
}

// Counts the times a boolean operation gave up tracing and fell back to
// polygons (right answer, curves lost) while it is installed.
int fallbacks = 0;

// While installed, this replaces the usual handler, so every other message during the call is
// swallowed, not printed.
void countFallbacks(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QLatin1String("polygons")))
        ++fallbacks;
}

int subpathCount(const QPainterPath& path)
{
    int count = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        count += path.elementAt(i).isMoveTo() ? 1 : 0;
    return count;
}

// Two cubics in a row that cross each other away from their joint.
QPainterPath crossingNeighbours()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.cubicTo(150, 0, 150, 100, 100, 100);
    path.cubicTo(50, 100, 50, -50, 200, -50);
    path.closeSubpath();
    return path;
}

// A square with a corner (or the middle of its lower edge) exactly on one of
// a smooth outline's joints, the wave's first point.
QPainterPath squareOnJoint(const QPainterPath& wave, double shift)
{
    const QPointF joint = wave.elementAt(0);
    return shapes::rectangle({joint.x() - shift, joint.y() - 30, 30, 30});
}

} // namespace

class TestPathBoolean : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void insideMatchesTruthTable_data()
    {
        QTest::addColumn<QPainterPath>("a");
        QTest::addColumn<QPainterPath>("b");
        QTest::addColumn<BooleanOp>("op");
        // A fixed seed gives the same blobs every run, so a failing row can be reproduced.
        QRandomGenerator random(20261214);
        const QPainterPath blobA = shapes::blob(random, {100, 100}, 80, 40);
        const QPainterPath blobB = shapes::blob(random, {150, 120}, 70, 40);
        // Besides plain overlaps, the pairs cover contacts that are hard to trace: shared and
        // partly shared edges, corners on edges or on curve joints, a spike doubling back,
        // crossing neighbours and a duplicated outline.
        const struct {
            const char* name;
            QPainterPath a, b;
        } pairs[] = {
            {"circles", shapes::circle({100, 100}, 60), shapes::circle({150, 110}, 50)},
            {"rect and circle", shapes::rectangle({40, 40, 120, 80}), shapes::circle({150, 110}, 50)},
            {"nonzero star", shapes::pentagram({100, 100}, 80, Qt::WindingFill), shapes::circle({100, 100}, 30)},
            {"even-odd star", shapes::pentagram({100, 100}, 80, Qt::OddEvenFill), shapes::rectangle({60, 20, 50, 160})},
            {"blobs", blobA, blobB},
            {"ring", ring({100, 100}, 70, 35), shapes::rectangle({90, 0, 30, 200})},
            {"nested nonzero", nestedSameDirection({100, 100}), shapes::rectangle({0, 90, 200, 20})},
            {"shared edge", shapes::rectangle({0, 0, 100, 100}), shapes::rectangle({100, 20, 60, 60})},
            {"corner on edge", shapes::rectangle({0, 0, 100, 100}),
             polygon({{100, 50}, {130, 30}, {160, 50}, {130, 70}})},
            {"corners touching", polygon({{0, 0}, {100, 0}, {50, 50}}), polygon({{50, 50}, {100, 100}, {0, 100}})},
            {"edges overlapping in part", shapes::rectangle({0, 0, 100, 100}), shapes::rectangle({50, 100, 100, 60})},
            {"spike back along itself", polygon({{0, 0}, {100, 0}, {100, 50}, {150, 50}, {100, 50}, {100, 100}, {0, 100}}),
             shapes::circle({100, 50}, 30)},
            {"neighbours crossing", crossingNeighbours(), shapes::rectangle({60, -20, 40, 60})},
            {"nested smooth outlines", shapes::wave({100, 100}, 90, 200, 12, 0.08),
             shapes::wave({100, 100}, 50, 200, 7, 0.1)},
            {"square touching a joint", shapes::wave({100, 100}, 90, 200, 12, 0.08),
             squareOnJoint(shapes::wave({100, 100}, 90, 200, 12, 0.08), 0)},
            {"square across a joint", shapes::wave({100, 100}, 90, 200, 12, 0.08),
             squareOnJoint(shapes::wave({100, 100}, 90, 200, 12, 0.08), 15)},
            {"corner crossing an edge", shapes::rectangle({0, 0, 100, 100}),
             polygon({{100, 50}, {60, 20}, {150, 20}})},
            {"duplicated outline", shapes::circle({100, 100}, 60), shapes::circle({100, 100}, 60)},
        };
        const struct {
            const char* name;
            BooleanOp op;
        } ops[] = {{"union", BooleanOp::Union}, {"subtract", BooleanOp::Subtract},
                   {"intersect", BooleanOp::Intersect}, {"difference", BooleanOp::Difference}};
        // 18 pairs times 4 operations give 72 rows, named like "circles union".
        for (const auto& pair : pairs) {
            for (const auto& op : ops)
                QTest::newRow(QByteArray(pair.name).append(' ').append(op.name).constData()) << pair.a << pair.b << op.op;
        }
    }

    void insideMatchesTruthTable()
    {
        QFETCH(QPainterPath, a);
        QFETCH(QPainterPath, b);
        QFETCH(BooleanOp, op);
        // Nothing left reads as an empty path here; the truth table decides.
        fallbacks = 0;
        // The handler is installed only around combine, so only fallbacks in that call are
        // counted, and none is allowed.
        qInstallMessageHandler(countFallbacks);
        const QPainterPath result = PathBoolean::combine(a, b, op).valueOr(QPainterPath());
        qInstallMessageHandler(nullptr);
        QCOMPARE(fallbacks, 0);
        const auto edges = shapes::outline(a);
        const auto edgesB = shapes::outline(b);
        QRandomGenerator random(7);
        // The sampling area is both bounds padded by 10, so points just outside the shapes are
        // tested too.
        const QRectF area = a.boundingRect().united(b.boundingRect()).adjusted(-10, -10, 10, 10);
        int checked = 0;
        for (int i = 0; i < 1500; ++i) {
            const QPointF p = shapes::randomPoint(random, area);
            // Points within a quarter unit of either outline are skipped, because inside and
            // outside are not clear-cut on the boundary itself.
            if (shapes::distanceToOutline(p, edges) < 0.25 || shapes::distanceToOutline(p, edgesB) < 0.25)
                continue;
            ++checked;
            // Each input's contains uses that path's own fill rule, so the even-odd and nonzero
            // stars are judged as they draw.
            const bool expected = expectedInside(op, a.contains(p), b.contains(p));
            QVERIFY2(result.contains(p) == expected,
                     qPrintable(QStringLiteral("at (%1, %2) expected %3").arg(p.x()).arg(p.y()).arg(expected)));
        }
        // At least 1000 of the 1500 samples must survive the skipping, so thin or hairline cases
        // cannot pass by testing almost nothing.
        QVERIFY(checked > 1000);
    }

    void areasOfSquares_data()
    {
        QTest::addColumn<BooleanOp>("op");
        QTest::addColumn<double>("expected");
        // The squares overlap in a 50 × 100 strip of 5000. Union is 20000 - 5000 = 15000, subtract
        // and intersect are each 5000, and difference is 15000 - 5000 = 10000.
        QTest::newRow("union") << BooleanOp::Union << 15000.0;
        QTest::newRow("subtract") << BooleanOp::Subtract << 5000.0;
        QTest::newRow("intersect") << BooleanOp::Intersect << 5000.0;
        QTest::newRow("difference") << BooleanOp::Difference << 10000.0;
    }

    void areasOfSquares()
    {
        QFETCH(BooleanOp, op);
        QFETCH(double, expected);
        const Result<QPainterPath> result =
            PathBoolean::combine(shapes::rectangle({0, 0, 100, 100}), shapes::rectangle({50, 0, 100, 100}), op);
        QVERIFY(result.ok());
        QCOMPARE_LE(std::abs(PathBoolean::area(*result) - expected), 1e-6);
    }

    void circleAreaAndCurvesKept()
    {
        const Result<QPainterPath> lens =
            PathBoolean::combine(shapes::circle({0, 0}, 100), shapes::circle({100, 0}, 100), BooleanOp::Intersect);
        QVERIFY(lens.ok());
        // Two circles of radius r whose centres lie r apart overlap in (2π/3 - √3/2) r².
        const double expected = (2 * M_PI / 3 - std::sqrt(3.0) / 2) * 100 * 100;
        QCOMPARE_LE(std::abs(PathBoolean::area(*lens) - expected) / expected, 1e-3);
        // Curves in the result and a cap of 40 elements show that the lens is traced from the arcs
        // rather than from a flattened polygon.
        QVERIFY(shapes::curveCount(*lens) > 0);
        QCOMPARE_LE(lens->elementCount(), 40);
    }

    void nonzeroOverlapsAreFilled()
    {
        QPainterPath twice = shapes::circle({0, 0}, 50);
        twice.addPath(shapes::circle({40, 0}, 50));
        const QPainterPath even = PathBoolean::normalized(twice);
        QCOMPARE(even.fillRule(), Qt::OddEvenFill);
        // (20, 0) is 20 from each centre, so it is covered twice. It must stay filled after
        // conversion to the even-odd rule, and (-30, 0) lies in the first circle only.
        QVERIFY(even.contains(QPointF(20, 0)));
        QVERIFY(even.contains(QPointF(-30, 0)));
        QVERIFY(!even.contains(QPointF(100, 0)));
        // The nonzero pentagram's centre winds twice and stays filled. The even-odd one has a
        // hollow centre, and normalized keeps each as drawn.
        QVERIFY(PathBoolean::normalized(shapes::pentagram({0, 0}, 80, Qt::WindingFill)).contains(QPointF(0, 0)));
        QVERIFY(!PathBoolean::normalized(shapes::pentagram({0, 0}, 80, Qt::OddEvenFill)).contains(QPointF(0, 0)));
    }

    void identicalShapesDoNotCancel()
    {
        QPainterPath twice = shapes::rectangle({0, 0, 10, 10});
        twice.addRect(0, 0, 10, 10);
        // The square drawn twice counts once: 100, neither 200 nor zero.
        QCOMPARE_LE(std::abs(PathBoolean::area(twice) - 100), 1e-6);
        const Result<QPainterPath> same =
            PathBoolean::combine(shapes::rectangle({0, 0, 10, 10}), shapes::rectangle({0, 0, 10, 10}), BooleanOp::Union);
        QVERIFY(same.ok());
        QCOMPARE_LE(std::abs(PathBoolean::area(*same) - 100), 1e-6);
    }

    void duplicatedOutlinesCollapse()
    {
        // The same circle twice is the circle: one outline of four curves.
        const Result<QPainterPath> same =
            PathBoolean::combine(shapes::circle({0, 0}, 50), shapes::circle({0, 0}, 50), BooleanOp::Union);
        QVERIFY(same.ok());
        QCOMPARE(shapes::curveCount(*same), 4);
        QCOMPARE(subpathCount(*same), 1);
        QCOMPARE(same->elementCount(), 13); // a move and four curves of three elements
        // A row of four overlapping circles, each drawn three times: one
        // outline, four quarter curves or pieces of them from each circle.
        QPainterPath repeated;
        repeated.setFillRule(Qt::WindingFill);
        for (int i = 0; i < 12; ++i)
            repeated.addPath(shapes::circle({20.0 * (i % 4), 0}, 30));
        const QPainterPath cleaned = PathBoolean::normalized(repeated);
        QCOMPARE(shapes::curveCount(cleaned), 16);
        QCOMPARE(subpathCount(cleaned), 1);
        QVERIFY(cleaned.contains(QPointF(30, 0)));
        QVERIFY(!cleaned.contains(QPointF(30, 31)));
    }

    void neighboursThatCrossAreCut()
    {
        // Three lobes, of about 1,596, 3,771 and 325 square units (QPainterPath's
        // polygon outline gives 1,598, 3,768 and 323); uncut, the outline would
        // wind -1 round the middle one and its signed area would drop to -2,500.
        const QPainterPath cleaned = PathBoolean::normalized(crossingNeighbours());
        QCOMPARE(subpathCount(cleaned), 3);
        // The area is taken of the raw, uncut path, so area must resolve the crossing itself. The
        // lobes sum to 1596 + 3771 + 325 = 5692, checked to 0.2%.
        QCOMPARE_LE(std::abs(PathBoolean::area(crossingNeighbours()) - 5692) / 5692, 0.002);
    }

    void spikesAndSeparateOutlinesKeepTheirArea()
    {
        const QPainterPath spike = polygon({{0, 0}, {100, 0}, {100, 50}, {150, 50}, {100, 50}, {100, 100}, {0, 100}});
        // The spike goes out along y = 50 and straight back, enclosing nothing, so the area stays
        // the square's 10000.
        QCOMPARE_LE(std::abs(PathBoolean::area(spike) - 10000), 1e-6);
        // Squares apart, and one inside another with a hole cut by the third.
        QPainterPath apart = shapes::rectangle({0, 0, 10, 10});
        apart.addRect(20, 0, 10, 10);
        const Result<QPainterPath> both = PathBoolean::combine(apart, shapes::rectangle({40, 0, 10, 10}), BooleanOp::Union);
        QVERIFY(both.ok());
        // Three separate 10 × 10 squares survive the union as 300, none merged away.
        QCOMPARE_LE(std::abs(PathBoolean::area(*both) - 300), 1e-6);
        const Result<QPainterPath> holed = PathBoolean::combine(shapes::rectangle({0, 0, 100, 100}),
                                                                shapes::rectangle({10, 10, 20, 20}), BooleanOp::Subtract);
        QVERIFY(holed.ok());
        // 10000 minus the 20 × 20 hole gives 9600, and (20, 20) is the hole's centre.
        QCOMPARE_LE(std::abs(PathBoolean::area(*holed) - 9600), 1e-6);
        QVERIFY(!holed->contains(QPointF(20, 20)));
    }

    void noneLaysShapesTogether()
    {
        // Without an operation the outlines are drawn as one path with the
        // first one's fill rule, so opposite directions cut holes.
        QPainterPath outer = shapes::circle({0, 0}, 50);
        const QPainterPath inner = shapes::circle({0, 0}, 20).toReversed();
        const Result<QPainterPath> together = PathBoolean::combine(outer, inner, BooleanOp::None);
        QVERIFY(together.ok());
        QVERIFY(!together->contains(QPointF(0, 0)));
        QVERIFY(together->contains(QPointF(35, 0)));
        outer.setFillRule(Qt::OddEvenFill);
        // Under the first path's even-odd rule, the same-direction inner circle still makes a
        // hole, since the centre is covered twice.
        const Result<QPainterPath> evenOdd = PathBoolean::combine(outer, shapes::circle({0, 0}, 20), BooleanOp::None);
        QVERIFY(!evenOdd->contains(QPointF(0, 0)));
    }

    void emptyResultIsReported_data()
    {
        QTest::addColumn<QPainterPath>("a");
        QTest::addColumn<QPainterPath>("b");
        QTest::addColumn<BooleanOp>("op");
        // Each row leaves zero area: circles 50 apart with radius 10 never meet, the 40 × 40
        // square covers the circle, a shape differs from itself in nothing, and both rectangles
        // are flat.
        QTest::newRow("disjoint intersect") << shapes::circle({0, 0}, 10) << shapes::circle({50, 0}, 10) << BooleanOp::Intersect;
        QTest::newRow("covered subtract") << shapes::circle({0, 0}, 10) << shapes::rectangle({-20, -20, 40, 40}) << BooleanOp::Subtract;
        QTest::newRow("same difference") << shapes::circle({0, 0}, 10) << shapes::circle({0, 0}, 10) << BooleanOp::Difference;
        QTest::newRow("flat shapes") << shapes::rectangle({0, 0, 10, 0}) << shapes::rectangle({0, 0, 0, 10}) << BooleanOp::Union;
    }

    void emptyResultIsReported()
    {
        QFETCH(QPainterPath, a);
        QFETCH(QPainterPath, b);
        QFETCH(BooleanOp, op);
        const Result<QPainterPath> result = PathBoolean::combine(a, b, op);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().message, QStringLiteral("Nothing is left of those shapes"));
    }

    void unusableCoordinatesAreDropped()
    {
        QPainterPath broken;
        broken.moveTo(0, 0);
        // The NaN point is dropped, which leaves a line from (0, 0) to (10, 10) that encloses
        // nothing, so the union is the square's 100.
        broken.lineTo(qQNaN(), 5);
        broken.lineTo(10, 10);
        const Result<QPainterPath> result = PathBoolean::combine(broken, shapes::rectangle({0, 0, 10, 10}), BooleanOp::Union);
        QVERIFY(result.ok());
        QCOMPARE_LE(std::abs(PathBoolean::area(*result) - 100), 1e-6);
    }

    void foldTakesTheBottomAsBase()
    {
        const QList<QPainterPath> operands{shapes::rectangle({0, 0, 100, 100}), shapes::rectangle({0, 0, 30, 100}),
                                           shapes::rectangle({70, 0, 30, 100})};
        // The first operand is the base and each later one is cut from it in turn. Removing
        // 30-wide strips from both sides of the 100 square leaves 40 × 100 = 4000.
        const Result<QPainterPath> cut = PathBoolean::fold(operands, BooleanOp::Subtract);
        QVERIFY(cut.ok());
        QCOMPARE_LE(std::abs(PathBoolean::area(*cut) - 4000), 1e-6);
        QVERIFY(cut->contains(QPointF(50, 50)));
        QVERIFY(!cut->contains(QPointF(10, 50)));
        // An empty list has no base, so fold reports an error.
        QVERIFY(!PathBoolean::fold({}, BooleanOp::Union).ok());
    }
};

TQ_TEST_CORE_MAIN(TestPathBoolean)
#include "tst_pathboolean.moc"
