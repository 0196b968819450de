#include "tests/support/SvgDrawing.h"

#include "core/formats/svg/SVGReader.h"
#include "core/geometry/Compose.h"
#include "core/render/Renderer.h"
#include "core/render/StreamingRender.h"

#include <QBuffer>
#include <QTest>

#include <vector>

using tq::test::svgDocument;

namespace {

// The layer with its id and its descendants' ids left empty: reads make fresh ids.
Layer withoutIDs(Layer layer)
{
    layer.id.clear();
    if (layer.kind.hasChildren()) {
        std::vector<Layer> children;
        for (const Layer& child : layer.children())
            children.push_back(withoutIDs(child));
        layer.kind.children = LayerList(std::move(children));
    }
    return layer;
}

// Keeps what the reader hands over, and the order it came in.
class Collected : public SVGReader::Sink {
public:
    void start(const std::optional<QSizeF>& size) override
    {
        ++starts;
        startedBeforeLayers = layers.empty();
        this->size = size;
    }
    void take(Layer&& layer, const QHash<QString, QByteArray>& images) override
    {
        imagesSeen.push_back(int(images.size()));
        layers.push_back(withoutIDs(std::move(layer)));
        for (const QString& key : layers.back().imageRefs())
            picturesKnown = picturesKnown && images.contains(key);
    }

    int starts = 0;
    bool startedBeforeLayers = false;
    bool picturesKnown = true;
    std::optional<QSizeF> size;
    std::vector<Layer> layers;
    std::vector<int> imagesSeen; // pictures read when each layer came
};

// Draws what the reader hands over as it comes, over the drawing's size.
class Drawn : public SVGReader::Sink {
public:
    explicit Drawn(qsizetype batch) : m_batch(batch) {}

    void start(const std::optional<QSizeF>& size) override
    {
        const QSizeF area = size.value_or(QSizeF(100, 100));
        m_render.emplace(std::nullopt, false, std::max(area.width(), area.height()), QRectF(QPointF(), area), m_batch);
    }
    void take(Layer&& layer, const QHash<QString, QByteArray>& images) override
    {
        m_render->add(std::move(layer), images);
    }
    QImage finish() { return m_render ? m_render->finish().value_or(QImage()) : QImage(); }

private:
    qsizetype m_batch;
    std::optional<StreamingRender> m_render;
};

// The drawing read whole and rendered as the page it makes.
QImage renderedWhole(const QByteArray& svg)
{
    const auto read = SVGReader().read(svg);
    if (!read.ok())
        return {};
    const QSizeF area = read->size.value_or(QSizeF(100, 100));
    const Renderer renderer(read->images, std::nullopt, false);
    return renderer.render(read->document.pages.first(), std::max(area.width(), area.height()), QRectF(QPointF(), area))
        .value_or(QImage());
}

QByteArray pngPicture(QColor colour)
{
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

QByteArray drawingOf(const QByteArray& kind)
{
    const QByteArray shapes = "<rect x=\"10\" y=\"10\" width=\"50\" height=\"40\" fill=\"#ff0000\"/>"
                              "<path d=\"M20 80 L90 20 L90 90 Z\" fill=\"#0000ff\" fill-opacity=\"0.5\" stroke=\"#000\"/>"
                              "<g opacity=\"0.6\"><circle cx=\"50\" cy=\"50\" r=\"30\" fill=\"#00ff00\"/>"
                              "<circle cx=\"70\" cy=\"50\" r=\"20\" fill=\"#ff00ff\"/></g>"
                              "<text x=\"5\" y=\"95\" font-size=\"10\">Label</text>";
    if (kind == "shapes")
        return svgDocument(shapes);
    if (kind == "translucent root")
        return svgDocument(shapes, "width=\"100\" height=\"100\" opacity=\"0.5\"");
    if (kind == "view box")
        return svgDocument(shapes, "width=\"200\" height=\"100\" viewBox=\"0 0 100 50\"");
    if (kind == "no size")
        return svgDocument(shapes, "");
    if (kind == "clipped and used")
        return svgDocument("<defs><clipPath id=\"c\"><circle cx=\"50\" cy=\"50\" r=\"25\"/></clipPath>"
                           "<rect id=\"r\" width=\"30\" height=\"30\" fill=\"#884400\"/></defs>"
                           + shapes + "<g clip-path=\"url(#c)\"><rect width=\"100\" height=\"100\" fill=\"#00ffff\"/></g>"
                           "<use href=\"#r\" x=\"60\" y=\"60\"/><use href=\"#r\" x=\"5\" y=\"60\"/>");
    if (kind == "pictures" || kind == "translucent pictures")
        return svgDocument(shapes + "<image x=\"10\" y=\"10\" width=\"30\" height=\"30\" href=\"data:image/png;base64,"
                           + pngPicture(QColor(200, 100, 0)).toBase64() + "\"/>"
                           "<image x=\"50\" y=\"50\" width=\"30\" height=\"30\" href=\"data:image/png;base64,"
                           + pngPicture(QColor(0, 100, 200)).toBase64() + "\"/>",
                           kind == "pictures" ? "width=\"100\" height=\"100\"" : "width=\"100\" height=\"100\" opacity=\"0.7\"");
    return {};
}

// Top-level layers of 100 × 100: a red square, a mask (a circle in the middle), a
// blue square the mask clips, and a green stripe that ignores the mask.
std::vector<Layer> maskedLayers()
{
    const auto square = [](Color colour) {
        Layer layer(LayerKind::makePath(VectorPath::fromPainterPath([] {
            QPainterPath path;
            path.addRect(0, 0, 100, 100);
            return path;
        }())));
        layer.frame = QRectF(0, 0, 100, 100);
        layer.fills = {Fill{Paint::solid(colour)}};
        return layer;
    };
    Layer mask(LayerKind::makePath(VectorPath::fromPainterPath([] {
        QPainterPath path;
        path.addEllipse(0, 0, 40, 40);
        return path;
    }())));
    mask.frame = QRectF(30, 30, 40, 40);
    mask.isMask = true;
    Layer stripe = square(Color{0, 1, 0, 1});
    stripe.resize(QSizeF(100, 10));
    stripe.frame.moveTop(45);
    stripe.ignoresMask = true;
    return {square(Color{1, 0, 0, 1}), mask, square(Color{0, 0, 1, 1}), stripe};
}

} // namespace

// A drawing converted without keeping its model: the reader hands its top-level layers
// over one by one, and they are drawn a batch at a time into the same picture a render
// of the whole page gives.
class TestStreamingRender : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readerHandsOverWhatThePageHolds_data()
    {
        QTest::addColumn<QByteArray>("kind");
        for (const char* kind :
             {"shapes", "translucent root", "view box", "no size", "clipped and used", "pictures", "translucent pictures"})
            QTest::newRow(kind) << QByteArray(kind);
    }

