#include "tests/support/SvgDrawing.h"
#include "tests/support/TestSupport.h"

#include "core/formats/svg/SVGReader.h"

using tq::test::drawSvg;
using tq::test::expectPixels;
using tq::test::svgDocument;

// How SVG paint that a border or a plain gradient does not state directly comes in:
// gradients that reflect or repeat, focal radii, dash offsets, square caps on dashes and
// gradient strokes, checked by the model values read and by the pixels drawn.
class TestSvgPaint : public QObject {
    Q_OBJECT

private:
    static constexpr const char* kRedToBlue =
        "<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#0000ff\"/>";

    static SVGReader::Result read(const QByteArray& svg)
    {
        auto result = SVGReader().read(svg);
        return result.ok() ? result.value() : SVGReader::Result();
    }

    static const Layer* firstLayer(const SVGReader::Result& result)
    {
        if (result.document.pages.isEmpty() || result.document.pages.first().layers.isEmpty())
            return nullptr;
        return &result.document.pages.first().layers.first();
    }

    static QList<double> positions(const Gradient& gradient)
    {
        QList<double> out;
        for (const Gradient::Stop& stop : gradient.stops)
            out.append(std::round(stop.position * 1e6) / 1e6);
        return out;
    }

private Q_SLOTS:
    // Red to blue over x 40.5 to 60.5 (20 units a run), so pixel centres fall on quarter runs.
    void spreadMethods_data()
    {
        QTest::addColumn<QByteArray>("spread");
        QTest::addColumn<QColor>("at25");  // t = -0.75
        QTest::addColumn<QColor>("at45");  // t = 0.25
        QTest::addColumn<QColor>("at65");  // t = 1.25
        QTest::addColumn<QColor>("at85");  // t = 2.25
        const QColor quarter(191, 0, 64), threeQuarters(64, 0, 191);
        QTest::newRow("pad") << QByteArray("pad") << QColor(255, 0, 0) << quarter << QColor(0, 0, 255) << QColor(0, 0, 255);
        QTest::newRow("reflect") << QByteArray("reflect") << threeQuarters << quarter << threeQuarters << quarter;
        QTest::newRow("repeat") << QByteArray("repeat") << quarter << quarter << quarter << quarter;
    }

    void spreadMethods()
    {
        QFETCH(QByteArray, spread);
        QFETCH(QColor, at25);
        QFETCH(QColor, at45);
        QFETCH(QColor, at65);
        QFETCH(QColor, at85);
        const QByteArray svg = svgDocument(
            "<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"40.5\" x2=\"60.5\" spreadMethod=\"" + spread
            + "\"><stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#0000ff\"/></linearGradient>"
              "<rect width=\"100\" height=\"100\" fill=\"url(#g)\"/>");
        expectPixels(drawSvg(svg), {{{25, 50}, at25}, {{45, 50}, at45}, {{65, 50}, at65}, {{85, 50}, at85}}, 4);
        QVERIFY(!read(svg).notes.contains(QStringLiteral("Repeating gradients were imported as plain gradients")));
    }

    // A reflected run from x 0 to 50 of a 100-wide box is drawn as two runs, the second mirrored.
    void reflectedGradientIsUnrolledOverTheBox()
    {
        const auto result = read(svgDocument(
            "<linearGradient id=\"g\" x2=\"0.5\" spreadMethod=\"reflect\"><stop offset=\"0.2\" stop-color=\"#ff0000\"/>"
            "<stop offset=\"1\" stop-color=\"#0000ff\"/></linearGradient><rect width=\"100\" height=\"10\" fill=\"url(#g)\"/>"));
        const Layer* layer = firstLayer(result);
        QVERIFY(layer && !layer->fills.isEmpty() && layer->fills.first().paint.isGradient());
        const Gradient& gradient = layer->fills.first().paint.gradient;
        QCOMPARE(gradient.start, QPointF(0, 0));
        QCOMPARE(gradient.end, QPointF(1, 0));
        QCOMPARE(positions(gradient), (QList<double>{0, 0.1, 0.5, 0.5, 0.9, 1}));
        QCOMPARE(gradient.stops[1].color, (Color{1, 0, 0, 1}));
        QCOMPARE(gradient.stops[3].color, (Color{0, 0, 1, 1}));
        QCOMPARE(gradient.stops[4].color, (Color{1, 0, 0, 1}));
    }

