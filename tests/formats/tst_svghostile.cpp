#include "core/formats/svg/SVGReader.h"
#include "core/formats/svg/SvgStyle.h"
#include "core/source/TavelquillFile.h"
#include "tests/support/TestSupport.h"

#include <QtEndian>

// Files built to break the SVG reader: each reads to a document, with what cannot be
// read left out, and never ends the process.

namespace {

Result<SVGReader::Result> readFixture(const QString& name)
{
    const Result<QByteArray> bytes = TavelquillFile::readBytes(tq::test::sharedPath(QStringLiteral("fixtures/hostile/") + name));
    if (!bytes)
        return bytes.error();
    return SVGReader().read(*bytes);
}

QByteArray svgWithRect(const QByteArray& attributes)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><rect width=\"10\" height=\"10\" "
        + attributes + "/></svg>";
}

QString onlyFill(const SVGReader::Result& result)
{
    if (result.document.pages.size() != 1 || result.document.pages[0].layers.size() != 1)
        return QStringLiteral("not one layer");
    const Layer& layer = result.document.pages[0].layers[0];
    return layer.fills.isEmpty() ? QStringLiteral("no fill") : layer.fills.first().paint.color.hex();
}

const QByteArray svgOpen = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                           "width=\"500\" height=\"500\">";

// `levels` symbols, each using the next one twice; the last draws `leaf`.
QByteArray binaryUseChain(int levels, const QByteArray& leaf)
{
    QByteArray svg = svgOpen + "<defs>";
    for (int level = 0; level < levels; ++level) {
        const QByteArray next = "#s" + QByteArray::number(level + 1);
        svg += "<g id=\"s" + QByteArray::number(level) + "\"><use href=\"" + next + "\"/><use href=\"" + next
            + "\" x=\"1\"/></g>";
    }
    svg += "<g id=\"s" + QByteArray::number(levels) + "\">" + leaf + "</g></defs><use href=\"#s0\"/></svg>";
    return svg;
}

// One group of `shapes` rectangles, used `uses` times.
QByteArray groupUsedOften(int shapes, int uses)
{
    QByteArray svg = svgOpen + "<defs><g id=\"many\">";
    for (int i = 0; i < shapes; ++i)
        svg += "<rect x=\"" + QByteArray::number(i % 50) + "\" width=\"2\" height=\"2\"/>";
    svg += "</g></defs>";
    for (int i = 0; i < uses; ++i)
        svg += "<use href=\"#many\" y=\"" + QByteArray::number(i) + "\"/>";
    return svg + "</svg>";
}

// `rules` style rules none of which match cheaply, over `elements` elements.
QByteArray longStyleSheet(int rules, int elements)
{
    QByteArray svg = svgOpen + "<style>";
    for (int i = 0; i < rules; ++i)
        svg += "g rect.c" + QByteArray::number(i % 7) + " { fill: #0000" + QByteArray::number(10 + i % 80) + " }\n";
    svg += "</style><g>";
    for (int i = 0; i < elements; ++i)
        svg += "<rect class=\"c" + QByteArray::number(i % 7) + "\" width=\"1\" height=\"1\"/>";
    return svg + "</g></svg>";
}

int layerCount(const LayerList& layers)
{
    int count = 0;
    for (const Layer& layer : layers)
        count += 1 + layerCount(layer.children());
    return count;
}

} // namespace

