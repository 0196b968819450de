/*
 * Qt test cases that read and draw small SVG documents, then check chosen pixels or what SVGReader
 * reports: its pages, layers and notes. The cases cover relative units, zero-sized roots, colour
 * parsing, currentColor in gradients, inherited clip-rule, looping clip references, group opacity,
 * embedded SVG pictures, skew, and strokes under uneven scaling. Local helpers wrap the shared
 * svgDocument, drawSvg and expectPixels. They also build embedded pictures, either gzip-compressed
 * with zlib or wrapped in a base64 data URL. Model tests require read.ok() before they inspect the
 * result. Drawing tests compare pixels of the image that drawSvg returns.
 */
#include "tests/support/SvgDrawing.h"
#include "tests/support/TestSupport.h"

#include "core/formats/svg/SVGReader.h"
#include "core/render/Renderer.h"

#include <QFile>
#include <QtMath>

#include <zlib.h>

// Small drawings read and drawn whole, checked by the colours of chosen pixels:
// cases where reading or drawing once gave a plainly wrong picture.
class TestSvgFidelity : public QObject {
    Q_OBJECT

private:
    // Passing attributes replaces the default entirely, so any caller that sets its own must
    // repeat width and height, as the unit rows do.
    static QByteArray svgDoc(const QByteArray& body, const QByteArray& attributes = "width=\"100\" height=\"100\"")
    {
        return tq::test::svgDocument(body, attributes);
    }

    static QImage draw(const QByteArray& svg) { return tq::test::drawSvg(svg); }