    void readerHandsOverWhatThePageHolds()
    {
        QFETCH(QByteArray, kind);
        const QByteArray svg = drawingOf(kind);
        const auto whole = SVGReader().read(svg);
        QVERIFY(whole.ok());
        Collected sink;
        const auto streamed = SVGReader().read(svg, sink);
        QVERIFY(streamed.ok());

        QCOMPARE(sink.starts, 1);
        QVERIFY(sink.startedBeforeLayers);
        QCOMPARE(sink.size, whole->size);
        QVERIFY(sink.picturesKnown);
        QVERIFY(streamed->document.pages.first().layers.isEmpty());
        QCOMPARE(streamed->images.keys(), whole->images.keys());
        QCOMPARE(streamed->notes, whole->notes);
        const LayerList& expected = whole->document.pages.first().layers;
        QCOMPARE(int(sink.layers.size()), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(sink.layers[size_t(i)] == withoutIDs(expected.at(i)), qPrintable(QString::number(i)));
    }

    // Layers are handed over as they are made, each once the next one is made (the last
    // at the end), before the pictures further on are read; a translucent root keeps them
    // to group them, so they come together at the end.
    void readerHandsOverAsItGoes_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<std::vector<int>>("imagesSeen");
        QTest::newRow("as it goes") << QByteArray("pictures") << std::vector<int>{0, 0, 0, 1, 2, 2};
        QTest::newRow("translucent root") << QByteArray("translucent pictures") << std::vector<int>{2};
    }

    void readerHandsOverAsItGoes()
    {
        QFETCH(QByteArray, kind);
        QFETCH(std::vector<int>, imagesSeen);
        Collected sink;
        QVERIFY(SVGReader().read(drawingOf(kind), sink).ok());
        QCOMPARE(sink.imagesSeen, imagesSeen);
    }

