/*
 * Checks how BitmapWarp and BitmapAdjust turn a picture layer's bytes into the image shown: crop,
 * corner distortion, erase and brush strokes, and brightness. Every test reads the same quadrant
 * PNG through one PictureCache kept in the test object, so stages cached by one test remain for
 * the next. Layers come from pictureLayer, whose frame is twice the picture's size, so layer units
 * halve into picture pixels in the checks.
 */
#include "tests/support/TestSupport.h"

#include "core/render/BitmapAdjust.h"
#include "core/render/BitmapWarp.h"
#include "core/render/Renderer.h"

#include <QPainter>

// The picture as shown: crop, distortion, erase and brush strokes, adjustments.
class TestBitmapWarp : public QObject {
    Q_OBJECT

private:
    // A picture layer showing the picture in a 200 x 160 frame.
    static Layer pictureLayer()
    {
        Layer layer(LayerKind::makeImage(QStringLiteral("images/1-1.png")));
        // 200 x 160 against the picture's 100 x 80 is a factor of 2, and every stroke coordinate
        // below is divided by it to find its pixel.
        layer.frame = QRectF(10, 10, 200, 160);
        return layer;
    }

    static QRgb at(const QImage& image, double x, double y)
    {
        // Converting first makes pixel() return unpremultiplied ARGB, so results compare directly
        // with qRgb values; coordinates are truncated to whole pixels.
        return image.convertToFormat(QImage::Format_ARGB32).pixel(int(x), int(y));
    }

