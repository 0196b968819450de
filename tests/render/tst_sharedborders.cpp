#include "tests/support/TestSupport.h"

#include "core/geometry/Compose.h"
#include "core/render/DrawablePainter.h"
#include "core/render/Paints.h"
#include "core/render/SharedBorders.h"

#include <QPainter>

// Borders outlined in device space: filled from outlines shared by every tile they
// agree with each painter's own stroke pixel for pixel, through a tile's shift
// too; against the paint engine's stroke in layer space they differ at most in the
// shading of a few edge pixels; shapes they cannot stand for are left to strokes.
class TestSharedBorders : public QObject {
    Q_OBJECT

private:
    // A wavy line, or a closed blob, over a 200 x 120 box.
    static Layer curve(bool closed, const Border& border)
    {
        QPainterPath path;
        path.moveTo(0, 60);
        path.cubicTo(50, -20, 80, 140, 120, 60);
        path.cubicTo(150, 10, 170, 110, 200, 50);
        if (closed)
            path.cubicTo(150, 130, 60, 130, 0, 60);
        VectorPath vector = VectorPath::fromPainterPath(path);
        vector.closed = closed;
        Layer layer(LayerKind::makePath(vector));
        layer.frame = QRectF(20, 30, 200, 120);
        layer.borders.append(border);
        if (closed)
            layer.fills.append(Fill{Paint::solid(Color{0.9, 0.8, 0.1, 1}), 1});
        return layer;
    }

    static Border border(double thickness, BorderPosition position = BorderPosition::Center, QList<double> dash = {},
                         double alpha = 1)
    {
        return Border{Color{0.1, 0.3, 0.8, alpha}, thickness, position, dash};
    }

    // The drawable painted through `pageToDevice` into a 260 x 220 image, seen
    // through a painter shifted by `shift` as a tile of a larger frame is, with
    // or without its borders outlined once beforehand.
    static QImage painted(const Drawable& d, const QTransform& pageToDevice, QPoint shift, bool outlined)
    {
        QImage image(260, 220, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QHash<const Drawable*, SharedBorders::Outlined> borders;
        if (outlined) {
            const std::optional<SharedBorders::Outlined> made = SharedBorders::outline(d, pageToDevice);
            if (!made)
                return {};
            borders.insert(&d, *made);
        }
        DrawablePainter::Context context;
        context.borders = &borders;
        QPainter painter(&image);
        const QTransform toTile = pageToDevice * QTransform::fromTranslate(-shift.x(), -shift.y());
        DrawablePainter::paint(painter, d, toTile, image.rect(), context);
        return image;
    }

    static int differing(const QImage& a, const QImage& b, int tolerance)
    {
        int count = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                count += qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance
                    || qAbs(qBlue(p) - qBlue(q)) > tolerance || qAbs(qAlpha(p) - qAlpha(q)) > tolerance;
            }
        }
        return count;
    }

    static int painted(const QImage& image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) != qRgb(255, 255, 255);
        return count;
    }

    static void addRows()
    {
        QTest::addColumn<Layer>("layer");
        QTest::addColumn<QTransform>("pageToDevice");
        QTest::addColumn<QPoint>("shift");
        QTest::newRow("open line") << curve(false, border(9)) << QTransform() << QPoint();
        QTest::newRow("centred") << curve(true, border(7)) << QTransform() << QPoint();
        QTest::newRow("inside") << curve(true, border(6, BorderPosition::Inside)) << QTransform() << QPoint();
        QTest::newRow("outside") << curve(true, border(6, BorderPosition::Outside)) << QTransform() << QPoint();
        QTest::newRow("dashed") << curve(false, border(5, BorderPosition::Center, {14, 6})) << QTransform() << QPoint();
        QTest::newRow("translucent") << curve(false, border(12, BorderPosition::Center, {}, 0.5)) << QTransform()
                                     << QPoint();
        QTest::newRow("tile shift") << curve(true, border(8, BorderPosition::Outside)) << QTransform() << QPoint(37, -21);
        QTest::newRow("zoomed in") << curve(false, border(3)) << QTransform::fromScale(1.1, 1.1) << QPoint(15, 40);
        QTest::newRow("zoomed out") << curve(true, border(9, BorderPosition::Inside)) << QTransform::fromScale(0.6, 0.6)
                                    << QPoint();
        QTest::newRow("mirrored") << curve(false, border(8)) << QTransform(-1, 0, 0, 1, 250, 0) << QPoint();
        Layer turned = curve(true, border(6));
        turned.rotation = 25;
        QTest::newRow("turned") << turned << QTransform() << QPoint(-5, 12);
    }

