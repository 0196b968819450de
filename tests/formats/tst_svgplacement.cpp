/*
 * Checks that svg::placeBox sets a layer's frame, rotation, skew and flip so that the layer,
 * composed back through Compose::transform, puts a box's four corners where a given SVG transform
 * puts them. A data-driven test runs skewed, turned, scaled, mirrored and stretched transforms
 * under either scale mode. It checks whether placement reports itself exact, the worst corner
 * distance, the kept aspect ratio and the expected skew angles. A second test checks that a
 * quarter turn with uniform scale gives no skew.
 */
#include "core/formats/svg/SvgPlacement.h"
#include "core/geometry/Compose.h"
#include "tests/support/TestSupport.h"

#include <QtMath>

// Box layers (text, pictures) placed under SVG transforms: the layer's own
// transform must put the box's corners where the SVG transform puts them.
class TestSvgPlacement : public QObject {
    Q_OBJECT

private:
    // Shear along x, so x' = x + tan(degrees)·y; skewX(45) sends (0, 10) to (10, 10).
    static QTransform skewX(double degrees) { return QTransform(1, 0, std::tan(qDegreesToRadians(degrees)), 1, 0, 0); }
    static QTransform skewY(double degrees) { return QTransform(1, std::tan(qDegreesToRadians(degrees)), 0, 1, 0, 0); }

    // The largest distance between where the layer and the SVG transform put the box's corners.
    static double cornerError(const Layer& layer, const QRectF& box, const QTransform& ctm)
    {
        // Layer corners are in the layer's own space, from the origin to its frame size, so they
        // go through the composed layer transform while the box corners go through ctm; both
        // arrays list the corners in the same order so each pair should coincide.
        const QTransform t = Compose::transform(layer);
        const QSizeF size = layer.frame.size();
        const QPointF layerCorners[] = {{0, 0}, {size.width(), 0}, {size.width(), size.height()}, {0, size.height()}};
        const QPointF boxCorners[] = {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
        double worst = 0;
        for (int i = 0; i < 4; ++i)
            worst = std::max(worst, QLineF(t.map(layerCorners[i]), ctm.map(boxCorners[i])).length());
        return worst;
    }

private Q_SLOTS:
    void cornersLandWhereTheTransformPutsThem_data()
    {
        QTest::addColumn<QTransform>("ctm");
        QTest::addColumn<bool>("evenScale");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<double>("skewX");
        QTest::addColumn<double>("skewY");
        const QTransform move = QTransform::fromTranslate(30, -12);
        // Qt's product applies the left factor first, so the shear acts before the move. A NaN in
        // the two skew columns means the angles are not checked.
        QTest::newRow("skewX, picture") << skewX(30) * move << false << true << 30.0 << 0.0;
        QTest::newRow("skewX, text") << skewX(30) * move << true << true << 30.0 << 0.0;
        QTest::newRow("skewY, text") << skewY(-20) * move << true << true << 0.0 << -20.0;
        QTest::newRow("turned, scaled and skewed text")
            << skewX(25) * QTransform().rotate(40) * QTransform::fromScale(3, 3) * move << true << true << 25.0 << 0.0;
        QTest::newRow("mirrored skew") << skewX(15) * QTransform::fromScale(-2, 2) * move << true << true << -15.0 << 0.0;
        QTest::newRow("stretched picture") << QTransform::fromScale(2, 0.5) * skewY(10) * move << false << true
                                           << qQNaN() << qQNaN();
        QTest::newRow("turned stretched picture")
            << QTransform::fromScale(3, 1) * QTransform().rotate(30) << false << true << qQNaN() << qQNaN();
        // One uniform scale cannot match a 2:1 stretch, so placement must report it as not exact.
        QTest::newRow("stretched text is not exact") << QTransform::fromScale(2, 1) << true << false << qQNaN() << qQNaN();
        // An 88 degree shear lies past the 85 degree bound that every result is held to below.
        QTest::newRow("steeper than 85 degrees") << skewX(88) << false << false << qQNaN() << qQNaN();
    }

    void cornersLandWhereTheTransformPutsThem()
    {
        QFETCH(QTransform, ctm);
        QFETCH(bool, evenScale);
        QFETCH(bool, exact);
        QFETCH(double, skewX);
        QFETCH(double, skewY);
        const QRectF box(10, 20, 40, 16);
        Layer layer(LayerKind::makeImage(QStringLiteral("images/1-1.png")));
        const bool held = svg::placeBox(layer, box, ctm, evenScale ? svg::BoxScale::Even : svg::BoxScale::Stretch);
        QCOMPARE(held, exact);
        if (exact) {
            QVERIFY2(cornerError(layer, box, ctm) < 1e-6, qPrintable(QString::number(cornerError(layer, box, ctm))));
        }
        if (evenScale && exact)
            QVERIFY(qAbs(layer.frame.width() / layer.frame.height() - box.width() / box.height()) < 1e-9);
        if (!qIsNaN(skewX)) {
            QVERIFY2(qAbs(layer.skewX - skewX) < 1e-6, qPrintable(QString::number(layer.skewX)));
            QVERIFY2(qAbs(layer.skewY - skewY) < 1e-6, qPrintable(QString::number(layer.skewY)));
        }
        QVERIFY(std::abs(layer.skewX) <= 85 && std::abs(layer.skewY) <= 85);
    }

    void plainTurnsKeepNoSkew()
    {
        const QRectF box(0, 0, 20, 10);
        Layer layer(LayerKind::makeImage(QStringLiteral("images/1-1.png")));
        // Turn first, then double: the 20-wide box becomes 40 wide, and the layer's rotation is
        // -90 with no skew and no flip.
        QVERIFY(svg::placeBox(layer, box, QTransform().rotate(90) * QTransform::fromScale(2, 2), svg::BoxScale::Even));
        QCOMPARE(layer.skewX, 0.0);
        QCOMPARE(layer.skewY, 0.0);
        QVERIFY(qAbs(layer.rotation + 90) < 1e-9);
        QVERIFY(qAbs(layer.frame.width() - 40) < 1e-9);
        QVERIFY(!layer.flippedHorizontally);
    }
};

TQ_TEST_MAIN(TestSvgPlacement)
#include "tst_svgplacement.moc"
