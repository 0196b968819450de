/*
 * Tests the picture routines under the renderer with Qt Test: colour adjustment on solid images,
 * shadow spread and blur, the PictureCache's budgets, pools, views, remembered failures and
 * repeated requests, the checker pattern's cells, and parallelFor. Each slot builds its own images
 * and its own cache, so no slot depends on another or on their order. The data-driven slots are
 * paired with a `_data` slot, which QTest runs first to supply the rows. Results are read back
 * through straight(), so premultiplied outputs compare as straight ARGB colours.
 */
#include "tests/support/TestSupport.h"

#include "core/render/Checkerboard.h"
#include "core/render/ColorAdjust.h"
#include "core/render/Effects.h"
#include "core/render/Parallel.h"
#include "core/render/PictureCache.h"
#include "core/render/Renderer.h"

#include <QPainter>
#include <QSemaphore>

#include <atomic>
#include <thread>

// The picture routines under the renderer: colour adjustments, shadow
// effects, the picture cache, the checker pattern.
class TestPictures : public QObject {
    Q_OBJECT

private:
    // Builds a side × side square of one colour in straight ARGB32. The default of 4 gives an
    // interior pixel at (1,1) for sampling.
    static QImage solid(QRgb colour, int side = 4)
    {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }

    // Converting first unpremultiplies a premultiplied result, so a translucent pixel reports its
    // straight colour next to its alpha, which is what the expected values are written in.
    static QRgb straight(const QImage& image, int x, int y)
    {
        return image.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
    }

private Q_SLOTS:
    // Each row gives one input pixel, the three settings and the colour expected. adjustments()
    // allows 1 off per channel for rounding.
    void adjustments_data()
    {
        QTest::addColumn<QRgb>("input");
        QTest::addColumn<double>("brightness");
        QTest::addColumn<double>("contrast");
        QTest::addColumn<double>("saturation");
        QTest::addColumn<QRgb>("expected");
        // Brightness 0.2 adds 0.2 × 255 = 51 to each channel: 100, 50, 0 becomes 151, 101, 51.
        QTest::newRow("brighter") << qRgb(100, 50, 0) << 0.2 << 1.0 << 1.0 << qRgb(151, 101, 51);
        QTest::newRow("darkest") << qRgb(100, 50, 0) << -1.0 << 1.0 << 1.0 << qRgb(0, 0, 0);
        // Contrast scales each channel's distance from mid-grey, clamped to 0..255. With 2.0, 191
        // gives about 254 and 64 about 0; both are within 1 of the expected 255 and 1.
        QTest::newRow("more contrast") << qRgb(191, 64, 128) << 0.0 << 2.0 << 1.0 << qRgb(255, 1, 128);
        // With 0.5 the distances halve: 255 gives about 191, 0 gives about 64, and 128 barely
        // moves.
        QTest::newRow("less contrast") << qRgb(255, 0, 128) << 0.0 << 0.5 << 1.0 << qRgb(191, 64, 128);
        // Saturation 0 turns pure red into a grey of 54, about 0.21 × 255, the weight red carries
        // in the grey level.
        QTest::newRow("grey") << qRgb(255, 0, 0) << 0.0 << 1.0 << 0.0 << qRgb(54, 54, 54);
        QTest::newRow("grey stays grey") << qRgb(90, 90, 90) << 0.0 << 1.0 << 2.0 << qRgb(90, 90, 90);
        // Values that are not finite count as neutral.
        QTest::newRow("brightness not finite") << qRgb(100, 50, 0) << std::nan("") << 1.0 << 1.0 << qRgb(100, 50, 0);
        QTest::newRow("contrast not finite") << qRgb(100, 50, 0) << 0.0 << double(INFINITY) << 1.0 << qRgb(100, 50, 0);
        QTest::newRow("saturation not finite") << qRgb(100, 50, 0) << 0.0 << 1.0 << std::nan("") << qRgb(100, 50, 0);
        // The infinite contrast is ignored while the finite brightness still applies, giving the
        // same result as the "brighter" row.
        QTest::newRow("only the finite ones act") << qRgb(100, 50, 0) << 0.2 << -double(INFINITY) << 1.0
                                                  << qRgb(151, 101, 51);
    }

