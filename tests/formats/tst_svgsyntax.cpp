/*
 * Tests the SVG syntax helpers on their own: path data and point lists into PathData, transform
 * lists, colours, lengths with units, CSS declarations and selector matching, and the XML loader's
 * refusals. Each data-driven case feeds one string and compares the parsed result, with small
 * tolerances on geometry and colour channels.
 */
#include "core/formats/svg/SvgPathData.h"
#include "core/formats/svg/SvgStyleSheet.h"
#include "core/formats/svg/SvgValues.h"
#include "core/formats/svg/SvgXml.h"
#include "tests/support/TestSupport.h"

#include <pugixml.hpp>

#include <QtMath>

using namespace svg;

namespace {

// Points count as equal when the straight-line distance between them is within the tolerance.
bool near(QPointF a, QPointF b, double tolerance = 1e-6)
{
    return QLineF(a, b).length() <= tolerance;
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

class TestSvgSyntax : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pathEndPoints_data()
    {
        QTest::addColumn<QString>("d");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<int>("segments");
        QTest::newRow("absolute lines") << "M10 10 L20 10 L20 20" << QPointF(20, 20) << 2;
        // Pairs after a relative moveto are relative linetos: (10, 10), then (15, 10), then (15,
        // 15).
        QTest::newRow("implicit lineto after m") << "m10 10 5 0 0 5" << QPointF(15, 15) << 2;
        QTest::newRow("h and v") << "M0 0 H30 v10 h-5" << QPointF(25, 10) << 3;
        // Numbers split at a second decimal point or a sign: ".5.5" is two numbers and "-1-1e1" is
        // -1 and -10.
        QTest::newRow("packed numbers") << "M.5.5L-1-1e1" << QPointF(-1, -10) << 1;
        QTest::newRow("cubic then smooth") << "M0 0C0 10 10 10 10 0s10-10 20 0" << QPointF(30, 0) << 2;
        QTest::newRow("quad then smooth") << "M0 0Q5 10 10 0T20 0" << QPointF(20, 0) << 2;
        // Arc flags are single digits, so "1020" reads as large-arc 1, sweep 0 and x 20, ending at
        // (30, 10).
        QTest::newRow("arc flags without separators") << "M10 10a5 5 0 1020 0" << QPointF(30, 10) << 2;
        // Parsing stops at the bad coordinate and keeps what came before it.
        QTest::newRow("stops at error") << "M0 0 L10 10 L20 x L30 30" << QPointF(10, 10) << 1;
        // After Z the current point returns to the subpath start (0, 0), so l5 5 ends at (5, 5).
        QTest::newRow("closepath returns") << "M0 0 L10 0 L10 10 Z l5 5" << QPointF(5, 5) << 3;
    }

    void pathEndPoints()
    {
        QFETCH(QString, d);
        QFETCH(QPointF, end);
        QFETCH(int, segments);
        // The second argument caps the number of segments.
        const PathData data = parsePathData(utf8(d), 1000);
        QCOMPARE(int(data.segmentCount()), segments);
        QVERIFY(near(data.toPainterPath().currentPosition(), end));
    }

    void quadraticRaisedExactly()
    {
        const PathData data = parsePathData("M0 0 Q50 100 100 0", 100);
        const QPainterPath path = data.toPainterPath();
        // The quadratic's apex at t = 0.5 is (50, 50).
        QVERIFY(near(path.pointAtPercent(0.5), QPointF(50, 50), 0.5));
    }

    void arcIsCircular_data()
    {
        QTest::addColumn<QString>("d");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("radius");
        QTest::newRow("half circle") << "M0 50 A50 50 0 0 1 100 50" << QPointF(50, 50) << 50.0;
        QTest::newRow("large sweep") << "M50 0 A50 50 0 1 0 100 50" << QPointF(50, 50) << 50.0;
        // The endpoints are 40 apart, so a radius of 1 is scaled up to 20 around the chord's
        // midpoint.
        QTest::newRow("radius too small is scaled up") << "M0 0 A1 1 0 0 1 40 0" << QPointF(20, 0) << 20.0;
    }

    void arcIsCircular()
    {
        QFETCH(QString, d);
        QFETCH(QPointF, centre);
        QFETCH(double, radius);
        const QPainterPath path = parsePathData(utf8(d), 100).toPainterPath();
        // Every sampled point must lie within 0.1% of the radius from the centre.
        for (double t = 0; t <= 1.0; t += 0.05)
            QVERIFY2(qAbs(QLineF(centre, path.pointAtPercent(t)).length() - radius) < radius * 0.001,
                     qPrintable(QString::number(t)));
    }

    void largeArcCoversThreeQuarters()
    {
        const QPainterPath path = parsePathData("M50 0 A50 50 0 1 0 100 50", 100).toPainterPath();
        // Counter-clockwise from the top, three quarters round: passes the far left.
        QVERIFY(path.boundingRect().left() < 0.5);
        QVERIFY(path.boundingRect().bottom() > 99.5);
    }

    void pathCommandLimitTruncates()
    {
        std::string d = "M0 0";
        for (int i = 0; i < 5000; ++i)
            d += " L1 1";
        const PathData data = parsePathData(d, 100);
        QVERIFY(data.truncated);
        // With 5000 lines and a cap of 100, exactly 100 are kept and truncated is set.
        QCOMPARE(int(data.segmentCount()), 100);
    }

    void pointsDropOddNumber()
    {
        // The unpaired 30 is dropped, leaving two points and one segment; the true argument closes
        // the shape.
        const PathData data = parsePoints("10 10 20 20 30", true, 100);
        QCOMPARE(int(data.segmentCount()), 1);
        QVERIFY(data.subpaths.front().closed);
    }

    void transforms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPointF>("in");
        QTest::addColumn<QPointF>("out");
        QTest::newRow("translate one") << "translate(10)" << QPointF(1, 1) << QPointF(11, 1);
        QTest::newRow("scale one") << "scale(2)" << QPointF(1, 3) << QPointF(2, 6);
        // (1, 1) is scaled to (2, 2) and then moved to (12, 2).
        QTest::newRow("list applies right first") << "translate(10,0) scale(2)" << QPointF(1, 1) << QPointF(12, 2);
        // (20, 10) is 10 right of the pivot; a quarter turn puts it 10 below, at (10, 20).
        QTest::newRow("rotate about point") << "rotate(90 10 10)" << QPointF(20, 10) << QPointF(10, 20);
        QTest::newRow("matrix") << "matrix(1 0 0 1 5 6)" << QPointF(0, 0) << QPointF(5, 6);
        QTest::newRow("skewX") << "skewX(45)" << QPointF(0, 10) << QPointF(10, 10);
        QTest::newRow("extra spaces") << "  translate( 10 , 20 )  ,scale( 2 ) " << QPointF(1, 1) << QPointF(12, 22);
    }

