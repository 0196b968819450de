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

// Large rectangles as a selection's outlines on a zoomed-in canvas: every one crosses at
// least one of the image's edges, many cross two or all four.
QList<QRectF> acrossCrowd(QSize size, int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<QRectF> rects;
    const int w = size.width();
    const int h = size.height();
    for (int i = 0; i < count; ++i) {
        int l = int(random.bounded(-w, w - 2));
        int r = int(random.bounded(l + 2, 2 * w));
        int t = int(random.bounded(-h, h - 2));
        int b = int(random.bounded(t + 2, 2 * h));
        // Pushed across an edge where the draw left it inside.
        if (l >= 0 && r < w && t >= 0 && b < h) {
            switch (i % 4) {
            case 0: l = -1 - int(random.bounded(40)); break;
            case 1: r = w + int(random.bounded(40)); break;
            case 2: t = -1 - int(random.bounded(40)); break;
            default: b = h + int(random.bounded(40)); break;
            }
        }
        rects.append(QRectF(QPointF(l + 0.5, t + 0.5), QPointF(r + 0.5, b + 0.5)));
    }
    return rects;
}

// Whether DashedOutlines writes the rectangle straight (in an opaque colour): corners on
// pixel centres, at least 2 pixels apart.
bool straight(const QRectF& rect)
{
    const double l = std::floor(rect.left());
    const double t = std::floor(rect.top());
    const double r = std::floor(rect.right());
    const double b = std::floor(rect.bottom());
    return rect.left() - l == 0.5 && rect.top() - t == 0.5 && rect.right() - r == 0.5 && rect.bottom() - b == 0.5
        && r - l >= 2 && b - t >= 2;
}

// How many of the rectangles are written straight with every pixel inside the image.
int writtenStraightInside(const QList<QRectF>& rects, QSize size)
{
    int count = 0;
    for (const QRectF& rect : rects)
        count += straight(rect) && rect.left() > 0 && rect.top() > 0 && rect.right() + 1 < size.width()
            && rect.bottom() + 1 < size.height();
    return count;
}

// How many are written straight and cross the image's edge.
int writtenStraightAcross(const QList<QRectF>& rects, QSize size)
{
    int count = 0;
    for (const QRectF& rect : rects)
        count += straight(rect) && (rect.left() < 0 || rect.top() < 0 || rect.right() > size.width()
                                    || rect.bottom() > size.height());
    return count;
}

// The rectangles drawn onto `image` by QPainter with the dashed cosmetic pen.
void paintOnto(QImage& image, const QList<QRectF>& rects, const QColor& colour, double dashScale)
{
    QPainter painter(&image);
    QPen pen(colour, 1);
    pen.setCosmetic(true);
    pen.setDashPattern({4 * dashScale, 3 * dashScale});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRects(rects.constData(), int(rects.size()));
}

QImage painted(QSize size, const QList<QRectF>& rects, const QColor& colour, double dashScale)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    paintOnto(image, rects, colour, dashScale);
    return image;
}

