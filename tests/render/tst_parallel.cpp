#include "tests/support/TestSupport.h"

#include "core/Workers.h"
#include "core/render/Parallel.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <thread>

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
        QThreadPool::globalInstance()->waitForDone(30000);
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
    // Until every helper the work took holds its thread.
    bool waitUntilBusy()
    {
        return tq::test::waitUntil([this] {
            return m_started.load() > 0 && QThreadPool::globalInstance()->activeThreadCount() > 0
                && QThreadPool::globalInstance()->activeThreadCount() + spareThreads
                >= std::min(QThreadPool::globalInstance()->maxThreadCount(), QThread::idealThreadCount());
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

    // Painting work started outside the pool runs on the pool's threads, each piece once,
    // while the caller waits: the raster engine would spread the caller's own fills over
    // the pool beside the helpers. Started on a pool thread, the caller takes part.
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
        QThreadPool* pool = QThreadPool::globalInstance();
        HeldWork work;
        QVERIFY(work.waitUntilBusy());
        // The caller and its helpers use at most the cores, and never the pool's last
        // spare threads.
        QVERIFY(pool->activeThreadCount() <= QThread::idealThreadCount() - 1);
        QVERIFY(pool->activeThreadCount() <= pool->maxThreadCount() - spareThreads);
        work.release();
    }

    void aTaskStartedMeanwhileRunsAtOnce()
    {
        HeldWork work;
        QVERIFY(work.waitUntilBusy());
        // A save or a load started while a drawing holds its threads gets a thread of
        // its own rather than waiting until the drawing is done.
        std::atomic<bool> ran{false};
        QThreadPool::globalInstance()->start([&ran] { ran.store(true); });
        QVERIFY(tq::test::waitUntil([&] { return ran.load(); }, 30000));
        work.release();
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(!work.gaveUp());
    }

    void theMainThreadPaintsWhileHelpersWork()
    {
        HeldWork work;
        QVERIFY(work.waitUntilBusy());
        // The raster engine shares long fills of the main thread out over the global pool
        // and waits for them: with every thread held they would wait until the work ends.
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
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(!work.gaveUp());
        QCOMPARE(image.pixelColor(2000, 0), QColor(Qt::blue));
    }
};

TQ_TEST_MAIN(TestParallel)
#include "tst_parallel.moc"