    // Returns an empty array if zlib cannot start or cannot finish in a single call. The
    // unreadable-picture test depends on that output being real gzip data.
    static QByteArray gzipped(const QByteArray& bytes)
    {
        z_stream stream{};
        // A window-bits value of 16 + MAX_WBITS asks for a gzip header and trailer rather than a
        // zlib wrapper. This is the framing that an .svgz picture uses.
        if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return {};
        // deflateBound gives an upper size for the whole input, so one deflate call with Z_FINISH
        // has room to end the stream.
        QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream.avail_in = uInt(bytes.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        const int status = deflate(&stream, Z_FINISH);
        // Cuts the buffer down to the bytes zlib actually wrote.
        out.resize(qsizetype(stream.total_out));
        deflateEnd(&stream);
        return status == Z_STREAM_END ? out : QByteArray();
    }

    // The picture's bytes are wrapped in a base64 data URL. The default attributes make it fill a
    // 100 × 100 root.
    static QByteArray svgPicture(const QByteArray& bytes, const QByteArray& attributes = "width=\"100\" height=\"100\"")
    {
        return "<image " + attributes + " href=\"data:image/svg+xml;base64," + bytes.toBase64() + "\"/>";
    }

    // Two halves, green then blue, in a 10 × 10 drawing.
    static QByteArray halves()
    {
        // There is no width or height here, so the picture's size and its square aspect come from
        // the 10 × 10 viewBox. meet and slice depend on that aspect.
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"5\" height=\"10\" "
               "fill=\"#00ff00\"/><rect x=\"5\" width=\"5\" height=\"10\" fill=\"#0000ff\"/></svg>";
    }

    static void expectPixels(const QImage& image, const QList<std::pair<QPoint, QColor>>& expected)
    {
        tq::test::expectPixels(image, expected);
    }

private Q_SLOTS:
    // Each rectangle ends at x = 50 through another unit; left of it green, right of it nothing.
    void relativeAndAbsoluteUnits_data()
    {
        // The root is 200 × 100 and every width must come to 50. For example, 25vw = 25% of 200,
        // 50vh = 50% of 100, 50vmin = 50% of 100 and 25vmax = 25% of 200.
        QTest::addColumn<QByteArray>("width");
        QTest::addColumn<QByteArray>("rootAttributes");
        QTest::newRow("vw") << QByteArray("25vw") << QByteArray("width=\"200\" height=\"100\"");
        QTest::newRow("vh") << QByteArray("50vh") << QByteArray("width=\"200\" height=\"100\"");
        QTest::newRow("vmin") << QByteArray("50vmin") << QByteArray("width=\"200\" height=\"100\"");
        QTest::newRow("vmax") << QByteArray("25vmax") << QByteArray("width=\"200\" height=\"100\"");
        QTest::newRow("vw through a viewBox") << QByteArray("25vw")
                                              << QByteArray("width=\"200\" height=\"100\" viewBox=\"0 0 200 100\"");
        // 2.5 times the root's font size of 20 gives 50, ignoring the group's 40.
        QTest::newRow("rem of the root's font size") << QByteArray("2.5rem")
                                                     << QByteArray("width=\"200\" height=\"100\" font-size=\"20\"");
        // The rect's em is 40, which it inherits from the group. Half of that is 20, and 2.5 × 20
        // = 50.
        QTest::newRow("ch is half the element's em") << QByteArray("2.5ch")
                                                     << QByteArray("width=\"200\" height=\"100\" font-size=\"20\"");
        // 52.916667 quarter millimetres is about 13.23 mm. At 96 per inch, that is 50 units.
        QTest::newRow("Q is a quarter millimetre") << QByteArray("52.916667Q") << QByteArray("width=\"200\" height=\"100\"");
    }

    void relativeAndAbsoluteUnits()
    {
        QFETCH(QByteArray, width);
        QFETCH(QByteArray, rootAttributes);
        // The group's font size differs from the root's: rem follows the root's, ch the group's.
        const QImage image = draw(svgDoc("<g font-size=\"40\"><rect width=\"" + width + "\" height=\"100\" fill=\"#00ff00\"/></g>",
                                         rootAttributes));
        // A rect that ended anywhere other than x 50 would fail one of these two points.
        expectPixels(image, {{{45, 50}, QColor(0, 255, 0)}, {{55, 50}, QColor(0, 0, 0, 0)}});
    }

    // Zero in either dimension disables the whole drawing, whatever its viewBox; a note says why.
    void zeroSizedRootDrawsNothing_data()
    {
        QTest::addColumn<QByteArray>("rootAttributes");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("zero width") << QByteArray("width=\"0\" height=\"100\" viewBox=\"0 0 100 100\"") << false;
        QTest::newRow("zero height in mm") << QByteArray("width=\"100\" height=\"0mm\" viewBox=\"0 0 100 100\"") << false;
        QTest::newRow("zero percent") << QByteArray("width=\"0%\" viewBox=\"0 0 100 100\"") << false;
        QTest::newRow("sized") << QByteArray("width=\"100\" height=\"100\" viewBox=\"0 0 100 100\"") << true;
        QTest::newRow("size from the viewBox") << QByteArray("viewBox=\"0 0 100 100\"") << true;
    }

    void zeroSizedRootDrawsNothing()
    {
        QFETCH(QByteArray, rootAttributes);
        QFETCH(bool, drawn);
        const auto read = SVGReader().read(svgDoc("<rect width=\"100\" height=\"100\" fill=\"#00ff00\"/>", rootAttributes));
        QVERIFY(read.ok());
        // A page is still produced even when the drawing is disabled. Only its layers are missing.
        QCOMPARE(read->document.pages.size(), 1);
        // The single rect gives one layer when drawn and none otherwise.
        QCOMPARE(read->document.pages.first().layers.size(), drawn ? 1 : 0);
        const QString note = QStringLiteral("This drawing's width or height is zero, so it shows nothing");
        // The note appears exactly when the drawing is disabled.
        QCOMPARE(read->notes.contains(note), !drawn);
    }

    // A colour function mixing numbers and percentages is invalid, so the fill is the inherited one.
    void mixedColourFunctionIsIgnored()
    {
        // The first fill mixes plain numbers with percentages, so it falls back to the group's
        // blue. The second uses percentages only: 50% of 255 rounds to 128, and alpha 0.5 gives
        // 128.
        const QImage image = draw(svgDoc("<g fill=\"#0000ff\"><rect width=\"50\" height=\"100\" fill=\"rgba(0, 50%, 0, 0.5)\"/>"
                                         "<rect x=\"50\" width=\"50\" height=\"100\" fill=\"rgba(0%, 50%, 0%, 0.5)\"/></g>"));
        expectPixels(image, {{{25, 50}, QColor(0, 0, 255)}, {{75, 50}, QColor(0, 128, 0, 128)}});
    }

    // currentColor in a stop takes the colour where the gradient is defined, not the painted shape's.
    void currentColorStopTakesTheGradientsColour()
    {
        // The gradient sits under a green group and the painted rect under a red one. A red start
        // at x 0 would mean currentColor was taken from the shape.
        const QImage image = draw(svgDoc(
            "<g color=\"#00ff00\"><defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"currentColor\"/>"
            "<stop offset=\"1\" stop-color=\"#0000ff\"/></linearGradient></defs></g>"
            "<g color=\"#ff0000\"><rect width=\"100\" height=\"100\" fill=\"url(#g)\"/></g>"));
        expectPixels(image, {{{0, 50}, QColor(0, 255, 0)}, {{50, 50}, QColor(0, 128, 128)}, {{99, 50}, QColor(0, 0, 255)}});
    }

    // clip-rule set on the clip path's ancestors reaches its children: the square's hole stays unpainted.
    void clipRuleInheritedWhereTheClipIsDefined()
    {
        // Both subpaths run in the same direction. Under nonzero the inner square would be filled,
        // so the empty centre shows that evenodd came from the group around the clipPath.
        const QImage image = draw(svgDoc(
            "<g clip-rule=\"evenodd\"><clipPath id=\"c\"><path d=\"M0 0H100V100H0Z M25 25H75V75H25Z\"/></clipPath></g>"
            "<rect width=\"100\" height=\"100\" fill=\"#00ff00\" clip-path=\"url(#c)\"/>"));
        expectPixels(image, {{{10, 50}, QColor(0, 255, 0)}, {{50, 50}, QColor(0, 0, 0, 0)}});
    }

    // A clip reference that loops back is left out, the rest of the clip still applies.
    void loopingClipReferencesAreIgnored_data()
    {
        // In every row, clip c's own shape is 50 wide. Once the looping reference is dropped, the
        // rect shows green on x 0-50 and nothing to the right.
        QTest::addColumn<QByteArray>("clips");
        QTest::newRow("itself") << QByteArray("<clipPath id=\"c\" clip-path=\"url(#c)\"><rect width=\"50\" height=\"100\"/></clipPath>");
        QTest::newRow("through a child") << QByteArray(
            "<clipPath id=\"c\"><rect width=\"50\" height=\"100\" clip-path=\"url(#c)\"/></clipPath>");
        QTest::newRow("through another") << QByteArray(
            "<clipPath id=\"c\" clip-path=\"url(#d)\"><rect width=\"50\" height=\"100\"/></clipPath>"
            "<clipPath id=\"d\" clip-path=\"url(#c)\"><rect width=\"100\" height=\"100\"/></clipPath>");
        // Rect r sits inside the defs, so it is only reached through the use element, and its
        // clip-path leads back to c.
        QTest::newRow("through a used child") << QByteArray(
            "<clipPath id=\"c\"><use href=\"#r\"/></clipPath><rect id=\"r\" width=\"50\" height=\"100\" "
            "fill=\"none\" clip-path=\"url(#c)\"/>");
    }

    void loopingClipReferencesAreIgnored()
    {
        QFETCH(QByteArray, clips);
        const QImage image = draw(svgDoc("<defs>" + clips + "</defs>"
                                         "<rect width=\"100\" height=\"100\" fill=\"#00ff00\" clip-path=\"url(#c)\"/>"));
        expectPixels(image, {{{25, 50}, QColor(0, 255, 0)}, {{75, 50}, QColor(0, 0, 0, 0)}});
    }

    // A translucent group is one layer: its overlapping children do not show through each
    // other; a used symbol with opacity groups its content alike.
    void translucentGroupIsCompositedAsOne_data()
    {
        // Red covers x 0-60 and blue covers x 40-100. Composited as one layer, the overlap at x 50
        // shows only blue at alpha 128. Applying opacity to each child would let red show through
        // there.
        QTest::addColumn<QByteArray>("body");
        const QByteArray pair = "<rect width=\"60\" height=\"100\" fill=\"#ff0000\"/>"
                                "<rect x=\"40\" width=\"60\" height=\"100\" fill=\"#0000ff\"/>";
        QTest::newRow("group") << "<g opacity=\"0.5\">" + pair + "</g>";
        QTest::newRow("root") << pair; // the root carries the opacity
        QTest::newRow("symbol") << "<symbol id=\"s\" opacity=\"0.5\">" + pair + "</symbol><use href=\"#s\"/>";
    }

    void translucentGroupIsCompositedAsOne()
    {
        QFETCH(QByteArray, body);
        // The "root" row's body has no opacity of its own; it gets opacity 0.5 on the root element
        // instead.
        const bool root = QByteArray(QTest::currentDataTag()) == "root";
        const QImage image = draw(svgDoc(body, root ? "width=\"100\" height=\"100\" opacity=\"0.5\""
                                                    : "width=\"100\" height=\"100\""));
        expectPixels(image, {{{20, 50}, QColor(255, 0, 0, 128)}, {{50, 50}, QColor(0, 0, 255, 128)},
                             {{80, 50}, QColor(0, 0, 255, 128)}});
    }

    // An SVG picture is read as a group of shapes, fitted into its viewport as
    // preserveAspectRatio says and cut at the viewport.
    void svgPictureIsPlacedAsAGroup_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QList<QPoint>>("green");
        QTest::addColumn<QList<QPoint>>("blue");
        QTest::addColumn<QList<QPoint>>("empty");
        // The picture is square but the viewport is 100 × 50. With meet the picture is scaled to
        // 50 × 50 and centred at x 25-75, leaving x 10, x 90 and y 75 empty.
        const QByteArray wide = "x=\"0\" y=\"0\" width=\"100\" height=\"50\"";
        QTest::newRow("base64, meet") << svgPicture(halves(), wide) << QList<QPoint>{{30, 25}}
                                      << QList<QPoint>{{70, 25}} << QList<QPoint>{{10, 25}, {90, 25}, {50, 75}};
        // Spaces, '=', '/', ':' and quotes are excluded from encoding. The quotes are then turned
        // into %22 so the href attribute stays well formed, while '<' and '>' are still escaped.
        QByteArray percent = halves().toPercentEncoding(" =/:\"");
        QTest::newRow("percent-encoded, meet")
            << "<image " + wide + " href=\"data:image/svg+xml," + percent.replace('"', "%22") + "\"/>"
            << QList<QPoint>{{30, 25}} << QList<QPoint>{{70, 25}} << QList<QPoint>{{10, 25}, {90, 25}, {50, 75}};
        // With slice the picture fills 100 × 100, centred. Green covers x 0-50 and blue x 50-100,
        // and everything below y 50 is cut off at the viewport.
        QTest::newRow("slice") << svgPicture(halves(), wide + " preserveAspectRatio=\"xMidYMid slice\"")
                               << QList<QPoint>{{20, 25}} << QList<QPoint>{{80, 25}} << QList<QPoint>{{50, 60}};
        QTest::newRow("gzipped") << svgPicture(gzipped(halves())) << QList<QPoint>{{25, 50}}
                                 << QList<QPoint>{{75, 50}} << QList<QPoint>{};
        // Turning by 90 degrees about the centre moves the green left half to the top and the blue
        // right half to the bottom.
        QTest::newRow("turned") << svgPicture(halves(), "width=\"100\" height=\"100\" transform=\"rotate(90 50 50)\"")
                                << QList<QPoint>{{50, 25}} << QList<QPoint>{{50, 75}} << QList<QPoint>{};
    }

