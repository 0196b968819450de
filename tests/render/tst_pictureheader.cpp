/*
 * Tests how BitmapImage reads a picture's header and brings decoded pixels to the format it draws
 * with. inspect is given real PNG and JPEG bytes, PNGs that declare oversized dimensions, PNGs
 * whose chunks claim more bytes than the file holds, and bytes that are no picture at all. Each
 * case expects a picture flag, a size and the exact refusal text. load and declaredSize must turn
 * down what inspect refuses. toDrawnFormat must match Qt's own premultiplied conversion, keep text
 * and resolution, and finish while every thread of Qt's global pool is busy.
 */
#include "tests/support/TestSupport.h"

#include "core/render/BitmapImage.h"

#include <QImage>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>

#include <atomic>
#include <thread>

namespace {

// A chunk header that claims `length` bytes of data, followed by far fewer.
QByteArray lyingChunk(const QByteArray& type, quint32 length)
{
    // The length field comes first and is big-endian, as PNG stores chunk lengths; the type
    // follows.
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(length, chunk.data());
    // Only these 24 bytes follow whatever length is claimed, so a claimed 536870937 runs far past
    // the end of the file.
    return chunk + type + QByteArray("Software\0www.example.org", 24);
}

// A solid picture encoded as JPEG, so its header reports exactly the requested size.
QByteArray jpeg(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return tq::test::encodedImage(image, "JPEG");
}

} // namespace

