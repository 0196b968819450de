#include "tests/support/TestSupport.h"

#include "canvas/Cursors.h"

#include <QPixmap>

class TestCursors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anglesShareFiveDegreeBuckets_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<int>("bucket");
        QTest::newRow("43") << 43.0 << 45;
        QTest::newRow("47") << 47.0 << 45;
        QTest::newRow("42.5 rounds up") << 42.5 << 45;
        QTest::newRow("47.4") << 47.4 << 45;
        QTest::newRow("-2.5 away from zero") << -2.5 << -5;
        QTest::newRow("-90") << -90.0 << -90;
    }

    void anglesShareFiveDegreeBuckets()
    {
        QFETCH(double, angle);
        QFETCH(int, bucket);
        QCOMPARE(HandleCursors::bucket(angle), bucket);
        QCOMPARE(HandleCursors::rotate(angle).pixmap().cacheKey(), HandleCursors::rotate(bucket).pixmap().cacheKey());
        QCOMPARE(HandleCursors::resize(angle).pixmap().cacheKey(), HandleCursors::resize(bucket).pixmap().cacheKey());
    }

    void rotateAndResizeDiffer()
    {
        QVERIFY(HandleCursors::rotate(45).pixmap().cacheKey() != HandleCursors::resize(45).pixmap().cacheKey());
        QVERIFY(HandleCursors::resize(0).pixmap().toImage() != HandleCursors::resize(90).pixmap().toImage());
    }

    void resizeArrowFollowsItsAngle()
    {
        // At 0 the double arrow is horizontal: ink on the middle row, none on the middle column's ends.
        const QImage flat = HandleCursors::resize(0).pixmap().toImage();
        const QImage upright = HandleCursors::resize(90).pixmap().toImage();
        const int mid = flat.width() / 2;
        const int edge = int(flat.width() * 0.25);
        QVERIFY(qAlpha(flat.pixel(edge, mid)) > 128);
        QVERIFY(qAlpha(flat.pixel(mid, edge)) < 32);
        QVERIFY(qAlpha(upright.pixel(mid, edge)) > 128);
        QVERIFY(qAlpha(upright.pixel(edge, mid)) < 32);
    }

    void sizesAndHotSpots_data()
    {
        QTest::addColumn<QCursor>("cursor");
        QTest::addColumn<int>("side");
        QTest::newRow("rotate") << HandleCursors::rotate(10) << 28;
        QTest::newRow("resize") << HandleCursors::resize(10) << 28;
        QTest::newRow("pen") << VectorCursors::pen(VectorCursors::Badge::add) << 34;
        QTest::newRow("scissors") << VectorCursors::scissors() << 34;
        QTest::newRow("move point") << VectorCursors::movePoint() << 34;
    }

    void sizesAndHotSpots()
    {
        QFETCH(QCursor, cursor);
        QFETCH(int, side);
        const QPixmap image = cursor.pixmap();
        QCOMPARE(image.deviceIndependentSize(), QSizeF(side, side));
        QCOMPARE(cursor.hotSpot(), QPoint(side / 2, side / 2));
    }

    void penBadgesAreDrawnOnce()
    {
        const QCursor add = VectorCursors::pen(VectorCursors::Badge::add);
        const QCursor close = VectorCursors::pen(VectorCursors::Badge::close);
        const QCursor plain = VectorCursors::pen(VectorCursors::Badge::plain);
        QCOMPARE(VectorCursors::pen(VectorCursors::Badge::add).pixmap().cacheKey(), add.pixmap().cacheKey());
        QVERIFY(add.pixmap().toImage() != close.pixmap().toImage());
        QVERIFY(close.pixmap().toImage() != plain.pixmap().toImage());
    }

    void cornerGlyphsDifferByStyle()
    {
        const QImage rounded = CornerGlyph::image(CornerStyle::Rounded);
        const QImage smooth = CornerGlyph::image(CornerStyle::Smooth);
        QCOMPARE(rounded.deviceIndependentSize(), QSizeF(15, 15));
        QVERIFY(rounded != smooth);
        QCOMPARE(CornerGlyph::image(CornerStyle::Rounded).cacheKey(), rounded.cacheKey());
        // The L's open ends: the top left of the image stays clear (the corner is rounded away).
        QVERIFY(qAlpha(rounded.pixel(3, 3)) < 32);
    }
};

TQ_TEST_MAIN(TestCursors)
#include "tst_cursors.moc"