    // Outlives each test, so growingStrokeReusesEarlierOnes compares against a count it read
    // itself rather than against zero.
    PictureCache m_cache;
    // Quadrants of a 100 x 80 picture; as the checks show, the top-left one is red, the top-right
    // green and the bottom-right the given white.
    QByteArray m_bytes = tq::test::quadrantsPng(100, 80, QColor(255, 255, 255));
    const QString m_key = QStringLiteral("images/1-1.png");

private Q_SLOTS:
    void wholePicture()
    {
        const std::optional<QImage> image = BitmapWarp::visibleImage(m_bytes, m_key, pictureLayer(), m_cache);
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(100, 80));
        QCOMPARE(at(*image, 75, 60), qRgb(255, 255, 255));
    }

    void cropShowsQuadrant()
    {
        Layer layer = pictureLayer();
        // Normalised crop of the top-right quarter: from x 50, 50 by 40 pixels, all green.
        layer.crop = QRectF(0.5, 0, 0.5, 0.5);
        const std::optional<QImage> image = BitmapWarp::visibleImage(m_bytes, m_key, layer, m_cache);
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(50, 40));
        QCOMPARE(at(*image, 1, 1), qRgb(0, 255, 0));
        QCOMPARE(at(*image, 48, 38), qRgb(0, 255, 0));
    }

    void eraseRectLeavesTransparentHole()
    {
        Layer layer = pictureLayer();
        layer.eraseStrokes.append(EraseStroke::ofRect(QRectF(20, 20, 40, 40))); // layer space: pixels 10-30
        const std::optional<QImage> image = BitmapWarp::visibleImage(m_bytes, m_key, layer, m_cache);
        QVERIFY(image);
        QCOMPARE(qAlpha(at(*image, 20, 20)), 0);
        QCOMPARE(at(*image, 5, 5), qRgb(255, 0, 0));
        QCOMPARE(at(*image, 35, 20), qRgb(255, 0, 0));
    }

    void polygonEraseKeepsItsHole()
    {
        Layer layer = pictureLayer();
        const QPolygonF outline(QRectF(0, 0, 100, 100));
        // The hole covers pixels 20-30, inside the outline's 0-50 square, so its middle stays
        // opaque.
        const QPolygonF hole(QRectF(40, 40, 20, 20));
        layer.eraseStrokes.append(EraseStroke::ofPolygon(outline, {hole}));
        const std::optional<QImage> image = BitmapWarp::visibleImage(m_bytes, m_key, layer, m_cache);
        QCOMPARE(qAlpha(at(*image, 10, 10)), 0);
        QCOMPARE(qAlpha(at(*image, 25, 25)), 255); // the hole's middle stays
        QCOMPARE(qAlpha(at(*image, 80, 70)), 255); // outside the outline
    }

    void brushPaintsAndSoftEraseFades()
    {
        Layer layer = pictureLayer();
        // From (100,140) to (180,140) is pixel row 70 across x 50-90, inside the white
        // bottom-right quadrant; ten rows higher stays white.
        layer.eraseStrokes.append(
            EraseStroke::ofPoints({QPointF(100, 140), QPointF(180, 140)}, 10, 0, Color{1, 1, 0, 1}));
        layer.eraseStrokes.append(EraseStroke::ofPoints({QPointF(40, 40)}, 30, 1));
        const std::optional<QImage> image = BitmapWarp::visibleImage(m_bytes, m_key, layer, m_cache);
        QVERIFY(image);
        QCOMPARE(at(*image, 70, 70), qRgb(255, 255, 0)); // brush across the white quadrant
        QCOMPARE(at(*image, 70, 60), qRgb(255, 255, 255));
        QVERIFY(qAlpha(at(*image, 20, 20)) < 20);        // soft eraser's centre
        const int halfway = qAlpha(at(*image, 20, 27));  // 7 of the radius's 15 pixels out
        QVERIFY(halfway > 20 && halfway < 235);
        QCOMPARE(qAlpha(at(*image, 20, 38)), 255);       // beyond its radius
    }

    void growingStrokeReusesEarlierOnes()
    {
        Layer layer = pictureLayer();
        layer.eraseStrokes.append(EraseStroke::ofRect(QRectF(0, 0, 20, 20)));
        layer.eraseStrokes.append(EraseStroke::ofPoints({QPointF(150, 30)}, 6, 0));
        QVERIFY(BitmapWarp::visibleImage(m_bytes, m_key, layer, m_cache));
        const int before = m_cache.count();
        // Extends the last stroke to pixel (80,15); that pixel turning transparent shows the new
        // segment was drawn.
        layer.eraseStrokes.last().points.append(QPointF(160, 30));
        const std::optional<QImage> image = BitmapWarp::visibleImage(m_bytes, m_key, layer, m_cache);
        QCOMPARE(m_cache.count(), before + 1); // only the new last stage
        QCOMPARE(qAlpha(at(*image, 80, 15)), 0);
        QCOMPARE(qAlpha(at(*image, 5, 5)), 0);
    }

    void distortionMovesCorners()
    {
        Layer layer = pictureLayer();
        // Normalised corners with both left ones moved to x 0.5: the whole picture is squeezed
        // into pixels 50-100, red in 50-75 and green in 75-100.
        layer.distortion = {QPointF(0.5, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0.5, 1)};
        const std::optional<QImage> image = BitmapWarp::visibleImage(m_bytes, m_key, layer, m_cache);
        QVERIFY(image);
        QCOMPARE(qAlpha(at(*image, 20, 20)), 0);            // left half now empty
        QCOMPARE(at(*image, 60, 20), qRgb(255, 0, 0));      // red squeezed into the right half
        QCOMPARE(at(*image, 90, 20), qRgb(0, 255, 0));
    }

    void adjustmentsOnDisplay()
    {
        Layer layer = pictureLayer();
        // Brightness -1 takes the white quadrant to black; setting it back to 0 must give the
        // plain picture again through the same cache.
        layer.brightness = -1;
        const std::optional<QImage> image = BitmapAdjust::displayImage(m_bytes, m_key, layer, m_cache);
        QVERIFY(image);
        QCOMPARE(at(*image, 75, 60), qRgb(0, 0, 0));
        layer.brightness = 0;
        QCOMPARE(at(*BitmapAdjust::displayImage(m_bytes, m_key, layer, m_cache), 75, 60), qRgb(255, 255, 255));
    }

    void unreadableOrNotPicture()
    {
        // Bytes that decode to no picture give no image; a group layer gives none even with good
        // bytes.
        QVERIFY(!BitmapWarp::visibleImage(QByteArray("nope"), m_key, pictureLayer(), m_cache));
        Layer group(LayerKind::makeGroup());
        QVERIFY(!BitmapAdjust::displayImage(m_bytes, m_key, group, m_cache));
    }

    void cropPixelsClamp_data()
    {
        QTest::addColumn<QRectF>("crop");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("quarter") << QRectF(0.5, 0.5, 0.5, 0.5) << QRect(50, 40, 50, 40);
        // 0.9 of 100 is 90, leaving 10 columns; the y range -1 to 2 clamps to the whole 0-80.
        QTest::newRow("overhang") << QRectF(0.9, -1, 2, 3) << QRect(90, 0, 10, 80);
        // 0.001 of the width is a tenth of a pixel, yet the result keeps at least 1 x 1.
        QTest::newRow("sliver") << QRectF(0.2, 0.2, 0.001, 0.001) << QRect(20, 16, 1, 1);
        // A zero-sized crop gives the whole picture.
        QTest::newRow("empty") << QRectF(0.2, 0.2, 0, 0) << QRect(0, 0, 100, 80);
    }

    void cropPixelsClamp()
    {
        QFETCH(QRectF, crop);
        QFETCH(QRect, expected);
        QCOMPARE(BitmapWarp::cropPixels(QSize(100, 80), crop), expected);
    }
};

TQ_TEST_MAIN(TestBitmapWarp)
#include "tst_bitmapwarp.moc"