class TestSvgHostile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A paint or colour that is no value is ignored, so the rectangle keeps the initial black.
    void brokenPaintsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<QString>("fixture"); // an outside file instead
        QTest::newRow("url without closing parenthesis") << svgWithRect("fill=\"url(#a\"") << QString();
        QTest::newRow("hex colour of thousands of digits") << svgWithRect("fill=\"#" + QByteArray(4000, 'f') + "\"")
                                                           << QString();
        QTest::newRow("outside: url-unclosed.svg") << QByteArray() << QStringLiteral("url-unclosed.svg");
        QTest::newRow("outside: long-hex-colour.svg") << QByteArray() << QStringLiteral("long-hex-colour.svg");
    }

    void brokenPaintsAreIgnored()
    {
        QFETCH(QByteArray, svg);
        QFETCH(QString, fixture);
        if (!fixture.isEmpty())
            TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/hostile/") + fixture);
        const Result<SVGReader::Result> result = fixture.isEmpty() ? SVGReader().read(svg) : readFixture(fixture);
        QVERIFY2(result, result ? "" : qPrintable(result.error().message));
        QCOMPARE(onlyFill(*result), QStringLiteral("#000000"));
    }

    void paintsInAttributes_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QString>("fill");
        QTest::newRow("unclosed url with a fallback") << QByteArray("fill=\"url(#a #00ff00\"") << "#000000";
        QTest::newRow("nine hex digits") << QByteArray("fill=\"#123456789\"") << "#000000";
        QTest::newRow("eight hex digits") << QByteArray("fill=\"#00ff0080\"") << "#00ff00";
        QTest::newRow("missing server, colour fallback") << QByteArray("fill=\"url(#a) #0000ff\"") << "#0000ff";
        QTest::newRow("missing server, second url") << QByteArray("fill=\"url(#a) url(#b)\"") << "no fill";
        QByteArray chain = "fill=\"";
        for (int i = 0; i < 50000; ++i)
            chain += "url(#a) ";
        QTest::newRow("fifty thousand urls") << chain + "\"" << "no fill";
    }

    void paintsInAttributes()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(QString, fill);
        const Result<SVGReader::Result> result = SVGReader().read(svgWithRect(attributes));
        QVERIFY(result);
        QCOMPARE(onlyFill(*result), fill);
    }

    void paintParserIsBounded()
    {
        QVERIFY(!svg::parsePaint("url(#a"));
        QVERIFY(!svg::parsePaint("url("));
        const std::optional<svg::PaintSpec> fallback = svg::parsePaint("url(#g) red");
        QVERIFY(fallback);
        QCOMPARE(fallback->server, std::string("g"));
        QVERIFY(fallback->hasFallback);
        QCOMPARE(fallback->fallbackColor, QColor(Qt::red));
        const std::optional<svg::PaintSpec> twice = svg::parsePaint("url(#g) url(#h)");
        QVERIFY(twice);
        QVERIFY(!twice->hasFallback);
        QVERIFY(!svg::parsePaint(std::string(4000, 'f').insert(0, "#")));
    }

    // A clip path whose child is clipped by that same clip path: the loop is ignored and the
    // child clips as it is.
    void clipPathReachingItselfIsIgnored()
    {
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\">"
                               "<clipPath id=\"c\"><rect width=\"50\" height=\"40\" clip-path=\"url(#c)\"/></clipPath>"
                               "<rect width=\"100\" height=\"100\" fill=\"#ff0000\" clip-path=\"url(#c)\"/></svg>";
        const Result<SVGReader::Result> result = SVGReader().read(svg);
        QVERIFY(result);
        QCOMPARE(result->document.pages[0].layers.size(), 1);
        const Layer& group = result->document.pages[0].layers[0];
        QCOMPARE(group.children().size(), 2);
        const Layer& clip = group.children()[0];
        QVERIFY(clip.isMask);
        QCOMPARE(clip.frame, QRectF(0, 0, 50, 40));
    }

    // Nested clip paths that each reach ten others would ask for 10^9 outlines: past a budget
    // the rest of the clipping is left out with a note, and the read ends.
    void clipPathFanOutIsBounded()
    {
        QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\">";
        for (int level = 0; level < 9; ++level) {
            svg += "<clipPath id=\"c" + QByteArray::number(level) + "\">";
            for (int i = 0; i < 10; ++i)
                svg += "<rect x=\"" + QByteArray::number(i) + "\" width=\"40\" height=\"40\" clip-path=\"url(#c"
                    + QByteArray::number(level + 1) + ")\"/>";
            svg += "</clipPath>";
        }
        svg += "<rect width=\"100\" height=\"100\" clip-path=\"url(#c0)\"/></svg>";
        const Result<SVGReader::Result> result = SVGReader().read(svg);
        QVERIFY(result);
        QVERIFY(result->notes.contains(QStringLiteral("Clipping that would take too long to work out was left out")));
        QCOMPARE(result->document.pages[0].layers.size(), 1);
    }

    // Repeating content through <use> has one budget per read, spent as instances are
    // expanded: a 2 KB file asking for 2^40 instances, or 300,000 uses, stops at it with a note
    // that names it, keeping what came before.
    void useFanOutStopsAtTheInstanceBudget_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<int>("budget");
        QTest::newRow("40 levels of two uses") << binaryUseChain(40, "<rect width=\"1\" height=\"1\"/>") << 200000;
        QTest::newRow("40 levels drawing nothing") << binaryUseChain(40, "<g/>") << 200000;
        // 600 uses of a group of 500 uses of one rectangle: 300,000 instances from 1,100 elements.
        QByteArray many = svgOpen + "<defs><rect id=\"r\" width=\"1\" height=\"1\"/><g id=\"row\">";
        for (int i = 0; i < 500; ++i)
            many += "<use href=\"#r\" x=\"" + QByteArray::number(i) + "\"/>";
        many += "</g></defs>";
        for (int i = 0; i < 600; ++i)
            many += "<use href=\"#row\" y=\"" + QByteArray::number(i) + "\"/>";
        QTest::newRow("300,000 instances") << many + "</svg>" << 200000;
        QTest::newRow("small budget") << binaryUseChain(12, "<rect width=\"1\" height=\"1\"/>") << 100;
    }

    void useFanOutStopsAtTheInstanceBudget()
    {
        QFETCH(QByteArray, svg);
        QFETCH(int, budget);
        SVGReader::Limits limits;
        limits.maxUseInstances = budget;
        const Result<SVGReader::Result> result = SVGReader(limits).read(svg);
        QVERIFY(result);
        const QString note = QStringLiteral("The drawing repeats its content through <use> more than %1 times; the rest was left out").arg(budget);
        QVERIFY2(result->notes.contains(note), qPrintable(result->notes.join(QLatin1Char('\n'))));
        QVERIFY(!result->notes.contains(QStringLiteral("A <use> element that refers to itself was left out")));
        QVERIFY(layerCount(result->document.pages[0].layers) <= budget + 64);
    }

    // A chain deeper than the nesting limit is named as such, not as a use of itself.
    void deepUseChainNamesTheDepth()
    {
        SVGReader::Limits limits;
        limits.maxUseDepth = 6;
        const Result<SVGReader::Result> result = SVGReader(limits).read(binaryUseChain(8, "<rect width=\"1\" height=\"1\"/>"));
        QVERIFY(result);
        QVERIFY2(result->notes.contains(QStringLiteral("<use> elements nested more than 6 deep were left out")),
            qPrintable(result->notes.join(QLatin1Char('\n'))));
        QVERIFY(!result->notes.contains(QStringLiteral("A <use> element that refers to itself was left out")));
        QCOMPARE(layerCount(result->document.pages[0].layers), 0);
    }

    // Past the layer budget, what fits stays with the groups it belongs to: a group made after
    // its children still takes its place.
    void layerBudgetKeepsWhatFits_data()
    {
        QTest::addColumn<int>("maxLayers");
        QTest::addColumn<int>("uses");
        QTest::newRow("budget inside the third use") << 2500 << 300;
        QTest::newRow("budget inside the first use") << 400 << 300;
        QTest::newRow("everything fits") << 1000000 << 3;
    }

    void layerBudgetKeepsWhatFits()
    {
        QFETCH(int, maxLayers);
        QFETCH(int, uses);
        SVGReader::Limits limits;
        limits.maxLayers = maxLayers;
        const Result<SVGReader::Result> result = SVGReader(limits).read(groupUsedOften(1000, uses));
        QVERIFY(result);
        const LayerList& layers = result->document.pages[0].layers;
        const int made = layerCount(layers);
        const int everything = uses * 1001;
        // Each use brings its group and the group's rectangles; the containers on the way to the
        // last shape hold their places, so at most those go unused.
        if (everything <= maxLayers)
            QCOMPARE(made, everything);
        else
            QVERIFY2(made <= maxLayers && made >= maxLayers - 2, qPrintable(QString::number(made)));
        QCOMPARE(layers.size(), std::min<qsizetype>(uses, (maxLayers + 1000) / 1001));
        QCOMPARE(layers.first().children().size(), std::min(1000, maxLayers - 2));
        const QString note = QStringLiteral("The drawing has more than %1 shapes; the rest were left out").arg(maxLayers);
        QCOMPARE(result->notes.contains(note), everything > maxLayers);
    }

    // A long style sheet over a large drawing matches within one budget per read; past it the
    // rest of its rules are left out with a note, and the drawing is still read whole.
    void styleSheetMatchingHasOneBudget()
    {
        const Result<SVGReader::Result> result = SVGReader().read(longStyleSheet(5000, 20000));
        QVERIFY(result);
        QVERIFY2(result->notes.contains(QStringLiteral("The style sheet would take too long to apply; some of its rules were left out")),
            qPrintable(result->notes.join(QLatin1Char('\n'))));
        QCOMPARE(layerCount(result->document.pages[0].layers), 20001);

        // A sheet that fits applies whole, without the note.
        const Result<SVGReader::Result> small = SVGReader().read(longStyleSheet(20, 200));
        QVERIFY(small);
        QVERIFY(small->notes.isEmpty());
        // The rectangle of class c0 takes the last of its rules (c0 every seventh rule, up to the 14th).
        QCOMPARE(small->document.pages[0].layers[0].children()[0].fills.first().paint.color.hex().toLower(), QStringLiteral("#000024"));
    }

    // The embedded PNG's text chunk claims half a gigabyte: the picture is refused by its
    // chunk layout and left out with a note, before any decoder allocates for it.
    void pictureWithDamagedChunkIsLeftOut_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<QString>("fixture"); // an outside file instead
        // A text chunk whose length field claims 512 MB, with a few bytes after it.
        QByteArray chunk(4, '\0');
        qToBigEndian<quint32>(quint32(512) << 20, chunk.data());
        chunk += QByteArray("tEXtComment\0a few words", 23);
        const QByteArray png = tq::test::declaredPng(QSize(64, 64), chunk);
        QTest::newRow("written here")
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"80\" "
               "height=\"80\"><rect width=\"5\" height=\"5\"/><image x=\"8\" y=\"8\" width=\"64\" height=\"64\" "
               "xlink:href=\"data:image/png;base64," + png.toBase64() + "\"/></svg>"
            << QString();
        QTest::newRow("outside: png-damaged-text-chunk.svg") << QByteArray() << QStringLiteral("png-damaged-text-chunk.svg");
    }
    void pictureWithDamagedChunkIsLeftOut()
    {
        QFETCH(QByteArray, svg);
        QFETCH(QString, fixture);
        if (!fixture.isEmpty())
            TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/hostile/") + fixture);
        const Result<SVGReader::Result> result = fixture.isEmpty() ? SVGReader().read(svg) : readFixture(fixture);
        QVERIFY(result);
        QVERIFY(result->images.isEmpty());
        QVERIFY(result->notes.contains(QStringLiteral("Embedded pictures that could not be read were left out")));
        QCOMPARE(result->document.pages.size(), 1);
        for (const Layer& layer : result->document.pages[0].layers)
            QVERIFY(!layer.kind.isImage());
    }
};

TQ_TEST_CORE_MAIN(TestSvgHostile)
#include "tst_svghostile.moc"
