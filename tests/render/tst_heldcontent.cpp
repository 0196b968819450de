#include "tests/support/TestSupport.h"

#include "core/geometry/Compose.h"
#include "core/render/Renderer.h"

#include <QPainter>
#include <QRandomGenerator>

// Frames redrawn with each drawable's content held as an image (from the second
// frame at one scale on) against frames painted outright, and what an edit, a
// pan and a zoom do to what is held.
class TestHeldContent : public QObject {
    Q_OBJECT

private:
    static VectorPath boxPath(double width, double height, bool ellipse = false)
    {
        QPainterPath box;
        if (ellipse)
            box.addEllipse(0, 0, width, height);
        else
            box.addRect(0, 0, width, height);
        VectorPath path = VectorPath::fromPainterPath(box);
        path.closed = true;
        return path;
    }

    static Layer shape(const QRectF& frame, const Color& colour, bool ellipse = false)
    {
        Layer layer(LayerKind::makePath(boxPath(frame.width(), frame.height(), ellipse)));
        layer.frame = frame;
        layer.fills.append(Fill{Paint::solid(colour), 1});
        return layer;
    }

    static Layer gradientShape(const QRectF& frame, Gradient::Kind kind)
    {
        Layer layer = shape(frame, Color{0, 0, 0, 1}, kind != Gradient::Kind::Linear);
        Gradient gradient;
        gradient.kind = kind;
        gradient.start = QPointF(0, 0.5);
        gradient.end = QPointF(1, 0.5);
        gradient.stops = {{0, Color{1, 0.8, 0, 1}}, {1, Color{0, 0.2, 0.9, 1}}};
        layer.fills = {Fill{Paint::ofGradient(gradient), 1}};
        return layer;
    }

    static Renderer::Pictures pictures()
    {
        return {{QStringLiteral("images/7-7.png"), tq::test::quadrantsPng(40, 40, QColor(128, 128, 128))}};
    }

    // Every kind of content: solid and gradient fills, borders of each
    // position and a dashed one, text, a picture, translucency of one and of
    // several paints, shadows under opaque and translucent layers, a turn, a
    // translucent group and a board that clips its content.
    static Page mixedPage()
    {
        Page page(QStringLiteral("mixed"));
        page.layers.append(shape(QRectF(5, 5, 60, 40), Color{0.9, 0.1, 0.1, 1}));
        page.layers.append(gradientShape(QRectF(70, 5, 50, 40), Gradient::Kind::Linear));
        page.layers.append(gradientShape(QRectF(125, 5, 40, 40), Gradient::Kind::Radial));
        page.layers.append(gradientShape(QRectF(150, 30, 45, 45), Gradient::Kind::Angular));
        for (int position = 0; position < 3; ++position) {
            Layer bordered = shape(QRectF(10 + 40 * position, 55, 30, 25), Color{0.2, 0.7, 0.3, 1}, position == 1);
            bordered.borders.append(Border{Color{0, 0, 0, 1}, 3, BorderPosition(position), {}});
            page.layers.append(bordered);
        }
        Layer dashed = shape(QRectF(20, 90, 50, 30), Color{1, 1, 0, 1});
        dashed.borders.append(Border{Color{0.5, 0, 0.5, 1}, 2, BorderPosition::Center, {6, 3}});
        dashed.opacity = 0.6; // two paints, translucent
        dashed.rotation = 20;
        page.layers.append(dashed);
        Layer raised = shape(QRectF(5, 125, 30, 20), Color{0.8, 0.8, 0.2, 1});
        raised.shadows.append(Shadow{Color{0.3, 0, 0, 0.6}, 1.3, 0.6, 3, 1}); // offset by fractions of a pixel
        page.layers.append(raised);
        Layer faint = shape(QRectF(40, 100, 40, 30), Color{0, 0, 1, 1}, true);
        faint.opacity = 0.5; // one paint, translucent
        faint.shadows.append(Shadow{Color{0, 0, 0, 0.5}, 3, 4, 4, 0});
        page.layers.append(faint);
        TextRun run;
        run.string = QStringLiteral("Held text");
        run.fontName = QStringLiteral("DejaVuSans");
        run.size = 14;
        Layer text(LayerKind::makeText(run));
        text.frame = QRectF(90, 90, 90, 20);
        text.fills.append(Fill{Paint::solid(Color{0.1, 0.1, 0.1, 1}), 1});
        page.layers.append(text);
        Layer picture(LayerKind::makeImage(QStringLiteral("images/7-7.png")));
        picture.frame = QRectF(130, 110, 30, 30);
        page.layers.append(picture);
        Layer group(LayerKind::makeGroup({shape(QRectF(0, 0, 30, 20), Color{1, 0, 0, 1}),
                                          shape(QRectF(15, 10, 30, 20), Color{0, 0.6, 0, 1})}));
        group.frame = QRectF(85, 115, 45, 30);
        group.opacity = 0.5;
        page.layers.append(group);
        Layer board(LayerKind::makeGroup({shape(QRectF(-10, 5, 40, 20), Color{0.3, 0.3, 0.9, 1}, true)}));
        board.isArtboard = true;
        board.clipsContent = true;
        board.frame = QRectF(165, 85, 30, 30);
        page.layers.append(board);
        return page;
    }