    void transforms()
    {
        QFETCH(QString, text);
        QFETCH(QPointF, in);
        QFETCH(QPointF, out);
        const std::optional<QTransform> transform = parseTransform(utf8(text));
        QVERIFY(transform);
        QVERIFY(near(transform->map(in), out, 1e-9));
    }

    void badTransformIsRefused()
    {
        QVERIFY(!parseTransform("qwe"));
        QVERIFY(!parseTransform("translate(10"));
        // rotate takes one or three numbers, so two are refused.
        QVERIFY(!parseTransform("rotate(1 2)"));
    }

    void colours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("named") << "SeaGreen" << QColor(46, 139, 87);
        QTest::newRow("#rgb") << "#0f0" << QColor(0, 255, 0);
        QTest::newRow("#RRGGBB") << "#00FF7F" << QColor(0, 255, 127);
        QTest::newRow("#rrggbbaa") << "#ff000080" << QColor(255, 0, 0, 128);
        // 50% of 255 is 127.5, which the ±1 tolerance accepts as 128.
        QTest::newRow("rgb percent") << "rgb(0%, 50%, 0%)" << QColor(0, 128, 0);
        // An alpha above 1 is clamped to fully opaque.
        QTest::newRow("rgba clamps alpha") << "rgba(0, 127, 0, 2)" << QColor(0, 127, 0);
        QTest::newRow("rgb with alpha") << "rgb(0, 127, 0, 0.5)" << QColor(0, 127, 0, 128);
        QTest::newRow("space syntax") << "rgb(0 127 0 / 50%)" << QColor(0, 127, 0, 128);
        // A hue of 360 wraps to red, and 25% lightness at full saturation gives a red of 128.
        QTest::newRow("hsl") << "hsl(360, 100%, 25%)" << QColor(128, 0, 0);
        QTest::newRow("hsla") << "hsla(120, 100%, 25%, 0.5)" << QColor(0, 128, 0, 128);
        QTest::newRow("numbers with a percent alpha") << "rgba(0, 127, 0, 50%)" << QColor(0, 127, 0, 128);
        QTest::newRow("percentages with a number alpha") << "rgba(0%, 50%, 0%, 0.5)" << QColor(0, 128, 0, 128);
        QTest::newRow("transparent") << "transparent" << QColor(0, 0, 0, 0);
    }

    void colours()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        const std::optional<QColor> parsed = parseColor(utf8(text));
        QVERIFY(parsed);
        QVERIFY2(qAbs(parsed->red() - colour.red()) <= 1 && qAbs(parsed->green() - colour.green()) <= 1
                     && qAbs(parsed->blue() - colour.blue()) <= 1 && qAbs(parsed->alpha() - colour.alpha()) <= 1,
                 qPrintable(parsed->name(QColor::HexArgb)));
    }

    void badColoursAreRefused()
    {
        // Refused: wrong hex lengths or digits, too few channels, unknown names, a paint
        // reference, the empty string, numbers mixed with percentages among the colour channels, a
        // hue given as a percentage, and an hsl lightness without %.
        for (const char* text : {"#ff00f", "#ggg", "rgb(1,2)", "notacolour", "url(#a)", "", "rgba(0, 50%, 0, 0.5)",
                                 "rgb(100%, 0, 0)", "rgb(0 0 50%)", "hsl(50%, 100%, 50%)", "hsl(120, 100%, 50)"})
            QVERIFY2(!parseColor(text), text);
    }

    void lengths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("userUnits");
        QTest::newRow("plain") << "12.5" << 12.5;
        QTest::newRow("px") << "3px" << 3.0;
        QTest::newRow("percent of 200") << "50%" << 100.0;
        QTest::newRow("em of 16") << "2em" << 32.0;
        QTest::newRow("inch") << "1in" << 96.0;
        QTest::newRow("mm") << "25.4mm" << 96.0;
        QTest::newRow("pt") << "3pt" << 4.0;
        QTest::newRow("quarter mm") << "101.6Q" << 96.0;
        QTest::newRow("ch, half an em") << "3ch" << 24.0;
        QTest::newRow("rem of the default root") << "2rem" << 32.0;
    }

    void lengths()
    {
        QFETCH(QString, text);
        QFETCH(double, userUnits);
        const std::optional<Length> length = parseLength(utf8(text));
        QVERIFY(length);
        // Percentages are taken of 200 and font-relative units of 16: 1in = 96, 25.4mm = 1in, 3pt
        // = 3 × 96 / 72 = 4, and 101.6Q = 25.4mm.
        QCOMPARE(toUserUnits(*length, 200, 16), userUnits);
        // An unknown unit makes the whole length fail.
        QVERIFY(!parseLength("12qq"));
    }

    void rootRelativeLengths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("userUnits");
        QTest::newRow("rem") << "2rem" << 40.0;
        QTest::newRow("vw") << "10vw" << 40.0;
        QTest::newRow("vh") << "10vh" << 20.0;
        QTest::newRow("vmin") << "10VMIN" << 20.0;
        QTest::newRow("vmax") << "10vmax" << 40.0;
        QTest::newRow("em stays local") << "2em" << 24.0;
    }

    void rootRelativeLengths()
    {
        QFETCH(QString, text);
        QFETCH(double, userUnits);
        // Root font size 20 and a 400 by 200 viewport: 2rem = 40, 10vw = 40, 10vh = 20, vmin and
        // vmax pick 20 and 40 with the unit's case ignored, and em still uses the local 12.
        const RootUnits root{20, QSizeF(400, 200)};
        const std::optional<Length> length = parseLength(utf8(text));
        QVERIFY(length);
        QCOMPARE(toUserUnits(*length, 1000, 12, &root), userUnits);
    }

    void declarations()
    {
        // The comment is dropped, the name is lower-cased, !important is set and stripped from the
        // value, and the empty entry and the colon-less x give nothing.
        const std::vector<Declaration> list = parseDeclarations("fill: red; /* c */ STROKE:blue !important;;x");
        QCOMPARE(int(list.size()), 2);
        QCOMPARE(list[1].name, std::string("stroke"));
        QCOMPARE(list[1].value, std::string("blue"));
        QVERIFY(list[1].important);
    }

    void selectorsBySpecificity()
    {
        pugi::xml_document doc;
        doc.load_string("<svg><g id='g1' class='a'><g><rect id='r' class='b c' x='1'/></g></g></svg>");
        const pugi::xml_node rect = doc.select_node("//rect").node();
        StyleSheet sheet;
        sheet.add("rect{fill:red} #r{fill:green} .b{fill:blue} @media print{rect{fill:pink}}"
                  "g#g1 > rect{fill:black} g.a rect.b.c{stroke:teal} [x=\"1\"]{opacity:0.5} rect:hover{fill:red}"
                  ".c{stroke-width:3} .zz{fill:red} #g1{fill:red} circle{fill:red} *{color:red}");
        // Seven rules match the rect: rect, #r, .b, g.a rect.b.c, [x="1"], .c and *; g#g1 > rect
        // fails because the rect's parent is the g without an id. The * rule comes first and #r,
        // the only matching id selector, last, and two rules are counted as skipped.
        const std::vector<const Declaration*> matched = sheet.matching(rect);
        QCOMPARE(int(matched.size()), 7);
        QCOMPARE(matched.back()->value, std::string("green"));
        QCOMPARE(matched.front()->name, std::string("color"));
        QCOMPARE(sheet.skippedRules(), 2);
    }

    void xmlRefusals_data()
    {
        QTest::addColumn<QByteArray>("data");
        // Each entity expands to eight copies of the one before, so a9 would reach 8^9 copies of
        // the first.
        QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"haha\">";
        for (int i = 1; i < 10; ++i)
            laughs += QStringLiteral("<!ENTITY a%1 \"&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;\">").arg(i).arg(i - 1).toUtf8();
        laughs += "]><svg xmlns=\"http://www.w3.org/2000/svg\"><text>&a9;</text></svg>";
        QTest::newRow("entity expansion") << laughs;
        QTest::newRow("not xml") << QByteArray("<svg><g></svg>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not svg") << QByteArray("<html/>");
        // 100000 nested groups here and 300000 sibling elements below are each expected to be
        // refused.
        QByteArray deep = "<svg>";
        for (int i = 0; i < 100000; ++i)
            deep += "<g>";
        for (int i = 0; i < 100000; ++i)
            deep += "</g>";
        deep += "</svg>";
        QTest::newRow("deep nesting") << deep;
        QByteArray many = "<svg>";
        for (int i = 0; i < 300000; ++i)
            many += "<g/>";
        many += "</svg>";
        QTest::newRow("too many elements") << many;
    }

    void xmlRefusals()
    {
        QFETCH(QByteArray, data);
        const auto parsed = parseXml(data);
        QVERIFY(!parsed.ok());
        QVERIFY(!parsed.error().message.isEmpty());
    }

    void xmlIgnoresPlainDoctype()
    {
        // A DOCTYPE with only a public identifier and no internal subset is accepted.
        const auto parsed = parseXml("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                                     "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\"><svg><rect/></svg>");
        QVERIFY(parsed.ok());
    }
};

TQ_TEST_CORE_MAIN(TestSvgSyntax)
#include "tst_svgsyntax.moc"
