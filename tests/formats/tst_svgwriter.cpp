/*
 * Checks SVGWriter by writing pages to SVG text and then either inspecting the text or reading it
 * back with SVGReader and comparing what returns. samplePage builds one page holding an artboard
 * of four kinds of layer and a masked group. outlines flattens a page through Compose into
 * page-space shapes in drawing order, and sameShape compares two such shapes by sampling points,
 * so geometry is judged by what is drawn rather than by how it was encoded. Pictures reach the
 * writer as a hash from PictureKey::of(bytes) to those bytes, and come back in the reader's images
 * hash under the layer's key.
 */
#include "core/formats/svg/SVGReader.h"
#include "core/formats/svg/SVGWriter.h"
#include "core/geometry/Compose.h"
#include "core/source/PictureKey.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QSvgRenderer>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// The path stays in its own coordinates and the frame places it: callers pass a square from (0, 0)
// to (40, 40) with a frame at (10, 10). One fill of the given colour is added, which the tests
// compare after reading back (red comes back as Color{1, 0, 0, 1}).
Layer pathLayer(const QString& name, const QRectF& frame, const QPainterPath& path, const QColor& colour)
{
    Layer layer(LayerKind::makePath(VectorPath::fromPainterPath(path)));
    layer.name = name;
    layer.frame = frame;
    layer.fills.append(Fill{Paint::solid(Color::fromQColor(colour)), 1});
    return layer;
}

QByteArray pngBytes()
{
    // An 8 by 4 solid blue PNG. Each test keys it with PictureKey::of and hands the same bytes to
    // the writer, so the picture can be embedded and then compared byte for byte once read back.
    return tq::test::solidPng(8, 4, Qt::blue);
}

// Every visible shape's page-space outline, in drawing order.
QList<QPainterPath> outlines(const Page& page)
{
    QList<QPainterPath> out;
    // Mask layers are left out, and so are drawables without a path (text has none), so the list
    // holds only the filled shapes whose outlines the round trip must keep.
    for (const Drawable& drawable : Compose::flatten(page.layers))
        if (drawable.path && !drawable.layer().isMask)
            out.append(*drawable.outline());
    return out;
}

bool sameShape(const QPainterPath& a, const QPainterPath& b)
{
    // Samples the centres of a 21 by 21 grid of cells over both boxes together; a point inside one
    // shape and not the other means they differ. For a 42-wide box the first column sits 1 unit in
    // from the left edge, so edge points that contains() might judge either way are never sampled.
    const QRectF box = a.boundingRect().united(b.boundingRect());
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const QPointF p(box.left() + box.width() * (i + 0.5) / 21, box.top() + box.height() * (j + 0.5) / 21);
            if (a.contains(p) != b.contains(p))
                return false;
        }
    // Sampling can miss a thin sliver along one side, so the boxes' widths and left edges must
    // also agree to within 0.01.
    return std::abs(a.boundingRect().width() - b.boundingRect().width()) < 0.01
        && std::abs(a.boundingRect().left() - b.boundingRect().left()) < 0.01;
}

