#include "core/Workers.h"
#include "core/render/PictureCache.h"
#include "platform/MemoryRelease.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QSemaphore>
#include <QThreadPool>

// The release after large work: the drawn images the latest view left unused go, and free
// memory goes back to the system, all on the release's own thread.
class TestMemoryRelease : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dropsUnusedImagesOffTheMainThread()
    {
        PictureCache& cache = PictureCache::shared();
        QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::red);
        cache.beginView();
        cache.insert(QStringLiteral("memoryrelease-old"), picture, PictureCache::Pool::drawn);
        cache.beginView();
        cache.insert(QStringLiteral("memoryrelease-latest"), picture, PictureCache::Pool::drawn);
        const int releases = MemoryRelease::releases();

        // The release's thread is busy: the main thread drops nothing meanwhile.
        QSemaphore busy, started;
        Workers::pool(Workers::Pool::memoryRelease).start([&] {
            started.release();
            busy.acquire();
        });
        started.acquire();
        MemoryRelease::now();
        MemoryRelease::now(); // one release serves both
        QVERIFY(MemoryRelease::pending());
        QVERIFY(cache.contains(QStringLiteral("memoryrelease-old")));
        busy.release();
        QTRY_VERIFY(!MemoryRelease::pending());
        QVERIFY(!cache.contains(QStringLiteral("memoryrelease-old")));
        QVERIFY(cache.contains(QStringLiteral("memoryrelease-latest")));
        QCOMPARE(MemoryRelease::releases(), releases + 1);
    }

    // A release counted down to starts at once when hurried, before its delay is out (no
    // event loop runs here to let the countdown end); with none counted down, none starts.
    void hurryStartsOnlyACountedDownRelease_data()
    {
        QTest::addColumn<bool>("countedDown");
        QTest::newRow("counted down") << true;
        QTest::newRow("none") << false;
    }
    void hurryStartsOnlyACountedDownRelease()
    {
        QFETCH(bool, countedDown);
        QThreadPool& thread = Workers::pool(Workers::Pool::memoryRelease);
        thread.waitForDone();
        const int releases = MemoryRelease::releases();
        if (countedDown)
            MemoryRelease::afterLargeWork();
        QCOMPARE(MemoryRelease::pending(), countedDown);
        MemoryRelease::hurry();
        thread.waitForDone();
        QCOMPARE(MemoryRelease::releases(), releases + (countedDown ? 1 : 0));
        QVERIFY(!MemoryRelease::pending());
    }
};

QTEST_GUILESS_MAIN(TestMemoryRelease)
#include "tst_memoryrelease.moc"