    void svgPictureIsPlacedAsAGroup()
    {
        QFETCH(QByteArray, image);
        QFETCH(QList<QPoint>, green);
        QFETCH(QList<QPoint>, blue);
        QFETCH(QList<QPoint>, empty);
        const QByteArray svg = svgDoc(image);
        const auto read = SVGReader().read(svg);
        QVERIFY(read.ok());
        // However the picture is encoded, it must arrive as exactly one group layer, with no
        // notes.
        QCOMPARE(read->document.pages.first().layers.size(), 1);
        const Layer& group = read->document.pages.first().layers.first();
        QVERIFY(group.kind.isGroup());
        QVERIFY2(read->notes.isEmpty(), qPrintable(read->notes.join(QLatin1Char(' '))));
        QList<std::pair<QPoint, QColor>> expected;
        for (const QPoint& p : green)
            expected.append({p, QColor(0, 255, 0)});
        for (const QPoint& p : blue)
            expected.append({p, QColor(0, 0, 255)});
        for (const QPoint& p : empty)
            expected.append({p, QColor(0, 0, 0, 0)});
        expectPixels(draw(svg), expected);
    }

    // The suite's own SVGZ picture: the orange of its top-left and bottom-right corners.
    void svgzPictureFromTheSuite()
    {
        // The test is skipped when the shared fixture is missing. If the fixture exists but cannot
        // be opened, the QVERIFY below fails.
        TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/svg-suite/resources/image.svgz"));
        QFile file(tq::test::sharedPath(QStringLiteral("fixtures/svg-suite/resources/image.svgz")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QImage image = draw(svgDoc(svgPicture(file.readAll())));
        expectPixels(image, {{{10, 10}, QColor(0xff, 0xb1, 0x3b)}, {{97, 97}, QColor(0xde, 0x85, 0x00)}});
    }

    // Pictures within pictures are read four deep; a fifth is left out with a note.
    void nestedSvgPicturesAreBounded_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("four deep") << 4 << true;
        QTest::newRow("five deep") << 5 << false;
    }

    void nestedSvgPicturesAreBounded()
    {
        QFETCH(int, depth);
        QFETCH(bool, drawn);
        QByteArray inner = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><rect width=\"100\" "
                           "height=\"100\" fill=\"#00ff00\"/></svg>";
        // The loop wraps the picture depth - 1 times and the line after adds one more wrap. For
        // depth 5, that gives five nested image elements.
        for (int level = 1; level < depth; ++level)
            inner = svgDoc(svgPicture(inner));
        const QByteArray svg = svgDoc(svgPicture(inner));
        const auto read = SVGReader().read(svg);
        QVERIFY(read.ok());
        QCOMPARE(read->notes.contains(QStringLiteral("SVG pictures nested too deeply were left out")), !drawn);
        expectPixels(draw(svg), {{{50, 50}, drawn ? QColor(0, 255, 0) : QColor(0, 0, 0, 0)}});
    }

    // Broken or oversized gzip data is left out with a note; the rest of the drawing stays.
    void unreadableSvgPicturesAreLeftOut_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // About 200000 bytes of comment compress to a small file but inflate past the 100000-byte
        // limit set in the test.
        const QByteArray large = "<svg xmlns=\"http://www.w3.org/2000/svg\"><!--" + QByteArray(200000, 'x') + "--></svg>";
        QTest::newRow("inflates past the budget") << gzipped(large);
        // Keeping only the first 30 bytes leaves a gzip stream that ends before its data is
        // complete.
        QTest::newRow("cut short") << gzipped(halves()).left(30);
        QTest::newRow("not SVG") << QByteArray("<html><body/></html>");
        QTest::newRow("not XML") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect");
    }