    void samePictureAsTheWholePage_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<qsizetype>("batch");
        for (const char* kind : {"shapes", "translucent root", "view box", "clipped and used", "pictures",
                                 "translucent pictures"}) {
            for (const qsizetype batch : {qsizetype(1), qsizetype(12), StreamingRender::defaultBatch})
                QTest::addRow("%s, batches of %lld", kind, qint64(batch)) << QByteArray(kind) << batch;
        }
    }

    void samePictureAsTheWholePage()
    {
        QFETCH(QByteArray, kind);
        QFETCH(qsizetype, batch);
        const QByteArray svg = drawingOf(kind);
        const QImage whole = renderedWhole(svg);
        QVERIFY(!whole.isNull());
        Drawn sink(batch);
        QVERIFY(SVGReader().read(svg, sink).ok());
        const QImage streamed = sink.finish();
        QCOMPARE(streamed.size(), whole.size());
        QCOMPARE(streamed.format(), whole.format());
        QVERIFY(streamed == whole);
    }

    // A mask clips the layers above it in the page, also when the layers before it were
    // drawn in an earlier batch; a layer that ignores it is not clipped.
    void maskClipsTheLayersAfterIt()
    {
        Page page(QStringLiteral("Page"));
        StreamingRender streamed(Color::white(), false, 100, QRectF(0, 0, 100, 100), 1);
        for (const Layer& layer : maskedLayers()) {
            page.layers.append(layer);
            streamed.add(layer, {});
        }
        const std::optional<QImage> image = streamed.finish();
        QVERIFY(image);
        const std::optional<QImage> whole =
            Renderer({}, Color::white(), false).render(page, 100, QRectF(0, 0, 100, 100));
        QVERIFY(whole);
        QVERIFY(*image == *whole);
        QCOMPARE(image->pixelColor(5, 5), QColor(Qt::red));
        QCOMPARE(image->pixelColor(50, 35), QColor(Qt::blue));
        QCOMPARE(image->pixelColor(35, 65), QColor(Qt::red));
        QCOMPARE(image->pixelColor(5, 50), QColor(Qt::green));
    }

    // A batch is let go once it is drawn: nothing of the layers added is held past it.
    void letsEachBatchGo()
    {
        Layer first = maskedLayers().front();
        const QList<VectorPoint> points = first.kind.path.points;
        StreamingRender streamed(std::nullopt, false, 100, QRectF(0, 0, 100, 100), 1);
        streamed.add(first, {});
        first = Layer();
        QVERIFY(points.isDetached());

        StreamingRender holding(std::nullopt, false, 100, QRectF(0, 0, 100, 100), StreamingRender::defaultBatch);
        Layer second = maskedLayers().front();
        const QList<VectorPoint> held = second.kind.path.points;
        holding.add(std::move(second), {});
        QVERIFY(!held.isDetached());
        QVERIFY(holding.finish());
        QVERIFY(held.isDetached());
    }

    // A text weighs by its letters: a long one fills a batch that a few path points do not.
    void weighsTextsByTheirLetters()
    {
        TextRun run;
        run.string = QStringLiteral("Twenty letters here.");
        Layer text(LayerKind::makeText(run));
        text.frame = QRectF(0, 0, 100, 20);
        text.name = QString::number(20) + QStringLiteral(" letters");
        const QString name = text.name; // the laid-out text is cached by its run, not its name
        StreamingRender streamed(std::nullopt, false, 100, QRectF(0, 0, 100, 100), 100);
        streamed.add(std::move(text), {});
        QVERIFY(name.isDetached());

        Layer path = maskedLayers().front();
        const QList<VectorPoint> points = path.kind.path.points;
        streamed.add(std::move(path), {});
        QVERIFY(!points.isDetached());
        QVERIFY(streamed.finish());
    }

    void noPictureWhereRenderGivesNone_data()
    {
        QTest::addColumn<double>("maxDimension");
        QTest::addColumn<QRectF>("bounds");
        QTest::newRow("no pixels") << 0.0 << QRectF(0, 0, 100, 100);
        QTest::newRow("not a number") << qQNaN() << QRectF(0, 0, 100, 100);
        QTest::newRow("empty bounds") << 100.0 << QRectF(10, 10, 0, 50);
        QTest::newRow("too many pixels") << 70000.0 << QRectF(0, 0, 100, 100);
    }

    void noPictureWhereRenderGivesNone()
    {
        QFETCH(double, maxDimension);
        QFETCH(QRectF, bounds);
        StreamingRender streamed(std::nullopt, false, maxDimension, bounds, 1);
        streamed.add(maskedLayers().front(), {});
        QVERIFY(!streamed.finish());
        QVERIFY(!Renderer({}, std::nullopt, false).render(QList<Drawable>(), maxDimension, bounds));
    }
};

QTEST_MAIN(TestStreamingRender)
#include "tst_streamingrender.moc"