    // Hue is an optional fifth argument to apply() and isNeutral(), given in degrees.
    void hueTurnsColours()
    {
        // A third of a turn takes pure hues round the wheel, keeping grey grey.
        const QRgb green = straight(ColorAdjust::apply(solid(qRgb(200, 0, 0)), 0, 1, 1, 120), 0, 0);
        // A margin of 60 over both other channels shows that red turned to green, not to a mix.
        // The hex value is printed on failure.
        QVERIFY2(qGreen(green) > qRed(green) + 60 && qGreen(green) > qBlue(green) + 60,
                 qPrintable(QString::number(green, 16)));
        // An arbitrary 77 degrees is used so that grey's immunity does not rest on a whole third
        // of a turn.
        const QRgb grey = straight(ColorAdjust::apply(solid(qRgb(90, 90, 90)), 0, 1, 1, 77), 0, 0);
        QVERIFY(qAbs(qRed(grey) - 90) <= 1 && qAbs(qBlue(grey) - 90) <= 1);
        // A full 360-degree turn counts as no adjustment.
        QVERIFY(ColorAdjust::isNeutral(0, 1, 1, 360));
    }

    void adjustments()
    {
        QFETCH(QRgb, input);
        QFETCH(double, brightness);
        QFETCH(double, contrast);
        QFETCH(double, saturation);
        QFETCH(QRgb, expected);
        // Samples the interior pixel (1,1); every pixel of a solid input should come out alike.
        const QRgb got = straight(ColorAdjust::apply(solid(input), brightness, contrast, saturation), 1, 1);
        QVERIFY2(qAbs(qRed(got) - qRed(expected)) <= 1 && qAbs(qGreen(got) - qGreen(expected)) <= 1
                     && qAbs(qBlue(got) - qBlue(expected)) <= 1,
                 qPrintable(QStringLiteral("got %1").arg(got, 8, 16)));
    }

    void adjustmentsKeepAlphaAndNeutralIsIdentity()
    {
        const QImage translucent = solid(qRgba(200, 100, 0, 128));
        // Alpha 128 survives all three adjustments at once, since the pixel is read back
        // unpremultiplied.
        QCOMPARE(qAlpha(straight(ColorAdjust::apply(translucent, 0.3, 1.5, 0.5), 0, 0)), 128);
        const QImage same = ColorAdjust::apply(translucent, 0, 1, 1);
        // An equal cacheKey shows that neutral settings hand back the input image itself, sharing
        // its data, rather than a converted copy.
        QCOMPARE(same.cacheKey(), translucent.cacheKey());
        QVERIFY(ColorAdjust::isNeutral(0, 1, 1));
        // No tolerance band: saturation 0.99 already counts as an adjustment.
        QVERIFY(!ColorAdjust::isNeutral(0, 1, 0.99));
    }

    void adjustingManyRowsLeavesTheInputAlone()
    {
        // Rows are adjusted on several threads; the input shares its pixels with the
        // working copy at first and must come out untouched, every output row adjusted.
        const QImage input = solid(qRgb(255, 0, 0), 512);
        // Saturation 0 alone turns the red square grey across all 512 rows.
        const QImage grey = ColorAdjust::apply(input, 0, 1, 0);
        // Sampling every seventh row with x = y % width walks a diagonal, reaching rows handled by
        // different threads.
        for (int y = 0; y < input.height(); y += 7) {
            QCOMPARE(input.pixel(y % input.width(), y), qRgb(255, 0, 0));
            const QRgb got = straight(grey, y % grey.width(), y);
            // 54 is the grey of pure red, as in the "grey" row. The failing row is printed.
            QVERIFY2(qAbs(qRed(got) - 54) <= 1 && qAbs(qGreen(got) - 54) <= 1, qPrintable(QString::number(y)));
        }
    }

