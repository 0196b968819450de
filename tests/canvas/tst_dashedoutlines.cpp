#include "canvas/DashedOutlines.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

namespace {

// Rectangles as the canvas hands them: corners on pixel centres, of every size from a
// point to most of the image, some across the image's edges and some outside it.
QList<QRectF> crowd(QSize size, int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<QRectF> rects;
    for (int i = 0; i < count; ++i) {
        const int w = i % 7 == 0 ? int(random.bounded(4)) : int(random.bounded(1, size.width() / 2));
        const int h = i % 5 == 0 ? int(random.bounded(4)) : int(random.bounded(1, size.height() / 2));
        const int x = int(random.bounded(-w - 8, size.width() + 8));
        const int y = int(random.bounded(-h - 8, size.height() + 8));
        rects.append(QRectF(QPointF(x + 0.5, y + 0.5), QPointF(x + w + 0.5, y + h + 0.5)));
    }
    return rects;
}

QImage painted(QSize size, const QList<QRectF>& rects, const QColor& colour, double dashScale)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QPen pen(colour, 1);
    pen.setCosmetic(true);
    pen.setDashPattern({4 * dashScale, 3 * dashScale});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRects(rects.constData(), int(rects.size()));
    return image;
}

} // namespace

class TestDashedOutlines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchesThePaintersDashedLines_data()
    {
        QTest::addColumn<double>("dashScale");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("size");
        const QSize small(181, 137);
        QTest::newRow("ratio 1") << 1.0 << QColor(10, 132, 255) << 1u << 400 << small;
        QTest::newRow("ratio 1, another crowd") << 1.0 << QColor(255, 59, 48) << 2u << 400 << small;
        QTest::newRow("ratio 1.25") << 1.25 << QColor(10, 132, 255) << 3u << 400 << small;
        QTest::newRow("ratio 1.5") << 1.5 << QColor(10, 132, 255) << 4u << 400 << small;
        QTest::newRow("ratio 2") << 2.0 << QColor(0, 0, 0) << 5u << 400 << small;
        QTest::newRow("ratio 3") << 3.0 << QColor(10, 132, 255) << 6u << 400 << small;
        QTest::newRow("translucent") << 1.0 << QColor(10, 132, 255, 128) << 7u << 400 << small;
        // Enough to be drawn in bands of rows on the thread pool.
        QTest::newRow("thousands, in bands") << 1.0 << QColor(10, 132, 255) << 8u << 3000 << QSize(613, 419);
        QTest::newRow("thousands, ratio 2") << 2.0 << QColor(10, 132, 255) << 9u << 3000 << QSize(613, 419);
    }

    void matchesThePaintersDashedLines()
    {
        // The outlines written straight into the pixels must be the painter's, pixel for
        // pixel: dashes running on round each rectangle, corners, and the rectangles it
        // leaves to the painter (small, crossing an edge) drawn alongside.
        QFETCH(double, dashScale);
        QFETCH(QColor, colour);
        QFETCH(quint32, seed);
        QFETCH(int, count);
        QFETCH(QSize, size);
        const QList<QRectF> rects = crowd(size, count, seed);
        const QImage expected = painted(size, rects, colour, dashScale);
        QImage actual(size, QImage::Format_ARGB32_Premultiplied);
        actual.fill(Qt::transparent);
        DashedOutlines::draw(actual, rects, colour, dashScale);
        int differ = 0;
        QPoint firstDifference(-1, -1);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                if (actual.pixel(x, y) != expected.pixel(x, y)) {
                    if (differ++ == 0)
                        firstDifference = QPoint(x, y);
                }
            }
        }
        QCOMPARE(firstDifference, QPoint(-1, -1));
        QCOMPARE(differ, 0);
        int drawn = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                drawn += qAlpha(actual.pixel(x, y)) != 0;
        }
        QVERIFY2(drawn > size.width() * size.height() / 10, "the crowd drew next to nothing");
    }

    void eachRectangleAloneMatches_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("dashScale");
        QTest::newRow("3 x 3") << QRectF(QPointF(5.5, 5.5), QPointF(7.5, 7.5)) << 1.0;
        QTest::newRow("4 x 9") << QRectF(QPointF(5.5, 6.5), QPointF(8.5, 14.5)) << 1.0;
        QTest::newRow("wide and flat") << QRectF(QPointF(2.5, 10.5), QPointF(60.5, 12.5)) << 1.0;
        QTest::newRow("tall and thin") << QRectF(QPointF(10.5, 2.5), QPointF(12.5, 40.5)) << 2.0;
        QTest::newRow("square at the corner") << QRectF(QPointF(0.5, 0.5), QPointF(20.5, 20.5)) << 1.0;
        QTest::newRow("square at the far corner") << QRectF(QPointF(40.5, 30.5), QPointF(62.5, 46.5)) << 1.5;
        QTest::newRow("one pixel wide") << QRectF(QPointF(5.5, 5.5), QPointF(6.5, 20.5)) << 1.0;
        QTest::newRow("a line") << QRectF(QPointF(5.5, 5.5), QPointF(30.5, 5.5)) << 1.0;
        QTest::newRow("off the pixel centres") << QRectF(QPointF(5.2, 5.7), QPointF(30.9, 20.1)) << 1.0;
    }

    void eachRectangleAloneMatches()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, dashScale);
        const QSize size(64, 48);
        const QColor colour(10, 132, 255);
        const QImage expected = painted(size, {rect}, colour, dashScale);
        QImage actual(size, QImage::Format_ARGB32_Premultiplied);
        actual.fill(Qt::transparent);
        DashedOutlines::draw(actual, {rect}, colour, dashScale);
        QCOMPARE(actual, expected);
    }
};

TQ_TEST_MAIN(TestDashedOutlines)
#include "tst_dashedoutlines.moc"
