/*
 * Checks Flatten::bounds, the box around visible layers' frames, which is empty when nothing
 * shows. Also checks Flatten::scale, the scale chosen for layers over a frame given picture bytes
 * keyed by image name.
 */
#include "core/boolean/Flatten.h"
#include "tests/boolean/LayerFixtures.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

namespace {

QByteArray png(int width, int height)
{
    // A solid picture of a known pixel size, so its pixels per page unit are known.
    return tq::test::solidPng(width, height, Qt::red);
}

Layer picture(const QRectF& frame, const QString& key)
{
    Layer layer(LayerKind::makeImage(key));
    layer.frame = frame;
    return layer;
}

} // namespace

class TestFlatten : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boundsCoverWhatShows()
    {
        const Layer a = fixtures::rectangle({10, 20, 30, 40}, QStringLiteral("A"));
        Layer b = fixtures::rectangle({100, 0, 10, 10}, QStringLiteral("B"));
        const std::optional<QRectF> box = Flatten::bounds({a, b});
        QVERIFY(box.has_value());
        // A spans x 10..40 and y 20..60, and B spans x 100..110 and y 0..10, so together they
        // cover x 10..110 and y 0..60.
        QCOMPARE(*box, QRectF(10, 0, 100, 60));
        b.visible = false;
        QCOMPARE(*Flatten::bounds({a, b}), QRectF(10, 20, 30, 40));
        QVERIFY(!Flatten::bounds({b}).has_value());
        QVERIFY(!Flatten::bounds({}).has_value());
    }

    void scaleKeepsPicturesAndCapsTheSize_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<double>("expected");
        // Shapes alone give 2, and a 400-pixel picture over 100 units (4 per unit) raises this to
        // 4. A 50-pixel picture does not lower it below 2, while a 16384-unit-wide area brings it
        // down to 0.5.
        QTest::newRow("shapes only") << QSize() << QRectF(0, 0, 100, 100) << 2.0;
        QTest::newRow("dense picture") << QSize(400, 400) << QRectF(0, 0, 100, 100) << 4.0;
        QTest::newRow("coarse picture") << QSize(50, 50) << QRectF(0, 0, 100, 100) << 2.0;
        QTest::newRow("huge area") << QSize() << QRectF(0, 0, 16384, 100) << 0.5;
    }

    void scaleKeepsPicturesAndCapsTheSize()
    {
        QFETCH(QSize, pixels);
        QFETCH(QRectF, frame);
        QFETCH(double, expected);
        PictureTable images;
        QList<Layer> layers{fixtures::rectangle(frame, QStringLiteral("Box"))};
        if (pixels.isValid()) {
            images.insert(QStringLiteral("images/1-1.png"), png(pixels.width(), pixels.height()));
            layers.append(picture(frame, QStringLiteral("images/1-1.png")));
        }
        QCOMPARE(Flatten::scale(layers, images, frame), expected);
    }
};

TQ_TEST_CORE_MAIN(TestFlatten)
#include "tst_flatten.moc"
