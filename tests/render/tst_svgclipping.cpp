/*
 * Qt test cases that draw small SVG documents and check chosen pixels: opaque green wherever a
 * clip path or mask lets the shape through, fully transparent wherever it cuts. Each data function
 * supplies a fragment of clip or mask markup together with the points expected on each side. The
 * matching test splices that fragment into a document, draws it with drawSvg and checks the pixels
 * through expectInsideAndOutside. The mask-value tests also read the document with SVGReader, to
 * confirm that a mask of one shape over one plain shape is kept as a real mask.
 * otherMasksStayOutlines checks the opposite case: a mask of two shapes is turned into clipping
 * outlines, and the reader adds a note saying so.
 */
#include "tests/support/SvgDrawing.h"
#include "tests/support/TestSupport.h"

#include "core/formats/svg/SVGReader.h"

using tq::test::drawSvg;
using tq::test::expectPixels;
using tq::test::svgDocument;

using Points = QList<QPoint>;

// Clipping by basic shapes and masks kept as clipping shapes: where they cut, checked by
// the pixels drawn (green inside, nothing outside).
class TestSvgClipping : public QObject {
    Q_OBJECT

private:
    // Either list may be empty. The "default" mask row has no outside points and the zero-width
    // row has no inside points, so the check still works when only one side is tested.
    static void expectInsideAndOutside(const QImage& image, const Points& inside, const Points& outside)
    {
        // Inside points expect opaque green and outside points expect transparent black, so both
        // sides are checked in a single expectPixels call.
        QList<std::pair<QPoint, QColor>> expected;
        for (const QPoint& point : inside)
            expected.append({point, QColor(0, 255, 0)});
        for (const QPoint& point : outside)
            expected.append({point, QColor(0, 0, 0, 0)});
        expectPixels(image, expected);
    }

private Q_SLOTS:
    // A green rectangle over x 0-100, y 20-80 clipped by a basic shape.
    void basicShapes_data()
    {
        // The clip column is pasted verbatim into the rect's clip-path attribute. The rect's box
        // is x 0-100, y 20-80, which puts its centre at (50, 50).
        QTest::addColumn<QByteArray>("clip");
        QTest::addColumn<Points>("inside");
        QTest::addColumn<Points>("outside");
        // The closest side is 30 away from the centre, since the box is 60 high. The circle
        // therefore spans x 20-80 on row 50: x 24 and 76 fall inside it, x 15 and 84 fall outside.
        QTest::newRow("circle of the closest side") << QByteArray("circle()") << Points{{50, 50}, {24, 50}, {76, 50}}
                                                    << Points{{15, 50}, {84, 50}, {5, 25}};
        // The centre is the box's corner (0, 20). A 50% radius is half of sqrt(100² + 60²) /
        // sqrt(2), about 41. So (30, 40), at about 36 from the corner, is inside, and (50, 50), at
        // about 58, is outside.
        QTest::newRow("circle at a corner") << QByteArray("circle(50% at left top)") << Points{{10, 30}, {30, 40}}
                                            << Points{{50, 50}, {90, 75}};
        // The radii are 20% of the width (20) and 50% of the height (30), so the ellipse spans x
        // 30-70 and y 20-80.
        QTest::newRow("ellipse") << QByteArray("ellipse(20% 50%)") << Points{{65, 50}, {50, 25}}
                                 << Points{{75, 50}, {25, 50}};
        // Inset 10 from the top and bottom and 20 from each side leaves x 20-80, y 30-70.
        QTest::newRow("inset") << QByteArray("inset(10px 20px)") << Points{{25, 35}, {75, 65}}
                               << Points{{15, 50}, {50, 25}, {50, 75}};
        // The triangle is (0, 20), (100, 20), (0, 80) in page terms. A point is inside when x /
        // 100 + (y - 20) / 60 ≤ 1. (40, 30) gives 0.57, so it is inside; (60, 60) gives 1.27, so
        // it is outside.
        QTest::newRow("polygon") << QByteArray("polygon(0 0, 100% 0, 0 100%)") << Points{{10, 30}, {40, 30}}
                                 << Points{{90, 75}, {60, 60}};
        // The path's origin sits at the box's corner (0, 20), which makes the triangle (0, 20),
        // (50, 20), (50, 80). (5, 70) lies left of its diagonal, and (60, 30) lies right of x 50.
        QTest::newRow("path from the box's corner") << QByteArray("path('M 0 0 H 50 V 60 Z')") << Points{{45, 30}}
                                                    << Points{{5, 70}, {60, 30}};
        // In fill-box terms the centre is (10, 30) in page terms and the radius is 10. (30, 30) is
        // 20 away from the centre and (10, 45) is 15 away, so both are outside.
        QTest::newRow("fill box named") << QByteArray("circle(10px at 10px 10px) fill-box") << Points{{10, 30}}
                                        << Points{{30, 30}, {10, 45}};
        // View-box coordinates are not offset by the box's y of 20, so the centre stays at (50,
        // 30). A fill-box reading would have put (50, 50) inside the circle.
        QTest::newRow("view box named") << QByteArray("view-box circle(15px at 50px 30px)") << Points{{50, 25}}
                                        << Points{{50, 50}, {70, 30}};
        // Because the clip is invalid, the whole rect is drawn. (50, 10) is empty only because it
        // lies above the rect.
        QTest::newRow("not a shape: no clipping") << QByteArray("circle(wide)") << Points{{5, 25}, {95, 75}}
                                                  << Points{{50, 10}};
    }