    // Runs too many, or too many stops in all, to draw as stops stay one plain run, with a note.
    void tooManyRepeatsStayPlain_data()
    {
        QTest::addColumn<QByteArray>("x2");
        QTest::addColumn<int>("stops");
        QTest::newRow("a thousand runs") << QByteArray("0.001") << 2;
        QTest::newRow("40 runs of 200 stops") << QByteArray("0.025") << 200;
    }

    void tooManyRepeatsStayPlain()
    {
        QFETCH(QByteArray, x2);
        QFETCH(int, stops);
        QByteArray gradient = "<linearGradient id=\"g\" x2=\"" + x2 + "\" spreadMethod=\"repeat\">";
        for (int i = 0; i < stops; ++i)
            gradient += "<stop offset=\"" + QByteArray::number(double(i) / (stops - 1)) + "\" stop-color=\""
                + (i % 2 ? "#ff0000" : "#0000ff") + "\"/>";
        const auto result = read(svgDocument(gradient + "</linearGradient><rect width=\"100\" height=\"10\" fill=\"url(#g)\"/>"));
        const Layer* layer = firstLayer(result);
        QVERIFY(layer && !layer->fills.isEmpty());
        QCOMPARE(layer->fills.first().paint.gradient.stops.size(), stops);
        QVERIFY(result.notes.contains(QStringLiteral("Repeating gradients were imported as plain gradients")));
    }

    // A linear gradient's lines stand square to its run where it is defined, whatever box it is
    // laid over: t = (x + y) / 100 here, so (49, 0) and (0, 49) get one colour, and a skew
    // that leaves x alone keeps a horizontal run's lines upright.
    void linearGradientLinesStaySquare_data()
    {
        QTest::addColumn<QByteArray>("shape");
        QTest::addColumn<QPoint>("a");
        QTest::addColumn<QPoint>("b");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("diagonal run over a wide box")
            << QByteArray("<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x2=\"50\" y2=\"50\">") + kRedToBlue
                   + "</linearGradient><rect width=\"100\" height=\"50\" fill=\"url(#g)\"/>"
            << QPoint(49, 0) << QPoint(0, 49) << QColor(128, 0, 127);
        QTest::newRow("skewed upward run")
            << QByteArray("<linearGradient id=\"g\" x2=\"0\" y2=\"1\">") + kRedToBlue + "</linearGradient>"
                   + "<rect width=\"50\" height=\"100\" fill=\"url(#g)\" transform=\"skewY(20)\"/>"
            << QPoint(5, 52) << QPoint(45, 67) << QColor(128, 0, 127);
    }

    void linearGradientLinesStaySquare()
    {
        QFETCH(QByteArray, shape);
        QFETCH(QPoint, a);
        QFETCH(QPoint, b);
        QFETCH(QColor, colour);
        expectPixels(drawSvg(svgDocument(shape)), {{a, colour}, {b, colour}}, 6);
    }

    // A focal circle of radius 20 at the centre: the first colour fills it, the run goes from
    // there to the rim at 40.
    void focalRadiusAtTheCentre()
    {
        const QByteArray svg = svgDocument(
            "<radialGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" cx=\"50.5\" cy=\"50.5\" r=\"40\" fr=\"20\">"
            "<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#0000ff\"/></radialGradient>"
            "<rect width=\"100\" height=\"100\" fill=\"url(#g)\"/>");
        const auto result = read(svg);
        const Layer* layer = firstLayer(result);
        QVERIFY(layer && !layer->fills.isEmpty());
        QCOMPARE(positions(layer->fills.first().paint.gradient), (QList<double>{0, 0.5, 1}));
        QVERIFY(!result.notes.contains(QStringLiteral("Radial gradients with a focal point were imported centred")));
        expectPixels(drawSvg(svg), {{{60, 50}, QColor(255, 0, 0)}, {{80, 50}, QColor(128, 0, 128)},
                                    {{95, 50}, QColor(0, 0, 255)}}, 4);
    }

