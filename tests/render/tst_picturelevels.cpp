#include "tests/support/TestSupport.h"

#include "core/geometry/Compose.h"
#include "core/render/PictureCache.h"
#include "core/render/PictureLevels.h"
#include "core/render/Renderer.h"

#include <QBuffer>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>

#include <atomic>

// Pictures drawn smaller than their pixels: the halvings they are averaged with,
// the levels held in the cache, and a renderer that must not wait (a live frame)
// showing a stand-in first and the averaged picture once it is made.
class TestPictureLevels : public QObject {
    Q_OBJECT

private:
    // Opaque vertical stripes: three columns of `light`, one of `dark`. Averaged
    // over whole periods each channel is (3 light + dark) / 4; sampled, single
    // columns come out light, dark or a blend of the two.
    static QImage stripes(int width, int height, QColor light = Qt::white, QColor dark = Qt::black)
    {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = (x % 4 == 3 ? dark : light).rgba();
        }
        return image;
    }

    static QByteArray png(const QImage& image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    static Layer pictureLayer(const QString& key, const QRectF& frame)
    {
        Layer layer(LayerKind::makeImage(key));
        layer.frame = frame;
        return layer;
    }

    static int channelMean(const QImage& image, const QRect& area, int (*channel)(QRgb))
    {
        qint64 sum = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                sum += channel(image.pixel(x, y));
        }
        return int(sum / (qint64(area.width()) * area.height()));
    }

    // How far the pixels of `area` stray from `grey` at most.
    static int largestStray(const QImage& image, const QRect& area, int grey)
    {
        int stray = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                stray = std::max(stray, std::abs(qRed(image.pixel(x, y)) - grey));
        }
        return stray;
    }

    static void waitForLevels()
    {
        QVERIFY(tq::test::waitUntil([] { return !PictureLevels::busy(); }));
        QCoreApplication::processEvents();
    }

    // Draws a picture layer into a 128 x 128 image at (0, 0), white below.
    static QImage drawn(const Renderer& renderer, const Layer& layer)
    {
        QImage target(128, 128, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::white);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const Page page = [&] {
            Page p(QStringLiteral("P"));
            p.layers.append(layer);
            return p;
        }();
        renderer.draw(Compose::flatten(page.layers), painter, QRectF(0, 0, 128, 128));
        return target;
    }