    void basicShapes()
    {
        QFETCH(QByteArray, clip);
        QFETCH(Points, inside);
        QFETCH(Points, outside);
        // The clip is spliced inside the attribute's quotes, so a fragment must not contain a
        // double quote.
        const QImage image = drawSvg(
            svgDocument("<rect y=\"20\" width=\"100\" height=\"60\" fill=\"#00ff00\" clip-path=\"" + clip + "\"/>"));
        expectInsideAndOutside(image, inside, outside);
    }

    // A mask shows nothing outside its own rectangle: -10% / 120% of the box by default,
    // fractions of the box, or user space with percentages of the viewport.
    void maskRegions_data()
    {
        // The mask holds a white 100 × 100 square, so it shows everything it covers. Only the
        // region given by the mask's attributes decides where the green shows through.
        QTest::addColumn<QByteArray>("region");
        QTest::addColumn<Points>("inside");
        QTest::addColumn<Points>("outside");
        // With no attributes the region runs from -10% to 110% of the box, which covers the whole
        // 100-wide square, including x 2 and x 97.
        QTest::newRow("default") << QByteArray() << Points{{2, 50}, {97, 50}} << Points{};
        // The default x of -0.1 still applies, so the region is x -10 to 40. x 30 shows through
        // and x 45 does not.
        QTest::newRow("half the box's width") << QByteArray("width=\"0.5\"") << Points{{30, 50}} << Points{{45, 50}};
        // The region is x 50 to 80 of the box.
        QTest::newRow("percentages of the box") << QByteArray("x=\"50%\" width=\"30%\"") << Points{{65, 50}}
                                                << Points{{45, 50}, {85, 50}};
        // With userSpaceOnUse, the percentages refer to the viewport rather than the shape's box.
        QTest::newRow("user space with percentages")
            << QByteArray("maskUnits=\"userSpaceOnUse\" x=\"30%\" width=\"40%\"") << Points{{50, 50}}
            << Points{{20, 50}, {80, 50}};
        // A zero width leaves an empty region, so nothing is drawn anywhere.
        QTest::newRow("no width shows nothing") << QByteArray("width=\"0\"") << Points{} << Points{{50, 50}};
    }

