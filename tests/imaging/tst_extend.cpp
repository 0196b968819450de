/*
 * Checks Extend, which grows a picture past its edges and places a model's answer back into it.
 * grow takes a pixel box reaching outside the picture and returns the larger image, the offset of
 * the old top-left inside it and an error score, filling new pixels by mirroring across the edge;
 * withinLimit caps how far it may go. pixelBox turns a box in layer units into that pixel box, and
 * grownFrame turns the grown size and offset back into a layer frame. modelRegion, canvasForModel
 * and merge prepare the new band for a model and copy its answer back.
 */
#include "tests/support/TestSupport.h"

#include "core/imaging/Extend.h"

#include <QPainter>
#include <QRandomGenerator>

// Growing a picture past its edges, the frame math around it and merging a model's answer.
class TestExtend : public QObject {
    Q_OBJECT

private:
    // 400 x 300: red rises by one every two columns, green is the row / 2.
    static QImage ramp()
    {
        // Red is x / 2 (0 to 199) and green is y / 2, so a pixel's source column and row can be
        // read back from its colour.
        QImage image(400, 300, QImage::Format_ARGB32);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                image.setPixel(x, y, qRgb(x / 2, y / 2, 90));
        return image;
    }

    static QImage flat(QSize size, QRgb colour)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }

private Q_SLOTS:
    void growsRightMirroringTheEdge()
    {
        const QImage picture = ramp();
        // The box ends at x 600 and stays inside vertically, so only the width grows, to 600, and
        // the offset stays (0, 0) because nothing is added on the left or top.
        const auto grown = Extend::grow(picture, QRectF(350, 20, 250, 100));
        QVERIFY(grown);
        QCOMPARE(grown->image.size(), QSize(600, 300));
        QCOMPARE(grown->offset, QPoint(0, 0));
        // Old pixels keep their place, and new columns mirror about the edge between columns 399
        // and 400, reading column 799 − x.
        QCOMPARE(grown->image.pixel(123, 45), picture.pixel(123, 45));
        // Column 405 mirrors column 394 (red 197); column 599 mirrors column 200.
        QCOMPARE(grown->image.pixel(405, 10), qRgb(197, 5, 90));
        QCOMPARE(grown->image.pixel(599, 10), qRgb(100, 5, 90));
    }

    void growsLeftAndUpWithAnOffset()
    {
        const QImage picture = ramp();
        // Reaching 50 pixels left and 30 up adds those amounts to the size, giving 450 x 330, and
        // the offset (50, 30) is where old pixel (0, 0) now sits.
        const auto grown = Extend::grow(picture, QRectF(-50, -30, 100, 100));
        QVERIFY(grown);
        QCOMPARE(grown->image.size(), QSize(450, 330));
        QCOMPARE(grown->offset, QPoint(50, 30));
        QCOMPARE(grown->image.pixel(50 + 77, 30 + 66), picture.pixel(77, 66));
        // Column 49 is the first new column, the mirror of old column 0.
        QCOMPARE(grown->image.pixel(49, 30), picture.pixel(0, 0));
    }

    void flatPictureGrowsCleanlyNoiseDoesNot()
    {
        // Mirroring a single colour reproduces it exactly, so the error is exactly 0 out to the
        // last new column, 249.
        const auto calm = Extend::grow(flat(QSize(200, 100), qRgb(10, 200, 30)), QRectF(150, 0, 100, 100));
        QVERIFY(calm);
        QCOMPARE(calm->error, 0.0);
        QCOMPARE(calm->image.pixel(249, 50), qRgb(10, 200, 30));

        QImage busy(200, 100, QImage::Format_ARGB32);
        // The noise is seeded, so the run repeats exactly; the grow adds 30 rows below, and an
        // error of 10 or more marks it doubtful.
        QRandomGenerator random(3);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                busy.setPixel(x, y, qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
        const auto noisy = Extend::grow(busy, QRectF(0, 50, 200, 80));
        QVERIFY(noisy);
        QVERIFY2(noisy->error >= 10, qPrintable(QString::number(noisy->error)));
    }

    // A small dark object near the edge of a plain picture comes back mirrored in
    // the new part; over the whole strip it is under 2 of 255, so the score must
    // look at the strip window by window to call the grow doubtful.
    void objectNearTheEdgeMakesTheGrowDoubtful_data()
    {
        QTest::addColumn<QRect>("object");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QPoint>("copy");
        // Right: the block at columns 380–391 mirrors to 799 − x, columns 408–419, so (410, 95) is
        // black. Above: 60 rows are added and grown row r < 60 reads old row 59 − r, so grown row
        // 48 shows old row 11, inside the block's rows 6–17.
        QTest::newRow("right") << QRect(380, 90, 12, 12) << QRectF(300, 0, 200, 200) << QPoint(410, 95);
        QTest::newRow("above") << QRect(40, 6, 12, 12) << QRectF(0, -60, 100, 100) << QPoint(45, 60 - 12);
    }

    void objectNearTheEdgeMakesTheGrowDoubtful()
    {
        QFETCH(QRect, object);
        QFETCH(QRectF, box);
        QFETCH(QPoint, copy);
        QImage picture = flat(QSize(400, 200), qRgb(250, 250, 250));
        QPainter painter(&picture);
        painter.fillRect(object, Qt::black);
        painter.end();
        const auto grown = Extend::grow(picture, box);
        QVERIFY(grown);
        QCOMPARE(grown->image.pixel(copy), qRgb(0, 0, 0));
        QVERIFY2(grown->error >= 10, qPrintable(QString::number(grown->error)));

        // The same picture without the object grows cleanly.
        const auto plain = Extend::grow(flat(QSize(400, 200), qRgb(250, 250, 250)), box);
        QVERIFY(plain);
        QCOMPARE(plain->error, 0.0);
    }

    void nothingToGrow_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QRectF>("box");
        // grow gives nothing unless the box has area and reaches past an edge: a box inside or
        // equal to the picture, a zero-width box even beyond it, and a null picture all fail.
        QTest::newRow("box inside") << ramp() << QRectF(10, 10, 100, 100);
        QTest::newRow("box is the picture") << ramp() << QRectF(0, 0, 400, 300);
        QTest::newRow("empty box") << ramp() << QRectF(450, 10, 0, 100);
        QTest::newRow("null picture") << QImage() << QRectF(0, 0, 10, 10);
    }

    void nothingToGrow()
    {
        QFETCH(QImage, picture);
        QFETCH(QRectF, box);
        QVERIFY(!Extend::grow(picture, box));
    }

    void sizeLimit_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<bool>("within");
        // For 400 x 300 the limit is twice each side, inclusive: a right edge at 800 passes and
        // 801 fails, and a top at −300 makes 600 rows and passes while −301 fails.
        QTest::newRow("exactly twice as wide") << QRectF(300, 0, 500, 100) << true;
        QTest::newRow("one pixel more") << QRectF(300, 0, 501, 100) << false;
        QTest::newRow("twice as tall upward") << QRectF(0, -300, 50, 310) << true;
        QTest::newRow("one pixel more upward") << QRectF(0, -301, 50, 310) << false;
        QTest::newRow("inside") << QRectF(10, 10, 20, 20) << true;
    }

    void sizeLimit()
    {
        QFETCH(QRectF, box);
        QFETCH(bool, within);
        QCOMPARE(Extend::withinLimit(QSize(400, 300), box), within);
    }

    void frameMath()
    {
        // A 400-pixel-wide picture shown 200 units wide, grown 200 pixels to the right.
        const QRectF frame(30, 40, 200, 150);
        // pixelBox uses only the frame's size, so the box is relative to the frame's top-left. 400
        // pixels over 200 units is 2 pixels a unit, turning (180, 10, 120, 50) into (360, 20, 240,
        // 100), whose right edge at 600 adds 200 pixels.
        const QRectF box = Extend::pixelBox(QRectF(180, 10, 120, 50), frame.size(), QSize(400, 300));
        QCOMPARE(box, QRectF(360, 20, 240, 100));
        const auto grown = Extend::grow(QImage(QSize(400, 300), QImage::Format_ARGB32), box);
        QVERIFY(grown);
        QCOMPARE(grown->image.width() - 400, 200);
        // The 200 new pixels at 2 a unit add 100 units to the width; the origin stays put.
        QCOMPARE(Extend::grownFrame(frame, QSize(400, 300), grown->image.size(), grown->offset),
                 QRectF(30, 40, 300, 150));
        // Growing 100 pixels to the left moves the origin back by 50 units.
        QCOMPARE(Extend::grownFrame(frame, QSize(400, 300), QSize(500, 300), QPoint(100, 0)),
                 QRectF(-20, 40, 250, 150));
    }

    void modelRegion_data()
    {
        QTest::addColumn<QRect>("original");
        QTest::addColumn<QRectF>("region");
        // Grown canvas 600 x 400.
        QTest::newRow("right and below: the band below") << QRect(0, 0, 400, 300) << QRectF(0, 0.75, 1, 0.25);
        QTest::newRow("above") << QRect(0, 100, 600, 300) << QRectF(0, 0, 1, 0.25);
        QTest::newRow("right") << QRect(0, 0, 450, 400) << QRectF(0.75, 0, 0.25, 1);
        QTest::newRow("left") << QRect(150, 0, 450, 400) << QRectF(0, 0, 0.25, 1);
    }

    void modelRegion()
    {
        QFETCH(QRect, original);
        QFETCH(QRectF, region);
        QCOMPARE(Extend::modelRegion(QSize(600, 400), original), region);
    }

    void canvasForModel()
    {
        const QImage original = flat(QSize(400, 300), qRgb(200, 10, 10));
        // A 400 x 300 original at offset (100, 30) fills the 500 x 330 canvas exactly to (499,
        // 329); the uncovered strips to the left and above stay fully transparent.
        const auto canvas = Extend::canvasForModel(original, QSize(500, 330), QPoint(100, 30));
        QVERIFY(canvas);
        QCOMPARE(canvas->size(), QSize(500, 330));
        QCOMPARE(canvas->pixel(100, 30), qRgb(200, 10, 10));
        QCOMPARE(canvas->pixel(499, 329), qRgb(200, 10, 10));
        QCOMPARE(qAlpha(canvas->pixel(99, 200)), 0);
        QCOMPARE(qAlpha(canvas->pixel(300, 29)), 0);
        // Offset (101, 30) would push the original one column past the canvas, so it fails, as do
        // an empty size and a null original.
        QVERIFY(!Extend::canvasForModel(original, QSize(500, 330), QPoint(101, 30)));
        QVERIFY(!Extend::canvasForModel(original, QSize(), QPoint()));
        QVERIFY(!Extend::canvasForModel(QImage(), QSize(10, 10), QPoint()));
    }

    void mergeTakesOnlyTheRegion()
    {
        const QImage into = flat(QSize(600, 300), qRgb(255, 0, 0));
        // The answer came back at half size: it is scaled up before the region is taken.
        const QImage answer = flat(QSize(300, 150), qRgb(0, 0, 255));
        // The 300 x 150 answer is doubled to 600 x 300 before columns 400–599 are taken, and
        // column 399 keeps the original red.
        const auto merged = Extend::merge(answer, into, QRectF(400, 0, 200, 300));
        QVERIFY(merged);
        QCOMPARE(merged->size(), QSize(600, 300));
        QCOMPARE(merged->pixel(400, 0), qRgb(0, 0, 255));
        QCOMPARE(merged->pixel(599, 299), qRgb(0, 0, 255));
        QCOMPARE(merged->pixel(399, 150), qRgb(255, 0, 0));
        // A region hanging off the picture is clipped to it.
        const auto clipped = Extend::merge(answer, into, QRectF(-50, -50, 100, 100));
        QVERIFY(clipped);
        QCOMPARE(clipped->pixel(49, 49), qRgb(0, 0, 255));
        QCOMPARE(clipped->pixel(50, 50), qRgb(255, 0, 0));
        // A region wholly off the picture, or a null answer, gives nothing.
        QVERIFY(!Extend::merge(answer, into, QRectF(700, 0, 50, 50)));
        QVERIFY(!Extend::merge(QImage(), into, QRectF(0, 0, 50, 50)));
    }
};

TQ_TEST_MAIN(TestExtend)
#include "tst_extend.moc"
