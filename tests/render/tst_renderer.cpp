#include "tests/support/TestSupport.h"

#include "core/geometry/Compose.h"
#include "core/render/Renderer.h"

#include <QPainter>
#include <QRandomGenerator>

// Pixel probes on small pages: each page is drawn at one pixel per page unit
// over (0, 0, 100, 100) unless a case says otherwise.
class TestRenderer : public QObject {
    Q_OBJECT

private:
    static VectorPath rectPath(double width, double height)
    {
        QPainterPath box;
        box.addRect(0, 0, width, height);
        VectorPath path = VectorPath::fromPainterPath(box);
        path.closed = true;
        return path;
    }

    static Layer rect(const QRectF& frame, std::optional<Color> fill = Color{1, 0, 0, 1})
    {
        Layer layer(LayerKind::makePath(rectPath(frame.width(), frame.height())));
        layer.frame = frame;
        if (fill)
            layer.fills.append(Fill{Paint::solid(*fill), 1});
        return layer;
    }

    static Layer line(QPointF from, QPointF to, const Border& border)
    {
        VectorPath path;
        path.points = {VectorPoint::corner(QPointF(0, 0)), VectorPoint::corner(to - from)};
        Layer layer(LayerKind::makePath(path));
        layer.frame = QRectF(from, to).normalized();
        layer.borders.append(border);
        return layer;
    }

    static QImage draw(const QList<Layer>& layers, Renderer::Pictures images = {}, double scale = 1,
                       std::optional<Color> background = std::nullopt)
    {
        Page page(QStringLiteral("test"));
        for (const Layer& layer : layers)
            page.layers.append(layer);
        const Renderer renderer(images, background, true);
        const std::optional<QImage> image = renderer.render(page, 100 * scale, QRectF(0, 0, 100, 100));
        return image ? image->convertToFormat(QImage::Format_ARGB32) : QImage();
    }

    static bool near(QRgb got, QRgb want, int tolerance = 3)
    {
        return qAbs(qRed(got) - qRed(want)) <= tolerance && qAbs(qGreen(got) - qGreen(want)) <= tolerance
            && qAbs(qBlue(got) - qBlue(want)) <= tolerance && qAbs(qAlpha(got) - qAlpha(want)) <= tolerance;
    }

    // Pixels of two images of one size (compared unpremultiplied) whose components
    // differ by more than `tolerance`.
    static int differingPixels(const QImage& a, const QImage& b, int tolerance)
    {
        const QImage first = a.convertToFormat(QImage::Format_ARGB32);
        const QImage second = b.convertToFormat(QImage::Format_ARGB32);
        int count = 0;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                count += !near(first.pixel(x, y), second.pixel(x, y), tolerance);
        return count;
    }

    static Layer picture(const QRectF& frame)
    {
        Layer layer(LayerKind::makeImage(QStringLiteral("images/7-7.png")));
        layer.frame = frame;
        return layer;
    }

    Renderer::Pictures pictures() const
    {
        return {{QStringLiteral("images/7-7.png"), tq::test::quadrantsPng(40, 40, QColor(128, 128, 128))}};
    }

#define PROBE(image, x, y, want) \
    QVERIFY2(near((image).pixel(x, y), want), qPrintable(QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg((image).pixel(x, y), 8, 16)))

private Q_SLOTS:
    void fillColour()
    {
        const QImage image = draw({rect(QRectF(10, 10, 50, 50), Color{0, 0.5, 1, 1})});
        PROBE(image, 30, 30, qRgb(0, 128, 255));
        PROBE(image, 70, 70, qRgba(0, 0, 0, 0));
        PROBE(image, 9, 30, qRgba(0, 0, 0, 0));
    }