    void maskRegions()
    {
        QFETCH(QByteArray, region);
        QFETCH(Points, inside);
        QFETCH(Points, outside);
        const QImage image = drawSvg(svgDocument(
            "<mask id=\"m\" " + region + "><rect width=\"100\" height=\"100\" fill=\"#ffffff\"/></mask>"
            "<rect width=\"100\" height=\"100\" fill=\"#00ff00\" mask=\"url(#m)\"/>"));
        expectInsideAndOutside(image, inside, outside);
    }

    // A turned group's box is its content's box in the group's own space (x 0-100), so half its
    // width with the mask's rectangle (x 25-75) leaves the band x 25-40 there, turned with it.
    void maskRegionOfATurnedGroup()
    {
        // (60, 60) maps back to about (64, 50) in the group's space. That is right of the band, so
        // it stays empty.
        const QImage image = drawSvg(svgDocument(
            "<mask id=\"m\" width=\"0.5\"><rect x=\"25\" y=\"25\" width=\"50\" height=\"50\" fill=\"#ffffff\"/></mask>"
            "<g mask=\"url(#m)\" transform=\"rotate(45 50 50)\"><rect width=\"100\" height=\"100\" fill=\"#00ff00\"/></g>"));
        // (32, 50) of the group lies at (37.3, 37.3); (50, 50) stays; (20, 50) lies at (28.8, 28.8).
        expectInsideAndOutside(image, {{37, 37}}, {{50, 50}, {29, 29}, {60, 60}});
    }

    // A mask of one shape over one plain shape lets through, at each point, the mask's alpha
    // (times its luminance for luminance masks): green over x 0-100 under a horizontal mask
    // gradient, read at x 25 and 75 (t = 0.255 and 0.755).
    void maskValuesBecomeAlpha_data()
    {
        // A gradient in objectBoundingBox units spans x 0-100. Pixel centre 25.5 therefore gives t
        // = 0.255 and pixel centre 75.5 gives t = 0.755, and expected alphas are 255 times the
        // value the mask lets through.
        QTest::addColumn<QByteArray>("maskAttributes");
        QTest::addColumn<QByteArray>("paint");
        QTest::addColumn<int>("alphaAt25");
        QTest::addColumn<int>("alphaAt75");
        // The luminance here is 1 - t: 0.745 × 255 ≈ 190 at x 25 and 0.245 × 255 ≈ 62 at x 75.
        const QByteArray whiteToBlack = "<stop offset=\"0\" stop-color=\"#ffffff\"/><stop offset=\"1\" stop-color=\"#000000\"/>";
        // The alpha falls from 1 to 0, matching the luminance of whiteToBlack. An alpha mask made
        // from it therefore expects the same 190 and 62.
        const QByteArray blackFading = "<stop offset=\"0\" stop-color=\"#000000\"/>"
                                       "<stop offset=\"1\" stop-color=\"#000000\" stop-opacity=\"0\"/>";
        const QByteArray clearWhiteToBlack = "<stop offset=\"0\" stop-color=\"#ffffff\" stop-opacity=\"0\"/>"
                                             "<stop offset=\"1\" stop-color=\"#000000\"/>";
        QTest::newRow("luminance, white to black") << QByteArray() << whiteToBlack << 190 << 62;
        QTest::newRow("alpha, black fading") << QByteArray("mask-type=\"alpha\"") << blackFading << 190 << 62;
        // Black has zero luminance, so a luminance mask ignores this gradient's alpha and shows
        // nothing.
        QTest::newRow("luminance of black lets nothing through") << QByteArray() << blackFading << 0 << 0;
        // Luminance (1 - t) times alpha t: 0.19 at t = 0.255, 0.185 at t = 0.755.
        QTest::newRow("luminance times alpha") << QByteArray() << clearWhiteToBlack << 48 << 47;
        QTest::newRow("alpha from the style") << QByteArray("style=\"mask-type: alpha\"") << blackFading << 190 << 62;
        // The three channels are equal, so the luminance equals the channel value: 128 / 255 gives
        // an alpha of 128.
        QTest::newRow("one grey") << QByteArray() << QByteArray("#808080") << 128 << 128;
        // The closing quote inside this value ends the fill attribute early and adds
        // fill-opacity="0.5". Half of 255 rounds to 128.
        QTest::newRow("one colour at half opacity, alpha") << QByteArray("mask-type=\"alpha\"")
                                                           << QByteArray("#000000\" fill-opacity=\"0.5") << 128 << 128;
    }

