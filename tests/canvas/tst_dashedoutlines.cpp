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

// Rectangles well inside the image, as a large selection's outlines on a zoomed-out canvas:
// nearly all of them are written straight into the pixels.
QList<QRectF> insideCrowd(QSize size, int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<QRectF> rects;
    for (int i = 0; i < count; ++i) {
        const int w = int(random.bounded(2, size.width() / 4));
        const int h = int(random.bounded(2, size.height() / 4));
        const int x = int(random.bounded(0, size.width() - w - 1));
        const int y = int(random.bounded(0, size.height() - h - 1));
        rects.append(QRectF(QPointF(x + 0.5, y + 0.5), QPointF(x + w + 0.5, y + h + 0.5)));
    }
    return rects;
}

// How many of the rectangles DashedOutlines writes straight: corners on pixel centres, at
// least 2 pixels apart, every pixel touched inside the image.
int writtenStraight(const QList<QRectF>& rects, QSize size)
{
    int count = 0;
    for (const QRectF& rect : rects) {
        const double l = std::floor(rect.left());
        const double t = std::floor(rect.top());
        const double r = std::floor(rect.right());
        const double b = std::floor(rect.bottom());
        count += rect.left() - l == 0.5 && rect.top() - t == 0.5 && rect.right() - r == 0.5
            && rect.bottom() - b == 0.5 && l >= 0 && t >= 0 && r + 1 < size.width() && b + 1 < size.height()
            && r - l >= 2 && b - t >= 2;
    }
    return count;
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
        QTest::addColumn<bool>("inside"); // every rectangle well inside the image
        const QSize small(181, 137);
        QTest::newRow("ratio 1") << 1.0 << QColor(10, 132, 255) << 1u << 400 << small << false;
        QTest::newRow("ratio 1, another crowd") << 1.0 << QColor(255, 59, 48) << 2u << 400 << small << false;
        QTest::newRow("ratio 1.25") << 1.25 << QColor(10, 132, 255) << 3u << 400 << small << false;
        QTest::newRow("ratio 1.5") << 1.5 << QColor(10, 132, 255) << 4u << 400 << small << false;
        QTest::newRow("ratio 2") << 2.0 << QColor(0, 0, 0) << 5u << 400 << small << false;
        QTest::newRow("ratio 3") << 3.0 << QColor(10, 132, 255) << 6u << 400 << small << false;
        QTest::newRow("translucent") << 1.0 << QColor(10, 132, 255, 128) << 7u << 400 << small << false;
        // Thousands, a third of them tiny or across an edge (left to the painter).
        QTest::newRow("thousands, mixed") << 1.0 << QColor(10, 132, 255) << 8u << 3000 << QSize(613, 419) << false;
        QTest::newRow("thousands, ratio 2") << 2.0 << QColor(10, 132, 255) << 9u << 3000 << QSize(613, 419) << false;
        // Past the count that shares the rows out over the thread pool in bands.
        QTest::newRow("in bands, ratio 1") << 1.0 << QColor(10, 132, 255) << 10u << 2600 << QSize(613, 419) << true;
        QTest::newRow("in bands, ratio 1.5") << 1.5 << QColor(255, 59, 48) << 11u << 2600 << QSize(640, 480) << true;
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
        QFETCH(bool, inside);
        const QList<QRectF> rects = inside ? insideCrowd(size, count, seed) : crowd(size, count, seed);
        // The rows inside reach the bands of rows drawn on the thread pool.
        if (inside)
            QVERIFY(writtenStraight(rects, size) >= 2000);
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
