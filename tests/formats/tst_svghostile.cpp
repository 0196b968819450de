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