    void gradientEnds()
    {
        Layer layer = rect(QRectF(0, 0, 100, 20), std::nullopt);
        Gradient gradient;
        gradient.kind = Gradient::Kind::Linear;
        gradient.start = QPointF(0, 0.5);
        gradient.end = QPointF(1, 0.5);
        gradient.stops = {{0, Color{1, 0, 0, 1}}, {1, Color{0, 0, 1, 1}}};
        layer.fills.append(Fill{Paint::ofGradient(gradient), 1});
        const QImage image = draw({layer});
        PROBE(image, 0, 10, qRgb(252, 0, 2));
        PROBE(image, 99, 10, qRgb(2, 0, 252));
        QVERIFY(qAbs(qRed(image.pixel(50, 10)) - qBlue(image.pixel(50, 10))) < 6);

        gradient.kind = Gradient::Kind::Radial;
        gradient.start = QPointF(0.5, 0.5);
        gradient.end = QPointF(1, 0.5);
        layer.fills = {Fill{Paint::ofGradient(gradient), 1}};
        const QImage radial = draw({layer});
        QVERIFY(qRed(radial.pixel(50, 10)) > 235); // the centre (the pixel's middle lies a little off it)
        PROBE(radial, 99, 10, qRgb(2, 0, 252));
    }

    void coincidentStopsKeepTheirEdge()
    {
        // Red to yellow over the first half, then green from the middle on.
        Layer layer = rect(QRectF(0, 0, 100, 20), std::nullopt);
        Gradient gradient;
        gradient.start = QPointF(0, 0.5);
        gradient.end = QPointF(1, 0.5);
        gradient.stops = {{0, Color{1, 0, 0, 1}}, {0.5, Color{1, 1, 0, 1}}, {0.5, Color{0, 0.5, 0, 1}}};
        layer.fills.append(Fill{Paint::ofGradient(gradient), 1});
        const QImage image = draw({layer});
        PROBE(image, 48, 10, qRgb(255, 245, 0));
        PROBE(image, 52, 10, qRgb(0, 128, 0));
        PROBE(image, 90, 10, qRgb(0, 128, 0));
    }