    void unreadableSvgPicturesAreLeftOut()
    {
        QFETCH(QByteArray, bytes);
        SVGReader::Limits limits;
        // The limit is lowered so that a modest test input is enough to exceed it.
        limits.maxNestedBytes = 100000;
        const auto read = SVGReader(limits).read(
            svgDoc("<rect width=\"50\" height=\"100\" fill=\"#00ff00\"/>" + svgPicture(bytes)));
        QVERIFY(read.ok());
        // The one layer left is the green rect that comes before the picture, which shows the rest
        // of the drawing is kept.
        QCOMPARE(read->document.pages.first().layers.size(), 1);
        QVERIFY(read->notes.contains(QStringLiteral("Embedded SVG pictures that could not be read were left out")));
    }

    // A skewed picture keeps its skew: under skewX(45) the picture's lower rows move right.
    void skewedPictureKeepsItsSkew()
    {
        QImage picture(10, 10, QImage::Format_ARGB32);
        picture.fill(QColor(0, 0, 255));
        // The PNG encoding is used without checking whether it succeeded.
        const QByteArray png = *Renderer::png(picture);
        const auto read = SVGReader().read(svgDoc(
            "<image width=\"50\" height=\"50\" transform=\"skewX(45)\" href=\"data:image/png;base64," + png.toBase64()
            + "\"/>"));
        QVERIFY(read.ok());
        QVERIFY2(read->notes.isEmpty(), qPrintable(read->notes.join(QLatin1Char(' '))));
        // Under skewX(45), x moves right by y. At y 40 the picture covers x 40-90, and at y 5 it
        // covers x 5-55.
        expectPixels(draw(svgDoc("<image width=\"50\" height=\"50\" transform=\"skewX(45)\" "
                                 "href=\"data:image/png;base64," + png.toBase64() + "\"/>")),
                     {{{80, 40}, QColor(0, 0, 255)}, {{10, 40}, QColor(0, 0, 0, 0)}, {{10, 5}, QColor(0, 0, 255)}});
    }