private Q_SLOTS:
    void halvingAveragesEachBlock_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("even") << QSize(8, 6);
        QTest::newRow("odd width") << QSize(7, 4);
        QTest::newRow("odd both") << QSize(5, 3);
        QTest::newRow("one pixel") << QSize(1, 1);
        QTest::newRow("one row") << QSize(9, 1);
        QTest::newRow("split over threads") << QSize(1201, 1199);
    }

    void halvingAveragesEachBlock()
    {
        QFETCH(QSize, size);
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        QRandomGenerator random(3);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const int a = int(random.bounded(256));
                picture.setPixel(x, y, qRgba(int(random.bounded(a + 1)), int(random.bounded(a + 1)),
                                             int(random.bounded(a + 1)), a));
            }
        }
        const QImage half = PictureLevels::halved(picture);
        QCOMPARE(half.size(), QSize((size.width() + 1) / 2, (size.height() + 1) / 2));
        QCOMPARE(half.size(), PictureLevels::levelSize(size, 1));
        QCOMPARE(half.format(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < half.height(); ++y) {
            for (int x = 0; x < half.width(); ++x) {
                const int x0 = 2 * x, x1 = std::min(2 * x + 1, size.width() - 1);
                const int y0 = 2 * y, y1 = std::min(2 * y + 1, size.height() - 1);
                // Read raw: pixel() would unpremultiply.
                const QRgb got = reinterpret_cast<const QRgb*>(half.constScanLine(y))[x];
                const QRgb raw[4] = {reinterpret_cast<const QRgb*>(picture.constScanLine(y0))[x0],
                                     reinterpret_cast<const QRgb*>(picture.constScanLine(y0))[x1],
                                     reinterpret_cast<const QRgb*>(picture.constScanLine(y1))[x0],
                                     reinterpret_cast<const QRgb*>(picture.constScanLine(y1))[x1]};
                const auto rawMean = [&](int shift) {
                    int sum = 2;
                    for (QRgb v : raw)
                        sum += int((v >> shift) & 0xff);
                    return sum / 4;
                };
                for (int shift : {0, 8, 16, 24}) {
                    if (int((got >> shift) & 0xff) != rawMean(shift))
                        QFAIL(qPrintable(QStringLiteral("pixel %1,%2 channel %3: %4, not %5")
                                             .arg(x).arg(y).arg(shift).arg((got >> shift) & 0xff).arg(rawMean(shift))));
                }
            }
        }
    }

    void levelsFollowTheDrawnSize_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSizeF>("drawn");
        QTest::addColumn<int>("level");
        QTest::newRow("drawn larger") << QSize(100, 100) << QSizeF(300, 300) << 0;
        QTest::newRow("drawn a little smaller") << QSize(100, 100) << QSizeF(60, 60) << 0;
        QTest::newRow("half") << QSize(100, 100) << QSizeF(50, 50) << 1;
        QTest::newRow("a quarter, odd") << QSize(5001, 4201) << QSizeF(1250, 1050) << 2;
        QTest::newRow("the narrower side decides") << QSize(4000, 1000) << QSizeF(500, 400) << 1;
        QTest::newRow("nothing drawn") << QSize(64, 64) << QSizeF(0, 0) << 6;
    }

    void levelsFollowTheDrawnSize()
    {
        QFETCH(QSize, picture);
        QFETCH(QSizeF, drawn);
        QFETCH(int, level);
        QCOMPARE(PictureLevels::levelFor(picture, drawn), level);
        const QSize size = PictureLevels::levelSize(picture, level);
        QVERIFY(size.width() >= std::max(1.0, drawn.width()) || level == 0);
        QVERIFY(size.height() >= std::max(1.0, drawn.height()) || level == 0);
    }

    // Each level made on the way is held, every one counts against the budget, and a
    // picture whose pixels changed finds none of another's levels.
    void levelsAreHeldAndCounted()
    {
        PictureCache cache;
        const QImage picture = stripes(1024, 512);
        const QImage third = PictureLevels::level(picture, 3, cache);
        QCOMPARE(third.size(), QSize(128, 64));
        qint64 bytes = 0;
        for (int k = 1; k <= 3; ++k) {
            const std::optional<QImage> held = PictureLevels::held(picture, k, cache);
            QVERIFY2(held, qPrintable(QStringLiteral("level %1").arg(k)));
            QCOMPARE(held->size(), PictureLevels::levelSize(picture.size(), k));
            bytes += held->sizeInBytes();
        }
        QCOMPARE(cache.used(), bytes);
        // Made from the held finer level, the same pixels.
        QCOMPARE(PictureLevels::level(picture, 2, cache), *PictureLevels::held(picture, 2, cache));
        QImage edited = picture;
        edited.setPixel(0, 0, qRgb(255, 0, 0));
        QVERIFY(!PictureLevels::held(edited, 1, cache));
        // A budget smaller than the levels keeps only what fits.
        cache.setBudget(third.sizeInBytes() + PictureLevels::levelSize(picture.size(), 2).width() * 128 * 4);
        QVERIFY(cache.used() <= cache.budget());
    }

    // Waiting (export, file output) the picture is averaged; the stripes come out an
    // even grey, as the whole picture smoothly scaled does.
    void waitingRendererDrawsAveraged()
    {
        PictureCache cache;
        const QString key = QStringLiteral("images/1-1.png");
        const Renderer renderer({{key, png(stripes(1024, 1024))}}, std::nullopt, false, cache);
        const QImage frame = drawn(renderer, pictureLayer(key, QRectF(0, 0, 128, 128)));
        QVERIFY(!renderer.drewStandIns());
        const QRect inner(8, 8, 112, 112);
        QVERIFY2(largestStray(frame, inner, 191) <= 2, qPrintable(QString::number(largestStray(frame, inner, 191))));
    }

    // A renderer that must not wait draws nothing of a large picture not decoded yet
    // and asks for it; then a stand-in while the level is missing; then the averaged
    // level, the same as the waiting renderer's.
    void immediateRendererShowsStandInsThenLevels()
    {
        PictureCache cache;
        const QString key = QStringLiteral("images/2-2.png");
        const Renderer::Pictures pictures{{key, png(stripes(2048, 2048))}};
        const Layer layer = pictureLayer(key, QRectF(0, 0, 128, 128));
        const QRect inner(8, 8, 112, 112);

        Renderer first(pictures, std::nullopt, false, cache);
        first.setImmediate(true);
        const QImage blank = drawn(first, layer);
        QVERIFY(first.drewStandIns());
        QCOMPARE(channelMean(blank, inner, qRed), 255);
        waitForLevels();

        Renderer second(pictures, std::nullopt, false, cache);
        second.setImmediate(true);
        const QImage sharp = drawn(second, layer);
        QVERIFY(!second.drewStandIns());
        QVERIFY2(largestStray(sharp, inner, 191) <= 2, qPrintable(QString::number(largestStray(sharp, inner, 191))));

        // Drawn at another size the held picture stands in (sampled, not averaged)
        // until that level is made.
        Layer smaller = layer;
        smaller.frame = QRectF(0, 0, 60, 60);
        Renderer third(pictures, std::nullopt, false, cache);
        third.setImmediate(true);
        const QImage standIn = drawn(third, smaller);
        QVERIFY(third.drewStandIns());
        QVERIFY(channelMean(standIn, QRect(4, 4, 52, 52), qRed) < 230);
        waitForLevels();
        Renderer fourth(pictures, std::nullopt, false, cache);
        fourth.setImmediate(true);
        const QImage settled = drawn(fourth, smaller);
        QVERIFY(!fourth.drewStandIns());
        QVERIFY2(largestStray(settled, QRect(4, 4, 52, 52), 191) <= 2,
                 qPrintable(QString::number(largestStray(settled, QRect(4, 4, 52, 52), 191))));
    }

    // A small picture is made at once, even for a renderer that must not wait: its first
    // frame shows it averaged, with no stand-in and no redraw to follow.
    void smallPictureIsMadeAtOnce()
    {
        PictureCache cache;
        const QString key = QStringLiteral("images/4-4.png");
        Renderer renderer({{key, png(stripes(512, 512))}}, std::nullopt, false, cache);
        renderer.setImmediate(true);
        const QImage frame = drawn(renderer, pictureLayer(key, QRectF(0, 0, 128, 128)));
        QVERIFY(!renderer.drewStandIns());
        QVERIFY(!PictureLevels::busy());
        const QRect inner(8, 8, 112, 112);
        QVERIFY2(largestStray(frame, inner, 191) <= 2, qPrintable(QString::number(largestStray(frame, inner, 191))));
    }

    // A large picture whose pixels are damaged is asked for once and then shows nothing,
    // without standing in again (a canvas would redraw for ever).
    void brokenPictureStopsStandingIn()
    {
        PictureCache cache;
        const QString key = QStringLiteral("images/3-3.png");
        QByteArray damaged = png(stripes(2048, 2048));
        for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i)
            damaged[i] = char(damaged[i] ^ 0x5a);
        const Renderer::Pictures pictures{{key, damaged}};
        const Layer layer = pictureLayer(key, QRectF(0, 0, 128, 128));
        Renderer first(pictures, std::nullopt, false, cache);
        first.setImmediate(true);
        drawn(first, layer);
        QVERIFY(first.drewStandIns());
        waitForLevels();
        Renderer second(pictures, std::nullopt, false, cache);
        second.setImmediate(true);
        const QImage frame = drawn(second, layer);
        QVERIFY(!second.drewStandIns());
        QCOMPARE(frame.pixel(64, 64), qRgb(255, 255, 255));
    }

    // Threads asking for one key at once make it once; the others take that result.
    void oneKeyIsMadeOnce()
    {
        PictureCache cache;
        std::atomic<int> made{0};
        std::atomic<int> got{0};
        QThreadPool pool;
        pool.setMaxThreadCount(6);
        for (int i = 0; i < 6; ++i) {
            pool.start([&] {
                const std::optional<QImage> image = cache.obtain(QStringLiteral("k"), [&]() -> std::optional<QImage> {
                    ++made;
                    QThread::msleep(50);
                    return stripes(8, 8);
                });
                if (image && image->size() == QSize(8, 8))
                    ++got;
            });
        }
        pool.waitForDone();
        QCOMPARE(made.load(), 1);
        QCOMPARE(got.load(), 6);
        PictureCache::HeldOnly peek;
        QVERIFY(!cache.obtain(QStringLiteral("other"), [] { return std::optional<QImage>(QImage(1, 1, QImage::Format_ARGB32)); }));
        QVERIFY(peek.missed());
        QVERIFY(cache.obtain(QStringLiteral("k"), [] { return std::nullopt; }));
    }

    // The worker that made a level never posts to a watcher (the main thread may be
    // deleting it meanwhile): it posts to the application object, and the watcher is
    // looked at and told on the main thread, unless it went first.
    void watchersAreToldThroughTheApplication()
    {
        auto kept = std::make_unique<QObject>();
        auto gone = std::make_unique<QObject>();
        int keptTold = 0;
        int goneTold = 0;
        bool onMainThread = true;
        PictureLevels::watch(kept.get(), [&] {
            ++keptTold;
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        });
        PictureLevels::watch(gone.get(), [&] { ++goneTold; });
        PictureLevels::request(QStringLiteral("watched level"), [] { return true; });
        PictureLevels::pool().waitForDone();
        // Nothing waits in the watchers' own queues.
        QCoreApplication::sendPostedEvents(kept.get(), QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(gone.get(), QEvent::MetaCall);
        QCOMPARE(keptTold, 0);
        gone.reset();
        QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
        QCOMPARE(keptTold, 1);
        QCOMPARE(goneTold, 0);
        QVERIFY(onMainThread);
    }
};

TQ_TEST_MAIN(TestPictureLevels)
#include "tst_picturelevels.moc"