Page samplePage(const QByteArray& png)
{
    QPainterPath square;
    square.addRect(0, 0, 40, 40);
    QPainterPath ellipse;
    ellipse.addEllipse(0, 0, 60, 30);

    Layer rect = pathLayer(QStringLiteral("Square"), QRectF(10, 10, 40, 40), square, Qt::red);
    // A half-transparent blue dashed border drawn inside, plus a 30 degree turn, so the writer
    // must carry stroke position, dash array and rotation together.
    rect.borders.append(Border{Color{0, 0, 1, 0.5}, 3, BorderPosition::Inside, {6, 2}});
    rect.rotation = 30;
    Layer oval = pathLayer(QStringLiteral("Oval"), QRectF(100, 20, 60, 30), ellipse, Qt::green);
    Gradient gradient;
    // Two gradient stops, the second half transparent, replace the solid fill; the oval's opacity
    // and shadow go out alongside the gradient.
    gradient.stops = {{0, Color::white()}, {1, Color{0, 0, 0, 0.5}}};
    oval.fills.first().paint = Paint::ofGradient(gradient);
    oval.opacity = 0.5;
    oval.shadows.append(Shadow{Color{0, 0, 0, 0.4}, 2, 3, 6, 0});

    TextRun run;
    // The ampersand and angle brackets must be escaped in the SVG text and restored on reading, as
    // roundTripKeepsLayers checks.
    run.string = QStringLiteral("Hello & <world>");
    run.size = 20;
    Layer text(LayerKind::makeText(run));
    text.name = QStringLiteral("Title");
    text.frame = QRectF(20, 120, 200, 30);
    text.fills.append(Fill{Paint::solid(Color::black()), 1});

    Layer picture(LayerKind::makeImage(PictureKey::of(png)));
    picture.name = QStringLiteral("Photo");
    picture.frame = QRectF(200, 150, 80, 40);

    Layer mask = pathLayer(QStringLiteral("Mask"), QRectF(0, 0, 30, 30), square, Qt::black);
    // The mask keeps its square outline but has no fill; it clips the yellow layer above it in the
    // same group.
    mask.fills.clear();
    mask.isMask = true;
    Layer masked = pathLayer(QStringLiteral("Masked"), QRectF(10, 10, 40, 40), square, Qt::yellow);

    // Text and picture are among the artboard's children, so roundTripKeepsLayers expects exactly
    // four children back, in this order.
    Layer board(LayerKind::makeGroup(LayerList{rect, oval, text, picture}));
    board.name = QStringLiteral("Board");
    board.isArtboard = true;
    board.artboardColor = Color::white();
    board.frame = QRectF(0, 0, 300, 200);
    Layer group(LayerKind::makeGroup(LayerList{mask, masked}));
    group.name = QStringLiteral("Clipped");
    group.frame = QRectF(400, 0, 50, 50);

    Page page(QStringLiteral("Page 1"));
    page.layers = LayerList{board, group};
    return page;
}

// PNG bytes of grain in every colour, which PNG cannot pack much.
QByteArray noisePng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same bytes on every run, so the sizes the bounded-writing test
    // compares do not vary.
    QRandomGenerator random(11);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, 0xff000000 | random.bounded(0x1000000));
    return tq::test::encodedImage(image, "PNG");
}

} // namespace

class TestSvgWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTripKeepsLayers()
    {
        const QByteArray png = pngBytes();
        const Page page = samplePage(png);
        const QHash<QString, QByteArray> images{{PictureKey::of(png), png}};
        // The images hash gives the writer the picture's bytes to embed under its key.
        const QString text = SVGWriter(images).svg(page);
        const auto read = SVGReader().read(text.toUtf8());
        QVERIFY2(read.ok(), qPrintable(text));
        // Any note from the reader fails the test, and the notes are printed one per line.
        QVERIFY2(read->notes.isEmpty(), qPrintable(read->notes.join(QLatin1Char('\n'))));
        const Page& back = read->document.pages.first();

        QCOMPARE(back.layers.size(), 2);
        const Layer& board = back.layers.at(0);
        QVERIFY(board.isArtboard);
        QCOMPARE(board.name, QStringLiteral("Board"));
        QCOMPARE(board.frame, QRectF(0, 0, 300, 200));
        QVERIFY(board.artboardColor && board.artboardColor->matches(Color::white()));
        QCOMPARE(board.children().size(), 4);

        const Layer& rect = board.children().at(0);
        QCOMPARE(rect.name, QStringLiteral("Square"));
        QVERIFY(rect.fills.first().paint.color.matches(Color{1, 0, 0, 1}));
        QCOMPARE(rect.borders.size(), 1);
        QCOMPARE(rect.borders.first().position, BorderPosition::Inside);
        QCOMPARE(rect.borders.first().dash.size(), 2);
        QVERIFY(std::abs(rect.borders.first().dash.first() - 6) < 1e-3);
        QVERIFY(std::abs(rect.borders.first().color.alpha - 0.5) < 0.01);

        const Layer& oval = board.children().at(1);
        QVERIFY(oval.fills.first().paint.isGradient());
        QCOMPARE(oval.fills.first().paint.gradient.stops.size(), 2);
        QVERIFY(std::abs(oval.opacity - 0.5) < 1e-6);
        // Shadows are compared whole against the oval in the page that was written, so every
        // shadow field must survive the round trip.
        QCOMPARE(oval.shadows, page.layers.first().children().at(1).shadows);

        const Layer& title = board.children().at(2);
        QVERIFY(title.kind.isText());
        QCOMPARE(title.kind.text.string, QStringLiteral("Hello & <world>"));
        QCOMPARE(title.kind.text.size, 20.0);

        const Layer& photo = board.children().at(3);
        QVERIFY(photo.kind.isImage());
        QCOMPARE(read->images.value(photo.kind.imageKey), png);
        // The photo's frame is compared within 1e-3, allowing for rounding of numbers written out
        // as text.
        QVERIFY(std::abs(photo.frame.width() - 80) < 1e-3 && std::abs(photo.frame.left() - 200) < 1e-3);

        const Layer& clipped = back.layers.at(1);
        QCOMPARE(clipped.children().size(), 2);
        QVERIFY(clipped.children().first().isMask);
        QVERIFY(!clipped.children().last().isMask);

        // Outlines come back in the same drawing order, so pairs are compared by index; a failure
        // prints that index.
        const QList<QPainterPath> before = outlines(page), after = outlines(back);
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i)
            QVERIFY2(sameShape(before[i], after[i]), qPrintable(QString::number(i)));
    }

    // Skewed, turned and flipped text and pictures come back with the same turn, flip and
    // skews (pictures with the same frame, text with the same size).
    void roundTripKeepsSkews_data()
    {
        QTest::addColumn<bool>("isText");
        QTest::addColumn<bool>("flipped");
        QTest::newRow("text") << true << false;
        QTest::newRow("flipped text") << true << true;
        QTest::newRow("picture") << false << false;
        QTest::newRow("flipped picture") << false << true;
    }

    void roundTripKeepsSkews()
    {
        QFETCH(bool, isText);
        QFETCH(bool, flipped);
        const QByteArray png = pngBytes();
        TextRun run;
        run.string = QStringLiteral("Lean");
        run.size = 20;
        Layer layer(isText ? LayerKind::makeText(run) : LayerKind::makeImage(PictureKey::of(png)));
        layer.frame = QRectF(40, 30, 120, 40);
        layer.fills.append(Fill{Paint::solid(Color::black()), 1});
        layer.skewX = 20;
        layer.skewY = -10;
        layer.rotation = 30;
        layer.flippedHorizontally = flipped;
        Page page(QStringLiteral("Page 1"));
        page.layers = LayerList{layer};
        // Writer and reader run back to back on a single layer with a 20 degree x skew, a -10
        // degree y skew and a 30 degree turn, flipped in half the rows.
        const auto read = SVGReader().read(SVGWriter({{PictureKey::of(png), png}}).svg(page).toUtf8());
        QVERIFY(read.ok());
        QVERIFY2(read->notes.isEmpty(), qPrintable(read->notes.join(QLatin1Char(' '))));
        const Layer& back = read->document.pages.first().layers.first();
        const auto near = [](double a, double b) { return std::abs(a - b) < 1e-3; };
        QVERIFY2(near(back.skewX, 20) && near(back.skewY, -10),
                 qPrintable(QStringLiteral("%1, %2").arg(back.skewX).arg(back.skewY)));
        QVERIFY2(near(back.rotation, 30), qPrintable(QString::number(back.rotation)));
        QCOMPARE(back.flippedHorizontally, flipped);
        if (isText) {
            QVERIFY(near(back.kind.text.size, 20)); // its frame is measured again from the letters
            return;
        }
        QVERIFY2(near(back.frame.width(), 120) && near(back.frame.height(), 40), qPrintable(QDebug::toString(back.frame)));
        // The same shape, wherever the drawing's own origin puts it.
        const QTransform before = Compose::transform(layer), after = Compose::transform(back);
        for (const QPointF& corner : {QPointF(120, 0), QPointF(120, 40), QPointF(0, 40)}) {
            const QPointF a = before.map(corner) - before.map(QPointF()), b = after.map(corner) - after.map(QPointF());
            QVERIFY2(QLineF(a, b).length() < 1e-3, qPrintable(QDebug::toString(a) + QDebug::toString(b)));
        }
    }

    void boundsSetTheViewBox()
    {
        const Page page = samplePage(pngBytes());
        // With bounds given, the viewBox is exactly those bounds and the width is their width;
        // here they are the masked group's frame at (400, 0).
        const QString text = SVGWriter().svg(page, QRectF(400, 0, 50, 50));
        QVERIFY(text.contains(QStringLiteral("viewBox=\"400 0 50 50\"")));
        QVERIFY(text.contains(QStringLiteral("width=\"50\"")));
    }

    void otherProgramsDrawIt()
    {
        // Qt's own SVG renderer stands in for other programs: the red square shows.
        Page page(QStringLiteral("P"));
        QPainterPath square;
        square.addRect(0, 0, 40, 40);
        page.layers = LayerList{pathLayer(QStringLiteral("S"), QRectF(10, 10, 40, 40), square, Qt::red)};
        const QString text = SVGWriter().svg(page);
        QSvgRenderer renderer(text.toUtf8());
        QVERIFY2(renderer.isValid(), qPrintable(text));
        QImage image(40, 40, QImage::Format_ARGB32);
        // The image starts transparent, so the centre pixel is red only if the renderer drew the
        // square's fill there.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        QCOMPARE(image.pixelColor(20, 20), QColor(Qt::red));
    }

    // Shadows are written with filter primitives every SVG viewer knows (a viewer that
    // meets one it does not know drops the whole shape), each cast from the shape
    // itself, and read back as they were.
    void shadowsInPrimitivesEveryViewerKnows()
    {
        QPainterPath square;
        square.addRect(0, 0, 40, 40);
        Layer layer = pathLayer(QStringLiteral("S"), QRectF(10, 10, 40, 40), square, Qt::red);
        // Three shadows with differing colours, offsets and last values, including negative ones
        // and one with no blur, so each field of each shadow must survive writing and reading.
        layer.shadows = {Shadow{Color{0, 0, 0, 0.4}, 2, 3, 6, 3}, Shadow{Color{1, 0, 0, 0.3}, -5, 0, 0, -2},
                         Shadow{Color{0, 0, 1, 1}, 0, 8, 4, 0}};
        Page page(QStringLiteral("P"));
        page.layers = LayerList{layer};
        const QString text = SVGWriter().svg(page);

        // Captures the element name of each filter primitive in the text. Any name outside the
        // known list fails, and at least one must appear, so the shadows were not simply dropped.
        static const QRegularExpression primitive(QStringLiteral("<(fe[A-Za-z]+)"));
        const QStringList known{QStringLiteral("feMorphology"), QStringLiteral("feGaussianBlur"),
                                QStringLiteral("feOffset"), QStringLiteral("feFlood"), QStringLiteral("feComposite"),
                                QStringLiteral("feMerge"), QStringLiteral("feMergeNode")};
        int primitives = 0;
        // The counter goes up in the loop's increment step, once for each match taken by next().
        for (auto it = primitive.globalMatch(text); it.hasNext(); ++primitives) {
            const QString name = it.next().captured(1);
            QVERIFY2(known.contains(name), qPrintable(name));
        }
        QVERIFY(primitives > 0);

        const auto read = SVGReader().read(text.toUtf8());
        QVERIFY2(read.ok(), qPrintable(text));
        QVERIFY2(read->notes.isEmpty(), qPrintable(read->notes.join(QLatin1Char('\n'))));
        QCOMPARE(read->document.pages.first().layers.first().shadows, layer.shadows);
    }

    // Drop shadows written by other programs with feDropShadow are still read.
    void dropShadowPrimitivesAreRead()
    {
        // A foreign file using feDropShadow, which the writer itself avoids.
        const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                               "<filter id='f'><feDropShadow dx='3' dy='4' stdDeviation='2' flood-color='#ff0000' "
                               "flood-opacity='0.5'/></filter><rect width='50' height='50' filter='url(#f)'/></svg>";
        const auto read = SVGReader().read(svg);
        QVERIFY(read.ok());
        QVERIFY(read->notes.isEmpty());
        const QList<Shadow> shadows = read->document.pages.first().layers.first().shadows;
        QCOMPARE(shadows.size(), 1);
        // stdDeviation 2 comes back as 4 in the third field, twice the standard deviation. The
        // flood colour and flood opacity merge into one Color with alpha 0.5.
        QCOMPARE(shadows.first(), (Shadow{Color{1, 0, 0, 0.5}, 3, 4, 4, 0}));
    }

    // Writing within a limit: pictures are counted before they are encoded, and writing
    // stops at the first layer or picture past the limit.
    void boundedWritingStopsEarly()
    {
        const QByteArray noise = noisePng(200, 200);
        // Base64 turns each 3 bytes into 4 characters, rounding up: 100 bytes give (102 / 3) * 4 =
        // 136. This is the embedded size of one picture.
        const qsizetype pictureChars = (noise.size() + 2) / 3 * 4;
        const QString key = PictureKey::of(noise);
        const QHash<QString, QByteArray> images{{key, noise}};
        // Builds count layers that all show the same picture. With erased set, each layer gets an
        // erase stroke, so by the comments below its picture must be made anew instead of written
        // as stored.
        const auto pictures = [&](int count, bool erased) {
            Page page(QStringLiteral("P"));
            for (int i = 0; i < count; ++i) {
                Layer picture(LayerKind::makeImage(key));
                picture.frame = QRectF(i * 10, 0, 200, 200);
                if (erased)
                    picture.eraseStrokes.append(EraseStroke::ofRect(QRectF(0, 0, 20, 20)));
                page.layers.append(picture);
            }
            return page;
        };
        const SVGWriter writer(images);

        // Within the limit: the whole text, as svg() writes it.
        for (bool erased : {false, true}) {
            const Page page = pictures(2, erased);
            // A limit of ten million leaves room for everything, so the result must be the full
            // text that svg() gives, with atLeast equal to its exact length.
            const SVGWriter::Bounded whole = writer.svgWithin(10'000'000, page);
            QCOMPARE(whole.svg, std::optional<QString>(writer.svg(page)));
            QCOMPARE(whole.atLeast, qint64(whole.svg->size()));
        }
        // Pictures written as stored are known to pass the limit before anything is written.
        const SVGWriter::Bounded stored = writer.svgWithin(400000, pictures(21, false));
        QVERIFY(!stored.svg);
        QVERIFY(stored.atLeast >= 21 * pictureChars);
        // Pictures that must be made anew are made one at a time; the first that passes
        // the limit ends the writing.
        const SVGWriter::Bounded edited = writer.svgWithin(100000, pictures(21, true));
        QVERIFY(!edited.svg);
        QVERIFY(edited.atLeast > 100000);
        QVERIFY2(edited.atLeast < 2 * pictureChars, qPrintable(QString::number(edited.atLeast)));
        // Shapes alone: writing stops at the first layer past the limit.
        Page shapes(QStringLiteral("Shapes"));
        QPainterPath square;
        square.addRect(0, 0, 10, 10);
        // Five thousand small named squares; the full text runs past 210000 characters.
        for (int i = 0; i < 5000; ++i)
            shapes.layers.append(pathLayer(QStringLiteral("Shape %1").arg(i), QRectF(i, 0, 10, 10), square, Qt::red));
        const qsizetype full = writer.svg(shapes).size();
        const SVGWriter::Bounded cut = writer.svgWithin(20000, shapes);
        QVERIFY(!cut.svg);
        QVERIFY(cut.atLeast > 20000);
        // Stopping at the first layer past 20000 leaves atLeast under 21000, within 1000
        // characters of the limit.
        QVERIFY2(cut.atLeast < 21000 && full > 10 * 21000, qPrintable(QStringLiteral("%1 of %2").arg(cut.atLeast).arg(full)));
    }

    void emptyPageIsAnEmptyDrawing()
    {
        // A page with no layers must still give text the reader accepts.
        const QString text = SVGWriter().svg(Page(QStringLiteral("Empty")));
        QVERIFY(SVGReader().read(text.toUtf8()).ok());
    }
};

TQ_TEST_MAIN(TestSvgWriter)
#include "tst_svgwriter.moc"
