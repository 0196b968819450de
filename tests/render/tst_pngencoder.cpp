#include "tests/support/TestSupport.h"

#include "core/render/PngEncoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

// Our PNG encoder read back by Qt's decoder: every pixel as the picture
// holds it (straight components), small pictures in one band and large ones
// in several, with resolution and text kept.
class TestPngEncoder : public QObject {
    Q_OBJECT

private:
    // Noise with translucent and clear pixels over smooth areas, so that every
    // row filter gets chosen somewhere.
    static QImage picture(int width, int height, QImage::Format format)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        QRandomGenerator random(11);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const bool noisy = (x / 16 + y / 16) % 3 == 0;
                const int alpha = (x + y) % 5 == 0 ? 0 : (x * 7 + y) % 256;
                row[x] = noisy ? random.generate() : qRgba(x % 256, y % 256, (x + y) % 256, alpha);
            }
        }
        return image.convertToFormat(format);
    }

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("small straight") << 37 << 23 << int(QImage::Format_ARGB32) << true;
        QTest::newRow("small premultiplied") << 64 << 40 << int(QImage::Format_ARGB32_Premultiplied) << true;
        QTest::newRow("opaque format") << 50 << 31 << int(QImage::Format_RGB32) << false;
        QTest::newRow("bands") << 1300 << 900 << int(QImage::Format_ARGB32_Premultiplied) << true;
        QTest::newRow("opaque bands") << 1500 << 700 << int(QImage::Format_RGB32) << false;
        QTest::newRow("one pixel") << 1 << 1 << int(QImage::Format_ARGB32) << true;
        QTest::newRow("grey (Qt's writer)") << 30 << 20 << int(QImage::Format_Grayscale8) << false;
    }

    void roundTrip()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, format);
        QFETCH(bool, alpha);
        const QImage image = picture(width, height, QImage::Format(format));
        const std::optional<QByteArray> bytes = PngEncoder::encode(image);
        QVERIFY(bytes);
        QVERIFY(bytes->startsWith("\x89PNG\r\n\x1a\n"));
        const QImage back = QImage::fromData(*bytes, "PNG");
        QCOMPARE(back.size(), image.size());
        QCOMPARE(back.hasAlphaChannel(), alpha);
        // Straight components as the picture holds them; premultiplied ones come
        // back unpremultiplied, a level apart at most from Qt's own rounding.
        const int slack = format == QImage::Format_ARGB32_Premultiplied ? 1 : 0;
        const QImage want = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        const QImage got = back.convertToFormat(want.format());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const QRgb w = want.pixel(x, y);
                const QRgb g = got.pixel(x, y);
                if (qAlpha(w) == 0 && qAlpha(g) == 0)
                    continue; // clear pixels carry no colour
                const int off = std::max({qAbs(qRed(w) - qRed(g)), qAbs(qGreen(w) - qGreen(g)),
                                          qAbs(qBlue(w) - qBlue(g)), qAbs(qAlpha(w) - qAlpha(g))});
                if (off > slack)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 instead of %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(g, 8, 16, QLatin1Char('0'))
                                         .arg(w, 8, 16, QLatin1Char('0'))));
            }
        }
    }

    void keepsResolutionAndText()
    {
        QImage image = picture(20, 10, QImage::Format_ARGB32);
        image.setDotsPerMeterX(5906); // 150 dpi
        image.setDotsPerMeterY(2953);
        image.setText(QStringLiteral("Software"), QStringLiteral("Tavelquill"));
        const QImage back = QImage::fromData(*PngEncoder::encode(image), "PNG");
        QCOMPARE(back.dotsPerMeterX(), 5906);
        QCOMPARE(back.dotsPerMeterY(), 2953);
        QCOMPARE(back.text(QStringLiteral("Software")), QStringLiteral("Tavelquill"));
    }

    void keepsColourSpace()
    {
        QImage image = picture(16, 16, QImage::Format_ARGB32);
        image.setColorSpace(QColorSpace::DisplayP3);
        const QImage back = QImage::fromData(*PngEncoder::encode(image), "PNG");
        QCOMPARE(back.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    }

    void nullImageIsNone() { QVERIFY(!PngEncoder::encode(QImage())); }

    // Written to a device piece by piece, the PNG is byte for byte the one encoded whole.
    void writesTheSameBytes_data() { roundTrip_data(); }

    void writesTheSameBytes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, format);
        QImage image = picture(width, height, QImage::Format(format));
        image.setText(QStringLiteral("Software"), QStringLiteral("Tavelquill"));
        QByteArray written;
        QBuffer buffer(&written);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(PngEncoder::write(image, buffer));
        const std::optional<QByteArray> encoded = PngEncoder::encode(image);
        QVERIFY(encoded);
        QCOMPARE(written.size(), encoded->size());
        QVERIFY(written == *encoded);
    }

    // A device that takes nothing, or a null picture, makes the write fail.
    void writeFails()
    {
        QByteArray bytes;
        QBuffer closed(&bytes);
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): device not open");
        QVERIFY(!PngEncoder::write(picture(40, 30, QImage::Format_ARGB32), closed));
        QVERIFY(!PngEncoder::write(picture(30, 20, QImage::Format_Grayscale8), closed));
        QBuffer open(&bytes);
        QVERIFY(open.open(QIODevice::WriteOnly));
        QVERIFY(!PngEncoder::write(QImage(), open));
        QVERIFY(bytes.isEmpty());
    }
};

TQ_TEST_MAIN(TestPngEncoder)
#include "tst_pngencoder.moc"
