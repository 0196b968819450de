#include "tests/support/TestSupport.h"

#include "core/Workers.h"
#include "core/render/Parallel.h"
#include "platform/Background.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <sys/resource.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace {

// Parallel work whose every piece holds its thread until `released` is set (or a
// fail-safe minute passes), run from a thread of its own as a drawing off the main
// thread is. It notes whether the pieces were let go or gave up waiting.
class HeldWork {
public:
    HeldWork()
    {
        // Helpers of an earlier case may still be leaving their tasks: they would count as
        // this work's threads.
        pool().waitForDone(30000);
        m_thread = std::thread([this] {
            parallelFor(256, [this](int) {
                m_started.fetch_add(1);
                QElapsedTimer waited;
                waited.start();
                while (!m_released.load()) {
                    if (waited.elapsed() > 60000) {
                        m_gaveUp.store(true);
                        return;
                    }
                    QThread::yieldCurrentThread();
                }
            });
        });
    }
    ~HeldWork()
    {
        release();
        m_thread.join();
    }
    static QThreadPool& pool() { return Workers::pool(Workers::Pool::shared); }
    // Until every helper the work took holds its thread.
    bool waitUntilBusy()
    {
        return tq::test::waitUntil([this] {
            return m_started.load() > 0 && pool().activeThreadCount() > 0
                && pool().activeThreadCount() + spareThreads
                >= std::min(pool().maxThreadCount(), QThread::idealThreadCount());
        });
    }
    void release() { m_released.store(true); }
    bool gaveUp() const { return m_gaveUp.load(); }

private:
    std::thread m_thread;
    std::atomic<int> m_started{0};
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_gaveUp{false};
};

} // namespace

