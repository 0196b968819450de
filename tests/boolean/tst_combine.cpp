/*
 * Checks Page::combine, which replaces the chosen top-level layers with one shape-group layer that
 * carries a boolean operation. It also covers what can be done with that group afterwards:
 * changing its booleanOp, flattening it to a plain path with flattenShape, and CombinedShape's
 * choice of operation. Each test builds a fresh Page from fixtures::rectangle layers and judges
 * results by page-space outlines, measured with PathBoolean::area and point containment.
 */
#include "core/boolean/CombinedShape.h"
#include "core/boolean/PathBoolean.h"
#include "core/geometry/Compose.h"
#include "core/model/Page.h"
#include "tests/boolean/LayerFixtures.h"
#include "tests/support/TestSupport.h"

#include <QTest>

// Registers BooleanOp so it can be a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(BooleanOp)

namespace {

// The page-space outline of a top-level layer.
QPainterPath pageOutline(const Layer& layer)
{
    // Compose::outline gives the layer's shape in its own coordinates, and the transform moves it
    // into page space; for a fixture rectangle this shifts the 0..width path onto its frame.
    return Compose::transform(layer).map(Compose::outline(layer));
}

} // namespace

class TestCombine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two 100×100 squares overlapping in a 50×100 strip: union 10000+10000−5000=15000, subtract
    // (Base minus Cutter) 5000, intersect 5000, difference (in one but not both) 10000.
    void combineMakesOneLiveShape_data()
    {
        QTest::addColumn<BooleanOp>("op");
        QTest::addColumn<double>("area");
        QTest::newRow("union") << BooleanOp::Union << 15000.0;
        QTest::newRow("subtract") << BooleanOp::Subtract << 5000.0;
        QTest::newRow("intersect") << BooleanOp::Intersect << 5000.0;
        QTest::newRow("difference") << BooleanOp::Difference << 10000.0;
    }

    void combineMakesOneLiveShape()
    {
        QFETCH(BooleanOp, op);
        QFETCH(double, area);
        Page page;
        const Layer below = fixtures::rectangle({0, 0, 100, 100}, QStringLiteral("Base"));
        const Layer above = fixtures::rectangle({50, 0, 100, 100}, QStringLiteral("Cutter"));
        const Layer other = fixtures::rectangle({500, 500, 10, 10}, QStringLiteral("Other"));
        page.layers = LayerList{below, other, above};
        // The ids are given above-first, yet the group lists Base first and takes Base's fills, so
        // member order follows the page, not the argument order.
        const std::optional<QString> id = page.combine({above.id, below.id}, op);
        QVERIFY(id.has_value());
        // The three layers become two, with the untouched Other kept at index 0.
        QCOMPARE(page.layers.size(), 2);
        QCOMPARE(page.layers[0].id, other.id);
        const Layer shape = *page.layer(*id);
        QVERIFY(shape.kind.isShapeGroup());
        QCOMPARE(shape.booleanOp, op);
        QCOMPARE(shape.children().size(), 2);
        QCOMPARE(shape.children().first().id, below.id);
        QCOMPARE(shape.fills, below.fills);
        const QPainterPath drawn = pageOutline(shape);
        QCOMPARE_LE(std::abs(PathBoolean::area(drawn) - area), 1e-6);
        // (25,50) lies only in Base and (75,50) in both, so, for example, subtract keeps the first
        // point and drops the second.
        QCOMPARE(drawn.contains(QPointF(25, 50)), op != BooleanOp::Intersect);
        QCOMPARE(drawn.contains(QPointF(75, 50)), op == BooleanOp::Union || op == BooleanOp::Intersect);
    }

    void combineNeedsTwoLayers()
    {
        Page page;
        const Layer only = fixtures::rectangle({0, 0, 10, 10}, QStringLiteral("Only"));
        page.layers = LayerList{only};
        // A missing id leaves only one real layer, so combine returns nothing and leaves the page
        // as it was.
        QVERIFY(!page.combine({only.id, QStringLiteral("missing")}, BooleanOp::Union).has_value());
        QCOMPARE(page.layers.size(), 1);
    }

    void changingTheOperationRedraws()
    {
        Page page;
        const Layer a = fixtures::rectangle({0, 0, 100, 100}, QStringLiteral("A"));
        const Layer b = fixtures::rectangle({50, 0, 100, 100}, QStringLiteral("B"));
        page.layers = LayerList{a, b};
        const QString id = *page.combine({a.id, b.id}, BooleanOp::Union);
        // Only booleanOp is changed, yet the area becomes 5000 rather than union's 15000, so the
        // outline follows the current operation instead of being fixed when the group was made.
        page.updateLayer(id, [](Layer& layer) { layer.booleanOp = BooleanOp::Intersect; });
        QCOMPARE_LE(std::abs(PathBoolean::area(pageOutline(*page.layer(id))) - 5000), 1e-6);
    }

    void flattenShapeKeepsTheOutline()
    {
        Page page;
        const Layer a = fixtures::rectangle({0, 0, 100, 100}, QStringLiteral("A"));
        const Layer b = fixtures::rectangle({25, 25, 50, 50}, QStringLiteral("B"));
        page.layers = LayerList{a, b};
        const QString id = *page.combine({a.id, b.id}, BooleanOp::Subtract);
        const QPainterPath before = pageOutline(*page.layer(id));
        QVERIFY(page.flattenShape(id));
        const Layer flat = *page.layer(id);
        QVERIFY(flat.kind.isPath());
        // After flattening there is exactly one point mode for each path point.
        QCOMPARE(flat.pointModes.size(), flat.kind.path.pointCount());
        const QPainterPath after = pageOutline(flat);
        // 100×100 minus a 50×50 hole leaves 7500; the samples fall in the ring (10,10) and
        // (90,50), in the hole (50,50), and outside (120,50).
        QCOMPARE_LE(std::abs(PathBoolean::area(after) - 7500), 1e-6);
        for (const QPointF& p : {QPointF(10, 10), QPointF(50, 50), QPointF(90, 50), QPointF(120, 50)})
            QCOMPARE(after.contains(p), before.contains(p));
        // A second flatten is refused because the layer is already a path.
        QVERIFY(!page.flattenShape(id));
    }

    void flattenRefusesWhenNothingIsLeft()
    {
        Page page;
        const Layer a = fixtures::rectangle({0, 0, 10, 10}, QStringLiteral("A"));
        const Layer b = fixtures::rectangle({50, 50, 10, 10}, QStringLiteral("B"));
        page.layers = LayerList{a, b};
        // The two squares do not touch, so the intersection is empty; flatten refuses it and the
        // group stays a shape group.
        const QString id = *page.combine({a.id, b.id}, BooleanOp::Intersect);
        QVERIFY(CombinedShape::outline(*page.layer(id)).isEmpty());
        QVERIFY(!page.flattenShape(id));
        QVERIFY(page.layer(id)->kind.isShapeGroup());
    }

    void groupOperationWinsOverMembers()
    {
        Layer shape(LayerKind::makeShapeGroup());
        Layer member(LayerKind::makePath({}));
        member.booleanOp = BooleanOp::Subtract;
        // While the group's booleanOp is as constructed, the member's Subtract is used; once the
        // group is set to Union, the group's value wins.
        QCOMPARE(CombinedShape::operationFor(shape, member), BooleanOp::Subtract);
        shape.booleanOp = BooleanOp::Union;
        QCOMPARE(CombinedShape::operationFor(shape, member), BooleanOp::Union);
    }
};

TQ_TEST_CORE_MAIN(TestCombine)
#include "tst_combine.moc"