// What the outlines must look like: those written straight as the painter draws them
// whole, on an image that holds all of them, cut to `size`; the rest as the painter draws
// them into an image of `size`.
QImage expectedOutlines(QSize size, const QList<QRectF>& rects, const QColor& colour, double dashScale)
{
    QList<QRectF> whole;
    QList<QRectF> rest;
    QRect room(QPoint(0, 0), size);
    for (const QRectF& rect : rects) {
        if (colour.alpha() == 255 && straight(rect)) {
            whole.append(rect);
            room |= rect.toAlignedRect().adjusted(-2, -2, 2, 2);
        } else {
            rest.append(rect);
        }
    }
    for (QRectF& rect : whole)
        rect.translate(-room.topLeft());
    QImage image = painted(room.size(), whole, colour, dashScale).copy(QRect(-room.topLeft(), size));
    paintOnto(image, rest, colour, dashScale);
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
        QTest::addColumn<int>("kind"); // 0: mixed, 1: every one well inside, 2: every one across an edge
        const QSize small(181, 137);
        QTest::newRow("ratio 1") << 1.0 << QColor(10, 132, 255) << 1u << 400 << small << 0;
        QTest::newRow("ratio 1, another crowd") << 1.0 << QColor(255, 59, 48) << 2u << 400 << small << 0;
        QTest::newRow("ratio 1.25") << 1.25 << QColor(10, 132, 255) << 3u << 400 << small << 0;
        QTest::newRow("ratio 1.5") << 1.5 << QColor(10, 132, 255) << 4u << 400 << small << 0;
        QTest::newRow("ratio 2") << 2.0 << QColor(0, 0, 0) << 5u << 400 << small << 0;
        QTest::newRow("ratio 3") << 3.0 << QColor(10, 132, 255) << 6u << 400 << small << 0;
        QTest::newRow("translucent") << 1.0 << QColor(10, 132, 255, 128) << 7u << 400 << small << 0;
        // Thousands, a third of them tiny or across an edge (left to the painter).
        QTest::newRow("thousands, mixed") << 1.0 << QColor(10, 132, 255) << 8u << 3000 << QSize(613, 419) << 0;
        QTest::newRow("thousands, ratio 2") << 2.0 << QColor(10, 132, 255) << 9u << 3000 << QSize(613, 419) << 0;
        // Past the count that shares the rows out over the thread pool in bands.
        QTest::newRow("in bands, ratio 1") << 1.0 << QColor(10, 132, 255) << 10u << 2600 << QSize(613, 419) << 1;
        QTest::newRow("in bands, ratio 1.5") << 1.5 << QColor(255, 59, 48) << 11u << 2600 << QSize(640, 480) << 1;
        // Across the edges, as a zoomed-in selection: the dashes are those of the whole
        // outline, not restarted or shifted where the image's edge cuts a side.
        QTest::newRow("across the edges, ratio 1") << 1.0 << QColor(10, 132, 255) << 12u << 300 << small << 2;
        QTest::newRow("across the edges, ratio 1.25") << 1.25 << QColor(0, 0, 0) << 13u << 300 << small << 2;
        QTest::newRow("across the edges, ratio 2") << 2.0 << QColor(10, 132, 255) << 14u << 300 << small << 2;
        QTest::newRow("across the edges, in bands") << 1.0 << QColor(255, 59, 48) << 15u << 2600 << QSize(320, 240)
                                                    << 2;
        QTest::newRow("across the edges, translucent") << 1.0 << QColor(10, 132, 255, 128) << 16u << 300 << small
                                                       << 2;
    }

    void matchesThePaintersDashedLines()
    {
        // The outlines written straight into the pixels must be the painter's, pixel for
        // pixel: dashes running on round each rectangle as drawn whole, corners, and the
        // rectangles it leaves to the painter (small, off the pixel centres) drawn alongside.
        QFETCH(double, dashScale);
        QFETCH(QColor, colour);
        QFETCH(quint32, seed);
        QFETCH(int, count);
        QFETCH(QSize, size);
        QFETCH(int, kind);
        const QList<QRectF> rects = kind == 1 ? insideCrowd(size, count, seed)
            : kind == 2                       ? acrossCrowd(size, count, seed)
                                              : crowd(size, count, seed);
        // The rows inside reach the bands of rows drawn on the thread pool.
        if (kind == 1)
            QVERIFY(writtenStraightInside(rects, size) >= 2000);
        if (kind == 2)
            QCOMPARE(writtenStraightAcross(rects, size), count);
        const QImage expected = expectedOutlines(size, rects, colour, dashScale);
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
        QTest::newRow("across the left edge") << QRectF(QPointF(-10.5, 5.5), QPointF(40.5, 30.5)) << 1.0;
        QTest::newRow("across the top edge") << QRectF(QPointF(3.5, -17.5), QPointF(50.5, 20.5)) << 1.0;
        QTest::newRow("across the right edge") << QRectF(QPointF(20.5, 4.5), QPointF(90.5, 41.5)) << 1.5;
        QTest::newRow("across the bottom edge") << QRectF(QPointF(6.5, 12.5), QPointF(33.5, 70.5)) << 2.0;
        QTest::newRow("across a corner") << QRectF(QPointF(-7.5, -9.5), QPointF(30.5, 20.5)) << 1.0;
        QTest::newRow("past every edge") << QRectF(QPointF(-13.5, -5.5), QPointF(77.5, 60.5)) << 1.0;
        QTest::newRow("past every edge but the top") << QRectF(QPointF(-3.5, 2.5), QPointF(70.5, 52.5)) << 1.25;
        QTest::newRow("just past the left edge") << QRectF(QPointF(-0.5, 3.5), QPointF(20.5, 30.5)) << 1.0;
        QTest::newRow("just past the far corner") << QRectF(QPointF(30.5, 20.5), QPointF(64.5, 48.5)) << 1.0;
        QTest::newRow("wholly outside") << QRectF(QPointF(70.5, 5.5), QPointF(90.5, 30.5)) << 1.0;
    }

    void eachRectangleAloneMatches()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, dashScale);
        const QSize size(64, 48);
        const QColor colour(10, 132, 255);
        const QImage expected = expectedOutlines(size, {rect}, colour, dashScale);
        QImage actual(size, QImage::Format_ARGB32_Premultiplied);
        actual.fill(Qt::transparent);
        DashedOutlines::draw(actual, {rect}, colour, dashScale);
        QCOMPARE(actual, expected);
    }
};

TQ_TEST_MAIN(TestDashedOutlines)
#include "tst_dashedoutlines.moc"
