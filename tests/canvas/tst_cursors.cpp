/*
 * Tests the canvas's handle and vector cursors: rotate and resize cursors share one image per
 * five-degree bucket, each device pixel ratio gets its own image, sizes stay fixed in points while
 * pixel counts scale with the ratio, and the hot spot lies on the drawn centre. Equal cacheKey
 * values show the same cached pixmap was handed back rather than drawn again. sizesAndHotSpots
 * switches the process-wide hot-spot-in-pixels setting for one cursor and then restores it, so the
 * other tests see the platform's own setting.
 */
#include "tests/support/TestSupport.h"

#include "canvas/Cursors.h"

#include <QPixmap>

#include <tuple>

class TestCursors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows expect rounding to the nearest multiple of five with halves going away from zero:
    // 42.5 goes up to 45, 47.4 down to 45, and -2.5 to -5 rather than 0.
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
        // Matching cache keys show that both angles got the very same pixmap, not merely two drawn
        // alike.
        QCOMPARE(HandleCursors::rotate(angle).pixmap().cacheKey(), HandleCursors::rotate(bucket).pixmap().cacheKey());
        QCOMPARE(HandleCursors::resize(angle).pixmap().cacheKey(), HandleCursors::resize(bucket).pixmap().cacheKey());
    }

    void rotateAndResizeDiffer()
    {
        QVERIFY(HandleCursors::rotate(45).pixmap().cacheKey() != HandleCursors::resize(45).pixmap().cacheKey());
        // Pixel content is compared here, because different keys alone would not prove that the
        // arrow turned.
        QVERIFY(HandleCursors::resize(0).pixmap().toImage() != HandleCursors::resize(90).pixmap().toImage());
    }

    void resizeArrowFollowsItsAngle()
    {
        // At 0 the double arrow is horizontal: ink on the middle row, none on the middle column's ends.
        const QImage flat = HandleCursors::resize(0).pixmap().toImage();
        const QImage upright = HandleCursors::resize(90).pixmap().toImage();
        // mid is the centre row or column and edge a quarter of the way in; for a 28-pixel image,
        // mid is 14 and edge is 7.
        const int mid = flat.width() / 2;
        const int edge = int(flat.width() * 0.25);
        QVERIFY(qAlpha(flat.pixel(edge, mid)) > 128);
        QVERIFY(qAlpha(flat.pixel(mid, edge)) < 32);
        QVERIFY(qAlpha(upright.pixel(mid, edge)) > 128);
        QVERIFY(qAlpha(upright.pixel(edge, mid)) < 32);
    }

    void sizesAndHotSpots_data()
    {
        // Every cursor keeps its size in points at any device pixel ratio, drawn with as
        // many pixels as the screen has, the hot spot on its centre (the pen's nib, the
        // scissors' crossing, the arrow's tip). X takes the image's pixels and the hot
        // spot as they are, so there the hot spot is given in pixels.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("pixelHotSpot");
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("inkAtHotSpot");
        // Each entry gives the cursor kind, its side in points, and whether ink must lie at the
        // hot spot; only rotate is exempt.
        const QList<std::tuple<const char*, int, bool>> kinds{{"rotate", 28, false},
                                                             {"resize", 28, true},
                                                             {"pen", 34, true},
                                                             {"scissors", 34, true},
                                                             {"move point", 34, true}};
        for (const auto& [kind, side, ink] : kinds) {
            for (double ratio : {1.0, 2.0}) {
                for (bool pixels : {false, true}) {
                    QTest::addRow("%s at %g, hot spot in %s", kind, ratio, pixels ? "pixels" : "points")
                        << QString::fromLatin1(kind) << ratio << pixels << side << ink;
                }
            }
        }
    }

    void sizesAndHotSpots()
    {
        QFETCH(QString, kind);
        QFETCH(double, ratio);
        QFETCH(bool, pixelHotSpot);
        QFETCH(int, side);
        QFETCH(bool, inkAtHotSpot);
        // The cursor is built while the setting is switched, so it takes the tested convention;
        // the old value goes back straight after.
        const bool platform = CursorImages::hotSpotInPixels();
        CursorImages::setHotSpotInPixels(pixelHotSpot);
        const QCursor cursor = kind == QLatin1String("rotate") ? HandleCursors::rotate(10, ratio)
            : kind == QLatin1String("resize")                  ? HandleCursors::resize(10, ratio)
            : kind == QLatin1String("pen")                     ? VectorCursors::pen(VectorCursors::Badge::add, ratio)
            : kind == QLatin1String("scissors")                ? VectorCursors::scissors(ratio)
                                                               : VectorCursors::movePoint(ratio);
        CursorImages::setHotSpotInPixels(platform);
        const QPixmap image = cursor.pixmap();
        QCOMPARE(image.size(), QSize(int(side * ratio), int(side * ratio)));
        QCOMPARE(image.devicePixelRatio(), ratio);
        QCOMPARE(image.deviceIndependentSize(), QSizeF(side, side));
        // With the hot spot in pixels it scales with the ratio: side 34 at ratio 2 gives (34, 34),
        // while in points it stays (17, 17).
        const int unit = pixelHotSpot ? int(ratio) : 1;
        QCOMPARE(cursor.hotSpot(), QPoint(side / 2 * unit, side / 2 * unit));
        // The drawn tip or centre lies under the hot spot.
        const QImage pixels = image.toImage();
        // The hot spot in image pixels is always scaled by the ratio; the 2×2 block up and left of
        // it is checked because an even side puts the centre between pixels, e.g. side 28 at ratio
        // 2 checks pixels 27 and 28.
        const QPoint hot(side / 2 * int(ratio), side / 2 * int(ratio));
        int ink = 0;
        for (int dy = -1; dy <= 0; ++dy) {
            for (int dx = -1; dx <= 0; ++dx)
                ink = std::max(ink, qAlpha(pixels.pixel(hot + QPoint(dx, dy))));
        }
        if (inkAtHotSpot)
            QVERIFY2(ink > 100, qPrintable(QString::number(ink)));
    }

    void eachRatioHasItsOwnCursor()
    {
        QVERIFY(HandleCursors::rotate(10, 1).pixmap().cacheKey() != HandleCursors::rotate(10, 2).pixmap().cacheKey());
        // Asking twice for the same ratio returns the cached pixmap.
        QCOMPARE(VectorCursors::scissors(2).pixmap().cacheKey(), VectorCursors::scissors(2).pixmap().cacheKey());
    }

    void penBadgesAreDrawnOnce()
    {
        const QCursor add = VectorCursors::pen(VectorCursors::Badge::add);
        const QCursor close = VectorCursors::pen(VectorCursors::Badge::close);
        const QCursor plain = VectorCursors::pen(VectorCursors::Badge::plain);
        // A second request for the same badge returns the first drawing.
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
