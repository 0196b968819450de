/*
 * Checks Trim and Wand against small pictures built in code, whose answers can be worked out by
 * hand. Trim::contentBounds gives the box of pixels whose alpha is above a threshold, as fractions
 * of the picture's size, and gives none when no pixel passes. Wand::rings gives the rings around
 * the region joined to a point within a colour tolerance: the outline first, then its holes.
 * Outside or non-finite points give none. The tests check the rings through signed area and
 * through an odd-even path built from them.
 */
#include "tests/support/TestSupport.h"

#include "core/imaging/Trim.h"
#include "core/imaging/Wand.h"

#include <QPainter>
#include <QPainterPath>

// Trim and the magic wand, on pictures whose answers are known.
class TestImaging : public QObject {
    Q_OBJECT

private:
    // Shoelace sum, signed: the square (0,0),(1,0),(1,1),(0,1) gives (0+1+1+0)/2 = 1, so a ring
    // running clockwise on screen (y down) is positive and its reverse is negative.
    static double area(const QPolygonF& ring)
    {
        double sum = 0;
        for (qsizetype i = 0; i < ring.size(); ++i) {
            const QPointF a = ring[i];
            // The modulo pairs the last point with the first, closing the ring.
            const QPointF b = ring[(i + 1) % ring.size()];
            sum += a.x() * b.y() - b.x() * a.y();
        }
        return sum / 2;
    }

    // Red picture 40 x 30 with a blue 10 x 8 block at (12, 9).
    static QImage twoColours()
    {
        QImage image(40, 30, QImage::Format_ARGB32);
        image.fill(qRgb(230, 20, 20));
        QPainter painter(&image);
        painter.fillRect(QRect(12, 9, 10, 8), qRgb(20, 20, 230));
        return image;
    }

    // Odd-even filling leaves a hole ring out of the region whichever way it runs; closing each
    // polygon keeps the rings as separate subpaths.
    static QPainterPath filled(const QList<QPolygonF>& rings)
    {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        for (const QPolygonF& ring : rings)
            path.addPolygon(ring), path.closeSubpath();
        return path;
    }

private Q_SLOTS:
    void contentBounds_data()
    {
        QTest::addColumn<QRect>("opaque");
        QTest::addColumn<int>("faintAlpha");
        QTest::addColumn<QRectF>("expected");
        // Fractions of the 40 x 20 picture: (10, 5, 20, 10) becomes (0.25, 0.25, 0.5, 0.5), and a
        // single corner pixel becomes 1/40 by 1/20. A faint alpha of 8 is at the threshold and
        // ignored, while 9 is over it, so the whole picture counts.
        QTest::newRow("middle") << QRect(10, 5, 20, 10) << 8 << QRectF(0.25, 0.25, 0.5, 0.5);
        QTest::newRow("corner") << QRect(0, 0, 1, 1) << 0 << QRectF(0, 0, 0.025, 0.05);
        QTest::newRow("faint counts") << QRect(10, 5, 20, 10) << 9 << QRectF(0, 0, 1, 1);
    }

    void contentBounds()
    {
        QFETCH(QRect, opaque);
        QFETCH(int, faintAlpha);
        QFETCH(QRectF, expected);
        // Non-premultiplied, so the fill keeps its colour and its faint alpha as given.
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(qRgba(0, 0, 0, faintAlpha));
        QPainter(&image).fillRect(opaque, Qt::black);
        const std::optional<QRectF> bounds = Trim::contentBounds(image, 8);
        QVERIFY(bounds);
        QCOMPARE(*bounds, expected);
    }