class TestParallel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyIndexRunsOnce_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("many") << 1000;
    }

    void everyIndexRunsOnce()
    {
        QFETCH(int, count);
        std::vector<std::atomic<int>> runs(size_t(std::max(count, 1)));
        parallelFor(count, [&](int i) { runs[size_t(i)].fetch_add(1); });
        for (int i = 0; i < count; ++i)
            QCOMPARE(runs[size_t(i)].load(), 1);
    }

    // Painting work started outside the pool runs on pool threads, each piece once, while
    // the caller waits: the raster engine would spread the caller's own fills over Qt's
    // pool beside the helpers. Started on a pool thread, the caller takes part.
    void paintingRunsOnThePoolsThreads_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("fromPool");
        for (const int count : {1, 7, 300}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 from the main thread").arg(count))) << count << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 from the pool").arg(count))) << count << true;
        }
    }

    void paintingRunsOnThePoolsThreads()
    {
        QFETCH(int, count);
        QFETCH(bool, fromPool);
        QThreadPool* pool = &Workers::pool(Workers::Pool::shared);
        QVERIFY(pool->waitForDone(30000));
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        std::atomic<int> onCaller{0};
        std::atomic<bool> callerInPool{false};
        const auto paint = [&] {
            const QThread* caller = QThread::currentThread();
            callerInPool.store(pool->contains(caller));
            parallelPaint(count, [&](int i) {
                runs[size_t(i)].fetch_add(1);
                if (QThread::currentThread() == caller)
                    onCaller.fetch_add(1);
                // Held a moment, so the pieces spread over the threads.
                QThread::usleep(200);
            });
        };
        if (fromPool) {
            pool->start(paint);
            QVERIFY(pool->waitForDone(30000));
        } else {
            paint();
        }
        for (int i = 0; i < count; ++i)
            QCOMPARE(runs[size_t(i)].load(), 1);
        QCOMPARE(callerInPool.load(), fromPool);
        if (!fromPool)
            QCOMPARE(onCaller.load(), 0);
    }

    void helpersLeaveSpareThreads()
    {
        QThreadPool* pool = &Workers::pool(Workers::Pool::shared);
        HeldWork work;
        QVERIFY(work.waitUntilBusy());
        // The caller and its helpers use at most the cores, and never the pool's last
        // spare threads.
        QVERIFY(pool->activeThreadCount() <= QThread::idealThreadCount() - 1);
        QVERIFY(pool->activeThreadCount() <= pool->maxThreadCount() - spareThreads);
        work.release();
    }

    // A loop of a background pool's thread (an agent's picture halved) runs on that thread
    // alone, at its turn: helpers from the shared pool would take cores at theirs.
    void aBackgroundThreadsLoopStaysOnIt()
    {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::set<int> niceness;
        std::atomic<int> items = 0;
        std::optional<std::pair<std::thread::id, int>> caller;
        QObject context;
        Background::run(Workers::Pool::pictureLevels, &context, [&] {
            parallelFor(256, [&](int) {
                QThread::usleep(200);
                ++items;
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
                niceness.insert(getpriority(PRIO_PROCESS, 0));
            });
            return std::pair(std::this_thread::get_id(), getpriority(PRIO_PROCESS, 0));
        }, [&](std::pair<std::thread::id, int> found) { caller = found; });
        QVERIFY(tq::test::waitUntil([&] { return caller.has_value(); }, 60000));
        QCOMPARE(items.load(), 256);
        QCOMPARE(threads, std::set<std::thread::id>{caller->first});
        QCOMPARE(niceness, std::set<int>{caller->second});
        QVERIFY(caller->second > getpriority(PRIO_PROCESS, 0) || caller->second == 19);
    }

    void aTaskStartedMeanwhileRunsAtOnce()
    {
        HeldWork work;
        QVERIFY(work.waitUntilBusy());
        // A drawing asked for while a long loop holds the threads gets a thread of its own
        // rather than waiting until the loop is done.
        std::atomic<bool> ran{false};
        Workers::pool(Workers::Pool::shared).start([&ran] { ran.store(true); });
        QVERIFY(tq::test::waitUntil([&] { return ran.load(); }, 30000));
        work.release();
        tq::test::waitForDrawings();
        QVERIFY(!work.gaveUp());
    }

    void theMainThreadPaintsWhileHelpersWork()
    {
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        HeldWork work;
        QVERIFY(work.waitUntilBusy());
        // The raster engine shares long fills of the main thread out over Qt's global pool
        // and waits for them: with its threads held they would wait until the work ends.
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        QImage image(4000, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.fillRect(QRectF(0.5, 0.5, 3999, 399), QColor(255, 0, 0, 128));
            painter.setPen(QPen(Qt::blue, 1));
            for (int y = 0; y < 400; y += 4)
                painter.drawLine(0, y, 3999, y);
        }
        work.release();
        tq::test::waitForDrawings();
        QVERIFY(!work.gaveUp());
        QCOMPARE(image.pixelColor(2000, 0), QColor(Qt::blue));
    }

    // The loops' helpers and painting pieces run on the application's shared pool, never on
    // Qt's global pool, over which the raster engine shares out the fills of every thread.
    void loopsLeaveQtsPoolToQt_data()
    {
        QTest::addColumn<bool>("painting");
        QTest::addColumn<bool>("fromPool");
        QTest::newRow("loop from the main thread") << false << false;
        QTest::newRow("loop from the pool") << false << true;
        QTest::newRow("painting from the pool") << true << true;
    }

    void loopsLeaveQtsPoolToQt()
    {
        QFETCH(bool, painting);
        QFETCH(bool, fromPool);
        QThreadPool& shared = Workers::pool(Workers::Pool::shared);
        QVERIFY(shared.waitForDone(30000));
        std::atomic<int> onQts{0};
        std::atomic<int> onShared{0};
        const auto body = [&](int) {
            const QThread* thread = QThread::currentThread();
            if (QThreadPool::globalInstance()->contains(thread))
                onQts.fetch_add(1);
            if (shared.contains(thread)) {
                onShared.fetch_add(1);
                return;
            }
            // The caller's pieces wait until a helper took one (a minute at most, only
            // against a hang), so the helpers' threads are always seen.
            QElapsedTimer waited;
            waited.start();
            while (onShared.load() == 0 && waited.elapsed() < 60000)
                QThread::yieldCurrentThread();
        };
        const auto loop = [&] { painting ? parallelPaint(64, body) : parallelFor(64, body); };
        if (fromPool) {
            shared.start(loop);
            QVERIFY(shared.waitForDone(60000));
        } else {
            loop();
        }
        QCOMPARE(onQts.load(), 0);
        QVERIFY(onShared.load() > 0);
    }

    // The main thread's painting pieces run on Qt's free threads, where the raster engine
    // does not share their fills out again; another of our threads' pieces stay in our pool,
    // so no long drawing holds a thread the main thread's own fills wait for.
    void paintingPiecesOfTheMainThreadAloneTakeQtsPool_data()
    {
        QTest::addColumn<bool>("fromMain");
        QTest::newRow("from the main thread") << true;
        QTest::newRow("from another pool's thread") << false;
    }
    void paintingPiecesOfTheMainThreadAloneTakeQtsPool()
    {
        QFETCH(bool, fromMain);
        QThreadPool& shared = Workers::pool(Workers::Pool::shared);
        QVERIFY(shared.waitForDone(30000));
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        std::atomic<int> onQts{0};
        std::atomic<int> onShared{0};
        std::atomic<int> elsewhere{0};
        const auto paint = [&] {
            parallelPaint(64, [&](int) {
                const QThread* thread = QThread::currentThread();
                if (QThreadPool::globalInstance()->contains(thread))
                    onQts.fetch_add(1);
                else if (shared.contains(thread))
                    onShared.fetch_add(1);
                else
                    elsewhere.fetch_add(1);
                QThread::usleep(100);
            });
        };
        if (fromMain) {
            paint();
        } else {
            QThreadPool& other = Workers::pool(Workers::Pool::exports);
            other.start(paint);
            QVERIFY(other.waitForDone(60000));
        }
        QCOMPARE(onQts.load() + onShared.load() + elsewhere.load(), 64);
        QCOMPARE(onQts.load() > 0, fromMain);
        QCOMPARE(onShared.load() > 0, !fromMain);
    }

    // With every thread of the shared pool held by long drawings, the main thread's paints
    // go on: the raster engine shares their long fills and scaled pictures out over Qt's
    // global pool and waits for the pieces, and no drawing holds a thread there.
    void theMainThreadPaintsWhileDrawingsHoldEveryThread()
    {
        QThreadPool& shared = Workers::pool(Workers::Pool::shared);
        QVERIFY(shared.waitForDone(30000));
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        const int threads = shared.maxThreadCount();
        std::atomic<int> started{0};
        std::atomic<bool> released{false};
        std::atomic<bool> gaveUp{false};
        const auto release = qScopeGuard([&] {
            released.store(true);
            shared.waitForDone();
        });
        for (int i = 0; i < threads; ++i) {
            shared.start([&] {
                started.fetch_add(1);
                // Only against a hang: a drawing gives up after a minute.
                QElapsedTimer waited;
                waited.start();
                while (!released.load()) {
                    if (waited.elapsed() > 60000) {
                        gaveUp.store(true);
                        return;
                    }
                    QThread::msleep(1);
                }
            });
        }
        QVERIFY(tq::test::waitUntil([&] { return started.load() == threads; }, 30000));
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        QImage picture(2000, 2000, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(0, 128, 0));
        QImage image(3000, 2000, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.fillRect(QRectF(0.5, 0.5, 2999, 1999), QColor(255, 0, 0, 128));
            painter.drawImage(QRectF(1000, 0, 1999, 1999), picture);
        }
        const QImage scaled = picture.scaled(1500, 1500, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QVERIFY(!gaveUp.load());
        QCOMPARE(image.pixelColor(500, 1000), QColor(255, 127, 127));
        QCOMPARE(image.pixelColor(2000, 1000), QColor(0, 128, 0));
        QCOMPARE(scaled.pixelColor(700, 700), QColor(0, 128, 0));
    }
};

TQ_TEST_MAIN(TestParallel)
#include "tst_parallel.moc"