    // Border dashes from the path's start, in page units (the viewBox doubles user units).
    void dashesAsBorderLists_data()
    {
        QTest::addColumn<QByteArray>("stroke");
        QTest::addColumn<QList<double>>("dash");
        QTest::newRow("plain") << QByteArray("stroke-dasharray=\"10 20\"") << QList<double>{20, 40};
        QTest::newRow("negative offset starts in a gap")
            << QByteArray("stroke-dasharray=\"10 20\" stroke-dashoffset=\"-15\"") << QList<double>{0, 30, 20, 10};
        QTest::newRow("offset starts within a dash")
            << QByteArray("stroke-dasharray=\"10 20\" stroke-dashoffset=\"5\"") << QList<double>{10, 40, 10, 0};
        QTest::newRow("offset of whole periods") << QByteArray("stroke-dasharray=\"10 20\" stroke-dashoffset=\"60\"")
                                                 << QList<double>{20, 40};
        QTest::newRow("square caps lengthen dashes")
            << QByteArray("stroke-dasharray=\"0 40\" stroke-width=\"20\" stroke-linecap=\"square\"")
            << QList<double>{20, 40, 20, 0};
        QTest::newRow("square caps that close the gaps draw solid")
            << QByteArray("stroke-dasharray=\"10 5\" stroke-width=\"10\" stroke-linecap=\"square\"") << QList<double>{};
    }

    void dashesAsBorderLists()
    {
        QFETCH(QByteArray, stroke);
        QFETCH(QList<double>, dash);
        const auto result = read(svgDocument("<line x1=\"0\" y1=\"10\" x2=\"90\" y2=\"10\" stroke=\"#000000\" " + stroke + "/>",
                                             "width=\"200\" height=\"200\" viewBox=\"0 0 100 100\""));
        const Layer* layer = firstLayer(result);
        QVERIFY(layer && layer->borders.size() == 1);
        QList<double> rounded;
        for (double length : layer->borders.first().dash)
            rounded.append(std::round(length * 1e6) / 1e6);
        QCOMPARE(rounded, dash);
        QVERIFY(!result.notes.contains(QStringLiteral("Dash offsets were left out")));
    }

    // Dashes 10 on, 20 off, shifted 15 along: dashes over x 15-25, 45-55, 75-85; a square-capped
    // dot every 20 units is a 10-unit square around each point.
    void dashOffsetsAndSquareCapsAreDrawn()
    {
        const QImage image = drawSvg(svgDocument(
            "<line x1=\"0\" y1=\"30\" x2=\"100\" y2=\"30\" stroke=\"#000000\" stroke-width=\"10\" stroke-dasharray=\"10 20\" "
            "stroke-dashoffset=\"-15\"/><line x1=\"0\" y1=\"70\" x2=\"100\" y2=\"70\" stroke=\"#000000\" stroke-width=\"10\" "
            "stroke-dasharray=\"0 20\" stroke-linecap=\"square\"/>"));
        const QColor black(0, 0, 0), none(0, 0, 0, 0);
        expectPixels(image, {{{10, 30}, none}, {{20, 30}, black}, {{35, 30}, none}, {{50, 30}, black}, {{80, 30}, black},
                             {{2, 70}, black}, {{10, 70}, none}, {{17, 70}, black}, {{23, 70}, black}, {{30, 70}, none}});
    }

    // A gradient stroke becomes its outline filled with the gradient, above the fill.
    void gradientStrokeKeepsItsGradient()
    {
        const QByteArray svg = svgDocument(
            "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#0000ff\"/>"
            "</linearGradient><rect x=\"10.5\" y=\"10\" width=\"80\" height=\"80\" fill=\"#00ff00\" stroke=\"url(#g)\" "
            "stroke-width=\"10\"/>");
        const auto result = read(svg);
        const Layer* group = firstLayer(result);
        QVERIFY(group && group->kind.children.size() == 2);
        const Layer& fill = group->kind.children.items()[0];
        const Layer& stroke = group->kind.children.items()[1];
        QVERIFY(fill.borders.isEmpty());
        QVERIFY(stroke.borders.isEmpty());
        QVERIFY(stroke.fills.size() == 1 && stroke.fills.first().paint.isGradient());
        QVERIFY(!result.notes.contains(QStringLiteral("Gradient strokes were imported as solid strokes")));
        // The gradient runs over the rectangle's own box (x 10.5 to 90.5), not the stroke's.
        expectPixels(drawSvg(svg), {{{10, 50}, QColor(255, 0, 0)}, {{30, 50}, QColor(0, 255, 0)},
                                    {{50, 10}, QColor(128, 0, 128)}, {{90, 50}, QColor(0, 0, 255)}}, 4);
    }
};

TQ_TEST_MAIN(TestSvgPaint)
#include "tst_svgpaint.moc"