    void contentBoundsOfClearPictureIsNone()
    {
        QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgba(0, 0, 0, 8));
        // Every pixel sits exactly at the threshold of 8, so none passes.
        QVERIFY(!Trim::contentBounds(image, 8));
        QVERIFY(!Trim::contentBounds(QImage(), 8));
        QImage opaque(4, 4, QImage::Format_RGB32);
        // RGB32 has no alpha channel, so every pixel is opaque and the whole picture counts.
        QCOMPARE(Trim::contentBounds(opaque, 8), std::optional<QRectF>(QRectF(0, 0, 1, 1)));
    }

    void wandRingsOfBlock()
    {
        // (15.5, 12.2) falls in pixel (15, 12) of the blue block; the red is far beyond a
        // tolerance of 32, so the ring is the block alone: 10 x 8 = 80.
        const std::optional<QList<QPolygonF>> rings = Wand::rings(twoColours(), QPointF(15.5, 12.2), 32);
        QVERIFY(rings);
        QCOMPARE(rings->size(), 1);
        QCOMPARE(rings->first().boundingRect(), QRectF(12, 9, 10, 8));
        QCOMPARE(area(rings->first()), 80.0);
        QCOMPARE(rings->first().size(), 4); // straight runs collapse to corners
    }

    void wandRingsOfSurroundHaveHole()
    {
        const std::optional<QList<QPolygonF>> rings = Wand::rings(twoColours(), QPointF(1, 1), 32);
        QVERIFY(rings);
        QCOMPARE(rings->size(), 2);
        // The picture is 40 x 30 = 1200.
        QCOMPARE(area(rings->at(0)), 1200.0); // outline first, clockwise on screen
        QCOMPARE(area(rings->at(1)), -80.0);  // the blue block is its hole
        const QPainterPath region = filled(*rings);
        QVERIFY(region.contains(QPointF(5.5, 5.5)));
        QVERIFY(!region.contains(QPointF(16.5, 12.5)));
    }

    void wandToleranceJoinsNearColours()
    {
        QImage image = twoColours();
        // With a tolerance of 32 the strip joins the red; with 10 it stays apart, and its 6 x 30 =
        // 180 pixels drop out.
        QPainter(&image).fillRect(QRect(0, 0, 6, 30), qRgb(250, 40, 40)); // 20 steps off the red
        QCOMPARE(area(Wand::rings(image, QPointF(30, 2), 32)->first()), 1200.0);
        QCOMPARE(area(Wand::rings(image, QPointF(30, 2), 10)->first()), 1200.0 - 6 * 30);
    }

    void wandKeepsDiagonalNeighboursApart()
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::white);
        image.setPixel(1, 1, qRgb(0, 0, 0));
        image.setPixel(2, 2, qRgb(0, 0, 0));
        // Neighbours join only across shared edges, so (2, 2) is not part of the region and the
        // ring holds one pixel.
        const std::optional<QList<QPolygonF>> rings = Wand::rings(image, QPointF(1.5, 1.5), 0);
        QVERIFY(rings);
        QCOMPARE(rings->size(), 1);
        QCOMPARE(area(rings->first()), 1.0);
        // The white surround touches itself only through the black diagonal.
        const std::optional<QList<QPolygonF>> white = Wand::rings(image, QPointF(0, 0), 0);
        QVERIFY(white);
        // The signed areas sum to the 16 pixels less the two black ones, whatever the number of
        // rings.
        double total = 0;
        for (const QPolygonF& ring : *white)
            total += area(ring);
        QCOMPARE(total, 14.0);
    }

    void wandOutsideIsNone()
    {
        QVERIFY(!Wand::rings(twoColours(), QPointF(-1, 3), 32));
        // Pixel columns run 0 to 39, so x = 40 is already outside; likewise y = 30.5 is below the
        // 30 rows.
        QVERIFY(!Wand::rings(twoColours(), QPointF(40, 3), 32));
        QVERIFY(!Wand::averageQColor(twoColours(), QPointF(3, 30.5), 32));
        QVERIFY(!Wand::averageColor(twoColours(), QPointF(3, 30.5), 32));
        QVERIFY(!Wand::rings(QImage(), QPointF(0, 0), 32));
    }

    // Numbers that are not finite never select or sample anything odd: a point is no point,
    // a tolerance that is not finite is read as 0 (the exact colour only).
    void wandWithNumbersThatAreNotFinite()
    {
        const double nan = std::nan("");
        QVERIFY(!Wand::rings(twoColours(), QPointF(nan, 3), 32));
        QVERIFY(!Wand::rings(twoColours(), QPointF(3, INFINITY), 32));
        QVERIFY(!Wand::averageColor(twoColours(), QPointF(nan, nan), 32));
        QImage image = twoColours();
        QPainter(&image).fillRect(QRect(0, 0, 6, 30), qRgb(250, 40, 40)); // 20 steps off the red
        for (const double tolerance : {nan, double(INFINITY), -double(INFINITY)})
            QCOMPARE(area(Wand::rings(image, QPointF(30, 2), tolerance)->first()), 1200.0 - 6 * 30);
    }

    void wandAverageColour()
    {
        QImage image = twoColours();
        // The 210 red is 20 steps off 230, within 32, so the painted part joins the sampled
        // region.
        QPainter(&image).fillRect(QRect(0, 0, 20, 30), qRgb(210, 20, 20));
        const std::optional<QColor> colour = Wand::averageQColor(image, QPointF(30, 2), 32);
        QVERIFY(colour);
        // 600 pixels at 210 (painted over most of the block) and 584 at 230 beside the block's rest.
        QVERIFY(qAbs(colour->redF() * 255 - 220) < 2.0);
        QVERIFY(qAbs(colour->blueF() * 255 - 20) < 0.5);
        // Every pixel in the region is opaque, so the average alpha is exactly 1.
        QCOMPARE(colour->alphaF(), 1.0f);
        const std::optional<Color> model = Wand::averageColor(image, QPointF(30, 2), 32);
        QVERIFY(model);
        // The model colour holds its red as a 0 to 1 fraction, the same scale as redF.
        QVERIFY(qAbs(model->red - colour->redF()) < 1e-4 && model->alpha == 1.0);
    }
};

TQ_TEST_MAIN(TestImaging)
#include "tst_imaging.moc"