    // A frame of (0, 0, 200, 150) page units at `scale` pixels per unit,
    // moved by `shift` device pixels, on white. `format` other than
    // premultiplied ARGB32 goes through a painter, which cannot use tiles.
    static QImage frame(const Renderer& renderer, const QList<Drawable>& drawables, double scale, QPoint shift = {},
                        QImage::Format format = QImage::Format_ARGB32_Premultiplied)
    {
        QImage image(int(200 * scale), int(150 * scale), format);
        image.fill(Qt::white);
        const QTransform pageToDevice = QTransform::fromScale(scale, scale) * QTransform::fromTranslate(shift.x(), shift.y());
        if (format == QImage::Format_ARGB32_Premultiplied) {
            renderer.drawInto(drawables, image, pageToDevice, QRectF(0, 0, 200, 150));
        } else {
            QPainter painter(&image);
            painter.setTransform(pageToDevice);
            renderer.draw(drawables, painter, QRectF(0, 0, 200, 150));
        }
        return image;
    }

    // Pixels whose components differ by more than `tolerance`, over the
    // part of `a` that `b` shows moved by `shift`.
    static int differing(const QImage& a, const QImage& b, int tolerance, QPoint shift = {})
    {
        int count = 0;
        for (int y = std::max(0, shift.y()); y < std::min(a.height(), b.height() + shift.y()); ++y) {
            for (int x = std::max(0, shift.x()); x < std::min(a.width(), b.width() + shift.x()); ++x) {
                const QRgb p = a.pixel(x - shift.x(), y - shift.y());
                const QRgb q = b.pixel(x, y);
                count += qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance
                    || qAbs(qBlue(p) - qBlue(q)) > tolerance || qAbs(qAlpha(p) - qAlpha(q)) > tolerance;
            }
        }
        return count;
    }

private Q_SLOTS:
    void heldFramesMatchPaintedFrame_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("format");
        const int premultiplied = QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("tiled") << 4.0 << premultiplied;   // 800 x 600 pixels: tiles on the pool
        QTest::newRow("small") << 1.0 << premultiplied;   // 200 x 150 pixels: the calling thread
        QTest::newRow("painter") << 4.0 << int(QImage::Format_ARGB32); // no tiles on this format
    }

    void heldFramesMatchPaintedFrame()
    {
        QFETCH(double, scale);
        QFETCH(int, format);
        const Page page = mixedPage();
        const QList<Drawable> drawables = Compose::flatten(page.layers);
        PictureCache cache;
        const Renderer renderer(pictures(), std::nullopt, false, cache);
        const auto draw = [&] { return frame(renderer, drawables, scale, {}, QImage::Format(format)); };
        const QImage painted = draw();
        const int afterFirst = cache.count();
        const QImage making = draw();
        const int afterSecond = cache.count();
        // Every drawable but the board's background is held from the second frame on.
        QCOMPARE(afterSecond - afterFirst, int(drawables.size()) - 1);
        const QImage held = draw();
        QCOMPARE(cache.count(), afterSecond);
        QCOMPARE(differing(painted, making, 2), 0);
        QCOMPARE(differing(painted, held, 2), 0);
        // The frame still shows what it should: the red box, the picture's quadrants.
        QCOMPARE(held.pixel(int(30 * scale), int(20 * scale)), qRgb(230, 26, 26));
        QCOMPARE(held.pixel(int(135 * scale), int(115 * scale)), qRgb(255, 0, 0));
        QCOMPARE(held.pixel(int(155 * scale), int(135 * scale)), qRgb(128, 128, 128));
    }

    void editShowsOnTheNextFrame()
    {
        Page page = mixedPage();
        PictureCache cache;
        const Renderer renderer(pictures(), std::nullopt, false, cache);
        const QList<Drawable> before = Compose::flatten(page.layers);
        frame(renderer, before, 4);
        QCOMPARE(frame(renderer, before, 4).pixel(120, 80), qRgb(230, 26, 26));
        page.layers[0].fills = {Fill{Paint::solid(Color{0, 0, 1, 1}), 1}};
        page.layers[0].frame.translate(2, 0); // moved by less than its width: it still covers the probe
        const QList<Drawable> after = Compose::flatten(page.layers);
        const QImage edited = frame(renderer, after, 4);
        QCOMPARE(edited.pixel(120, 80), qRgb(0, 0, 255));
        QCOMPARE(edited.pixel(20, 80), qRgb(255, 255, 255)); // where its left edge was
        PictureCache fresh;
        QCOMPARE(differing(frame(Renderer(pictures(), std::nullopt, false, fresh), after, 4), edited, 2), 0);
    }

    void panByWholePixelsFindsHeldContent()
    {
        const QList<Drawable> drawables = Compose::flatten(mixedPage().layers);
        PictureCache cache;
        const Renderer renderer(pictures(), std::nullopt, false, cache);
        frame(renderer, drawables, 4);
        const QImage still = frame(renderer, drawables, 4);
        const int held = cache.count();
        const QPoint shift(7, -3);
        const QImage panned = frame(renderer, drawables, 4, shift);
        QCOMPARE(cache.count(), held); // nothing new made
        QCOMPARE(differing(still, panned, 0, shift), 0);
    }

    // Held contents and shadows count against the drawn images' budget: zooming
    // through many scales, each met twice, leaves no more behind than that, keeps
    // the decoded picture, and the frames stay as painted.
    void heldContentKeepsTheDrawnBudget()
    {
        const QList<Drawable> drawables = Compose::flatten(mixedPage().layers);
        const Renderer::Pictures held = pictures();
        PictureCache cache(PictureCache::defaultBudget, qint64(1) << 20);
        const Renderer renderer(held, std::nullopt, false, cache);
        PictureCache unbounded;
        const Renderer holdingAll(held, std::nullopt, false, unbounded);
        qint64 most = 0;
        for (const double scale : {1.0, 1.5, 2.0, 3.0, 4.0, 3.0, 1.5}) {
            frame(renderer, drawables, scale);
            const QImage warm = frame(renderer, drawables, scale);
            QVERIFY(cache.drawnUsed() <= cache.drawnBudget());
            most = std::max(most, cache.drawnUsed());
            PictureCache fresh;
            QCOMPARE(differing(frame(Renderer(held, std::nullopt, false, fresh), drawables, scale), warm, 2), 0);
            frame(holdingAll, drawables, scale);
            frame(holdingAll, drawables, scale);
        }
        QVERIFY(most > cache.drawnBudget() / 2); // it was filled, not left empty
        QVERIFY(unbounded.drawnUsed() > 3 * cache.drawnBudget()); // what the scales would have left behind
        const auto picture = held.constBegin();
        QVERIFY(cache.contains(PictureCache::decodedKey(picture.key(), picture.value())));
    }

    // A full-screen frame of a busy page (2,000 shapes of up to 180 x 140 pixels,
    // overlapping, some 70 MB of content) is held whole under the default budgets,
    // so its warm frames lay every drawable down and paint none outright.
    void busyFrameIsHeldWhole()
    {
        Page page(QStringLiteral("busy"));
        QRandomGenerator random(42);
        for (int i = 0; i < 2000; ++i) {
            const QRectF box(random.bounded(1700.0), random.bounded(900.0), 20 + random.bounded(160.0),
                             20 + random.bounded(120.0));
            page.layers.append(shape(box, Color{random.generateDouble(), random.generateDouble(), 0.5, 1}, i % 3 == 0));
        }
        const QList<Drawable> drawables = Compose::flatten(page.layers);
        PictureCache cache;
        const Renderer renderer({}, std::nullopt, false, cache);
        const auto fullScreen = [&] {
            QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            renderer.drawInto(drawables, image, QTransform(), QRectF(0, 0, 1920, 1080));
            return image;
        };
        fullScreen();
        const QImage warm = fullScreen();
        QCOMPARE(cache.count(), int(drawables.size()));
        QVERIFY(cache.drawnUsed() > qint64(48) << 20);
        QCOMPARE(fullScreen(), warm);
        QCOMPARE(cache.count(), int(drawables.size()));
    }

    void zoomFramesHoldNothing()
    {
        Page page(QStringLiteral("plain"));
        for (int i = 0; i < 12; ++i)
            page.layers.append(shape(QRectF(i * 15, i * 10, 30, 20), Color{i / 12.0, 0.5, 0.2, 1}, i % 2));
        const QList<Drawable> drawables = Compose::flatten(page.layers);
        PictureCache cache;
        const Renderer renderer({}, std::nullopt, false, cache);
        for (const double scale : {1.0, 1.25, 1.5, 2.0, 2.5, 3.0, 4.0})
            frame(renderer, drawables, scale);
        QCOMPARE(cache.count(), 0); // each scale met once: painted outright
        frame(renderer, drawables, 4.0);
        QCOMPARE(cache.count(), 12);
    }
};

TQ_TEST_MAIN(TestHeldContent)
#include "tst_heldcontent.moc"
