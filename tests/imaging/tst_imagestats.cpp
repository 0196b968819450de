/*
 * Checks ImageStats::measure, which measures a picture at a size whose longer side is the given
 * number. It classifies the picture as line art, flat colour, shaded or photograph, and reports a
 * palette, an ink share, a texture value, a summary and a stroke-width hint. Each helper builds a
 * picture of one known kind, so the verdict and numbers are known ahead.
 */
#include "tests/support/TestSupport.h"

#include "core/imaging/ImageStats.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>

// Picture statistics on synthetic pictures whose kind is known.
class TestImageStats : public QObject {
    Q_OBJECT

private:
    // Black 8-pixel lines on white, 400 x 400: a grid of four lines and a frame.
    static QImage lineDrawing()
    {
        QImage image(400, 400, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Each pass draws one vertical and one horizontal 8 x 360 bar, at 40, 140, 240 and 340.
        for (int at : {40, 140, 240, 340}) {
            painter.fillRect(QRect(at, 20, 8, 360), Qt::black);
            painter.fillRect(QRect(20, at, 360, 8), Qt::black);
        }
        return image;
    }

    // Four flat colours in large blocks on white.
    static QImage flatColours()
    {
        QImage image(300, 300, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, 150, 150), QColor(200, 40, 40));
        painter.fillRect(QRect(150, 0, 150, 150), QColor(40, 160, 60));
        // Three coloured blocks are painted; the bottom 30 rows and the lower-right quadrant stay
        // white, the fourth colour.
        painter.fillRect(QRect(0, 150, 150, 120), QColor(30, 60, 200));
        return image;
    }

    // Smooth colour everywhere: hue across, brightness down.
    static QImage gradient()
    {
        QImage image(300, 300, QImage::Format_ARGB32);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x)
                image.setPixel(x, y, QColor::fromHsv(x * 359 / 300, 200, 255 - y * 200 / 300).rgb());
        return image;
    }

    // A photograph-like picture: shaded colour with grain on every pixel.
    static QImage noisyPhoto()
    {
        QImage image = gradient();
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // bounded's upper end is exclusive, so grain runs from −60 to 60; the same amount
                // is added to all three channels and then clamped.
                const int grain = random.bounded(-60, 61);
                image.setPixel(x, y, qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                                          std::clamp(qBlue(p) + grain, 0, 255)));
            }
        return image;
    }

private Q_SLOTS:
    void verdicts_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<int>("verdict");
        QTest::newRow("lines on white") << lineDrawing() << int(ImageStats::Verdict::LineArt);
        QTest::newRow("flat colours") << flatColours() << int(ImageStats::Verdict::Flat);
        QTest::newRow("smooth gradient") << gradient() << int(ImageStats::Verdict::Shaded);
        QTest::newRow("noisy photo") << noisyPhoto() << int(ImageStats::Verdict::Photograph);
    }

    void verdicts()
    {
        QFETCH(QImage, picture);
        QFETCH(int, verdict);
        const ImageStats stats = ImageStats::measure(picture, 144);
        QCOMPARE(int(stats.verdict), verdict);
        // The measured size has 144 as its longer side.
        QCOMPARE(std::max(stats.width, stats.height), 144);
    }

    void transparentPictureIsMeasuredOnWhite()
    {
        QImage image(200, 200, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter(&image).fillRect(QRect(50, 50, 10, 100), Qt::black);
        const ImageStats stats = ImageStats::measure(image, 144);
        QCOMPARE(stats.verdict, ImageStats::Verdict::LineArt);
        // The transparent background counts as the leading palette colour and is reported as this
        // near-white hex.
        QCOMPARE(stats.palette.first().hex, QStringLiteral("#f8f8f8"));
        QVERIFY(stats.ink > 0.02 && stats.ink < 0.04); // 1000 of 40000 pixels
    }

    void lineWidthHint()
    {
        const ImageStats stats = ImageStats::measure(lineDrawing(), 144);
        // 8-pixel lines in 400 pixels: 8 units in a 400-unit drawing, 16 in an 800-unit one.
        const auto widthIn = [&](double side) {
            const std::optional<QString> hint = stats.strokeWidthHint(QSizeF(side, side));
            if (!hint)
                return -1.0;
            const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("about ([0-9.]+) units")).match(*hint);
            return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
        };
        const double small = widthIn(400);
        QVERIFY2(small >= 6 && small <= 10, qPrintable(QString::number(small)));
        const double large = widthIn(800);
        QVERIFY2(large >= 12 && large <= 20, qPrintable(QString::number(large)));
        // A zero-width drawing gives no hint.
        QVERIFY(!stats.strokeWidthHint(QSizeF(0, 400)));
    }

    void noHintForPhotographs()
    {
        const ImageStats stats = ImageStats::measure(noisyPhoto(), 144);
        QVERIFY(!stats.strokeWidthHint(QSizeF(400, 400)));
        // The grain on every pixel pushes texture above 0.3.
        QVERIFY(stats.texture > 0.3);
    }

    void summaryNamesKindAndColours()
    {
        const ImageStats stats = ImageStats::measure(flatColours(), 144);
        QVERIFY2(stats.summary.contains(QStringLiteral("a flat-colour illustration")), qPrintable(stats.summary));
        QVERIFY2(stats.summary.contains(QStringLiteral("#c82828")), qPrintable(stats.summary)); // red's bin
        QVERIFY(stats.palette.size() >= 4);
        // The four colours cover nearly the whole picture, so the palette's share exceeds 0.99.
        QVERIFY(stats.paletteShare > 0.99);
    }

    void nullPictureGivesEmptyStatistics()
    {
        const ImageStats stats = ImageStats::measure(QImage(), 144);
        QCOMPARE(stats.width, 0);
        QCOMPARE(stats.verdict, ImageStats::Verdict::LineArt);
        QVERIFY(!stats.strokeWidthHint(QSizeF(100, 100)));
        QVERIFY(!stats.summary.isEmpty());
        // A null picture still gets a non-empty summary, and a size of 4 also yields zero-width
        // statistics.
        QCOMPARE(ImageStats::measure(lineDrawing(), 4).width, 0);
    }
};

TQ_TEST_MAIN(TestImageStats)
#include "tst_imagestats.moc"