class TestPictureHeader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inspect_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isPicture");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("refusal");
        // Shared by every row whose chunk layout does not fit the bytes, whatever the cause.
        const QString damaged = QStringLiteral("This PNG picture is damaged (its chunks claim more data than the file holds)");
        QTest::newRow("small PNG") << tq::test::solidPng(30, 20, Qt::red) << true << QSize(30, 20) << QString();
        QTest::newRow("small JPEG") << jpeg(QSize(12, 9)) << true << QSize(12, 9) << QString();
        // 40000 × 10 has far fewer pixels than the accepted 10000 × 10000 yet is refused, so the
        // limit applies to each side and not only to the pixel count.
        QTest::newRow("PNG at the limit") << tq::test::declaredPng(QSize(10000, 10000)) << true << QSize(10000, 10000)
                                          << QString();
        QTest::newRow("100000 square") << tq::test::declaredPng(QSize(100000, 100000)) << true << QSize()
                                       << QStringLiteral("This picture is too large to open (100000 \u00D7 100000 pixels)");
        QTest::newRow("one side too long") << tq::test::declaredPng(QSize(40000, 10)) << true << QSize()
                                           << QStringLiteral("This picture is too large to open (40000 \u00D7 10 pixels)");
        QTest::newRow("text chunk longer than the file")
            << tq::test::declaredPng(QSize(64, 64), lyingChunk("tEXt", 536870937)) << true << QSize() << damaged;
        // A length past the signed 32-bit range must still read as too long and be refused as
        // damaged.
        QTest::newRow("chunk length past 2 GiB")
            << tq::test::declaredPng(QSize(64, 64), lyingChunk("zTXt", 0xfffffff0u)) << true << QSize() << damaged;
        QTest::newRow("no header chunk") << QByteArray("\x89PNG\r\n\x1a\n", 8) + tq::test::pngChunk("IEND", {}) << true
                                         << QSize() << damaged;
        // The last 20 bytes are cut: the 12-byte IEND chunk and 8 bytes of the chunk before it.
        QTest::newRow("cut inside a chunk") << tq::test::solidPng(30, 20, Qt::red).chopped(20) << true << QSize()
                                            << damaged;
        // Bytes that are no picture give isPicture false and no refusal, unlike a picture that is
        // refused.
        QTest::newRow("plain text") << QByteArray("just words, no picture") << false << QSize() << QString();
        QTest::newRow("nothing") << QByteArray() << false << QSize() << QString();
    }

    void inspect()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isPicture);
        QFETCH(QSize, size);
        QFETCH(QString, refusal);
        const BitmapImage::Header header = BitmapImage::inspect(bytes);
        QCOMPARE(header.isPicture, isPicture);
        QCOMPARE(header.refusal, refusal);
        // Refused rows expect an invalid QSize, so their pixelSize is left unchecked.
        if (size.isValid())
            QCOMPARE(header.pixelSize, size);
    }

    // What the header refuses is never handed to a decoder.
    void refusedPicturesNeverLoad()
    {
        for (const QByteArray& bytes : {tq::test::declaredPng(QSize(100000, 100000)),
                                        tq::test::declaredPng(QSize(64, 64), lyingChunk("tEXt", 536870937))}) {
            QVERIFY(!BitmapImage::load(bytes, false));
            QVERIFY(!BitmapImage::declaredSize(bytes));
        }
        const std::optional<BitmapImage> sound = BitmapImage::load(tq::test::solidPng(5, 7, Qt::green), true);
        QVERIFY(sound);
        QCOMPARE(sound->pixelSize, QSize(5, 7));
    }

    // Every decoded format comes to premultiplied ARGB32 with the pixels Qt's own conversion
    // gives, in pictures large enough to be converted in bands.
    void drawnFormatIsQtsConversion_data()
    {
        QTest::addColumn<QImage>("image");
        const auto gradient = [](QSize size, QImage::Format format) {
            QImage image(size, QImage::Format_ARGB32);
            for (int y = 0; y < size.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < size.width(); ++x)
                    line[x] = qRgba(x % 256, y % 256, (x * y) % 256, (x + 3 * y) % 256);
            }
            // Metadata is set so the test can check that toDrawnFormat carries it over.
            image.setText(QStringLiteral("Title"), QStringLiteral("kept"));
            image.setDotsPerMeterX(5000);
            return image.convertToFormat(format);
        };
        for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGBA8888, QImage::Format_RGB888,
                                            QImage::Format_Grayscale8, QImage::Format_RGBA64, QImage::Format_Mono})
            QTest::addRow("%d, 401 x 353", int(format)) << gradient(QSize(401, 353), format);
        QTest::newRow("indexed, translucent table") << gradient(QSize(517, 300), QImage::Format_Indexed8);
        // A single column 140000 rows tall, many rows of one pixel each.
        QTest::newRow("one column") << gradient(QSize(1, 140000), QImage::Format_ARGB32);
        QTest::newRow("small") << gradient(QSize(7, 5), QImage::Format_RGB888);
    }

    void drawnFormatIsQtsConversion()
    {
        QFETCH(QImage, image);
        const QImage expected = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A shallow copy sharing image's pixels: toDrawnFormat must detach it, which the last
        // check confirms.
        QImage drawn = image;
        BitmapImage::toDrawnFormat(drawn);
        QCOMPARE(drawn.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(drawn, expected);
        QCOMPARE(drawn.text(QStringLiteral("Title")), image.text(QStringLiteral("Title")));
        QCOMPARE(drawn.dotsPerMeterX(), image.dotsPerMeterX());
        QCOMPARE(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected); // a copy, never the original
    }

    // A picture decoded while every thread of Qt's global pool is taken (its raster engine
    // fills there while the window paints) is brought to its drawn format all the same.
    void drawnFormatNeedsNoneOfQtsPool()
    {
        QThreadPool& global = *QThreadPool::globalInstance();
        QSemaphore taken, release;
        // Each task holds its thread of the global pool until release is signalled; taken counts
        // the tasks that have started.
        for (int i = 0; i < global.maxThreadCount(); ++i)
            global.start([&] {
                taken.release();
                release.acquire();
            });
        // Up to 10 s for every task to start, so the pool has no free thread left.
        QVERIFY(taken.tryAcquire(global.maxThreadCount(), 10000));
        QImage image(2000, 1500, QImage::Format_ARGB32);
        image.fill(qRgba(200, 100, 50, 128));
        const QImage original = image.copy();
        std::atomic<bool> done = false;
        std::thread decoder([&] {
            BitmapImage::toDrawnFormat(image);
            done = true;
        });
        // Polls up to 200 × 50 ms, 10 s in all, while the pool is still held.
        for (int waited = 0; !done && waited < 200; ++waited)
            QThread::msleep(50);
        // Read before the pool is freed, so a conversion that only finishes once threads come free
        // still fails.
        const bool finishedWhileTaken = done;
        // Freed before any check, so a failing QVERIFY never leaves the pool's threads blocked or
        // the decoder thread unjoined.
        release.release(global.maxThreadCount());
        decoder.join();
        global.waitForDone();
        QVERIFY(finishedWhileTaken);
        QCOMPARE(image, original.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
};

TQ_TEST_CORE_MAIN(TestPictureHeader)
#include "tst_pictureheader.moc"