    void shadowSpreadsAndBlurs()
    {
        QImage silhouette(60, 60, QImage::Format_ARGB32_Premultiplied);
        silhouette.fill(Qt::transparent);
        // The black 20 × 20 square covers x and y from 20 to 39, so x = 30 lies at its centre.
        QPainter(&silhouette).fillRect(QRect(20, 20, 20, 20), Qt::black);

        // A spread of 5 grows the square's edge out to about x = 15. It is filled with the shadow
        // colour, here blue, in place of black.
        const QImage grown = Effects::shadow(silhouette, QColor(0, 0, 255), 5, 0);
        // x = 14 is left unchecked, as it lies on the rounded border of the spread.
        QCOMPARE(qAlpha(grown.pixel(16, 30)), 255); // within the spread
        QCOMPARE(qAlpha(grown.pixel(13, 30)), 0);   // beyond it
        QCOMPARE(qBlue(grown.pixel(30, 30)), 255);

        // A negative spread shrinks the square to about 25..34. x = 22 is then outside and x = 30
        // still inside.
        const QImage shrunk = Effects::shadow(silhouette, QColor(0, 0, 0), -5, 0);
        QCOMPARE(qAlpha(shrunk.pixel(22, 30)), 0);
        QCOMPARE(qAlpha(shrunk.pixel(30, 30)), 255);

        // A blur of 3 at alpha 128: about half of 128 at the original edge, close to full in the
        // middle, still some 4 pixels out, and none 15 pixels away.
        const QImage soft = Effects::shadow(silhouette, QColor(0, 0, 0, 128), 0, 3);
        const int edge = qAlpha(soft.pixel(20, 30));
        QVERIFY(edge > 40 && edge < 90); // about half of 128 on the edge
        QVERIFY(qAlpha(soft.pixel(30, 30)) >= 126);
        QVERIFY(qAlpha(soft.pixel(16, 30)) > 0);
        QCOMPARE(qAlpha(soft.pixel(5, 30)), 0);
    }

    void cacheKeepsWithinBudget()
    {
        // 64 × 64 pixels × 4 bytes = 16384 bytes, so the budget below holds exactly three such
        // pictures.
        const QImage picture = solid(qRgb(1, 2, 3), 64); // 16 KiB
        PictureCache cache(3 * picture.sizeInBytes());
        int made = 0;
        const auto make = [&]() -> std::optional<QImage> {
            ++made;
            return picture;
        };
        // Each key is new, so make runs every time. Once a fourth entry arrives, the least
        // recently used one is pushed out to keep within the budget.
        for (int i = 0; i < 5; ++i)
            QVERIFY(cache.obtain(QStringLiteral("k%1").arg(i), make));
        QCOMPARE(made, 5);
        QVERIFY(cache.used() <= cache.budget());
        QCOMPARE(cache.count(), 3);
        QVERIFY(!cache.contains(QStringLiteral("k0"))); // least recently used went first
        // "k4" is still held, so obtain returns it without calling make, and made stays 5.
        QVERIFY(cache.obtain(QStringLiteral("k4"), make));
        QCOMPARE(made, 5);
        // A zero budget still leaves one entry rather than emptying the cache.
        cache.setBudget(0);
        QCOMPARE(cache.count(), 1);
    }

