#include "tests/support/TestSupport.h"

#include "core/formats/svg/SVGReader.h"
#include "core/geometry/Compose.h"
#include "core/render/DrawingCost.h"
#include "tests/support/CrossingStrokes.h"

namespace {

// A page of `paths` strokes that each cross the page (2000 x 2000 units).
Page crossingPage(int paths)
{
    const auto read = SVGReader().read(tq::test::crossingStrokesSvg(paths));
    return read.ok() && !read->document.pages.isEmpty() ? read->document.pages.first() : Page();
}

} // namespace

class TestDrawingCost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void costFollowsWhatIsDrawn()
    {
        const QList<Drawable> strokes = Compose::flatten(crossingPage(10).layers);
        const QRectF page(0, 0, 2000, 2000);
        const double atFit = DrawingCost::of(strokes, page, 0.5);
        QVERIFY(atFit > 0);
        // Measuring stops once the sum is enough for the caller's comparison.
        const double partial = DrawingCost::of(strokes, page, 0.5, atFit / 4);
        QVERIFY(partial >= atFit / 4);
        QVERIFY(partial < atFit);
        // Nothing outside the area counts.
        QCOMPARE(DrawingCost::of(strokes, QRectF(5000, 5000, 100, 100), 0.5), 0.0);
        // Drawn larger, the strokes sweep more pixels.
        QVERIFY(DrawingCost::of(strokes, page, 2) > 2 * atFit);
        // A border's stroke costs more than the same outline filled.
        Page filled = crossingPage(10);
        Page bordered = filled;
        for (int i = 0; i < filled.layers.size(); ++i) {
            Layer layer = filled.layers.at(i);
            layer.borders.clear();
            layer.fills = {Fill{Paint::solid(Color::black()), 1}};
            filled.layers.replace(i, layer);
        }
        QVERIFY(DrawingCost::of(Compose::flatten(bordered.layers), page, 0.5)
                > DrawingCost::of(Compose::flatten(filled.layers), page, 0.5));
    }

    // A picture costs by the device pixels it covers: pictures filling a view cost more
    // than a frame drawn in the frame may take, however few they are, and one small in
    // the view costs little.
    void picturesCostByTheAreaTheyCover_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<double>("side");
        QTest::addColumn<bool>("heavy");
        QTest::newRow("32 filling the view") << 32 << 4000.0 << true;
        QTest::newRow("8 filling the view") << 8 << 4000.0 << true;
        QTest::newRow("one small in the view") << 1 << 400.0 << false;
    }
    void picturesCostByTheAreaTheyCover()
    {
        QFETCH(int, pictures);
        QFETCH(double, side);
        QFETCH(bool, heavy);
        LayerList layers;
        for (int i = 0; i < pictures; ++i) {
            Layer layer(LayerKind::makeImage(QStringLiteral("picture%1").arg(i)), QStringLiteral("p%1").arg(i));
            layer.frame = QRectF(i * 50, 0, side, side);
            layers.append(layer);
        }
        const QList<Drawable> drawables = Compose::flatten(layers);
        QCOMPARE(drawables.size(), pictures);
        // A view of 1200 x 800 points over a backdrop half as large again each way,
        // showing 4000 units at 0.3 view points a unit.
        const QRectF covered(-1000, -1000, 6000, 4000);
        const double cost = DrawingCost::of(drawables, covered, 0.3);
        // Against the canvas's bound for drawing a backdrop in the frame.
        QCOMPARE(cost >= 250'000, heavy);
        // Outside the area, a picture costs no pixels.
        QCOMPARE(DrawingCost::of(drawables, QRectF(-9000, -9000, 10, 10), 0.3), 0.0);
    }
};

TQ_TEST_MAIN(TestDrawingCost)
#include "tst_drawingcost.moc"
