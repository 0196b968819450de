/*
 * Paints the same outline twice into a white 120 x 100 image, once through QPainter::fillPath and
 * once through ConicalFill::fill, and compares the two pixel by pixel. The data rows vary centre,
 * angle, brush transform, world transform and clip. A further test reuses one PictureCache across
 * two panned frames, and the last checks that the fill declines a device pixel ratio of 2 without
 * painting.
 */
#include "tests/support/TestSupport.h"

#include "core/render/ConicalFill.h"
#include "core/render/PictureCache.h"

#include <QConicalGradient>
#include <QPainter>
#include <QTest>

// The textured conical fill against QPainter's own conical gradient: the two
// must give the same pixels (a table entry apart at most) for any centre,
// angle, brush transform, painter transform and clip.
class TestConicalFill : public QObject {
    Q_OBJECT

private:
    // Four stops, one half transparent, so colour and alpha interpolation are both compared; the
    // brush transform lets rows give the centre in units of a box.
    static QBrush brushFor(QPointF centre, double angle, const QTransform& brushTransform)
    {
        QConicalGradient conical(centre, angle);
        conical.setStops({{0, QColor(255, 0, 0)}, {0.3, QColor(0, 0, 255, 128)}, {0.7, QColor(0, 200, 0)},
                          {1, QColor(255, 255, 0)}});
        QBrush brush(conical);
        brush.setTransform(brushTransform);
        return brush;
    }

    static QImage paint(bool textured, const QPainterPath& outline, const QBrush& brush, const QTransform& world,
                        const std::optional<QRectF>& clip, PictureCache* cache = nullptr)
    {
        // Both renderings start from the same white image at the same size, so their pixels line
        // up one for one.
        QImage image(120, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(world);
        if (clip)
            painter.setClipRect(*clip);
        if (!textured)
            painter.fillPath(outline, brush);
        else if (!ConicalFill::fill(painter, outline, brush, cache))
            return {};
        return image;
    }

    // Largest channel difference, and how many pixels differ by more than a table step.
    static std::pair<int, int> compare(const QImage& a, const QImage& b)
    {
        int worst = 0;
        int off = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                // Takes the largest difference over all four channels, so an alpha mismatch counts
                // like a colour one.
                const int d = std::max({qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q)),
                                        qAbs(qAlpha(p) - qAlpha(q))});
                worst = std::max(worst, d);
                // Differences of 1 or 2 are rounding; only those above 2 are counted as off.
                off += d > 2 ? 1 : 0;
            }
        }
        return {worst, off};
    }

private Q_SLOTS:
    void matchesQPainter_data()
    {
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("angle");
        QTest::addColumn<QTransform>("brushTransform");
        QTest::addColumn<QTransform>("world");
        QTest::addColumn<bool>("clipped");
        QTest::newRow("plain") << QPointF(50, 40) << 0.0 << QTransform() << QTransform() << false;
        QTest::newRow("angle") << QPointF(60, 50) << 135.0 << QTransform() << QTransform() << false;
        QTest::newRow("negative angle") << QPointF(30, 70) << -200.0 << QTransform() << QTransform() << false;
        // The brush transform maps the unit square to 80 x 50 at (10,20): the centre (0.5,0.5)
        // lands at (50,45).
        QTest::newRow("unit box") << QPointF(0.5, 0.5) << 30.0 << QTransform(80, 0, 0, 50, 10, 20) << QTransform()
                                  << false;
        QTest::newRow("rotated painter") << QPointF(40, 30) << 10.0 << QTransform()
                                         << QTransform().translate(60, 10).rotate(33).scale(1.3, 0.8) << false;
        QTest::newRow("clipped") << QPointF(50, 50) << 90.0 << QTransform() << QTransform() << true;
        // Translated by (50,40), the centre sits at (150,130), outside the 120 x 100 image.
        QTest::newRow("off device") << QPointF(100, 90) << 45.0 << QTransform() << QTransform::fromTranslate(50, 40)
                                    << false;
    }

    void matchesQPainter()
    {
        QFETCH(QPointF, centre);
        QFETCH(double, angle);
        QFETCH(QTransform, brushTransform);
        QFETCH(QTransform, world);
        QFETCH(bool, clipped);
        QPainterPath outline;
        outline.addEllipse(5, 5, 100, 80);
        // QPainterPath fills odd-even by default, so the small square is a hole in the ellipse and
        // the fill's handling of holes is compared too.
        outline.addRect(20, 20, 10, 10);
        const QBrush brush = brushFor(centre, angle, brushTransform);
        // Clip 30-70 across and 10-70 down, cutting through the ellipse.
        const std::optional<QRectF> clip = clipped ? std::optional<QRectF>(QRectF(30, 10, 40, 60)) : std::nullopt;
        const QImage qt = paint(false, outline, brush, world, clip);
        const QImage ours = paint(true, outline, brush, world, clip);
        QVERIFY(!ours.isNull());
        const auto [worst, off] = compare(qt, ours);
        // A pixel may land on the neighbouring table entry: a few levels at most.
        QVERIFY2(off == 0 && worst <= 4, qPrintable(QStringLiteral("worst %1, %2 pixels off").arg(worst).arg(off)));
    }

    // A texture held for one frame serves the next, panned by whole pixels.
    void heldTextureServesPannedFrame()
    {
        PictureCache cache;
        QPainterPath outline;
        outline.addEllipse(0, 0, 60, 40);
        const QBrush brush = brushFor(QPointF(0.4, 0.6), 70, QTransform(60, 0, 0, 40, 0, 0));
        // The two frames differ by (7,31), whole pixels with the same quarter-pixel fraction, so
        // the texture made for the first should serve the second.
        for (const QTransform& world : {QTransform::fromTranslate(10.25, 20), QTransform::fromTranslate(17.25, 51)}) {
            const QImage qt = paint(false, outline, brush, world, std::nullopt);
            const QImage ours = paint(true, outline, brush, world, std::nullopt, &cache);
            QVERIFY(!ours.isNull());
            const auto [worst, off] = compare(qt, ours);
            QVERIFY2(off == 0 && worst <= 4, qPrintable(QStringLiteral("worst %1, %2 pixels off").arg(worst).arg(off)));
        }
        // One texture for both frames: the second reused the first's.
        QCOMPARE(cache.count(), 1);
    }

    void declinesScaledDevice()
    {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        // At ratio 2 the 10-unit square would cover device pixels 0-19, so pixel (10,10) staying
        // white shows nothing was painted.
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        QPainter painter(&image);
        QPainterPath outline;
        outline.addRect(0, 0, 10, 10);
        QVERIFY(!ConicalFill::fill(painter, outline, brushFor(QPointF(5, 5), 0, QTransform())));
        QCOMPARE(image.pixel(10, 10), qRgb(255, 255, 255));
    }
};

TQ_TEST_MAIN(TestConicalFill)
#include "tst_conicalfill.moc"