    void borderPositions_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("paintedX");
        QTest::addColumn<int>("clearX");
        QTest::newRow("inside") << int(BorderPosition::Inside) << 25 << 15;
        QTest::newRow("outside") << int(BorderPosition::Outside) << 15 << 25;
        QTest::newRow("centre") << int(BorderPosition::Center) << 17 << 26;
    }

    void borderPositions()
    {
        QFETCH(int, position);
        QFETCH(int, paintedX);
        QFETCH(int, clearX);
        Layer layer = rect(QRectF(20, 20, 60, 60), std::nullopt);
        layer.borders.append(Border{Color{0, 0, 0, 1}, 10, BorderPosition(position), {}});
        const QImage image = draw({layer});
        PROBE(image, paintedX, 50, qRgb(0, 0, 0));
        PROBE(image, clearX, 50, qRgba(0, 0, 0, 0));
    }

    void dashGaps()
    {
        const QImage image = draw({line(QPointF(0, 50), QPointF(100, 50), Border{Color{0, 0, 0, 1}, 4, BorderPosition::Center, {10, 10}})});
        PROBE(image, 5, 50, qRgb(0, 0, 0));
        PROBE(image, 15, 50, qRgba(0, 0, 0, 0));
        PROBE(image, 25, 50, qRgb(0, 0, 0));
        PROBE(image, 5, 55, qRgba(0, 0, 0, 0));
    }

    void shadowOffset()
    {
        Layer layer = rect(QRectF(20, 20, 30, 30), Color{1, 1, 1, 1});
        layer.shadows.append(Shadow{Color{0, 0, 0, 1}, 20, 20, 0, 0});
        const QImage image = draw({layer});
        PROBE(image, 35, 35, qRgb(255, 255, 255)); // the shape over its shadow
        PROBE(image, 60, 60, qRgb(0, 0, 0));       // the shadow, moved by the offset
        PROBE(image, 15, 15, qRgba(0, 0, 0, 0));
        PROBE(image, 75, 75, qRgba(0, 0, 0, 0));

        layer.shadows = {Shadow{Color{0, 0, 0, 1}, 20, 20, 6, 5}};
        const QImage soft = draw({layer});
        PROBE(soft, 60, 60, qRgb(0, 0, 0));
        const int edge = qAlpha(soft.pixel(75, 60)); // the spread edge, blurred
        QVERIFY2(edge > 60 && edge < 200, qPrintable(QString::number(edge)));
    }

    void opacityOfLayer()
    {
        Layer layer = rect(QRectF(0, 0, 50, 50), Color{1, 0, 0, 1});
        layer.opacity = 0.5;
        layer.borders.append(Border{Color{0, 0, 1, 1}, 4, BorderPosition::Inside, {}});
        const QImage image = draw({layer});
        PROBE(image, 25, 25, qRgba(255, 0, 0, 128));
        PROBE(image, 1, 25, qRgba(0, 0, 255, 128)); // composited once: the fill does not show through
    }

    // A translucent group of two overlapping rectangles (red 0-60, blue 40-100 across) is
    // composited as one piece in every drawing path: where they overlap only the upper blue
    // shows, at the group's half opacity.
    void translucentGroupIsOneLayer_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("direct") << QStringLiteral("direct");
        QTest::newRow("tiled") << QStringLiteral("tiled");
        QTest::newRow("painter at a device ratio") << QStringLiteral("painter");
    }

    void translucentGroupIsOneLayer()
    {
        QFETCH(QString, path);
        Layer group(LayerKind::makeGroup(LayerList{rect(QRectF(0, 0, 60, 100), Color{1, 0, 0, 1}),
                                                   rect(QRectF(40, 0, 60, 100), Color{0, 0, 1, 1})}));
        group.frame = QRectF(0, 0, 100, 100);
        group.opacity = 0.5;
        Page page(QStringLiteral("p"));
        page.layers.append(group);
        const QList<Drawable> drawables = Compose::flatten(page.layers);
        const Renderer renderer({}, std::nullopt, false);
        const int scale = path == QStringLiteral("tiled") ? 8 : 1; // 800 × 800 pixels are drawn in tiles
        QImage image(100 * scale, 100 * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        if (path == QStringLiteral("painter")) {
            // Half-size device pixels, clipped: drawn by the painter, not straight into memory.
            image = QImage(200, 200, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            image.setDevicePixelRatio(2);
            QPainter painter(&image);
            painter.setClipRect(QRectF(0, 0, 100, 100));
            renderer.draw(drawables, painter, QRectF(0, 0, 100, 100));
        } else {
            renderer.drawInto(drawables, image, QTransform::fromScale(scale, scale), QRectF(0, 0, 100, 100));
        }
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        const int k = path == QStringLiteral("painter") ? 2 : scale;
        PROBE(argb, 20 * k, 50 * k, qRgba(255, 0, 0, 128));
        PROBE(argb, 50 * k, 50 * k, qRgba(0, 0, 255, 128));
        PROBE(argb, 80 * k, 50 * k, qRgba(0, 0, 255, 128));
    }

    void nestedTranslucentGroups()
    {
        // Outer group at 0.5: a green square under an inner group at 0.5 of red and blue.
        Layer inner(LayerKind::makeGroup(LayerList{rect(QRectF(0, 0, 60, 100), Color{1, 0, 0, 1}),
                                                   rect(QRectF(40, 0, 60, 100), Color{0, 0, 1, 1})}));
        inner.frame = QRectF(0, 0, 100, 100);
        inner.opacity = 0.5;
        Layer outer(LayerKind::makeGroup(LayerList{rect(QRectF(0, 0, 100, 100), Color{0, 1, 0, 1}), inner}));
        outer.frame = QRectF(0, 0, 100, 100);
        outer.opacity = 0.5;
        const QImage image = draw({outer});
        // Inside: blue at half over opaque green, then the whole at half.
        PROBE(image, 50, 50, qRgba(0, 128, 128, 128));
        PROBE(image, 20, 50, qRgba(128, 128, 0, 128));
    }

    void clippingMaskCuts()
    {
        Layer mask = rect(QRectF(0, 0, 50, 50), Color{0, 1, 0, 1});
        mask.isMask = true;
        const Layer above = rect(QRectF(0, 0, 100, 100), Color{0, 0, 1, 1});
        const QImage image = draw({mask, above});
        PROBE(image, 25, 25, qRgb(0, 0, 255));
        PROBE(image, 75, 75, qRgba(0, 0, 0, 0));
    }

    void pictureCropQuadrant()
    {
        Layer layer = picture(QRectF(0, 0, 100, 100));
        layer.crop = QRectF(0.5, 0.5, 0.5, 0.5);
        const QImage image = draw({layer}, pictures());
        PROBE(image, 10, 10, qRgb(128, 128, 128));
        PROBE(image, 90, 90, qRgb(128, 128, 128));
        const QImage whole = draw({picture(QRectF(0, 0, 100, 100))}, pictures());
        PROBE(whole, 10, 10, qRgb(255, 0, 0));
        PROBE(whole, 90, 10, qRgb(0, 255, 0));
    }

    void pictureStrokesAndBrightness()
    {
        Layer layer = picture(QRectF(0, 0, 100, 100));
        layer.eraseStrokes.append(EraseStroke::ofRect(QRectF(0, 0, 30, 30)));
        layer.eraseStrokes.append(EraseStroke::ofPoints({QPointF(60, 80), QPointF(90, 80)}, 5, 0, Color{1, 1, 0, 1}));
        layer.brightness = 0.2;
        const QImage image = draw({layer}, pictures());
        PROBE(image, 10, 10, qRgba(0, 0, 0, 0));          // erased hole
        PROBE(image, 75, 80, qRgb(255, 255, 51));         // brush, brightened with the rest
        PROBE(image, 75, 60, qRgb(179, 179, 179));        // grey 128 + 0.2
        PROBE(image, 40, 10, qRgb(255, 51, 51));
    }

    void missingPictureDrawsNothing()
    {
        const QImage image = draw({picture(QRectF(0, 0, 100, 100))});
        PROBE(image, 50, 50, qRgba(0, 0, 0, 0));
    }

    void exportSizes_data()
    {
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<double>("maxDimension");
        QTest::addColumn<QSize>("size");
        QTest::newRow("2x wide") << QRectF(10, 10, 120, 40) << 240.0 << QSize(240, 80);
        QTest::newRow("tall") << QRectF(0, 0, 33, 100) << 50.0 << QSize(17, 50);
        QTest::newRow("sliver") << QRectF(0, 0, 1000, 0.1) << 300.0 << QSize(300, 1);
    }

    void exportSizes()
    {
        QFETCH(QRectF, bounds);
        QFETCH(double, maxDimension);
        QFETCH(QSize, size);
        Page page(QStringLiteral("export"));
        page.layers.append(rect(QRectF(0, 0, 200, 200)));
        const std::optional<QImage> image = Renderer({}, std::nullopt, true).render(page, maxDimension, bounds);
        QVERIFY(image);
        QCOMPARE(image->size(), size);
    }

    void renderWholePageAndRefusals()
    {
        Page page(QStringLiteral("export"));
        QVERIFY(!Renderer({}, std::nullopt, false).render(page, 100, std::nullopt)); // nothing shown
        page.layers.append(rect(QRectF(50, 20, 40, 10)));
        const std::optional<QImage> image = Renderer({}, std::nullopt, false).render(page, 2048, std::nullopt);
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(2048, 512));
        QVERIFY(!Renderer({}, std::nullopt, false).render(page, 1e9, std::nullopt)); // far too large
        QVERIFY(!Renderer({}, std::nullopt, false).render(page, qQNaN(), std::nullopt));
    }

    void backgroundAndExportFlags()
    {
        Layer hidden = rect(QRectF(0, 0, 50, 50), Color{0, 0, 1, 1});
        hidden.excludedFromExport = true;
        const QImage exported = draw({hidden}, {}, 1, Color::white());
        PROBE(exported, 25, 25, qRgb(255, 255, 255));
        Page page(QStringLiteral("p"));
        page.layers.append(hidden);
        const QImage canvas = Renderer({}, std::nullopt, false).render(page, 100, QRectF(0, 0, 100, 100))
                                  ->convertToFormat(QImage::Format_ARGB32);
        PROBE(canvas, 25, 25, qRgb(0, 0, 255));
    }

    void artboardBackground()
    {
        Layer board(LayerKind::makeGroup({rect(QRectF(10, 10, 20, 20))}));
        board.isArtboard = true;
        board.frame = QRectF(0, 0, 60, 60);
        board.artboardColor = Color{0, 1, 0, 1};
        Page page(QStringLiteral("p"));
        page.layers.append(board);
        const auto drawWith = [&](bool honours) {
            return Renderer({}, std::nullopt, honours).render(page, 100, QRectF(0, 0, 100, 100))->convertToFormat(QImage::Format_ARGB32);
        };
        PROBE(drawWith(false), 50, 50, qRgb(0, 255, 0));
        PROBE(drawWith(false), 15, 15, qRgb(255, 0, 0));
        PROBE(drawWith(true), 50, 50, qRgba(0, 0, 0, 0)); // left out of exports unless asked for
        page.layers[0].includeFillInExport = true;
        PROBE(drawWith(true), 50, 50, qRgb(0, 255, 0));
    }

    void tilesMatchSingleThread()
    {
        Page page(QStringLiteral("many"));
        for (int i = 0; i < 60; ++i) {
            Layer layer = rect(QRectF(i * 13 % 700, i * 29 % 500, 120, 90), Color{(i % 3) / 2.0, (i % 5) / 4.0, 0.5, 0.7});
            layer.rotation = i * 7;
            layer.borders.append(Border{Color{0, 0, 0, 1}, 3, BorderPosition(i % 3), {}});
            if (i % 7 == 0)
                layer.shadows.append(Shadow{Color{0, 0, 0, 0.5}, 6, 6, 4, 0});
            page.layers.append(layer);
        }
        // Texts with one run share one laid-out outline across the tiles they span.
        TextRun run;
        run.string = QStringLiteral("Shared outline");
        for (int i = 0; i < 12; ++i) {
            Layer text(LayerKind::makeText(run));
            text.frame = QRectF(i * 61 % 600, i * 47 % 560, 260, 40);
            text.borders.append(Border{Color{0, 0, 1, 1}, 1, BorderPosition::Center, {}});
            page.layers.append(text);
        }
        const QList<Drawable> drawables = Compose::flatten(page.layers);
        const Renderer renderer({}, std::nullopt, false);
        const QRectF visible(0, 0, 800, 600);
        QImage tiled(800, 600, QImage::Format_ARGB32_Premultiplied);
        tiled.fill(Qt::transparent);
        renderer.drawInto(drawables, tiled, QTransform(), visible);
        QImage single(800, 600, QImage::Format_ARGB32); // not tileable: one painter
        single.fill(Qt::transparent);
        {
            QPainter painter(&single);
            renderer.draw(drawables, painter, visible);
        }
        const int differing = differingPixels(tiled, single, 4);
        QVERIFY2(differing < 800 * 600 / 1000, qPrintable(QString::number(differing)));
    }

    // Page-crossing strokes, whose borders the tiles share outlined once, in runs of
    // a few hundred: open and closed, every position, dashed, translucent, turned, in
    // translucent groups that a run must not split and under a clipping board.
    void pageCrossingStrokesMatchSingleThread()
    {
        Page page(QStringLiteral("crossing"));
        QRandomGenerator random(5);
        const auto crossing = [&](int i) {
            QPainterPath wave;
            wave.moveTo(0, random.bounded(400.0));
            for (int c = 0; c < 4; ++c)
                wave.cubicTo(c * 200 + 60, random.bounded(400.0), c * 200 + 140, random.bounded(400.0), (c + 1) * 200,
                             random.bounded(400.0));
            VectorPath path = VectorPath::fromPainterPath(wave);
            path.closed = i % 4 == 1;
            Layer layer(LayerKind::makePath(path));
            layer.frame = QRectF(-10, i % 200, 820, 400);
            QList<double> dash;
            if (i % 5 == 2)
                dash = {12, 7};
            layer.borders.append(Border{Color{(i % 7) / 6.0, (i % 3) / 2.0, 0.6, i % 2 ? 0.5 : 1.0}, 3.0 + i % 9,
                                        BorderPosition(i % 3), dash});
            layer.rotation = i % 6 == 5 ? 4 : 0;
            return layer;
        };
        for (int i = 0; i < 240; ++i)
            page.layers.append(crossing(i));
        for (int g = 0; g < 10; ++g) {
            Layer group(LayerKind::makeGroup({crossing(3 * g), crossing(3 * g + 1), crossing(3 * g + 2)}));
            group.frame = QRectF(0, 0, 800, 600);
            group.opacity = 0.6;
            page.layers.append(group);
        }
        Layer board(LayerKind::makeGroup({crossing(7), crossing(11)}));
        board.isArtboard = true;
        board.clipsContent = true;
        board.frame = QRectF(150, 120, 400, 300);
        page.layers.append(board);
        for (int i = 0; i < 40; ++i)
            page.layers.append(crossing(300 + i));
        const QList<Drawable> drawables = Compose::flatten(page.layers);
        const Renderer renderer({}, std::nullopt, false);
        const QRectF visible(0, 0, 800, 600);
        QImage tiled(800, 600, QImage::Format_ARGB32_Premultiplied);
        tiled.fill(Qt::white);
        renderer.drawInto(drawables, tiled, QTransform(), visible);
        QImage single(800, 600, QImage::Format_ARGB32_Premultiplied);
        single.fill(Qt::white);
        {
            QPainter painter(&single);
            painter.setClipRect(single.rect()); // a clipped painter is not tiled: one painter
            renderer.draw(drawables, painter, visible);
        }
        const int differing = differingPixels(tiled, single, 4);
        // A clipped painter shades a few pixels where curves meet otherwise (some 0.2 %);
        // dashes stroked tile by tile restarted at each tile's edge (9 %).
        QVERIFY2(differing < 800 * 600 / 400, qPrintable(QString::number(differing)));
    }

    void cullsOutsideVisible()
    {
        Page page(QStringLiteral("p"));
        page.layers.append(rect(QRectF(500, 500, 10, 10)));
        const QList<Drawable> drawables = Compose::flatten(page.layers);
        QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(-500, -500);
        Renderer({}, std::nullopt, false).draw(drawables, painter, QRectF(500, 500, 10, 10));
        QCOMPARE(qAlpha(image.pixel(5, 5)), 255);
        image.fill(Qt::transparent);
        Renderer({}, std::nullopt, false).draw(drawables, painter, QRectF(0, 0, 10, 10));
        QCOMPARE(qAlpha(image.pixel(5, 5)), 0);
    }

    void pathHit_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("hit");
        QTest::newRow("inside") << QPointF(50, 50) << int(BorderPosition::Center) << true;
        QTest::newRow("near centred") << QPointF(107, 50) << int(BorderPosition::Center) << true;  // 5 + 4 reach
        QTest::newRow("beyond centred") << QPointF(110, 50) << int(BorderPosition::Center) << false;
        QTest::newRow("near outside") << QPointF(113, 50) << int(BorderPosition::Outside) << true; // 10 + 4
        QTest::newRow("near inside") << QPointF(103, 50) << int(BorderPosition::Inside) << true;   // slop only
        QTest::newRow("beyond inside") << QPointF(105, 50) << int(BorderPosition::Inside) << false;
        QTest::newRow("far") << QPointF(300, 300) << int(BorderPosition::Outside) << false;
    }

    void pathHit()
    {
        QFETCH(QPointF, point);
        QFETCH(int, position);
        QFETCH(bool, hit);
        QPainterPath square;
        square.addRect(0, 0, 100, 100);
        const QList<Border> borders{Border{Color::black(), 10, BorderPosition(position), {}}};
        QCOMPARE(Renderer::pathHit(square, point, borders, 4), hit);
    }

    void pathHitOpenLine()
    {
        QPainterPath stroke;
        stroke.moveTo(0, 0);
        stroke.lineTo(100, 0);
        QVERIFY(Renderer::pathHit(stroke, QPointF(50, 3), {}, 4));
        QVERIFY(!Renderer::pathHit(stroke, QPointF(50, 6), {}, 4));
        QVERIFY(Renderer::pathHit(stroke, QPointF(50, 6), {Border{Color::black(), 6, BorderPosition::Center, {}}}, 4));
    }

    void textColourFollowsFirstFill()
    {
        Layer text(LayerKind::makeText(TextRun{}));
        QCOMPARE(textColor(text, text.kind.text), std::optional<Color>(Color::black()));
        text.fills.append(Fill{Paint::solid(Color{0.2, 0.4, 0.6, 1}), 1});
        QCOMPARE(textColor(text, text.kind.text), std::optional<Color>(Color{0.2, 0.4, 0.6, 1}));
    }
};

TQ_TEST_MAIN(TestRenderer)
#include "tst_renderer.moc"
