/*
 * Feeds small SVG documents through SVGReader and checks the layer tree it builds: path, group,
 * text and picture layers with their page-space frames, fills, borders, gradients, masks and
 * notes. The helpers wrap a body in an svg root with a 200 by 200 viewBox by default, read it
 * while logging any error, and reach the first page's layers. outline() rebuilds a path layer in
 * page space from its frame, which is relative to the parent. Later tests push the reader's limits
 * with oversized, recursive and malformed input, and the last one reads a shared suite of files
 * when it is present.
 */
#include "core/formats/svg/SVGReader.h"
#include "core/source/PictureKey.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>

namespace {

QByteArray svgDoc(const QByteArray& body, const QByteArray& attributes = "viewBox=\"0 0 200 200\"")
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + attributes
        + ">" + body + "</svg>";
}

// On failure the error message is logged and a default Result is returned, so a reading error
// shows in the log and in the assertions that follow.
SVGReader::Result readOk(const QByteArray& data)
{
    auto result = SVGReader().read(data);
    if (!result.ok())
        qWarning() << result.error().message;
    return result.ok() ? result.value() : SVGReader::Result();
}

const LayerList& topLayers(const SVGReader::Result& result)
{
    // A function-local static gives a reference that stays valid when the document has no pages.
    static const LayerList none;
    return result.document.pages.isEmpty() ? none : result.document.pages.first().layers;
}

// A path layer's outline in page space, given its parent's page-space origin.
QPainterPath outline(const Layer& layer, QPointF parentOrigin = {})
{
    // The path's points are relative to the layer frame, so the outline is shifted by the frame's
    // top-left plus the parent's page-space origin.
    return layer.kind.path.toPainterPath(layer.kind.windingRule).translated(parentOrigin + layer.frame.topLeft());
}

bool near(double a, double b, double tolerance = 1e-3)
{
    return std::abs(a - b) <= tolerance;
}

bool nearRect(const QRectF& a, const QRectF& b, double tolerance = 1e-3)
{
    return near(a.x(), b.x(), tolerance) && near(a.y(), b.y(), tolerance) && near(a.width(), b.width(), tolerance)
        && near(a.height(), b.height(), tolerance);
}

QByteArray pngBytes(int width, int height)
{
    return tq::test::solidPng(width, height, Qt::red);
}

} // namespace

class TestSvgReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rectangleBecomesFilledPath()
    {
        const auto result = readOk(svgDoc("<rect id=\"box\" x=\"20\" y=\"30\" width=\"100\" height=\"50\" fill=\"#00ff00\"/>"));
        QCOMPARE(topLayers(result).size(), 1);
        const Layer& layer = topLayers(result).first();
        QVERIFY(layer.kind.isPath());
        QCOMPARE(layer.name, QStringLiteral("box"));
        QVERIFY(nearRect(layer.frame, QRectF(20, 30, 100, 50)));
        QVERIFY(layer.kind.path.closed);
        QCOMPARE(layer.kind.path.pointCount(), 4);
        QCOMPARE(layer.fills.size(), 1);
        QVERIFY(layer.fills.first().paint.color.matches(Color{0, 1, 0, 1}));
        QVERIFY(layer.borders.isEmpty());
        // With no width or height on the root, the size comes from the viewBox.
        QCOMPARE(result.size, std::optional<QSizeF>(QSizeF(200, 200)));
    }

    void viewBoxScalesIntoViewport()
    {
        // A 100-unit viewBox in a 400-unit viewport scales by 4: centre (50, 50) and radius 25
        // become (200, 200) and 100, giving the frame (100, 100, 200, 200), and stroke width 2
        // becomes 8.
        const auto result = readOk(svgDoc("<circle cx=\"50\" cy=\"50\" r=\"25\" stroke=\"black\" stroke-width=\"2\"/>",
                                          "width=\"400\" height=\"400\" viewBox=\"0 0 100 100\""));
        const Layer& layer = topLayers(result).first();
        QVERIFY2(nearRect(layer.frame, QRectF(100, 100, 200, 200), 1e-2), qPrintable(QDebug::toString(layer.frame)));
        QCOMPARE(layer.borders.size(), 1);
        QVERIFY(near(layer.borders.first().thickness, 8));
        const QPainterPath path = outline(layer);
        for (double t = 0; t < 1; t += 0.1)
            QVERIFY(near(QLineF(QPointF(200, 200), path.pointAtPercent(t)).length(), 100, 0.1));
        QCOMPARE(result.size, std::optional<QSizeF>(QSizeF(400, 400)));
    }

    void preserveAspectRatioCentres()
    {
        // The viewport is 300 by 100, so the uniform scale is min(3, 1) = 1 and the 100 by 100
        // content is centred with an x offset of (300 − 100) / 2 = 100.
        const auto result = readOk(svgDoc("<rect width=\"100\" height=\"100\"/>", "width=\"300\" height=\"100\" viewBox=\"0 0 100 100\""));
        QVERIFY(nearRect(topLayers(result).first().frame, QRectF(100, 0, 100, 100)));
    }

    void transformsAreApplied()
    {
        const auto result = readOk(svgDoc("<g transform=\"translate(100 100)\"><rect transform=\"rotate(45)\" "
                                          "x=\"-10\" y=\"-10\" width=\"20\" height=\"20\"/></g>"));
        const Layer& group = topLayers(result).first();
        QVERIFY(group.kind.isGroup());
        const Layer& rect = group.children().first();
        // The child's frame is relative to the group, so the group's origin is added. Turned 45
        // degrees about (100, 100), the 20-unit square's corners lie 10·√2 from the centre along
        // the axes; a point just inside the top corner is in, a point near the bounding box's
        // corner is out.
        const QPainterPath path = outline(rect, group.frame.topLeft());
        const double half = 10 * std::sqrt(2.0);
        QVERIFY(nearRect(path.boundingRect(), QRectF(100 - half, 100 - half, 2 * half, 2 * half)));
        QVERIFY(path.contains(QPointF(100, 100 - half + 0.5)));
        QVERIFY(!path.contains(QPointF(100 - half + 1, 100 - half + 1)));
    }

    void groupChildrenAreRelative()
    {
        const auto result = readOk(svgDoc("<g id=\"g\"><rect x=\"10\" y=\"20\" width=\"10\" height=\"10\"/>"
                                          "<rect x=\"50\" y=\"60\" width=\"10\" height=\"10\"/></g>"));
        const Layer& group = topLayers(result).first();
        // The group's frame is the union of its children, (10, 20) to (60, 70), and each child is
        // offset by the group's origin.
        QVERIFY(nearRect(group.frame, QRectF(10, 20, 50, 50)));
        QVERIFY(nearRect(group.children().at(0).frame, QRectF(0, 0, 10, 10)));
        QVERIFY(nearRect(group.children().at(1).frame, QRectF(40, 40, 10, 10)));
    }

    void styleCascade_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("hex");
        QTest::newRow("inherited from group") << QByteArray("<g fill=\"blue\"><rect width=\"5\" height=\"5\"/></g>") << "#0000ff";
        // A style sheet rule outranks a presentation attribute, a style attribute outranks the
        // sheet, and !important in the sheet outranks both.
        QTest::newRow("sheet beats attribute") << QByteArray("<style>.a{fill:green}</style><rect class=\"a\" fill=\"red\" width=\"5\" height=\"5\"/>") << "#008000";
        QTest::newRow("style attribute beats sheet") << QByteArray("<style>#r{fill:green}</style><rect id=\"r\" style=\"fill:blue\" width=\"5\" height=\"5\"/>") << "#0000ff";
        QTest::newRow("important wins") << QByteArray("<style>rect{fill:green !important}</style><rect style=\"fill:blue\" width=\"5\" height=\"5\"/>") << "#008000";
        QTest::newRow("currentColor") << QByteArray("<g color=\"#123456\"><rect fill=\"currentColor\" width=\"5\" height=\"5\"/></g>") << "#123456";
        // An unresolvable url() paint uses the fallback colour written after it.
        QTest::newRow("missing server falls back") << QByteArray("<rect fill=\"url(#nothing) #abcdef\" width=\"5\" height=\"5\"/>") << "#abcdef";
    }

    void styleCascade()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, hex);
        const auto result = readOk(svgDoc(body));
        const Layer* layer = &topLayers(result).first();
        // Groups are descended through their last child until a leaf is reached, so rows that wrap
        // the shape in a g still test the shape's own fill.
        while (layer->kind.hasChildren())
            layer = &layer->children().last();
        QCOMPARE(layer->fills.size(), 1);
        QCOMPARE(layer->fills.first().paint.color.hex(), hex);
    }

    void opacitiesAndStrokes()
    {
        const auto result = readOk(svgDoc(
            "<rect width=\"10\" height=\"10\" fill=\"red\" fill-opacity=\"0.5\" opacity=\"0.25\" "
            "stroke=\"rgba(0,0,255,0.5)\" stroke-opacity=\"0.5\" stroke-width=\"3\" stroke-dasharray=\"4 2 1\"/>"));
        const Layer& layer = topLayers(result).first();
        // Element opacity stays on the layer, separate from the fill and stroke opacities.
        QVERIFY(near(layer.opacity, 0.25));
        QVERIFY(near(layer.fills.first().opacity, 0.5));
        const Border& border = layer.borders.first();
        // The stroke colour's own alpha 0.5 times stroke-opacity 0.5 gives 0.25.
        QVERIFY(near(border.color.alpha, 0.25));
        // An odd-length dash list is repeated once, giving six entries.
        QCOMPARE(border.dash, (QList<double>{4, 2, 1, 4, 2, 1}));
    }

    void linearGradientThroughHref()
    {
        // lg takes its stops from base through xlink:href and keeps its own end points, which stay
        // in unit-box terms from (0, 0) to (0, 1).
        const auto result = readOk(svgDoc(
            "<linearGradient id=\"base\"><stop offset=\"0\" stop-color=\"white\"/>"
            "<stop offset=\"100%\" stop-color=\"black\" stop-opacity=\"0.5\"/></linearGradient>"
            "<linearGradient id=\"lg\" xlink:href=\"#base\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"/>"
            "<rect x=\"10\" y=\"10\" width=\"100\" height=\"50\" fill=\"url(#lg)\"/>"));
        const Fill& fill = topLayers(result).first().fills.first();
        QVERIFY(fill.paint.isGradient());
        const Gradient& gradient = fill.paint.gradient;
        QCOMPARE(gradient.kind, Gradient::Kind::Linear);
        QCOMPARE(gradient.stops.size(), 2);
        QVERIFY(near(gradient.stops.last().color.alpha, 0.5));
        QVERIFY(near(gradient.start.x(), 0) && near(gradient.start.y(), 0));
        QVERIFY(near(gradient.end.x(), 0) && near(gradient.end.y(), 1));
    }

    void userSpaceGradientMapsToUnitBox()
    {
        // User-space values map into the rectangle's unit box: centre (60 − 10) / 100 = 0.5 on
        // each axis and radius 50 / 100 = 0.5.
        const auto result = readOk(svgDoc(
            "<radialGradient id=\"rg\" gradientUnits=\"userSpaceOnUse\" cx=\"60\" cy=\"60\" r=\"50\">"
            "<stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\"/></radialGradient>"
            "<rect x=\"10\" y=\"10\" width=\"100\" height=\"100\" fill=\"url(#rg)\"/>"));
        const Gradient& gradient = topLayers(result).first().fills.first().paint.gradient;
        QCOMPARE(gradient.kind, Gradient::Kind::Radial);
        QVERIFY(near(gradient.start.x(), 0.5) && near(gradient.start.y(), 0.5));
        QVERIFY(near(QLineF(gradient.start, gradient.end).length(), 0.5));
    }

    void useAndSymbol()
    {
        // The use of r places the 10-unit rect at (100, 50); the use of s maps the symbol's
        // 10-unit viewBox onto 40 by 40 at (20, 20). Only the two uses become top layers.
        const auto result = readOk(svgDoc(
            "<defs><rect id=\"r\" width=\"10\" height=\"10\" fill=\"green\"/></defs>"
            "<symbol id=\"s\" viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" r=\"5\"/></symbol>"
            "<use xlink:href=\"#r\" x=\"100\" y=\"50\"/><use href=\"#s\" x=\"20\" y=\"20\" width=\"40\" height=\"40\"/>"));
        QCOMPARE(topLayers(result).size(), 2);
        QVERIFY(nearRect(topLayers(result).at(0).frame, QRectF(100, 50, 10, 10)));
        QVERIFY(nearRect(topLayers(result).at(1).frame, QRectF(20, 20, 40, 40), 1e-2));
    }

    void clipPathBecomesMask_data()
    {
        QTest::addColumn<QByteArray>("clips");
        QTest::addColumn<QRectF>("outline");
        // Expected outlines are the mask's page-space bounding box: the circle of radius 20 at
        // (50, 50) spans (30, 30, 40, 40); in the next row the rect starting at x = 40, clipped by
        // that circle, leaves (40, 30, 30, 40).
        QTest::newRow("plain") << QByteArray("<clipPath id=\"c\"><circle cx=\"50\" cy=\"50\" r=\"20\"/></clipPath>")
                               << QRectF(30, 30, 40, 40);
        QTest::newRow("child with its own clip path")
            << QByteArray("<clipPath id=\"inner\"><circle cx=\"50\" cy=\"50\" r=\"20\"/></clipPath>"
                          "<clipPath id=\"c\"><rect x=\"40\" width=\"100\" height=\"100\" clip-path=\"url(#inner)\"/></clipPath>")
            << QRectF(40, 30, 30, 40);
        // A clipPath that names itself is read as if it had no clip-path of its own.
        QTest::newRow("a reference looping back is ignored")
            << QByteArray("<clipPath id=\"c\" clip-path=\"url(#c)\"><circle cx=\"50\" cy=\"50\" r=\"20\"/></clipPath>")
            << QRectF(30, 30, 40, 40);
    }

    void clipPathBecomesMask()
    {
        QFETCH(QByteArray, clips);
        QFETCH(QRectF, outline);
        // Every row defines a clip with id c; the clipped rect becomes a group whose first child
        // is the mask and whose second is the shape.
        const auto result = readOk(svgDoc(clips + "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>"));
        const Layer& group = topLayers(result).first();
        QVERIFY(group.kind.isGroup());
        QCOMPARE(group.children().size(), 2);
        const Layer& mask = group.children().first();
        QVERIFY(mask.isMask);
        QVERIFY(nearRect(::outline(mask, group.frame.topLeft()).boundingRect(), outline, 1e-2));
        QVERIFY(!group.children().last().isMask);
    }

    void symbolIsCutAtItsViewportAndKeepsOpacity()
    {
        // The use's viewport runs from (40, 40) to (140, 140), so the 160-unit rect is cut there,
        // and the symbol's opacity lands on the group.
        const auto result = readOk(svgDoc(
            "<symbol id=\"s\" opacity=\"0.5\"><rect x=\"20\" y=\"20\" width=\"160\" height=\"160\"/></symbol>"
            "<use href=\"#s\" x=\"40\" y=\"40\" width=\"100\" height=\"100\"/>"));
        const Layer& group = topLayers(result).first();
        QVERIFY(group.kind.isGroup());
        QCOMPARE(group.opacity, 0.5);
        const Layer& mask = group.children().first();
        QVERIFY(mask.isMask);
        QVERIFY(nearRect(outline(mask, group.frame.topLeft()).boundingRect(), QRectF(40, 40, 100, 100)));
    }

    void boundingBoxClipOfTransformedShape()
    {
        // The clip's unit box is the rectangle's own (0..100), turned with it.
        const auto result = readOk(svgDoc(
            "<clipPath id=\"c\" clipPathUnits=\"objectBoundingBox\"><rect width=\"0.5\" height=\"1\"/></clipPath>"
            "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\" transform=\"translate(100 0) rotate(45)\"/>"));
        const Layer& group = topLayers(result).first();
        const QRectF clip = outline(group.children().first(), group.frame.topLeft()).boundingRect();
        // The clip is the left half of the 100-unit rect, 50 by 100, turned 45 degrees and moved
        // to x = 100: its corners land at (100, 0), (135.36, 35.36), (29.29, 70.71) and (64.64,
        // 106.07). So with half = 70.71 the box starts at 100 − half and spans 1.5·half each way.
        const double half = 100 / std::sqrt(2.0);
        QVERIFY(nearRect(clip, QRectF(100 - half, 0, half * 1.5, half * 1.5), 1e-2));
    }

    void paintValues_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<double>("width");
        // context-fill takes the fill set on the referencing use; without a use, context-stroke
        // paints nothing, so the expected fill is an empty string.
        QTest::newRow("context-fill takes the use's fill")
            << QByteArray("<defs><rect id=\"r\" width=\"10\" height=\"10\" fill=\"context-fill\"/></defs>"
                          "<use href=\"#r\" fill=\"#ff0000\"/>")
            << "#ff0000" << 10.0;
        QTest::newRow("context-stroke without a use is none")
            << QByteArray("<rect width=\"10\" height=\"10\" fill=\"context-stroke\" stroke=\"blue\"/>") << QString()
            << 10.0;
        // A negative rx is treated as auto and takes ry, so the ellipse is 2 × 8 = 16 wide.
        QTest::newRow("negative rx counts as auto")
            << QByteArray("<ellipse cx=\"50\" cy=\"50\" rx=\"-5\" ry=\"8\" fill=\"#00ff00\"/>") << "#00ff00" << 16.0;
    }

    void paintValues()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, fill);
        QFETCH(double, width);
        const auto result = readOk(svgDoc(body));
        QCOMPARE(topLayers(result).size(), 1);
        const Layer& layer = topLayers(result).first();
        QCOMPARE(layer.fills.isEmpty() ? QString() : layer.fills.first().paint.color.hex(), fill);
        QVERIFY(near(layer.frame.width(), width, 1e-2));
    }

    void stopOffsetWithUnitCountsAsZero()
    {
        const auto result = readOk(svgDoc(
            "<linearGradient id=\"g\"><stop offset=\"0.5mm\" stop-color=\"yellow\"/>"
            "<stop offset=\"1\" stop-color=\"green\"/></linearGradient>"
            "<rect width=\"100\" height=\"100\" fill=\"url(#g)\"/>"));
        const Gradient& gradient = topLayers(result).first().fills.first().paint.gradient;
        // An offset written with a length unit reads as 0, not as 0.5.
        QCOMPARE(gradient.stops.first().position, 0.0);
    }

    void textBecomesTextLayer()
    {
        const auto result = readOk(svgDoc(
            "<text x=\"20\" y=\"100\" font-size=\"32\" font-family=\"'Noto Sans', sans-serif\" fill=\"blue\" "
            "text-anchor=\"middle\">\n  Hello\n  <tspan>world</tspan>  </text>"));
        const Layer& layer = topLayers(result).first();
        QVERIFY(layer.kind.isText());
        QCOMPARE(layer.kind.text.string, QStringLiteral("Hello world"));
        QCOMPARE(layer.kind.text.fontName, QStringLiteral("Noto Sans"));
        QVERIFY(near(layer.kind.text.size, 32));
        QCOMPARE(layer.kind.text.alignment, int(TextAlignment::Center));
        // Middle anchoring centres the frame on x = 20, and the baseline y = 100 falls inside the
        // frame.
        QVERIFY(near(layer.frame.center().x(), 20, 0.5));
        QVERIFY(layer.frame.top() < 100 && layer.frame.bottom() > 100);
        QCOMPARE(layer.fills.first().paint.color.hex(), QStringLiteral("#0000ff"));
    }

    void embeddedPicture()
    {
        const QByteArray png = pngBytes(40, 20);
        // The 40 by 20 picture fits the 80 by 80 box at scale 2 as 80 by 40, centred vertically at
        // y = 10 + (80 − 40) / 2 = 30. The second image points to a network address and gives no
        // layer, only one note.
        const auto result = readOk(svgDoc("<image x=\"10\" y=\"10\" width=\"80\" height=\"80\" href=\"data:image/png;base64,"
                                          + png.toBase64() + "\"/><image href=\"http://127.0.0.1/x.png\" width=\"5\" height=\"5\"/>"));
        QCOMPARE(topLayers(result).size(), 1);
        const Layer& layer = topLayers(result).first();
        QVERIFY(layer.kind.isImage());
        // The picture's key comes from its bytes, and result.images maps that key back to the same
        // bytes.
        QCOMPARE(layer.kind.imageKey, PictureKey::of(png));
        QCOMPARE(result.images.value(layer.kind.imageKey), png);
        QVERIFY(nearRect(layer.frame, QRectF(10, 30, 80, 40)));
        QCOMPARE(result.notes.size(), 1);
    }

    void hostileInput_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readable");
        QByteArray uses = "<rect id=\"u0\" width=\"1\" height=\"1\"/>";
        // Each g holds two uses of the one before, so 39 levels would expand to 2^39 copies of the
        // rect; reading must still succeed within the limits set in hostileInput.
        for (int i = 1; i < 40; ++i)
            uses += QStringLiteral("<g id=\"u%1\"><use href=\"#u%2\"/><use href=\"#u%2\"/></g>").arg(i).arg(i - 1).toUtf8();
        QTest::newRow("exponential use") << svgDoc(uses) << true;
        QTest::newRow("self use") << svgDoc("<g id=\"a\"><use href=\"#a\"/></g><use id=\"b\" href=\"#b\"/>") << true;
        QByteArray longPath = "<path d=\"M0 0";
        // A million segments, ten times the maxPathSegments used for these rows.
        for (int i = 0; i < 1000000; ++i)
            longPath += " l1 1";
        longPath += "\"/>";
        QTest::newRow("long path") << svgDoc(longPath) << true;
        QTest::newRow("malformed") << QByteArray("<svg><rect></svg>") << false;
        // Two gradients pointing at each other, and below a clip naming itself, must still read.
        QTest::newRow("recursive gradient") << svgDoc("<linearGradient id=\"a\" href=\"#b\"/><linearGradient id=\"b\" href=\"#a\"/>"
                                                     "<rect width=\"5\" height=\"5\" fill=\"url(#a)\"/>") << true;
        QTest::newRow("recursive clip") << svgDoc("<clipPath id=\"c\" clip-path=\"url(#c)\"><rect width=\"5\" height=\"5\"/></clipPath>"
                                                 "<rect width=\"5\" height=\"5\" clip-path=\"url(#c)\"/>") << true;
    }

    void hostileInput()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, readable);
        SVGReader::Limits limits;
        // Tight limits keep the oversized rows bounded; only the malformed row may fail, and a
        // failure must carry a message.
        limits.maxLayers = 20000;
        limits.maxPathSegments = 100000;
        const auto result = SVGReader(limits).read(data);
        QCOMPARE(result.ok(), readable);
        if (!result.ok())
            QVERIFY(!result.error().message.isEmpty());
    }

    void longPathIsCutWithNote()
    {
        QByteArray d = "M0 0";
        for (int i = 0; i < 200000; ++i)
            d += " l1 0";
        SVGReader::Limits limits;
        limits.maxPathSegments = 1000;
        const auto result = SVGReader(limits).read(svgDoc("<path stroke=\"black\" d=\"" + d + "\"/>"));
        QVERIFY(result.ok());
        QVERIFY(!result->notes.isEmpty());
        // The 1000 kept segments add 1000 points to the starting point, and a note records the
        // cut.
        QCOMPARE(topLayers(*result).first().kind.path.pointCount(), 1001);
    }

    void everySuiteFileReads()
    {
        // Skipped when the shared fixture directory is absent.
        TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/svg-suite/tests"));
        QDirIterator it(tq::test::sharedPath(QStringLiteral("fixtures/svg-suite/tests")), {QStringLiteral("*.svg")},
                        QDir::Files, QDirIterator::Subdirectories);
        int read = 0, refused = 0;
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const auto result = SVGReader().read(file.readAll());
            (result.ok() ? read : refused) += 1;
        }
        QVERIFY(read > 200);
        // Only the file that declares entities is refused.
        QCOMPARE(refused, 1);
    }
};

TQ_TEST_CORE_MAIN(TestSvgReader)
#include "tst_svgreader.moc"