private Q_SLOTS:
    void outlinesPaintAsStrokes_data() { addRows(); }

    void outlinesPaintAsStrokes()
    {
        QFETCH(Layer, layer);
        QFETCH(QTransform, pageToDevice);
        QFETCH(QPoint, shift);
        const QList<Drawable> drawables = Compose::flatten({layer});
        QCOMPARE(drawables.size(), 1);
        const Drawable& d = drawables.first();
        QVERIFY(SharedBorders::worthSharing(d, pageToDevice));
        const QImage stroked = painted(d, pageToDevice, shift, false);
        const QImage outlined = painted(d, pageToDevice, shift, true);
        QVERIFY(!outlined.isNull());
        QVERIFY(painted(stroked) > 500); // the border is in view
        QCOMPARE(differing(stroked, outlined, 1), 0);
    }

    // Paints::stroke against the paint engine stroking the same pen in layer space.
    void strokesMatchThePaintEngine_data() { addRows(); }

    void strokesMatchThePaintEngine()
    {
        QFETCH(Layer, layer);
        QFETCH(QTransform, pageToDevice);
        QFETCH(QPoint, shift);
        const Drawable d = Compose::flatten({layer}).first();
        const Border& drawn = layer.borders.first();
        const auto stroke = [&](bool engine) {
            QImage image(260, 220, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setWorldTransform(d.transform * pageToDevice * QTransform::fromTranslate(-shift.x(), -shift.y()));
            const bool closed = layer.kind.path.closed;
            if (!engine) {
                Paints::stroke(painter, *d.path, closed, drawn);
                return image;
            }
            const std::optional<QPainterPath> clip = Paints::strokeClip(*d.path, closed, drawn);
            if (clip)
                painter.setClipPath(*clip);
            painter.strokePath(*d.path, Paints::pen(drawn, clip ? 2 : 1));
            return image;
        };
        const QImage ours = stroke(false);
        const QImage engine = stroke(true);
        const int shown = painted(engine);
        QVERIFY(shown > 500);
        // Pixel for pixel, but where a turn or a scale splits the curves' offsets
        // otherwise: a few edge pixels shaded a little differently, hardly any by more
        // than a quarter.
        const int apart = differing(engine, ours, 8);
        QVERIFY2(apart <= shown / 50, qPrintable(QStringLiteral("%1 of %2").arg(apart).arg(shown)));
        QVERIFY(differing(engine, ours, 64) <= shown / 1000);
    }

    // Strips of a frame fill only the parts of a tall outline near their rows, and
    // each fills its rows exactly as filling the whole outline there would.
    void stripsFillAsTheWholeOutline_data() { addRows(); }

    void stripsFillAsTheWholeOutline()
    {
        QFETCH(Layer, layer);
        QFETCH(QTransform, pageToDevice);
        QFETCH(QPoint, shift);
        const Drawable d = Compose::flatten({layer}).first();
        const QTransform toDevice = pageToDevice * QTransform::fromTranslate(-shift.x(), -shift.y());
        const std::optional<SharedBorders::Outlined> outlined = SharedBorders::outline(d, toDevice);
        QVERIFY(outlined);
        const auto inStrips = [&](int rows, bool whole) {
            QImage image(260, 220, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            for (int top = 0; top < image.height(); top += rows) {
                const int height = std::min(rows, image.height() - top);
                QImage strip(image.scanLine(top), image.width(), height, image.bytesPerLine(), image.format());
                QPainter painter(&strip);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setWorldTransform(d.transform * toDevice * QTransform::fromTranslate(0, -top));
                if (!whole) {
                    if (!SharedBorders::paint(painter, *outlined))
                        return QImage();
                    continue;
                }
                painter.setWorldTransform(QTransform::fromTranslate(0, -top));
                for (const Paints::DeviceBorder& border : outlined->borders)
                    Paints::fillBorder(painter, border);
            }
            return image;
        };
        for (const int rows : {1, 5, 16, 48}) {
            const QImage cut = inStrips(rows, false);
            QVERIFY(!cut.isNull());
            QVERIFY(painted(cut) > 500);
            QCOMPARE(differing(cut, inStrips(rows, true), 0), 0);
        }
    }

    // Solid borders between one and two device pixels wide, which the paint engine
    // outlines in layer space itself: outlined once the same way, every tile fills
    // exactly the pixels its own stroke would.
    void thinBordersAreOutlinedInLayerSpace_data()
    {
        QTest::addColumn<Layer>("layer");
        QTest::addColumn<QTransform>("pageToDevice");
        QTest::addColumn<QPoint>("shift");
        QTest::newRow("thin line") << curve(false, border(1.5)) << QTransform() << QPoint();
        QTest::newRow("thin once zoomed out") << curve(false, border(6)) << QTransform::fromScale(0.3, 0.3)
                                              << QPoint(-7, 5);
        QTest::newRow("thin inside") << curve(true, border(0.8, BorderPosition::Inside)) << QTransform() << QPoint();
        QTest::newRow("thin outside, tile shift")
            << curve(true, border(0.9, BorderPosition::Outside)) << QTransform::fromScale(1.1, 1.1) << QPoint(37, -21);
        QTest::newRow("thin translucent") << curve(false, border(1.8, BorderPosition::Center, {}, 0.5)) << QTransform()
                                          << QPoint();
        Layer turned = curve(true, border(1.6));
        turned.rotation = 25;
        QTest::newRow("thin turned") << turned << QTransform() << QPoint(-5, 12);
        Layer both = curve(true, border(1.4));
        both.borders.append(border(9, BorderPosition::Outside));
        QTest::newRow("thin and wide") << both << QTransform() << QPoint();
    }

    void thinBordersAreOutlinedInLayerSpace()
    {
        QFETCH(Layer, layer);
        QFETCH(QTransform, pageToDevice);
        QFETCH(QPoint, shift);
        const Drawable d = Compose::flatten({layer}).first();
        QVERIFY(SharedBorders::worthSharing(d, pageToDevice));
        const std::optional<SharedBorders::Outlined> outlined = SharedBorders::outline(d, pageToDevice);
        QVERIFY(outlined);
        QCOMPARE(outlined->borders.size(), layer.borders.size());
        QVERIFY(outlined->inLayer.first());
        const QImage stroked = painted(d, pageToDevice, shift, false);
        QVERIFY(painted(stroked) > 100);
        QCOMPARE(differing(stroked, painted(d, pageToDevice, shift, true), 0), 0);

        // In strips of a frame, each filling only the part of the outline near its rows.
        const QTransform toDevice = pageToDevice * QTransform::fromTranslate(-shift.x(), -shift.y());
        const std::optional<SharedBorders::Outlined> forStrips = SharedBorders::outline(d, toDevice);
        QVERIFY(forStrips);
        const auto inStrips = [&](bool shared) {
            QImage image(260, 220, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            for (int top = 0; top < image.height(); top += 16) {
                const int height = std::min(16, image.height() - top);
                QImage strip(image.scanLine(top), image.width(), height, image.bytesPerLine(), image.format());
                QPainter painter(&strip);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setWorldTransform(d.transform * toDevice * QTransform::fromTranslate(0, -top));
                if (shared) {
                    if (!SharedBorders::paint(painter, *forStrips))
                        return QImage();
                    continue;
                }
                for (const Border& b : layer.borders)
                    Paints::stroke(painter, *d.path, layer.kind.path.closed, b);
            }
            return image;
        };
        const QImage cut = inStrips(true);
        QVERIFY(!cut.isNull());
        QCOMPARE(differing(cut, inStrips(false), 0), 0);
    }

    // Shapes whose borders are left to each painter's own stroke.
    void strokedWhereOutlinesCannotStand_data()
    {
        QTest::addColumn<Layer>("layer");
        QTest::addColumn<QTransform>("pageToDevice");
        QTest::newRow("hairline") << curve(false, border(1)) << QTransform();
        QTest::newRow("hairline once zoomed out") << curve(false, border(6)) << QTransform::fromScale(0.15, 0.15);
        QTest::newRow("thin dashes") << curve(false, border(1.5, BorderPosition::Center, {4, 2})) << QTransform();
        QTest::newRow("stretched") << curve(false, border(6)) << QTransform::fromScale(2, 1);
        QTest::newRow("slanted") << curve(false, border(6)) << QTransform(1, 0, 0.4, 1, 0, 0);
        QTest::newRow("no border") << curve(false, border(0)) << QTransform();
        QTest::newRow("clear border") << curve(false, border(6, BorderPosition::Center, {}, 0)) << QTransform();
    }

    void strokedWhereOutlinesCannotStand()
    {
        QFETCH(Layer, layer);
        QFETCH(QTransform, pageToDevice);
        const Drawable d = Compose::flatten({layer}).first();
        QVERIFY(!SharedBorders::worthSharing(d, pageToDevice));
        QVERIFY(!SharedBorders::outline(d, pageToDevice));
    }

    // Dashes so fine that a whole outline of them would be thousands: the tiles
    // stroke them, each keeping the few it shows.
    void fineDashesAreStroked()
    {
        Layer layer = curve(false, border(3, BorderPosition::Center, {0.01, 0.01}));
        const Drawable d = Compose::flatten({layer}).first();
        QVERIFY(SharedBorders::worthSharing(d, QTransform()));
        QVERIFY(!SharedBorders::outline(d, QTransform()));
    }

    // A painter that maps otherwise than the outlines were made for (a piece
    // drawn at another scale) strokes the borders itself.
    void otherMappingStrokes()
    {
        const Drawable d = Compose::flatten({curve(false, border(8))}).first();
        const std::optional<SharedBorders::Outlined> outlined = SharedBorders::outline(d, QTransform());
        QVERIFY(outlined);
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setWorldTransform(d.transform * QTransform::fromScale(2, 2));
        QVERIFY(!SharedBorders::paint(painter, *outlined));
        painter.setWorldTransform(d.transform * QTransform::fromTranslate(-10, -30));
        QVERIFY(SharedBorders::paint(painter, *outlined));
        painter.end();
        QVERIFY(painted(image) > 100);
    }
};

TQ_TEST_MAIN(TestSharedBorders)
#include "tst_sharedborders.moc"