    // Skewed text leans: the foot of a tall "I" lies right of its head by the skew.
    void skewedTextKeepsItsSkew()
    {
        const QByteArray svg = svgDoc("<text x=\"10\" y=\"80\" font-family=\"DejaVu Sans\" font-size=\"80\" "
                                      "fill=\"#000000\" transform=\"skewX(-30) translate(40 0)\">I</text>",
                                      "width=\"100\" height=\"100\"");
        const auto read = SVGReader().read(svg);
        QVERIFY(read.ok());
        QVERIFY2(read->notes.isEmpty(), qPrintable(read->notes.join(QLatin1Char(' '))));
        // The layer keeps the skew as a -30 degree angle rather than folding it into the shape.
        QVERIFY(qAbs(read->document.pages.first().layers.first().skewX + 30) < 1e-6);
        const QImage image = draw(svg).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!image.isNull());
        // Returns the first x in the row whose alpha exceeds 128, or -1 if the row has no ink.
        const auto leftInk = [&](int y) {
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128)
                    return x;
            return -1;
        };
        // Rows 30 and 70 are 40 apart. The check expects head - foot to be within 2 of 40 ×
        // tan(30°), about 23.
        const int head = leftInk(30), foot = leftInk(70);
        QVERIFY2(head >= 0 && foot >= 0, "no ink");
        // skewX(-30) moves a point tan(30°) ≈ 0.577 units left per unit down.
        QVERIFY2(qAbs((head - foot) - 40 * std::tan(qDegreesToRadians(30.0))) <= 2,
                 qPrintable(QStringLiteral("head %1, foot %2").arg(head).arg(foot)));
    }

    // A stroke under an uneven scale keeps the width each direction gets: scale(4, 1) makes a
    // 10-wide stroke 40 wide across a vertical line and 10 across a horizontal one.
    void unevenlyScaledStrokeKeepsItsWidths_data()
    {
        // The second row adds a red fill, so the stretched stroke is also tested when the shape
        // has a fill.
        QTest::addColumn<QByteArray>("paint");
        QTest::newRow("solid") << QByteArray("stroke=\"#0000ff\"");
        QTest::newRow("with a fill below") << QByteArray("stroke=\"#0000ff\" fill=\"#ff0000\"");
    }

    void unevenlyScaledStrokeKeepsItsWidths()
    {
        QFETCH(QByteArray, paint);
        const QImage image = draw(svgDoc("<g transform=\"scale(4 1)\"><polyline points=\"12.5 10, 12.5 90\" "
                                         "stroke-width=\"10\" " + paint + "/>"
                                         "<rect x=\"1\" y=\"70\" width=\"5\" height=\"20\" stroke-width=\"2\" "
                                         "fill=\"none\" stroke=\"#00ff00\"/></g>"));
        // The vertical line spans x 30-70; the rectangle (x 4-24) has top and bottom edges 2
        // high, left and right ones 8 wide.
        expectPixels(image, {{{32, 50}, QColor(0, 0, 255)}, {{68, 50}, QColor(0, 0, 255)}, {{27, 50}, QColor(0, 0, 0, 0)},
                             {{14, 70}, QColor(0, 255, 0)}, {{14, 73}, QColor(0, 0, 0, 0)}, {{2, 80}, QColor(0, 255, 0)},
                             {{10, 80}, QColor(0, 0, 0, 0)}});
    }

    // The outline of a stretched stroke keeps its dashes, caps and gradient paint.
    void unevenlyScaledStrokeKeepsDashesAndGradients()
    {
        // The gradient runs over user x 0-25, which becomes page x 0-100 after scaling. Dashes of
        // 5 become 20 wide, so they cover x 0-20 and 40-60, with a gap at x 20-40.
        const QImage image = draw(svgDoc(
            "<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" x2=\"25\">"
            "<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#0000ff\"/></linearGradient>"
            "<g transform=\"scale(4 1)\"><line x1=\"0\" y1=\"30\" x2=\"25\" y2=\"30\" stroke-width=\"10\" "
            "stroke=\"url(#g)\"/><line x1=\"0\" y1=\"70\" x2=\"25\" y2=\"70\" stroke-width=\"10\" "
            "stroke=\"#000000\" stroke-dasharray=\"5\"/></g>"));
        expectPixels(image, {{{0, 30}, QColor(255, 0, 0)}, {{99, 30}, QColor(0, 0, 255)},
                             {{10, 70}, QColor(0, 0, 0)}, {{30, 70}, QColor(0, 0, 0, 0)}, {{50, 70}, QColor(0, 0, 0)}});
    }

    // Dashes finer than can be outlined in bounded work are drawn solid, with a note.
    void tooFineDashesOfAStretchedStrokeAreSolid()
    {
        // A 0.0001 dash with an equal gap repeats 125000 times along the 25-unit line. The test
        // expects a solid stroke 10 high, covering y 45-55.
        const QByteArray svg = svgDoc("<g transform=\"scale(4 1)\"><line x1=\"0\" y1=\"50\" x2=\"25\" y2=\"50\" "
                                      "stroke-width=\"10\" stroke=\"#000000\" stroke-dasharray=\"0.0001\"/></g>");
        const auto read = SVGReader().read(svg);
        QVERIFY(read.ok());
        QVERIFY(read->notes.contains(QStringLiteral("Dashes too fine to draw were drawn as solid strokes")));
        expectPixels(draw(svg), {{{50, 50}, QColor(0, 0, 0)}, {{50, 40}, QColor(0, 0, 0, 0)}});
    }
};

TQ_TEST_MAIN(TestSvgFidelity)
#include "tst_svgfidelity.moc"
