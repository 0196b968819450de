/*
 * Checks Renderer's PNG and JPEG encoders and BitmapImage's loader against each other: round
 * trips, the size-limited PNG that scales down to fit, JPEG flattening of transparency over white,
 * orientation stored in a JPEG, and refusal of empty, truncated or oversized input. Test images
 * are built in memory: seeded noise that hardly compresses, and hand-assembled PNGs whose header
 * claims huge dimensions.
 */
#include "tests/support/TestSupport.h"

#include "core/render/BitmapImage.h"
#include "core/render/Renderer.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>

class TestEncoders : public QObject {
    Q_OBJECT

private:
    static QImage noise(int width, int height)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        // Seeded, so every run draws the same pixels; OR-ing in ff000000 keeps every pixel opaque.
        QRandomGenerator random(7);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                row[x] = random.generate() | 0xff000000u;
        }
        return image;
    }

    static quint32 crc32(const QByteArray& bytes)
    {
        // Bit-by-bit CRC-32 with the reflected polynomial PNG uses; 0u - (crc & 1u) is all ones
        // when the low bit is set, so the polynomial is applied only then.
        quint32 crc = 0xffffffffu;
        for (char c : bytes) {
            crc ^= quint8(c);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    // A PNG whose header claims a picture of width x height pixels, followed by
    // a tiny compressed stream: the shape of a decompression bomb.
    static QByteArray pngClaiming(quint32 width, quint32 height)
    {
        // Returns a QByteArray: with string builders on, `out + crc` alone would refer to the locals.
        const auto chunk = [](const char* type, const QByteArray& data) -> QByteArray {
            QByteArray body = QByteArray(type, 4) + data;
            // Chunk layout: 4-byte big-endian length of the data alone, then type and data, then
            // the CRC taken over type and data.
            QByteArray out(4, '\0');
            qToBigEndian<quint32>(quint32(data.size()), out.data());
            out += body;
            QByteArray crc(4, '\0');
            qToBigEndian<quint32>(crc32(body), crc.data());
            return out + crc;
        };
        // The 13-byte IHDR body: width, height, then bit depth and colour type; the last three
        // bytes stay 0.
        QByteArray header(13, '\0');
        qToBigEndian<quint32>(width, header.data());
        qToBigEndian<quint32>(height, header.data() + 4);
        header[8] = 8; // bit depth
        header[9] = 6; // RGBA
        // Signature, then IHDR, one IDAT and an empty IEND, each with a correct CRC, so a loader
        // must judge it by the claimed size or the data.
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
            + chunk("IDAT", QByteArray::fromHex("789c030000000001")) + chunk("IEND", {});
    }

private Q_SLOTS:
    void pngRoundTrip()
    {
        QImage image(10, 6, QImage::Format_ARGB32);
        // Half-transparent fill with one opaque blue pixel: checks that alpha survives the round
        // trip and pixels keep their place.
        image.fill(qRgba(200, 40, 10, 128));
        image.setPixel(3, 2, qRgba(0, 0, 255, 255));
        const std::optional<QByteArray> bytes = Renderer::png(image);
        QVERIFY(bytes);
        QVERIFY(bytes->startsWith("\x89PNG"));
        const std::optional<BitmapImage> back = BitmapImage::load(*bytes, false);
        QVERIFY(back);
        QCOMPARE(back->pixelSize, QSize(10, 6));
        QCOMPARE(back->image.convertToFormat(QImage::Format_ARGB32).pixel(3, 2), qRgba(0, 0, 255, 255));
        QCOMPARE(qAlpha(back->image.pixel(0, 0)), 128);
    }

    void pngOfNullImageIsNone()
    {
        QVERIFY(!Renderer::png(QImage()));
        QVERIFY(!Renderer::png(QImage(), 1000));
        QVERIFY(!Renderer::jpeg(QImage(), 0.9));
    }

    void pngUnderLimit_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("roomy") << qint64(10'000'000);
        QTest::newRow("half") << qint64(100'000);
        QTest::newRow("tight") << qint64(8'000);
        QTest::newRow("tiny") << qint64(400);
    }

    void pngUnderLimit()
    {
        QFETCH(qint64, limit);
        // Only the 10,000,000 row is above the 1,000,000 split below, so only it expects scale 1;
        // the others expect a smaller picture whose width is 300 times the scale, rounded.
        const QImage image = noise(300, 200); // noise barely compresses: ~240 kB
        const std::optional<Renderer::ShrunkPNG> shrunk = Renderer::png(image, limit);
        QVERIFY(shrunk);
        QVERIFY(shrunk->data.size() <= limit);
        const std::optional<BitmapImage> back = BitmapImage::load(shrunk->data, false);
        QVERIFY(back);
        if (limit >= 1'000'000) {
            QCOMPARE(shrunk->scale, 1.0);
            QCOMPARE(back->pixelSize, image.size());
        } else {
            QVERIFY(shrunk->scale < 1);
            QCOMPARE(back->pixelSize.width(), qRound(image.width() * shrunk->scale));
        }
    }

    void pngUnderImpossibleLimitIsNone()
    {
        // 10 bytes cannot hold even the PNG signature and a header chunk, so no scale fits and the
        // result is none.
        QVERIFY(!Renderer::png(noise(20, 20), 10));
        QVERIFY(!Renderer::png(noise(20, 20), 0));
    }

    void jpegRoundTripLaysAlphaOverWhite()
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                image.setPixel(x, y, qRgb(0, 0, 200));
        const std::optional<QByteArray> bytes = Renderer::jpeg(image, 0.9);
        QVERIFY(bytes);
        QVERIFY(bytes->startsWith("\xff\xd8"));
        const std::optional<BitmapImage> back = BitmapImage::load(*bytes, true);
        QVERIFY(back);
        const QRgb left = back->image.pixel(2, 8);
        const QRgb right = back->image.pixel(13, 8);
        // JPEG is lossy, so the checks use thresholds, not exact values.
        QVERIFY(qBlue(left) > 170 && qRed(left) < 40);
        QVERIFY(qRed(right) > 230 && qGreen(right) > 230 && qBlue(right) > 230);
    }

    void jpegQualityChangesSize()
    {
        const QImage image = noise(64, 64);
        const std::optional<QByteArray> low = Renderer::jpeg(image, 0.1);
        const std::optional<QByteArray> high = Renderer::jpeg(image, 1.0);
        QVERIFY(low && high);
        QVERIFY(low->size() < high->size());
    }

    void loadAppliesOrientation()
    {
        QImage image(32, 16, QImage::Format_RGB32);
        image.fill(qRgb(220, 0, 0));
        for (int y = 0; y < 16; ++y)
            for (int x = 16; x < 32; ++x)
                image.setPixel(x, y, qRgb(0, 0, 220));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        // The rotation is stored as metadata, not in the pixels, so the 32 x 16 picture loads as
        // 16 x 32 only if the loader applies it.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(image));
        const std::optional<BitmapImage> loaded = BitmapImage::load(bytes, true);
        QVERIFY(loaded);
        QCOMPARE(loaded->pixelSize, QSize(16, 32));
        // declaredSize reports the size after orientation too, matching the loaded one.
        QCOMPARE(BitmapImage::declaredSize(bytes), std::optional<QSize>(QSize(16, 32)));
        // Turned a quarter clockwise: the red left half is now on top.
        QVERIFY(qRed(loaded->image.pixel(8, 4)) > 180);
        QVERIFY(qBlue(loaded->image.pixel(8, 28)) > 180);
    }

    void loadRefusesBadBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("certainly not a picture");
        const QByteArray png = *Renderer::png(noise(40, 40));
        // A third of a valid file: header intact, data cut off.
        QTest::newRow("truncated png") << png.left(png.size() / 3);
        // 60000 x 60000 is 3.6 billion pixels; the wide one is a million pixels in a single row.
        QTest::newRow("bomb") << pngClaiming(60000, 60000);
        QTest::newRow("wide bomb") << pngClaiming(1'000'000, 1);
    }

    void loadRefusesBadBytes()
    {
        QFETCH(QByteArray, bytes);
        // Each case is refused with either value of the second argument.
        QVERIFY(!BitmapImage::load(bytes, false));
        QVERIFY(!BitmapImage::load(bytes, true));
    }

    void decodeNowGivesDrawingFormat()
    {
        const QByteArray bytes = *Renderer::png(noise(8, 8));
        QCOMPARE(BitmapImage::load(bytes, true)->image.format(), QImage::Format_ARGB32_Premultiplied);
    }
};

TQ_TEST_MAIN(TestEncoders)
#include "tst_encoders.moc"
