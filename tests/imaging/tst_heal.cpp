/*
 * Checks Heal::fill, which repaints a box of a picture from what surrounds it and returns the new
 * image with two scores, colorChange and inwardError. The tests pin 6 and 10 as the lines between
 * easy and hard surroundings. They also check that pixels outside the box never move and list the
 * inputs that give no result.
 */
#include "tests/support/TestSupport.h"

#include "core/imaging/Heal.h"

#include <QPainter>
#include <QRandomGenerator>

#include <cstdlib>

// The local heal on synthetic pictures whose right answer is plain to see.
class TestHeal : public QObject {
    Q_OBJECT

private:
    // A 300 x 240 teal picture with a dark 50 x 40 blot at (120, 100).
    static QImage blotOnFlat()
    {
        QImage image(300, 240, QImage::Format_ARGB32);
        image.fill(qRgb(40, 120, 200));
        QPainter painter(&image);
        // The blot spans columns 120–169 and rows 100–139, so the heal boxes below that cover it
        // leave a margin of flat teal around it.
        painter.fillRect(QRect(120, 100, 50, 40), QColor(20, 20, 20));
        return image;
    }

    static QImage noise(int width, int height)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
        return image;
    }

    // Each of the four channels, alpha included, must be within the tolerance.
    static bool near(QRgb a, QRgb b, int tolerance)
    {
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
            && std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
    }

private Q_SLOTS:
    void flatSurroundHealsCleanly()
    {
        const QImage picture = blotOnFlat();
        // The box, columns 110–179 by rows 90–149, encloses the blot with 10 pixels to spare, so
        // all around it is teal and every healed pixel must come out within 3 of that colour.
        const auto healed = Heal::fill(picture, QRectF(110, 90, 70, 60));
        QVERIFY(healed);
        QCOMPARE(healed->image.size(), QSize(300, 240));
        QVERIFY2(healed->colorChange < 6, qPrintable(QString::number(healed->colorChange)));
        QVERIFY2(healed->inwardError < 10, qPrintable(QString::number(healed->inwardError)));
        for (int y = 90; y < 150; ++y)
            for (int x = 110; x < 180; ++x)
                QVERIFY2(near(healed->image.pixel(x, y), qRgb(40, 120, 200), 3), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        // Nothing outside the box moves.
        for (int y = 0; y < 240; y += 7)
            for (int x = 0; x < 300; x += 7)
                if (!QRect(110, 90, 70, 60).contains(x, y))
                    QCOMPARE(healed->image.pixel(x, y), picture.pixel(x, y));
    }

    void busyAreaScoresAsBusy()
    {
        const QImage picture = noise(200, 160);
        const auto healed = Heal::fill(picture, QRectF(80, 60, 40, 40));
        QVERIFY(healed);
        QVERIFY2(healed->colorChange >= 6, qPrintable(QString::number(healed->colorChange)));
        QVERIFY2(healed->inwardError >= 10, qPrintable(QString::number(healed->inwardError)));
    }

    void gentleGradientIsNotOneColour()
    {
        // Blue rises by one step every two columns: not one colour, yet easy to continue.
        QImage picture(240, 120, QImage::Format_ARGB32);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 240; ++x)
                picture.setPixel(x, y, qRgb(100, 100, x / 2));
        // Inside the box, blue runs from 50 to 69. The varying surround lifts colorChange past 6
        // while the steady ramp keeps inwardError under 10, so the two scores can disagree.
        const auto healed = Heal::fill(picture, QRectF(100, 40, 40, 40));
        QVERIFY(healed);
        QVERIFY2(healed->colorChange >= 6, qPrintable(QString::number(healed->colorChange)));
        QVERIFY2(healed->inwardError < 10, qPrintable(QString::number(healed->inwardError)));
    }

    void boxHangingOffTheEdgeIsClipped()
    {
        const QImage picture = blotOnFlat();
        // The box clips to columns 0–29 and rows 0–19, all teal, and the far pixel (200, 200)
        // stays as it was.
        const auto healed = Heal::fill(picture, QRectF(-30, -30, 60, 50));
        QVERIFY(healed);
        QCOMPARE(healed->image.size(), picture.size());
        QVERIFY(near(healed->image.pixel(0, 0), qRgb(40, 120, 200), 3));
        QCOMPARE(healed->image.pixel(200, 200), picture.pixel(200, 200));
    }

    void transparentSurroundStaysTransparent()
    {
        QImage picture(120, 120, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.fillRect(QRect(50, 50, 20, 20), Qt::red);
        painter.end();
        // The box reaches 5 pixels past the red square on each side into transparent pixels, so
        // the healed middle must come out nearly transparent.
        const auto healed = Heal::fill(picture, QRectF(45, 45, 30, 30));
        QVERIFY(healed);
        QVERIFY(qAlpha(healed->image.pixel(60, 60)) <= 3);
        QVERIFY(healed->inwardError < 10);
    }

    void nothingToFillFrom_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QRectF>("box");
        // There is no result for a null picture, a box outside the picture or with no area, or a
        // box covering the whole picture, which leaves no surround.
        QTest::newRow("null picture") << QImage() << QRectF(0, 0, 10, 10);
        QTest::newRow("box outside") << blotOnFlat() << QRectF(400, 10, 30, 30);
        QTest::newRow("empty box") << blotOnFlat() << QRectF(20, 20, 0, 30);
        QTest::newRow("box covers all") << blotOnFlat() << QRectF(-5, -5, 320, 260);
    }

    void nothingToFillFrom()
    {
        QFETCH(QImage, picture);
        QFETCH(QRectF, box);
        QVERIFY(!Heal::fill(picture, box));
    }
};

TQ_TEST_MAIN(TestHeal)
#include "tst_heal.moc"