    // A picture the cache lets go (pushed out, replaced, over a lowered budget) is freed after
    // the cache's lock is released: freeing a large one takes a while, and the window's paint
    // waits for that lock. The picture's memory, when freed, checks that another thread can
    // take the lock (a fail-safe ten seconds lets a held lock go on).
    void picturesLetGoAreFreedOutsideTheLock_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("pushed out by an insert") << QStringLiteral("insert");
        QTest::newRow("pushed out by a picture made") << QStringLiteral("obtain");
        QTest::newRow("replaced under its key") << QStringLiteral("replace");
        QTest::newRow("over a lowered budget") << QStringLiteral("budget");
        QTest::newRow("over a lowered drawn budget") << QStringLiteral("drawn budget");
    }
    void picturesLetGoAreFreedOutsideTheLock()
    {
        QFETCH(QString, way);
        const QImage other = solid(qRgb(1, 2, 3), 64);
        // State reached by the cleanup callback through its info pointer: the cache to probe, the
        // pixels to delete and the outcome to check.
        struct Freed {
            PictureCache* cache = nullptr;
            uchar* pixels = nullptr;
            bool done = false;
            bool underLock = false;
            QSemaphore counted;
            std::thread counter;
        };
        // Both budgets are one picture plus a byte. "watched" fits alone, and any second picture
        // of the same size must push it out.
        PictureCache cache(other.sizeInBytes() + 1, other.sizeInBytes() + 1);
        Freed freed;
        freed.cache = &cache;
        // The pixels are owned by the test, zeroed, and deleted only by the cleanup callback
        // below.
        freed.pixels = new uchar[64 * 64 * 4]();
        // QImage calls this when its last copy lets the pixels go. A thread calls count(), which
        // must take the cache's lock. If the semaphore is not released within ten seconds, the
        // lock was held during the free, and underLock is set.
        const auto free = [](void* info) {
            auto* f = static_cast<Freed*>(info);
            f->counter = std::thread([f] {
                (void)f->cache->count();
                f->counted.release();
            });
            f->underLock = !f->counted.tryAcquire(1, 10000);
            delete[] f->pixels;
            f->done = true;
        };
        const PictureCache::Pool pool = way == QLatin1String("drawn budget") ? PictureCache::Pool::drawn
                                                                             : PictureCache::Pool::pictures;
        // Built on the external buffer with the cleanup function, so the cache's copy is the only
        // holder after this call.
        cache.insert(QStringLiteral("watched"),
                     QImage(freed.pixels, 64, 64, QImage::Format_ARGB32_Premultiplied, free, &freed), pool);
        if (way == QLatin1String("insert")) {
            cache.insert(QStringLiteral("next"), other);
        } else if (way == QLatin1String("obtain")) {
            (void)cache.obtain(QStringLiteral("next"), [&]() -> std::optional<QImage> { return other; });
        } else if (way == QLatin1String("replace")) {
            cache.insert(QStringLiteral("watched"), other);
        } else if (way == QLatin1String("budget")) {
            // An entry with no picture is put after "watched", so that "watched" is not the one
            // entry a zero budget leaves.
            cache.insert(QStringLiteral("next"), std::nullopt);
            cache.setBudget(0);
        } else {
            cache.insert(QStringLiteral("next"), std::nullopt, PictureCache::Pool::drawn);
            cache.setDrawnBudget(0);
        }
        // Joined once the cache's call returned, with its lock released.
        if (freed.counter.joinable())
            freed.counter.join();
        // done shows the callback really ran during one of the calls above.
        QVERIFY(freed.done);
        QVERIFY(!freed.underLock);
        QVERIFY(!cache.contains(QStringLiteral("watched")) || way == QLatin1String("replace"));
    }

    void drawnImagesKeepTheirOwnBudget()
    {
        const QImage picture = solid(qRgb(1, 2, 3), 64); // 16 KiB
        const qint64 bytes = picture.sizeInBytes();
        // Three pictures for the picture pool and two for the drawn pool, each budget counted
        // separately.
        PictureCache cache(3 * bytes, 2 * bytes);
        cache.insert(QStringLiteral("p0"), picture);
        cache.insert(QStringLiteral("p1"), picture);
        // Drawn images past their budget push out the oldest drawn ones, never a picture.
        for (int i = 0; i < 6; ++i)
            cache.insert(QStringLiteral("d%1").arg(i), picture, PictureCache::Pool::drawn);
        // Of six drawn images only d4 and d5, the newest two, remain: two pictures' worth.
        QCOMPARE(cache.drawnUsed(), 2 * bytes);
        // The two pictures inserted earlier are untouched by the drawn images' evictions.
        QCOMPARE(cache.used(), 2 * bytes);
        QVERIFY(cache.contains(QStringLiteral("p0")) && cache.contains(QStringLiteral("p1")));
        QVERIFY(!cache.contains(QStringLiteral("d3")));
        QVERIFY(cache.contains(QStringLiteral("d4")) && cache.contains(QStringLiteral("d5")));
        // Nor do pictures push out drawn images.
        for (int i = 2; i < 8; ++i)
            cache.insert(QStringLiteral("p%1").arg(i), picture);
        // Eight pictures were inserted in all, p0 to p7. Three remain, and with d4 and d5 the
        // count is 5.
        QCOMPARE(cache.used(), 3 * bytes);
        QCOMPARE(cache.count(), 5);
        QVERIFY(cache.contains(QStringLiteral("d4")) && cache.contains(QStringLiteral("d5")));
        // A key made again for the other pool moves its bytes there.
        QVERIFY(cache.obtain(QStringLiteral("p7"), [&]() -> std::optional<QImage> { return picture; },
                             PictureCache::Pool::drawn));
        QVERIFY(cache.contains(QStringLiteral("p7")));
        // Inserting p7 into the drawn pool frees its picture bytes (used drops to two) and pushes
        // out d4, the oldest drawn entry.
        cache.insert(QStringLiteral("p7"), picture, PictureCache::Pool::drawn);
        QCOMPARE(cache.used(), 2 * bytes);
        QCOMPARE(cache.drawnUsed(), 2 * bytes);
        QVERIFY(!cache.contains(QStringLiteral("d4")));
        cache.setDrawnBudget(0);
        // With d5 gone, only p7's bytes remain in the drawn pool.
        QCOMPARE(cache.drawnUsed(), bytes); // the newest stays for the draw that made it
        QCOMPARE(cache.used(), 2 * bytes);
        cache.clear();
        QCOMPARE(cache.count(), 0);
        // clear empties both pools.
        QCOMPARE(cache.used() + cache.drawnUsed(), 0);
    }

    void restingViewKeepsOnlyWhatItUsed()
    {
        const QImage picture = solid(qRgb(1, 2, 3), 64);
        PictureCache cache;
        const auto drawn = PictureCache::Pool::drawn;
        cache.insert(QStringLiteral("old"), picture, drawn);
        cache.insert(QStringLiteral("again"), picture, drawn);
        cache.insert(QStringLiteral("picture"), picture);
        // beginView starts a new view. Drawn entries found, obtained, inserted or looked up in the
        // latest view are the ones dropOutsideView keeps.
        cache.beginView();
        // "again" is used only in this first view, so it is dropped later.
        QVERIFY(cache.find(QStringLiteral("again")));
        cache.insert(QStringLiteral("new"), picture, drawn);
        QVERIFY(cache.obtain(QStringLiteral("shadow"), [&]() -> std::optional<QImage> { return picture; }, drawn));
        cache.insert(QStringLiteral("stale"), picture, drawn);
        // "stale" is looked up here in the first view but not in the second.
        QVERIFY(cache.lookUpRepeated({QStringLiteral("stale")}).front().image); // used, but by a view that is no longer the latest
        cache.insert(QStringLiteral("unused"), picture, drawn);
        cache.beginView();
        cache.insert(QStringLiteral("latest"), picture, drawn);
        // "new" is used in both views. Use in the latest one is what keeps it.
        QVERIFY(cache.find(QStringLiteral("new")));
        QVERIFY(cache.lookUpRepeated({QStringLiteral("shadow")}).front().image);
        cache.dropOutsideView();
        for (const char* kept : {"new", "shadow", "latest", "picture"})
            QVERIFY2(cache.contains(QString::fromLatin1(kept)), kept);
        for (const char* dropped : {"old", "again", "stale", "unused"})
            QVERIFY2(!cache.contains(QString::fromLatin1(dropped)), dropped);
        // new, shadow and latest remain in the drawn pool, three pictures' worth.
        QCOMPARE(cache.drawnUsed(), 3 * picture.sizeInBytes());
        // An empty view followed by a drop removes every drawn entry.
        cache.beginView();
        cache.dropOutsideView();
        QCOMPARE(cache.drawnUsed(), 0);
        QVERIFY(cache.contains(QStringLiteral("picture"))); // pictures are not the view's
    }

    void cacheRemembersFailures()
    {
        PictureCache cache;
        const QByteArray broken("not a picture");
        // Undecodable bytes give no picture, but an entry is still held under decodedKey, so the
        // failure is remembered.
        QVERIFY(!cache.decoded(QStringLiteral("images/1-13.png"), broken));
        QVERIFY(cache.contains(PictureCache::decodedKey(QStringLiteral("images/1-13.png"), broken)));
        // Renderer::png returns optional bytes; here a real PNG is needed to decode.
        const QByteArray png = *Renderer::png(solid(qRgb(9, 9, 9)));
        const std::optional<QImage> picture = cache.decoded(QStringLiteral("images/2-99.png"), png);
        QVERIFY(picture);
        // Decoded pictures come back premultiplied.
        QCOMPARE(picture->format(), QImage::Format_ARGB32_Premultiplied);
        // Same key, other bytes: another entry.
        QVERIFY(PictureCache::decodedKey(QStringLiteral("k"), png) != PictureCache::decodedKey(QStringLiteral("k"), broken));
    }

    void cacheMakesRepeatedRequestsOnly()
    {
        PictureCache cache;
        const QStringList keys{QStringLiteral("a"), QStringLiteral("b")};
        // Each result carries the held image, if any, and whether the key was asked for before
        // without being filled.
        std::vector<PictureCache::Repeated> first = cache.lookUpRepeated(keys);
        QCOMPARE(first.size(), size_t(2));
        QVERIFY(!first[0].image && !first[0].repeated);
        QVERIFY(!first[1].image && !first[1].repeated);
        QCOMPARE(cache.count(), 0); // remembering a request holds no entry
        // "a" is asked for a second time with nothing held, so it is reported as repeated.
        const std::vector<PictureCache::Repeated> second = cache.lookUpRepeated({QStringLiteral("a")});
        QVERIFY(!second[0].image && second[0].repeated);
        // An 8 × 8 square, so (3,3) lies inside it.
        cache.insert(QStringLiteral("a"), solid(qRgb(4, 5, 6), 8));
        const std::vector<PictureCache::Repeated> third = cache.lookUpRepeated(keys);
        QVERIFY(third[0].image);
        QCOMPARE(third[0].image->pixel(3, 3), qRgb(4, 5, 6));
        // "b" was asked for in the first round and again here, with nothing inserted in between.
        QVERIFY(!third[1].image && third[1].repeated); // asked for in the first round
        // A repeated request not followed by an insert starts over.
        QVERIFY(!cache.lookUpRepeated({QStringLiteral("b")})[0].repeated);
        cache.clear();
        QVERIFY(!cache.lookUpRepeated({QStringLiteral("b")})[0].repeated); // clear forgets requests too
    }

    void checkerboardCells()
    {
        // 12 × 7 with cells of 5: the top-left cell is filled and the fill alternates. The cells
        // along the right and bottom edges are cut short to 2 pixels.
        const QPainterPath cells = Checkerboard::path(QRectF(0, 0, 12, 7));
        QVERIFY(cells.contains(QPointF(2.5, 2.5)));   // (0,0,5,5)
        QVERIFY(cells.contains(QPointF(11, 2.5)));    // (10,0,2,5)
        QVERIFY(cells.contains(QPointF(7.5, 6)));     // (5,5,5,2)
        QVERIFY(!cells.contains(QPointF(7.5, 2.5)));
        QVERIFY(!cells.contains(QPointF(2.5, 6)));
        // The bounding rectangle equals the input, so partial cells are clipped to the rectangle,
        // not extended to whole cells.
        QCOMPARE(cells.boundingRect(), QRectF(0, 0, 12, 7));
    }

    void parallelForVisitsEachOnce()
    {
        // Atomic counters, since parallelFor may run indices on several threads at once.
        std::vector<std::atomic<int>> seen(200);
        parallelFor(200, [&](int i) {
            parallelFor(3, [&](int) {}); // nesting must not deadlock
            ++seen[size_t(i)];
        });
        for (const auto& s : seen)
            QCOMPARE(s.load(), 1);
    }
};

TQ_TEST_MAIN(TestPictures)
#include "tst_pictures.moc"