    void maskValuesBecomeAlpha()
    {
        QFETCH(QByteArray, maskAttributes);
        QFETCH(QByteArray, paint);
        QFETCH(int, alphaAt25);
        QFETCH(int, alphaAt75);
        // A paint starting with a stop element becomes a linearGradient with id g, which the mask
        // rect then references. Any other paint is used as the fill value itself.
        const bool gradient = paint.startsWith("<stop");
        const QByteArray svg = svgDocument(
            (gradient ? "<linearGradient id=\"g\">" + paint + "</linearGradient>" : QByteArray())
            + "<mask id=\"m\" " + maskAttributes + "><rect width=\"100\" height=\"100\" fill=\""
            + (gradient ? QByteArray("url(#g)") : paint) + "\"/></mask>"
            "<rect width=\"100\" height=\"100\" fill=\"#00ff00\" mask=\"url(#m)\"/>");
        const auto read = SVGReader().read(svg);
        QVERIFY(read.ok());
        // This note would mean the mask was flattened into clipping shapes. In that case the alpha
        // values below would not be tested as real mask values.
        QVERIFY(!read->notes.contains(QStringLiteral("Masks were imported as clipping shapes")));
        const QImage image = drawSvg(svg).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!image.isNull());
        for (const auto& [x, alpha] : {std::pair{25, alphaAt25}, std::pair{75, alphaAt75}}) {
            const QRgb pixel = image.pixel(x, 50);
            // Alpha may differ from the expected value by up to 4. Green is only required where
            // some alpha is expected, because a fully transparent pixel carries no colour.
            QVERIFY2(qAbs(qAlpha(pixel) - alpha) <= 4 && (alpha == 0 || qGreen(pixel) >= 250),
                     qPrintable(QStringLiteral("at x %1: green %2, alpha %3, expected alpha %4")
                                    .arg(x).arg(qGreen(pixel)).arg(qAlpha(pixel)).arg(alpha)));
        }
    }

    // Masks of more than one shape, or over a stroked shape, stay clipping outlines, with a note.
    void otherMasksStayOutlines()
    {
        // The mask holds two rectangles, a grey one and a white one, so it cannot be imported as a
        // single mask shape.
        const auto read = SVGReader().read(svgDocument(
            "<mask id=\"m\"><rect width=\"50\" height=\"100\" fill=\"#808080\"/>"
            "<rect x=\"50\" width=\"50\" height=\"100\" fill=\"#ffffff\"/></mask>"
            "<rect width=\"100\" height=\"100\" fill=\"#00ff00\" mask=\"url(#m)\"/>"));
        QVERIFY(read.ok());
        QVERIFY(read->notes.contains(QStringLiteral("Masks were imported as clipping shapes")));
    }

    // A picture in a mask keeps the rectangle it is drawn in.
    void pictureInAMaskKeepsItsRectangle()
    {
        // The 4 × 4 white picture is stretched over x and y 10-40. That is the mask's only visible
        // area, so (45, 20) and (50, 50) stay empty.
        const QByteArray png = tq::test::solidPng(4, 4, Qt::white);
        const QImage image = drawSvg(svgDocument(
            "<mask id=\"m\"><image x=\"10\" y=\"10\" width=\"30\" height=\"30\" href=\"data:image/png;base64,"
            + png.toBase64() + "\"/></mask><rect width=\"100\" height=\"100\" fill=\"#00ff00\" mask=\"url(#m)\"/>"));
        expectInsideAndOutside(image, {{15, 15}, {35, 35}}, {{5, 5}, {45, 20}, {50, 50}});
    }
};

TQ_TEST_MAIN(TestSvgClipping)
#include "tst_svgclipping.moc"
