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
};

TQ_TEST_MAIN(TestDrawingCost)
#include "tst_drawingcost.moc"
